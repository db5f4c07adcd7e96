/*
 * Checks the conversion of numbers held as text, with exact expected strings so that padding,
 * rounding and sign are all visible. Unreadable input gives no value from the strict functions and
 * a zero from the lenient one.
 */
#include <gtest/gtest.h>

#include "core/import/sintegra/DecimalText.h"

namespace kalvix {
namespace {

struct DecimalCase {
  const char* text;
  int shift, decimals;
  std::optional<std::string> expected;
};

TEST(DecimalText, ScalesAndRoundsAsText) {
  // The shift moves the point left before rounding: 12345 with shift 3 is 12.345, and two decimals
  // give 12.35. Halves round away from zero, and a result of zero loses its minus sign.
  const std::vector<DecimalCase> cases = {
      {"0000000012345", 2, 2, "123.45"},
      {"00000012500", 3, 3, "12.500"},
      {"00000012345", 3, 2, "12.35"},
      {"000123", 0, 2, "123.00"},
      {"0102", 0, 0, "102"},
      {"0000", 2, 2, "0.00"},
      {"  42 ", 2, 2, "0.42"},
      {"7", 3, 3, "0.007"},
      {"99.995", 0, 2, "100.00"},
      {"-0.004", 0, 2, "0.00"},
      {"-12.345", 0, 2, "-12.35"},
      {"1500.35", 0, 2, "1500.35"},
      {"1.0000", 0, 4, "1.0000"},
      {"", 0, 2, std::nullopt},
      {"   ", 2, 2, std::nullopt},
      {"00A", 2, 2, std::nullopt},
      {"1,5", 0, 2, std::nullopt},
      {"1.", 0, 2, std::nullopt},
      {"1.2.3", 0, 2, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scaledDecimal(c.text, c.shift, c.decimals), c.expected) << "'" << c.text << "'";
}

TEST(DecimalText, XmlValuesReadAsZeroWhenUnreadable) {
  EXPECT_EQ(decimalOrZero("17.00"), "17.00");
  EXPECT_EQ(decimalOrZero(""), "0.00");
  EXPECT_EQ(decimalOrZero("abc"), "0.00");
  EXPECT_EQ(decimalOrZero("", 4), "0.0000");
  EXPECT_EQ(wholeNumber(" 03 "), 3);
  EXPECT_EQ(wholeNumber("3.0"), std::nullopt);
  EXPECT_EQ(wholeNumber(""), std::nullopt);
}

}  // namespace
}  // namespace kalvix
