-- SINTEGRA records (Convenio ICMS 57/95), one table per record type. Every
-- staging line starts with the batch value, then (records 50 and 54) the
-- informant CNPJ of the preceding record 10, then the record type, then the
-- record's fields in line order. Amounts arrive already divided (/100,
-- /1000) with "." as decimal separator; SINTEGRA dates stay as their
-- 8-digit text (YYYYMMDD). Codes (model, series, number, CFOP, freight
-- mode) are text as the file writes them, leading zeros included, with one
-- type per column name in every table, so that the records of one invoice
-- (50, 51, 53, 54) join on them.

-- Record 10: the informant's opening record, in its layout order.
CREATE TABLE SINTEGRA_10 (
  LOTE_IMPORT       INTEGER,
  TIPO              VARCHAR(3),
  CNPJ              VARCHAR(14),
  IE                VARCHAR(14),
  NOME_CONTRIB      VARCHAR(35),
  MUNICIPIO         VARCHAR(30),
  UF                VARCHAR(2),
  FAX               VARCHAR(10),
  DT_INICIAL        VARCHAR(8),
  DT_FINAL          VARCHAR(8),
  COD_CONVENIO      VARCHAR(1),
  COD_NATUREZA      VARCHAR(1),
  COD_FINALIDADE    VARCHAR(1)
);

-- Record 50: invoices, ICMS.
CREATE TABLE SINTEGRA_50 (
  LOTE_IMPORT       INTEGER,
  CNPJ_INFORMANTE   VARCHAR(14),
  TIPO              VARCHAR(3),
  CNPJ              VARCHAR(14),    -- 3+14
  IE                VARCHAR(14),    -- 17+14
  DT_EMISSAO        VARCHAR(8),     -- 31+8
  UF                VARCHAR(2),     -- 39+2
  MODELO            VARCHAR(2),     -- 41+2
  SERIE             VARCHAR(3),     -- 43+3
  NUMERO            VARCHAR(6),     -- 46+6
  CFOP              VARCHAR(4),     -- 52+4
  EMITENTE          VARCHAR(1),     -- 56+1
  VL_TOTAL          NUMERIC(18, 2), -- 57+13
  VL_BC_ICMS        NUMERIC(18, 2), -- 70+13
  VL_ICMS           NUMERIC(18, 2), -- 83+13
  VL_ISENTA         NUMERIC(18, 2), -- 96+13
  VL_OUTRAS         NUMERIC(18, 2), -- 109+13
  ALIQ_ICMS         NUMERIC(18, 2), -- 122+4
  SITUACAO          VARCHAR(1)      -- 126+1
);

-- Record 51: invoices, IPI.
CREATE TABLE SINTEGRA_51 (
  LOTE_IMPORT       INTEGER,
  TIPO              VARCHAR(3),
  CNPJ              VARCHAR(14),    -- 3+14
  IE                VARCHAR(14),    -- 17+14
  DT_EMISSAO        VARCHAR(8),     -- 31+8
  UF                VARCHAR(2),     -- 39+2
  SERIE             VARCHAR(3),     -- 41+3
  NUMERO            VARCHAR(6),     -- 44+6
  CFOP              VARCHAR(4),     -- 50+4
  VL_TOTAL          NUMERIC(18, 2), -- 54+13
  VL_IPI            NUMERIC(18, 2), -- 67+13
  VL_ISENTA_IPI     NUMERIC(18, 2), -- 80+13
  VL_OUTRAS_IPI     NUMERIC(18, 2), -- 93+13
  BRANCOS           VARCHAR(20),    -- 106+20
  SITUACAO          VARCHAR(1)      -- 126+1
);

-- Record 53: tax substitution.
CREATE TABLE SINTEGRA_53 (
  LOTE_IMPORT       INTEGER,
  TIPO              VARCHAR(3),
  CNPJ              VARCHAR(14),    -- 3+14
  IE                VARCHAR(14),    -- 17+14
  DT_EMISSAO        VARCHAR(8),     -- 31+8
  UF                VARCHAR(2),     -- 39+2
  MODELO            VARCHAR(2),     -- 41+2
  SERIE             VARCHAR(3),     -- 43+3
  NUMERO            VARCHAR(6),     -- 46+6
  CFOP              VARCHAR(4),     -- 52+4
  EMITENTE          VARCHAR(1),     -- 56+1
  VL_BC_ST          NUMERIC(18, 2), -- 57+13
  VL_ICMS_RETIDO    NUMERIC(18, 2), -- 70+13
  VL_DESP_ACESS     NUMERIC(18, 2), -- 83+13
  SITUACAO          VARCHAR(1),     -- 96+1
  COD_ANTECIPACAO   VARCHAR(1),     -- 97+1
  BRANCOS           VARCHAR(29)     -- 98+29
);

-- Record 54: invoice items.
CREATE TABLE SINTEGRA_54 (
  LOTE_IMPORT       INTEGER,
  CNPJ_INFORMANTE   VARCHAR(14),
  TIPO              VARCHAR(3),
  CNPJ              VARCHAR(14),    -- 3+14
  MODELO            VARCHAR(2),     -- 17+2
  SERIE             VARCHAR(3),     -- 19+3
  NUMERO            VARCHAR(6),     -- 22+6
  CFOP              VARCHAR(4),     -- 28+4
  CST               VARCHAR(3),     -- 32+3
  NUM_ITEM          NUMERIC(18, 2), -- 35+3
  COD_PRODUTO       VARCHAR(14),    -- 38+14
  QUANTIDADE        NUMERIC(18, 3), -- 52+11
  VL_PRODUTO        NUMERIC(18, 2), -- 63+12
  VL_DESCONTO       NUMERIC(18, 2), -- 75+12
  VL_BC_ICMS        NUMERIC(18, 2), -- 87+12
  VL_BC_ST          NUMERIC(18, 2), -- 99+12
  VL_IPI            NUMERIC(18, 2), -- 111+12
  ALIQ_ICMS         NUMERIC(18, 2)  -- 123+4
);

