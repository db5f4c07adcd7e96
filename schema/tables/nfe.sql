-- NF-e documents. One header row per document, one item row per det element.
-- Column order is the order of the staging lines written by the NF-e
-- converter; the loader binds by position. Column names follow the XML tags
-- (ide/tpNF -> TPNF, total/ICMSTot/vNF -> VNF), with a suffix telling the
-- party when the same tag occurs under emit, dest and transporta.

CREATE TABLE NFE_CABECALHO (
  COD_NFE         INTEGER,        -- document code given by the import
  LOTE_IMPORT     INTEGER,
  CSTAT           VARCHAR(10),    -- protocol status; 101 once a cancellation is applied
  MODELO          VARCHAR(20),    -- ide/mod
  CNPJ_EMIT       VARCHAR(20),    -- emit/CNPJ
  XNOME_EMIT      VARCHAR(100),   -- emit/xNome
  NNF             INTEGER,        -- ide/nNF
  SERIE           VARCHAR(20),    -- ide/serie
  IE_EMIT         VARCHAR(20),    -- emit/IE
  CMUN_EMIT       VARCHAR(20),    -- emit/enderEmit/cMun
  XLGR_EMIT       VARCHAR(100),   -- emit/enderEmit/xLgr
  NRO_EMIT        VARCHAR(60),    -- emit/enderEmit/nro
  XCPL_EMIT       VARCHAR(100),   -- emit/enderEmit/xCpl
  XBAIRRO_EMIT    VARCHAR(100),   -- emit/enderEmit/xBairro
  UF_EMIT         VARCHAR(20),    -- emit/enderEmit/UF
  INDPAG          VARCHAR(20),    -- ide/indPag
  CNPJ_DEST       VARCHAR(20),    -- dest/CNPJ
  CPF_DEST        VARCHAR(20),    -- dest/CPF
  XNOME_DEST      VARCHAR(100),   -- dest/xNome
  XLGR_DEST       VARCHAR(100),   -- dest/enderDest/xLgr
  NRO_DEST        VARCHAR(60),    -- dest/enderDest/nro
  XCPL_DEST       VARCHAR(100),   -- dest/enderDest/xCpl
  XBAIRRO_DEST    VARCHAR(100),   -- dest/enderDest/xBairro
  CMUN_DEST       VARCHAR(20),    -- dest/enderDest/cMun
  XMUN_DEST       VARCHAR(100),   -- dest/enderDest/xMun
  UF_DEST         VARCHAR(20),    -- dest/enderDest/UF
  CEP_DEST        VARCHAR(20),    -- dest/enderDest/CEP
  XPAIS_DEST      VARCHAR(60),    -- dest/enderDest/xPais
  IE_DEST         VARCHAR(20),    -- dest/IE
  NATOP           VARCHAR(100),   -- ide/natOp
  TPNF            VARCHAR(20),    -- ide/tpNF: 0 entry, 1 exit
  DEMI            VARCHAR(10),    -- date part of ide/dhEmi, YYYY-MM-DD
  DSAIENT         VARCHAR(25),    -- ide/dSaiEnt, or the issue date
  VBC             NUMERIC(18, 2), -- total/ICMSTot/vBC
  VICMS           NUMERIC(18, 2), -- total/ICMSTot/vICMS
  VBCST           NUMERIC(18, 2), -- total/ICMSTot/vBCST
  VST             NUMERIC(18, 2), -- total/ICMSTot/vST
  VPROD           NUMERIC(18, 2), -- total/ICMSTot/vProd
  VFRETE          NUMERIC(18, 2), -- total/ICMSTot/vFrete
  VSEG            NUMERIC(18, 2), -- total/ICMSTot/vSeg
  VDESC           NUMERIC(18, 2), -- total/ICMSTot/vDesc
  VIPI            NUMERIC(18, 2), -- total/ICMSTot/vIPI
  VPIS            NUMERIC(18, 2), -- total/ICMSTot/vPIS
  VCOFINS         NUMERIC(18, 2), -- total/ICMSTot/vCOFINS
  VOUTRO          NUMERIC(18, 2), -- total/ICMSTot/vOutro
  VNF             NUMERIC(18, 2), -- total/ICMSTot/vNF
  VSERV           NUMERIC(18, 2), -- total/ISSQNtot/vServ
  VBC_ISS         NUMERIC(18, 2), -- total/ISSQNtot/vBC
  VISS            NUMERIC(18, 2), -- total/ISSQNtot/vISS
  VPIS_ISS        NUMERIC(18, 2), -- total/ISSQNtot/vPIS
  VCOFINS_ISS     NUMERIC(18, 2), -- total/ISSQNtot/vCOFINS
  VRETPIS         NUMERIC(18, 2), -- total/retTrib/vRetPIS
  VRETCOFINS      NUMERIC(18, 2), -- total/retTrib/vRetCOFINS
  VRETCSLL        NUMERIC(18, 2), -- total/retTrib/vRetCSLL
  VBCIRRF         NUMERIC(18, 2), -- total/retTrib/vBCIRRF
  VIRRF           NUMERIC(18, 2), -- total/retTrib/vIRRF
  VBCRETPREV      NUMERIC(18, 2), -- total/retTrib/vBCRetPrev
  VRETPREV        NUMERIC(18, 2), -- total/retTrib/vRetPrev
  MODFRETE        VARCHAR(20),    -- transp/modFrete
  CNPJ_TRANSP     VARCHAR(20),    -- transp/transporta/CNPJ
  CPF_TRANSP      VARCHAR(20),    -- transp/transporta/CPF
  IE_TRANSP       VARCHAR(20),    -- transp/transporta/IE
  XNOME_TRANSP    VARCHAR(100),   -- transp/transporta/xNome
  QVOL            INTEGER,        -- transp/vol/qVol of the first vol
  ESP             VARCHAR(60),    -- transp/vol/esp of the first vol
  PESOB           NUMERIC(18, 3), -- transp/vol/pesoB of the first vol
  PESOL           NUMERIC(18, 3), -- transp/vol/pesoL of the first vol
  XENDER_TRANSP   VARCHAR(100),   -- transp/transporta/xEnder
  XMUN_TRANSP     VARCHAR(100),   -- transp/transporta/xMun
  UF_TRANSP       VARCHAR(20),    -- transp/transporta/UF
  CHNFE           VARCHAR(50),    -- access key: Id of infNFe without "NFe"
  INFCPL          VARCHAR(5000),  -- infAdic/infCpl
  TPAMB           VARCHAR(20),    -- ide/tpAmb: 1 production, 2 homologation (test, no fiscal value)
  IDDEST          VARCHAR(20),    -- ide/idDest: 1 internal, 2 interstate, 3 abroad (layout 3.10 on)
  INDFINAL        VARCHAR(20),    -- ide/indFinal: 1 final consumer (layout 3.10 on)
  INDIEDEST       VARCHAR(20)     -- dest/indIEDest: 1 contributor, 2 exempt, 9 non-contributor (3.10 on)
);

