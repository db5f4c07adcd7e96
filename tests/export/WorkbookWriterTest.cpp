/*
 * Writes three one-cell rows through the writer, then opens the finished package as a zip to check
 * what the sheet kept.
 */
#include <gtest/gtest.h>

#include "core/export/WorkbookWriter.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

TEST(WorkbookWriterTest, LongAndControlCharacterTexts) {
  const auto dir = test::makeTempDir("kalvix-workbook");
  const auto path = dir / "textos.xlsx";
  {
    WorkbookWriter writer(path, {"T"}, {2}, {});
    writer.beginRow();
    writer.text(0, std::string(40000, 'a'));
    writer.beginRow();
    writer.text(0, "a\x01" "b\tc");
    writer.beginRow();
    // 32766 letters and one ç make 32767 characters but 32768 UTF-8 bytes, so the limit counts
    // characters.
    writer.text(0, std::string(32766, 'a') + "çç");  // cut between characters, never inside one
    writer.commit();
    // The 40000 and 32768 character texts count; losing a control character does not.
    EXPECT_EQ(writer.truncatedTexts(), 2);
  }
  const std::string xml = test::zipEntry(path, "xl/worksheets/sheet1.xml").value_or("");
  const auto cells = test::sheetCells(xml);
  EXPECT_EQ(cells.at("A2").value.size(), 32767u);
  EXPECT_EQ(xml.find('\x01'), std::string::npos);  // the XML stays well formed
  EXPECT_EQ(cells.at("A4").value, std::string(32766, 'a') + "ç");
  EXPECT_FALSE(std::filesystem::exists(dir / ".textos.xlsx.parcial"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kalvix