-- Record 60A: fiscal printer, analytic per tax situation.
CREATE TABLE SINTEGRA_60A (
  LOTE_IMPORT       INTEGER,
  TIPO              VARCHAR(3),
  DT_EMISSAO        VARCHAR(8),     -- 4+8
  NUM_SERIE         VARCHAR(20),    -- 12+20
  SIT_TRIB          VARCHAR(4),     -- 32+4
  VL_ACUMULADO      NUMERIC(18, 2), -- 36+12
  BRANCOS           VARCHAR(79)     -- 48+79
);

-- Record 60M: fiscal printer, day master.
CREATE TABLE SINTEGRA_60M (
  LOTE_IMPORT       INTEGER,
  TIPO              VARCHAR(3),
  DT_EMISSAO        VARCHAR(8),     -- 4+8
  NUM_SERIE         VARCHAR(20),    -- 12+20
  NUM_ORDEM         INTEGER,        -- 32+3
  MODELO            VARCHAR(2),     -- 35+2
  NUM_COO_INI       INTEGER,        -- 37+6
  NUM_COO_FIN       INTEGER,        -- 43+6
  NUM_CRZ           INTEGER,        -- 49+6
  NUM_CRO           INTEGER,        -- 55+3
  VL_VENDA_BRUTA    NUMERIC(18, 2), -- 58+16
  VL_GT             NUMERIC(18, 2), -- 74+16
  BRANCOS           VARCHAR(37)     -- 90+37
);

-- Record 60R: monthly summary per item.
CREATE TABLE SINTEGRA_60R (
  LOTE_IMPORT       INTEGER,
  TIPO              VARCHAR(3),
  MES_ANO           VARCHAR(6),     -- 4+6
  COD_PRODUTO       VARCHAR(14),    -- 10+14
  QUANTIDADE        NUMERIC(18, 3), -- 24+13
  VL_PRODUTO        NUMERIC(18, 2), -- 37+16
  VL_BC_ICMS        NUMERIC(18, 2), -- 53+16
  SIT_TRIB          VARCHAR(4),     -- 69+4
  BRANCOS           VARCHAR(54)     -- 73+54
);

-- Record 70: transport documents.
CREATE TABLE SINTEGRA_70 (
  LOTE_IMPORT       INTEGER,
  TIPO              VARCHAR(3),
  CNPJ              VARCHAR(14),    -- 3+14
  IE                VARCHAR(14),    -- 17+14
  DT_EMISSAO        VARCHAR(8),     -- 31+8
  UF                VARCHAR(2),     -- 39+2
  MODELO            VARCHAR(2),     -- 41+2
  SERIE             VARCHAR(1),     -- 43+1
  SUBSERIE          VARCHAR(2),     -- 44+2
  NUMERO            VARCHAR(6),     -- 46+6
  CFOP              VARCHAR(4),     -- 52+4
  VL_TOTAL          NUMERIC(18, 2), -- 56+13
  VL_BC_ICMS        NUMERIC(18, 2), -- 69+14
  VL_ICMS           NUMERIC(18, 2), -- 83+14
  VL_ISENTA         NUMERIC(18, 2), -- 97+14
  VL_OUTRAS         NUMERIC(18, 2), -- 111+14
  MOD_FRETE         VARCHAR(1),     -- 125+1
  SITUACAO          VARCHAR(1)      -- 126+1
);

-- Record 71: cargo carried by a transport document.
CREATE TABLE SINTEGRA_71 (
  LOTE_IMPORT       INTEGER,
  TIPO              VARCHAR(3),
  CNPJ_TOMADOR      VARCHAR(14),    -- 3+14
  IE_TOMADOR        VARCHAR(14),    -- 17+14
  DT_EMISSAO        VARCHAR(8),     -- 31+8
  UF_TOMADOR        VARCHAR(2),     -- 39+2
  MODELO            VARCHAR(2),     -- 41+2
  SERIE             VARCHAR(1),     -- 43+1
  SUBSERIE          VARCHAR(2),     -- 44+2
  NUMERO            VARCHAR(6),     -- 46+6
  UF_NF             VARCHAR(2),     -- 52+2
  CNPJ_NF           VARCHAR(14),    -- 54+14
  IE_NF             VARCHAR(14),    -- 68+14
  DT_NF             VARCHAR(8),     -- 82+8
  MODELO_NF         VARCHAR(2),     -- 90+2
  SERIE_NF          VARCHAR(3),     -- 92+3
  NUMERO_NF         VARCHAR(6),     -- 95+6
  VL_TOTAL_NF       NUMERIC(18, 2)  -- 101+14
);

-- Record 75: products and services.
CREATE TABLE SINTEGRA_75 (
  LOTE_IMPORT       INTEGER,
  TIPO              VARCHAR(3),
  DT_INICIAL        VARCHAR(8),     -- 3+8
  DT_FINAL          VARCHAR(8),     -- 11+8
  COD_PRODUTO       VARCHAR(14),    -- 19+14
  NCM               VARCHAR(8),     -- 33+8
  DESCRICAO         VARCHAR(53),    -- 41+53
  UNIDADE           VARCHAR(6),     -- 94+6
  ALIQ_IPI          NUMERIC(18, 2), -- 100+5
  ALIQ_ICMS         NUMERIC(18, 2), -- 105+4
  RED_BC_ICMS       NUMERIC(18, 2), -- 109+5
  VL_BC_ST          NUMERIC(18, 2)  -- 114+13
);
