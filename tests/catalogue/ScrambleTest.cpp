/*
 * Pins the catalogue scrambling byte by byte, along with the parsing of its six-digit key and the
 * place the key is read from. The same function scrambles and restores, because the mask depends
 * on key and position alone and applying it twice cancels out.
 */
#include <gtest/gtest.h>

#include "core/common/Error.h"
#include "core/queries/CatalogueScramble.h"
#include "core/shell/Workspace.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

// Steps of 37 modulo 256 repeat no value within 256 bytes, since 37 is odd; the 200 bytes used
// below are all different.
std::string allBytes(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(i * 37 + 11);
  return bytes;
}

TEST(CatalogueScramble, KnownVectorUnderTheDefaultKey) {
  // 271828 & 0xFFFF = 9684 = 0x25D4. Zero bytes come out as the mask itself.
  const std::string stored = scrambledCatalogue(std::string(34, '\0'), catalogueKeyFromText("271828"));
  const struct {
    std::size_t position;
    unsigned char expected;
  } cases[] = {
      {0, 0x2B},   // ~0xD4
      {1, 0x15},   // ~(0x12EA & 0xFF)
      {2, 0x8A},   // ~0x75
      {3, 0x45},   // ~0xBA
      {13, 0xFE},  // 0x25D4 >> 13 = 1
      {14, 0xFF},  // nothing left of the key
      {16, 0xFF},
      {31, 0xFF},
      {32, 0x2B},  // the cycle starts again
      {33, 0x15},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<unsigned char>(stored[c.position]), c.expected) << "position " << c.position;
}

TEST(CatalogueScramble, RoundTripAndComplementHalf) {
  for (const char* text : {"000000", "271828", "065535", "999999", "123456"}) {
    SCOPED_TRACE(text);
    const std::uint16_t key = catalogueKeyFromText(text);
    const std::string plain = allBytes(200);
    const std::string stored = scrambledCatalogue(plain, key);
    EXPECT_NE(stored, plain);
    EXPECT_EQ(scrambledCatalogue(stored, key), plain);
    for (std::size_t p = 0; p < plain.size(); ++p) {
      // Sixteen shifts use up the 16-bit key, so in the second half of a 32-byte cycle the mask is
      // 0xFF whatever the key.
      if (p % 32 < 16) continue;
      ASSERT_EQ(static_cast<unsigned char>(stored[p]),
                static_cast<unsigned char>(~static_cast<unsigned char>(plain[p])))
          << "position " << p;
    }
  }
  EXPECT_EQ(scrambledCatalogue("", 1234), "");
}

// The text must be exactly six digits and is read as decimal despite leading zeros: 000042 gives
// 42, and 999999 wraps to 16959.
TEST(CatalogueScramble, OnlyTheLow16BitsOfTheKeyCount) {
  EXPECT_EQ(catalogueKeyFromText("271828"), 9684);
  EXPECT_EQ(catalogueKeyFromText("065536"), 0);
  EXPECT_EQ(catalogueKeyFromText("999999"), 999999 % 65536);
  EXPECT_EQ(catalogueKeyFromText("000042"), 42);
  for (const char* bad : {"", "12345", "1234567", "12a456", " 12345", "-12345"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(catalogueKeyFromText(bad), KalvixError);
  }
}

TEST(CatalogueScramble, KeyComesFromTheFolderSettingWithADefault) {
  const auto dir = test::makeTempDir("kalvix-key");
  const DataFolder folder(dir);
  EXPECT_EQ(catalogueKey(folder), catalogueKeyFromText(kDefaultCatalogueKey));
  IniFile ini;
  ini.set("Catalogo", "Chave", "000777");
  ini.save(folder.file(DataFolder::kConfDb));
  // The same folder object now yields 777, so the setting is read again on this call.
  EXPECT_EQ(catalogueKey(folder), 777);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kalvix
