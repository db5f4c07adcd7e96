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

# A new database at every run: the demo's data folder is disposable, and one
# left by an older build of the program would have older tables.
k db init --force >/dev/null
k catalogue build >/dev/null
k clear --all >/dev/null
rm -f "$DEMO"/Exports/*

echo "== 1. Importação dos arquivos de exemplo"
k import efd "$SAMPLES/efd_icms_ipi_exemplo.txt"
k import epc --yes "$SAMPLES/efd_contribuicoes_exemplo.txt"

echo
echo "== 2. Duas consultas do catálogo, cada uma com sua planilha"
workbooks=()
# Runs one query of "SPED Fiscal" with its parameters and keeps the
# workbook it wrote (the run prints the text file and the workbook).
run_query() {
  local query=$1; shift
  echo "-- $query"
  while IFS= read -r file; do
    case "$file" in *.xlsx) workbooks+=("$file") ;; esac
  done < <(k query run "SPED Fiscal" "$query" "$@" --yes </dev/null)
}
# The sample's inventory of 31/12/2007 against its items, and the stock
# moved from that inventory to the end of the sample's month.
run_query "Inventário: total do H005 × soma dos itens H010 e valor do item × quantidade × unitário" \
  --param TOLERANCIA=0,05
run_query "Levantamento quantitativo de estoques por item (H010, C170, C425 e NF-e)" \
  --param DT_INVENTARIO_INICIAL=31/12/2007 --param DT_INVENTARIO_FINAL=30/06/2008

echo
echo "== 3. Resultado"
if ((${#workbooks[@]} == 0)); then
  echo "Nenhuma planilha foi gerada." >&2
  exit 1
fi
echo "Planilhas geradas:"
for file in "${workbooks[@]}"; do echo "  $file"; done
