/*
 * Checks the conversion between WIN1252 and UTF-8 in both directions, the treatment of text that
 * one side cannot hold, and the two helpers that recognise UTF-8 and drop its byte order mark.
 */
#include <gtest/gtest.h>

#include "core/common/Encoding.h"

namespace kalvix {
namespace {

struct RoundTrip {
  const char* name;
  std::string win1252;
  std::string utf8;
};

TEST(Encoding, Win1252AndUtf8RoundTrip) {
  const std::vector<RoundTrip> cases = {
      {"ascii", "C170|abc", "C170|abc"},
      {"latin accents", "S\xC3O PAULO \xE7\xE3", "S\xC3\x83O PAULO \xC3\xA7\xC3\xA3"},
      {"euro and quotes", "\x80 \x93x\x94", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
      {"o with stroke", "\xF8", "\xC3\xB8"},
      {"undefined byte kept", "\x81", "\xC2\x81"},
  };
  // Each pair is checked both ways, so a row may hold only text that survives the round trip.
  for (const auto& c : cases) {
    EXPECT_EQ(win1252ToUtf8(c.win1252), c.utf8) << c.name;
    EXPECT_EQ(utf8ToWin1252(c.utf8), c.win1252) << c.name;
  }
}

TEST(Encoding, OutsideWin1252BecomesQuestionMarkAndBadUtf8PassesThrough) {
  EXPECT_EQ(utf8ToWin1252("\xE4\xB8\xAD"), "?");          // a CJK character
  EXPECT_EQ(utf8ToWin1252("a\xE7o"), "a\xE7o");           // already WIN1252
  EXPECT_TRUE(looksLikeUtf8("a\xC3\xA7o"));
  EXPECT_FALSE(looksLikeUtf8("a\xE7o"));
  // Pure ASCII is valid UTF-8 too, but it gives no evidence of it and must answer false.
  EXPECT_FALSE(looksLikeUtf8("plain"));
  std::string bom = "\xEF\xBB\xBF|0000|";
  EXPECT_TRUE(stripUtf8Bom(bom));
  EXPECT_EQ(bom, "|0000|");
}

}  // namespace
}  // namespace kalvix
