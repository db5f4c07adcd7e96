#!/usr/bin/env bash
# The program's main job, whole, on the bundled samples: import the sample
# SPED files, run two audit queries of the catalogue and write their
# workbooks, then say where they are. It works in a data folder of its own
# (Demo/DB), emptied at every run, so ./DB keeps whatever the user loaded.
set -euo pipefail
cd "$(dirname "$0")/.."
SAMPLES=tests/data/sped
DEMO=Demo/DB
k() { ./kalvix --data-dir "$DEMO" "$@"; }

if [ ! -f "$DEMO/UPDATE.FDB" ]; then
  k db init
fi
k catalogue build >/dev/null
k clear --all >/dev/null
rm -f "$DEMO"/Exports/*

echo "== 1. Importação dos arquivos de exemplo"
k import efd "$SAMPLES/efd_icms_ipi_exemplo.txt"
k import epc --yes "$SAMPLES/efd_contribuicoes_exemplo.txt"

echo
echo "== 2. Duas consultas do catálogo, cada uma com sua planilha"
workbooks=()
for query in "Soma do analítico C190 × totais do documento C100" \
             "Totais do documento (C100) × soma dos itens (C170)"; do
  echo "-- $query"
  # The run prints the text file and the workbook it wrote, one per line.
  while IFS= read -r file; do
    case "$file" in *.xlsx) workbooks+=("$file") ;; esac
  done < <(k query run "SPED Fiscal" "$query" --param TOLERANCIA=0,05 --yes)
done

echo
echo "== 3. Resultado"
if ((${#workbooks[@]} == 0)); then
  echo "Nenhuma planilha foi gerada." >&2
  exit 1
fi
echo "Planilhas geradas:"
for file in "${workbooks[@]}"; do echo "  $file"; done
