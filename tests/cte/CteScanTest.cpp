/*
 * Checks how the text of a single file is classified and what is taken from it before any
 * conversion. A CT-e becomes one block line with its status and code added, an event yields at
 * most the key it cancels, and everything else yields no line at all. The tests feed generated XML
 * to classifyCte, partly cut or rewritten as text, and look at the kind, the lines, the keys and
 * the problem.
 */
#include <gtest/gtest.h>

#include "bench/cte/CteSamples.h"
#include "core/import/xml/cte/CteScan.h"

namespace kalvix {
namespace {

using namespace samples;

const std::string kKey = accessKey("35", "2305", "12345678000195", "57", 1, 1234, 10001234);

TEST(CteScan, EventsGiveOnlyTheirCancelledKey) {
  const auto cancelled = classifyCte(cancellationEventXml(kKey), 5);
  EXPECT_EQ(cancelled.kind, CteFileKind::Event);
  EXPECT_EQ(cancelled.cancelledKeys, std::vector<std::string>{kKey});
  EXPECT_TRUE(cancelled.blockLines.empty());

  // A correction is recognised as an event but cancels nothing, so its key must not be returned.
  const auto correction = classifyCte(correctionEventXml(kKey), 5);
  EXPECT_EQ(correction.kind, CteFileKind::Event);
  EXPECT_TRUE(correction.cancelledKeys.empty());
}

TEST(CteScan, FilesThatAreNoCte) {
  struct Case {
    const char* name;
    std::string text;
    CteFileKind kind;
  };
  const std::string whole = cteXml(CteSample{kKey});
  const std::string nfe = nfeXml(std::string(44, '1'));
  const std::vector<Case> cases = {
      {"NF-e", nfe, CteFileKind::Nfe},
      {"cut NF-e", nfe.substr(0, nfe.find("</ide>")), CteFileKind::Nfe},
      {"XML of something else", "<pedido><numero>1</numero></pedido>", CteFileKind::Other},
      {"cut CT-e", whole.substr(0, whole.size() / 2), CteFileKind::Broken},
      {"not XML at all", "not xml at all", CteFileKind::Broken},
      {"empty", "", CteFileKind::Broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scanned = classifyCte(c.text, 1);
    EXPECT_EQ(scanned.kind, c.kind);
    EXPECT_TRUE(scanned.blockLines.empty());
    // A problem text must be present exactly when the file is broken; the other kinds are no
    // errors.
    EXPECT_EQ(scanned.problem.empty(), c.kind != CteFileKind::Broken) << scanned.problem;
  }
}

TEST(CteScan, DocumentBecomesOneLineWithStatusAndCode) {
  CteSample sample{kKey};
  sample.natOp = "FRETE\tA &amp; B | C\nD";
  const auto scanned = classifyCte(cteXml(sample), 42);
  ASSERT_EQ(scanned.kind, CteFileKind::Cte);
  ASSERT_EQ(scanned.blockLines.size(), 1u);
  const std::string& line = scanned.blockLines[0];
  EXPECT_EQ(line.rfind("<infCte Id=\"CTe" + kKey + "\"", 0), 0u) << line.substr(0, 60);
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  // The first line feed is also the last character, so the document holds no other and stays on
  // one line of the block file.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_NE(line.find("<cStat>100</cStat><codCTe>42</codCTe></infCte>\r\n"), std::string::npos);
  // Tabs and line breaks are spaces; the entity stays escaped in the line,
  // so that the block gives back "A & B".
  EXPECT_NE(line.find("<natOp>FRETE A &amp; B | C D</natOp>"), std::string::npos);
  // The protocol element is left out; its status lives on in the cStat added before the closing
  // tag.
  EXPECT_EQ(line.find("<protCTe"), std::string::npos);
}

TEST(CteScan, PrefixedDocumentAndCancellationWithin) {
  CteSample sample{kKey};
  std::string text = cteXml(sample);
  std::string prefixed;
  // Puts a prefix on each tag, so "<a>" becomes "<cte:a>" and "</a>" becomes "</cte:a>". The ++i
  // skips the slash, which is already part of the inserted text; the XML declaration is left
  // alone.
  for (std::size_t i = 0; i < text.size(); ++i) {
    prefixed += text[i];
    if (text[i] == '<' && text[i + 1] != '?') prefixed += text[i + 1] == '/' ? (++i, "/cte:") : "cte:";
  }
  for (std::size_t at; (at = prefixed.find("xmlns=")) != std::string::npos;) prefixed.replace(at, 6, "xmlns:cte=");
  const auto scanned = classifyCte(prefixed, 3);
  ASSERT_EQ(scanned.kind, CteFileKind::Cte);
  EXPECT_EQ(scanned.blockLines.at(0).rfind("<infCte Id=\"CTe" + kKey, 0), 0u);
  EXPECT_NE(scanned.blockLines[0].find("<cStat>100</cStat>"), std::string::npos);
  EXPECT_TRUE(scanned.cancelledKeys.empty());
  // The same prefix bound to another namespace must not pass as a CT-e, so the namespace counts
  // and not the prefix.
  std::string foreign = prefixed;
  for (std::size_t at; (at = foreign.find("inf.br/cte\"")) != std::string::npos;)
    foreign.replace(at, 11, "inf.br/outro\"");
  EXPECT_EQ(classifyCte(foreign, 3).kind, CteFileKind::Broken);

  // An event inside the document's own envelope gives its key only with status 135; with 573 it is
  // ignored. Either way the file remains a CT-e.
  for (const char* status : {"135", "573"}) {
    std::string envelope = cteXml(sample);
    envelope.insert(envelope.rfind("</cteProc>"),
                    "<retEventoCTe><infEvento><cStat>" + std::string(status) + "</cStat><chCTe>" + kKey +
                        "</chCTe><tpEvento>110111</tpEvento></infEvento></retEventoCTe>");
    const auto within = classifyCte(envelope, 4);
    EXPECT_EQ(within.kind, CteFileKind::Cte);
    EXPECT_EQ(within.cancelledKeys.size(), std::string(status) == "135" ? 1u : 0u) << status;
  }
}

TEST(CteScan, StatusWithoutProtocolIsZero) {
  CteSample sample{kKey};
  sample.status.clear();
  EXPECT_NE(classifyCte(cteXml(sample), 1).blockLines.at(0).find("<cStat>0</cStat>"), std::string::npos);
  sample.status = std::string(1, '1');
  EXPECT_NE(classifyCte(cteXml(sample), 1).blockLines.at(0).find("<cStat>1</cStat>"), std::string::npos);
}

}  // namespace
}  // namespace kalvix