CREATE TABLE NFE_PRODUTOS (
  LOTE_IMPORT             INTEGER,
  COD_NFE                 INTEGER,        -- document code, links to NFE_CABECALHO
  NITEM                   VARCHAR(20),    -- det/@nItem
  SERIE                   VARCHAR(20),    -- ide/serie of the document
  NNF                     INTEGER,        -- ide/nNF of the document
  CPROD                   VARCHAR(60),    -- prod/cProd
  CEAN                    VARCHAR(20),    -- prod/cEAN
  XPROD                   VARCHAR(120),   -- prod/xProd
  NCM                     VARCHAR(20),    -- prod/NCM
  CBENEF                  VARCHAR(20),    -- prod/cBenef
  CFOP                    VARCHAR(20),    -- prod/CFOP
  UCOM                    VARCHAR(20),    -- prod/uCom
  QCOM                    NUMERIC(18, 4), -- prod/qCom
  VUNCOM                  NUMERIC(18, 10), -- prod/vUnCom
  VPROD                   NUMERIC(18, 2), -- prod/vProd
  CEANTRIB                VARCHAR(20),    -- prod/cEANTrib
  UTRIB                   VARCHAR(20),    -- prod/uTrib
  QTRIB                   NUMERIC(18, 4), -- prod/qTrib
  VUNTRIB                 NUMERIC(18, 10), -- prod/vUnTrib
  VFRETE                  NUMERIC(18, 2), -- prod/vFrete
  VSEG                    NUMERIC(18, 2), -- prod/vSeg
  VDESC                   NUMERIC(18, 2), -- prod/vDesc
  VOUTRO                  NUMERIC(18, 2), -- prod/vOutro
  NFCI                    VARCHAR(40),    -- prod/nFCI
  VEICPROD_CHASSI         VARCHAR(20),    -- prod/veicProd/chassi
  ICMS_ORIG               VARCHAR(20),    -- ICMS group orig
  ICMS_CST                VARCHAR(20),    -- ICMS group CST
  ICMS_VBCSTRET           NUMERIC(18, 2), -- ICMS group vBCSTRet
  ICMS_PST                NUMERIC(18, 4), -- ICMS group pST
  ICMS_VICMSSUBSTITUTO    NUMERIC(18, 2), -- ICMS group vICMSSubstituto
  ICMS_VICMSSTRET         NUMERIC(18, 2), -- ICMS group vICMSSTRet
  ICMS_MODBC              VARCHAR(20),    -- ICMS group modBC
  ICMS_VBC                NUMERIC(18, 2), -- ICMS group vBC
  ICMS_PICMS              NUMERIC(18, 4), -- ICMS group pICMS
  ICMS_VICMS              NUMERIC(18, 2), -- ICMS group vICMS
  ICMS_VBCST              NUMERIC(18, 2), -- ICMS group vBCST
  ICMS_VICMSST            NUMERIC(18, 2), -- ICMS group vICMSST
  ICMS_PICMSST            NUMERIC(18, 4), -- ICMS group pICMSST
  ICMS_MODBCST            VARCHAR(20),    -- ICMS group modBCST
  ICMS_PMVAST             NUMERIC(18, 4), -- ICMS group pMVAST
  ICMS_PREDBCST           NUMERIC(18, 4), -- ICMS group pRedBCST
  ICMS_CSOSN              VARCHAR(20),    -- ICMS group CSOSN
  ICMS_PCREDSN            NUMERIC(18, 4), -- ICMS group pCredSN
  ICMS_VCREDICMSSN        NUMERIC(18, 2), -- ICMS group vCredICMSSN
  ICMS_VFCP               NUMERIC(18, 2), -- ICMS group vFCP
  ICMS_VFCPST             NUMERIC(18, 2), -- ICMS group vFCPST
  IPI_PIPI                NUMERIC(18, 4), -- imposto/IPI/IPITrib/pIPI
  IPI_VBC                 NUMERIC(18, 2), -- imposto/IPI/IPITrib/vBC
  IPI_VIPI                NUMERIC(18, 2), -- imposto/IPI/IPITrib/vIPI
  IPI_CST                 VARCHAR(20),    -- IPITrib/CST or IPINT/CST
  IPI_CENQ                VARCHAR(20),    -- imposto/IPI/cEnq
  PIS_CST                 VARCHAR(20),    -- PIS group CST
  PIS_VBC                 NUMERIC(18, 2), -- PIS group vBC
  PIS_PPIS                NUMERIC(18, 4), -- PIS group pPIS
  PIS_VPIS                NUMERIC(18, 2), -- PIS group vPIS
  COFINS_CST              VARCHAR(20),    -- COFINS group CST
  COFINS_VBC              NUMERIC(18, 2), -- COFINS group vBC
  COFINS_PCOFINS          NUMERIC(18, 4), -- COFINS group pCOFINS
  COFINS_VCOFINS          NUMERIC(18, 2), -- COFINS group vCOFINS
  ISSQN_VBC               NUMERIC(18, 2), -- imposto/ISSQN/vBC
  ISSQN_VALIQ             NUMERIC(18, 4), -- imposto/ISSQN/vAliq
  ISSQN_VISSQN            NUMERIC(18, 2), -- imposto/ISSQN/vISSQN
  ISSQN_CMUNFG            VARCHAR(20),    -- imposto/ISSQN/cMunFG
  ICMSUF_VBCUFDEST        NUMERIC(18, 2), -- imposto/ICMSUFDest/vBCUFDest
  ICMSUF_PICMSUFDEST      NUMERIC(18, 4), -- imposto/ICMSUFDest/pICMSUFDest
  ICMSUF_VICMSUFDEST      NUMERIC(18, 2), -- imposto/ICMSUFDest/vICMSUFDest
  ICMSUF_VICMSUFREMET     NUMERIC(18, 2), -- imposto/ICMSUFDest/vICMSUFRemet
  ICMSUF_VFCPUFDEST       NUMERIC(18, 2), -- imposto/ICMSUFDest/vFCPUFDest
  DI_NDI                  VARCHAR(20),    -- prod/DI/nDI of the first DI
  DI_DDI                  VARCHAR(20),    -- prod/DI/dDI
  DI_XLOCDESEMB           VARCHAR(60),    -- prod/DI/xLocDesemb
  DI_UFDESEMB             VARCHAR(20),    -- prod/DI/UFDesemb
  DI_DDESEMB              VARCHAR(20),    -- prod/DI/dDesemb
  DI_TPVIATRANSP          VARCHAR(20),    -- prod/DI/tpViaTransp
  DI_VAFRMM               NUMERIC(18, 2), -- prod/DI/vAFRMM
  DI_TPINTERMEDIO         VARCHAR(20),    -- prod/DI/tpIntermedio
  DI_CEXPORTADOR          VARCHAR(60),    -- prod/DI/cExportador
  INFADPROD               VARCHAR(500)    -- det/infAdProd
);
