-- Working tables of the reports and cross-checks. They hold intermediate
-- rows only: the clearing window empties all three on every run.

-- Two sides of a reconciliation (for example the documents of one layout
-- against those of another): a report fills side A and side B with the same
-- shape and compares them by CHAVE.
CREATE TABLE TB_LANC_A (
  LOTE_IMPORT     INTEGER,
  ORIGEM          VARCHAR(20),     -- table the row was taken from, e.g. EFD_C100
  CNPJ            VARCHAR(20),
  DT_REF          VARCHAR(10),     -- reference date as stored in its source
  CHAVE           VARCHAR(255),    -- matching key: access key, account, item...
  NUM_DOC         VARCHAR(60),
  COD_PART        VARCHAR(60),
  COD_ITEM        VARCHAR(60),
  CFOP            VARCHAR(20),
  CST             VARCHAR(20),
  COD_CTA         VARCHAR(255),
  IND_DC          VARCHAR(1),      -- D debit, C credit
  QTD             NUMERIC(18, 5),
  VL_BC           NUMERIC(18, 2),
  VL_IMPOSTO      NUMERIC(18, 2),
  VALOR           NUMERIC(18, 2),
  HISTORICO       VARCHAR(500)
);

CREATE TABLE TB_LANC_B (
  LOTE_IMPORT     INTEGER,
  ORIGEM          VARCHAR(20),
  CNPJ            VARCHAR(20),
  DT_REF          VARCHAR(10),
  CHAVE           VARCHAR(255),
  NUM_DOC         VARCHAR(60),
  COD_PART        VARCHAR(60),
  COD_ITEM        VARCHAR(60),
  CFOP            VARCHAR(20),
  CST             VARCHAR(20),
  COD_CTA         VARCHAR(255),
  IND_DC          VARCHAR(1),
  QTD             NUMERIC(18, 5),
  VL_BC           NUMERIC(18, 2),
  VL_IMPOSTO      NUMERIC(18, 2),
  VALOR           NUMERIC(18, 2),
  HISTORICO       VARCHAR(500)
);

-- PIS/COFINS calculation memory: one row per item or summary line of the
-- EFD-Contribuicoes with the declared and the recomputed contribution.
CREATE TABLE TB_MEM_CALC_PC (
  LOTE_IMPORT     INTEGER,
  ORIGEM          VARCHAR(20),     -- register table, e.g. EPC_C170
  NUM_LINHA       INTEGER,         -- line of the row in its file
  CNPJ_ESTAB      VARCHAR(20),
  DT_INI          VARCHAR(10),
  NUM_DOC         VARCHAR(60),
  CHV_NFE         VARCHAR(44),
  COD_ITEM        VARCHAR(60),
  CFOP            VARCHAR(20),
  NAT_BC_CRED     VARCHAR(20),
  COD_CTA         VARCHAR(255),
  VL_ITEM         NUMERIC(18, 2),
  CST_PIS         VARCHAR(20),
  VL_BC_PIS       NUMERIC(18, 2),
  ALIQ_PIS        NUMERIC(18, 4),
  VL_PIS          NUMERIC(18, 2),
  VL_PIS_CALC     NUMERIC(18, 2),
  CST_COFINS      VARCHAR(20),
  VL_BC_COFINS    NUMERIC(18, 2),
  ALIQ_COFINS     NUMERIC(18, 4),
  VL_COFINS       NUMERIC(18, 2),
  VL_COFINS_CALC  NUMERIC(18, 2)
);
