-- CT-e documents: one header row per CT-e and one row per invoice it carries.
-- Column order is the order of the staging lines written by the CT-e
-- converter.

CREATE TABLE CTE_CABECALHO (
  LOTE_IMPORT     INTEGER,
  COD_CTE         INTEGER,        -- document code given by the import
  CH_CTE          VARCHAR(50),    -- access key: Id of infCte without "CTe"
  NATOP           VARCHAR(100),   -- ide/natOp
  DHEMI           VARCHAR(30),    -- ide/dhEmi as written
  TOMA            VARCHAR(20),    -- payer code (toma3/toma4/toma03)
  TOMADOR         VARCHAR(20),    -- payer role: Remetente, Expedidor, ...
  CNPJ_TOMADOR    VARCHAR(20),    -- payer CNPJ (or CPF)
  CNPJ_EMIT       VARCHAR(20),    -- emit/CNPJ
  XNOME_EMIT      VARCHAR(100),   -- emit/xNome (or toma/xNome)
  CMUN_EMIT       VARCHAR(20),    -- emit/enderEmit/cMun
  UF_EMIT         VARCHAR(20),    -- emit/enderEmit/UF
  CNPJ_REM        VARCHAR(20),    -- rem/CNPJ
  XNOME_REM       VARCHAR(100),   -- rem/xNome
  CMUN_REM        VARCHAR(20),    -- rem/enderReme/cMun
  CNPJ_EXPED      VARCHAR(20),    -- exped/CNPJ
  CNPJ_RECEB      VARCHAR(20),    -- receb/CNPJ
  CNPJ_DEST       VARCHAR(20),    -- dest/CNPJ
  XNOME_DEST      VARCHAR(100),   -- dest/xNome
  CMUN_DEST       VARCHAR(20),    -- dest/enderDest/cMun
  UF_DEST         VARCHAR(20),    -- dest/enderDest/UF
  CFOP            VARCHAR(20),    -- ide/CFOP
  CST_ICMS        VARCHAR(20),    -- imp/ICMS/*/CST
  VBC             NUMERIC(18, 2), -- imp/ICMS/*/vBC
  PICMS           NUMERIC(18, 2), -- imp/ICMS/*/pICMS
  VICMS           NUMERIC(18, 2), -- imp/ICMS/*/vICMS
  VTPREST         NUMERIC(18, 2), -- vPrest/vTPrest
  VCARGA          NUMERIC(18, 2), -- infCTeNorm/infCarga/vCarga
  PROPRED         VARCHAR(100),   -- infCTeNorm/infCarga/proPred
  CUNID           VARCHAR(20),    -- infCarga cUnid
  TPMED           VARCHAR(40),    -- infCarga tpMed
  QCARGA          NUMERIC(18, 4), -- infCarga qCarga
  CH_CTE_COMP     VARCHAR(50),    -- infCteComp/chCTe
  CSTAT           VARCHAR(10)     -- protocol status; 101 once a cancellation is applied
);

CREATE TABLE CTE_CHAVES_NF (
  LOTE_IMPORT     INTEGER,
  COD_CTE         INTEGER,        -- document code, links to CTE_CABECALHO
  CHAVE_NFE       VARCHAR(50),    -- infNFe/chave
  CNPJ_EMIT       VARCHAR(20),    -- issuer CNPJ taken from the key
  NDOC            VARCHAR(20),    -- infNF/nDoc, or the number taken from the key
  SERIE           VARCHAR(20),    -- infNF/serie
  DEMI            VARCHAR(20),    -- infNF/dEmi
  VNF             NUMERIC(18, 2)  -- infNF/vNF
);
