/*
 * Builds NF-e texts in memory, so that a test states just the values it cares about and gets a
 * complete document around them. A test fills a TestDoc and passes it to nfeDocument for one
 * document, or passes several to lotDocument, which strips their protocols and wraps them in one
 * envelope. keyNumber supplies distinct access keys, and testData finds the sample files kept in
 * the source tree. Values are pasted in unescaped and unchecked, which also lets the tests build
 * faulty documents.
 */
#pragma once
// Small NF-e documents built in the tests, shaped like layout 4.00.

#include <filesystem>
#include <string>
#include <vector>

namespace kalvix::test {

// The defaults describe an authorised NF-e with one item. Text with "&" or "<" must be given as
// XML, for example "M&amp;M".
struct TestDoc {
  // Written in the Id and again in the protocol. Two documents left with this default count as
  // repeats of each other.
  std::string key = "35240112345678000199550010000000011000000011";
  std::string nNF = "1";
  std::string serie = "1";
  // Written as the total and as the payment. It is not worked out from the items, so it stays
  // 110.00 for 990 of them.
  std::string vNF = "110.00";
  int items = 1;
  std::string cStat = "100";  // empty: no protocol (bare NFe)
  bool dest = true;
  std::string xNomeDest = "CLIENTE TESTE LTDA";
  // When empty, the whole infAdic group is left out.
  std::string infCpl;
  std::string extraIde;  // raw elements added to ide
};

// An authorised NF-e (nfeProc) or, with an empty cStat, a bare NFe element.
inline std::string nfeDocument(const TestDoc& s, bool declaration = true) {
  std::string x;
  if (declaration) x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // This condition and the one at the end must stay the same, or the envelope would be opened
  // without being closed.
  if (!s.cStat.empty()) x += "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">\n";
  // NFe declares the namespace itself, so a bare document has it too.
  x += "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">\n<infNFe Id=\"NFe" + s.key + "\" versao=\"4.00\">\n";
  x += "<ide><cUF>35</cUF><natOp>VENDA</natOp><mod>55</mod><serie>" + s.serie + "</serie><nNF>" + s.nNF +
       "</nNF><dhEmi>2024-01-15T10:00:00-03:00</dhEmi><tpNF>1</tpNF>" + s.extraIde + "</ide>\n";
  x += "<emit><CNPJ>12345678000199</CNPJ><xNome>EMITENTE TESTE SA</xNome><enderEmit><xLgr>RUA A</xLgr>"
       "<nro>10</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF>"
       "</enderEmit><IE>111222333444</IE><CRT>3</CRT></emit>\n";
  if (s.dest)
    x += "<dest><CNPJ>98765432000155</CNPJ><xNome>" + s.xNomeDest +
         "</xNome><enderDest><xLgr>AV B</xLgr><nro>20</nro><xBairro>VILA</xBairro><cMun>3304557</cMun>"
         "<xMun>RIO DE JANEIRO</xMun><UF>RJ</UF><CEP>20000000</CEP><xPais>BRASIL</xPais></enderDest>"
         "<IE>555666777</IE></dest>\n";
  // Every item has the same consistent amounts: 2 x 55 = 110.00, with ICMS of 18% = 19.80, IPI of
  // 5% = 5.50, PIS of 1.65% = 1.815, written 1.82, and COFINS of 7.6% = 8.36.
  for (int i = 1; i <= s.items; ++i) {
    const std::string n = std::to_string(i);
    x += "<det nItem=\"" + n + "\"><prod><cProd>P" + n + "</cProd><cEAN>SEM GTIN</cEAN><xProd>PRODUTO " + n +
         "</xProd><NCM>84713012</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>2.0000</qCom>"
         "<vUnCom>55.0000000000</vUnCom><vProd>110.00</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib>"
         "<qTrib>2.0000</qTrib><vUnTrib>55.0000000000</vUnTrib><indTot>1</indTot></prod>"
         "<imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>110.00</vBC>"
         "<pICMS>18.0000</pICMS><vICMS>19.80</vICMS></ICMS00></ICMS>"
         "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>110.00</vBC><pIPI>5.0000</pIPI><vIPI>5.50</vIPI>"
         "</IPITrib></IPI>"
         "<PIS><PISAliq><CST>01</CST><vBC>110.00</vBC><pPIS>1.6500</pPIS><vPIS>1.82</vPIS></PISAliq></PIS>"
         "<COFINS><COFINSAliq><CST>01</CST><vBC>110.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>8.36</vCOFINS>"
         "</COFINSAliq></COFINS></imposto></det>\n";
  }
  // Apart from vNF the totals are fixed and match a document of one item.
  x += "<total><ICMSTot><vBC>110.00</vBC><vICMS>19.80</vICMS><vBCST>0.00</vBCST><vST>0.00</vST>"
       "<vProd>110.00</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vIPI>5.50</vIPI>"
       "<vPIS>1.82</vPIS><vCOFINS>8.36</vCOFINS><vOutro>0.00</vOutro><vNF>" + s.vNF +
       "</vNF></ICMSTot></total>\n<transp><modFrete>0</modFrete><vol><qVol>3</qVol><esp>CAIXA</esp>"
       "<pesoL>10.500</pesoL><pesoB>11.000</pesoB></vol></transp>\n"
       "<pag><detPag><indPag>0</indPag><tPag>01</tPag><vPag>" + s.vNF + "</vPag></detPag></pag>\n";
  if (!s.infCpl.empty()) x += "<infAdic><infCpl>" + s.infCpl + "</infCpl></infAdic>\n";
  x += "</infNFe>\n</NFe>\n";
  if (!s.cStat.empty())
    x += "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><chNFe>" + s.key +
         "</chNFe><nProt>135240000000001</nProt><cStat>" + s.cStat +
         "</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>\n</nfeProc>\n";
  return x;
}

// A lot ("enviNFe") of bare NF-e.
inline std::string lotDocument(const std::vector<TestDoc>& docs) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<enviNFe versao=\"4.00\" "
                  "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><idLote>1001</idLote><indSinc>0</indSinc>\n";
  // Taken by value, so clearing the status leaves the caller's documents untouched.
  for (TestDoc d : docs) {
    d.cStat.clear();
    // No declaration here: XML allows one only at the very start of a file.
    x += nfeDocument(d, false);
  }
  return x + "</enviNFe>\n";
}

// A 44-digit key that differs by `n`.
inline std::string keyNumber(long long n) {
  // The fixed part has 25 digits and the rest is padded to 19, so 12 becomes 17 zeros and "12".
  // `n` must not be negative. The last digit is not computed as a check digit, and small numbers
  // never give the default key of TestDoc.
  std::string digits = std::to_string(n);
  return "3524011234567800019955001" + std::string(19 - digits.size(), '0') + digits;
}

// KALVIX_SOURCE_DIR has to be defined by the build.
inline std::filesystem::path testData(const std::string& name) {
  return std::filesystem::path(KALVIX_SOURCE_DIR) / "tests" / "data" / "nfe" / name;
}

}  // namespace kalvix::test
