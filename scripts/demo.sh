#!/usr/bin/env bash
# The program's main job on the bundled samples: import the sample SPED
# files into the data folder ./DB and show what the database now holds.
set -euo pipefail
cd "$(dirname "$0")/.."
SAMPLES=tests/data/sped
./kalvix import efd "$SAMPLES/efd_icms_ipi_exemplo.txt"
./kalvix import epc --yes "$SAMPLES/efd_contribuicoes_exemplo.txt"
echo
echo "Registros importados por tabela (EFD ICMS/IPI):"
./kalvix sql "select LOTE_IMPORT, NOME_ARQUIVO, DT_INI, CNPJ from EFD_0000 order by LOTE_IMPORT"
./kalvix sql "select count(*) as documentos, sum(VL_DOC) as valor_total from EFD_C100"
