/*
 * Folds case and accents by decoding UTF-8 into code points, mapping each one and writing the
 * result. upperText writes UTF-8 again, while asciiFold writes one ASCII byte for each decoded
 * character. lessIgnoringCase combines the two into comparison keys.
 */
#include "core/queries/TextFold.h"

#include "core/common/Encoding.h"

#include <cstdint>

namespace kalvix {

namespace {

// Decodes one UTF-8 sequence at `i`; invalid bytes come back as themselves
// (taken as Latin-1) so nothing is lost.
char32_t decode(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Checks the bounds before reading, so a sequence cut off at the end of the text is not read
  // past it.
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto bits = [&](std::size_t k) { return static_cast<char32_t>(s[i + k] & 0x3F); };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0 && cont(1)) {
    // For "ç", bytes C3 A7: 0x03 << 6 is 0xC0, and with 0x27 it gives 0xE7.
    const char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | bits(1);
    i += 2;
    return c;
  }
  if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2);
    i += 3;
    return c;
  }
  if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x07) << 18) | (bits(1) << 12) |
                       (bits(2) << 6) | bits(3);
    i += 4;
    return c;
  }
  // Moves on by a single byte, so the bytes after a broken sequence are still decoded on their
  // own.
  ++i;
  return b0;
}

char32_t upper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  // 0xF7 is the division sign, not a letter. 0xFF is left out because its capital lies outside
  // Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return c;
}

// Base letters of U+00C0..U+00FF, '?' where there is none.
constexpr const char* kLatin1Base =
    "AAAAAAACEEEEIIII"   // C0-CF
    "DNOOOOO?OUUUUY??"   // D0-DF
    "aaaaaaaceeeeiiii"   // E0-EF
    "dnooooo?ouuuuy?y";  // F0-FF

char asciiOf(char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  // The table starts at U+00C0: "ç" is 0xE7 - 0xC0 = 39, which holds 'c'.
  if (c >= 0xC0 && c <= 0xFF) return kLatin1Base[c - 0xC0];
  if (c == 0xAA) return 'a';
  if (c == 0xBA) return 'o';
  return '?';
}

}  // namespace

std::string upperText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) appendUtf8(out, upper(decode(text, i)));
  return out;
}

std::string asciiFold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out += asciiOf(decode(text, i));
  return out;
}

bool lessIgnoringCase(std::string_view a, std::string_view b) {
  const std::string ka = upperText(asciiFold(a));
  const std::string kb = upperText(asciiFold(b));
  // "acao" and "ação" share the key "ACAO", so the bytes decide and "acao" comes first.
  if (ka != kb) return ka < kb;
  return a < b;
}

}  // namespace kalvix
