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
  EXPECT_EQ(cancelled.cancelledKey, kKey);
  EXPECT_TRUE(cancelled.blockLine.empty());

  const auto correction = classifyCte(correctionEventXml(kKey), 5);
  EXPECT_EQ(correction.kind, CteFileKind::Event);
  EXPECT_TRUE(correction.cancelledKey.empty());
}

TEST(CteScan, NfeAndOtherFilesWriteNothing) {
  EXPECT_EQ(classifyCte(nfeXml(std::string(44, '1')), 1).kind, CteFileKind::Nfe);
  const std::string whole = cteXml(CteSample{kKey});
  EXPECT_EQ(classifyCte(whole.substr(0, whole.size() / 2), 1).kind, CteFileKind::Other);
  EXPECT_EQ(classifyCte("not xml at all", 1).kind, CteFileKind::Other);
}

TEST(CteScan, DocumentBecomesOneLineWithStatusAndCode) {
  CteSample sample{kKey};
  sample.natOp = "FRETE\tA & B | C";
  const auto scanned = classifyCte(cteXml(sample), 42);
  ASSERT_EQ(scanned.kind, CteFileKind::Cte);
  const std::string& line = scanned.blockLine;
  EXPECT_EQ(line.rfind("<infCte Id=\"CTe" + kKey + "\"", 0), 0u) << line.substr(0, 60);
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_NE(line.find("<cStat>100</cStat><codCTe>42</codCTe></infCte>\r\n"), std::string::npos);
  // Tabs and ampersands removed, bars turned into "[".
  EXPECT_NE(line.find("<natOp>FRETEA  B [ C</natOp>"), std::string::npos);
  EXPECT_EQ(line.find("<protCTe"), std::string::npos);
}

TEST(CteScan, StatusWithoutProtocolIsZero) {
  CteSample sample{kKey};
  sample.status.clear();
  EXPECT_NE(classifyCte(cteXml(sample), 1).blockLine.find("<cStat>0</cStat>"), std::string::npos);
  sample.status = std::string(1, '1');  // never cut into the closing tag
  EXPECT_NE(classifyCte(cteXml(sample), 1).blockLine.find("<cStat>1</cStat>"), std::string::npos);
}

}  // namespace
}  // namespace kalvix
