/*
 * Converts text between Windows-1252 and UTF-8, one character at a time, and offers checks and
 * cuts on UTF-8 bytes. One table serves both directions for bytes 0x80 to 0x9F; the other bytes
 * equal their code points. Both utf8ToWin1252 and looksLikeUtf8 rest on decodeUtf8, whose length 0
 * marks an invalid sequence: the first copies that byte, the second answers false.
 */
#include "core/common/Encoding.h"

#include <array>
#include <cstdint>

namespace kalvix {
namespace {

// Code points of bytes 0x80..0x9F; the undefined ones keep their C1 value.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};


// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // The lead byte's high bits give the length, and its remaining low bits start the code point.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this check also keeps the loop below
  // from reading past it.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin, indexed by length, rejects overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte
  // sequence must reach. Surrogates and values above 0x10FFFF are refused too.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

char win1252Byte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  // The position in the table gives the byte: 0x20AC is entry 0, so 0x80. U+0081 is found as
  // itself, while U+0080 is not in the table and becomes '?'.
  for (std::size_t k = 0; k < kHigh.size(); ++k)
    if (kHigh[k] == cp) return static_cast<char>(0x80 + k);
  return '?';
}

}  // namespace

// Does not check the code point; the caller must pass a valid one. For example, 0xE9 becomes C3
// A9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string win1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  appendWin1252AsUtf8(out, bytes);
  return out;
}

void appendWin1252AsUtf8(std::string& out, std::string_view bytes) {
  // The leading ASCII run is appended in one piece; only what follows goes byte by byte.
  std::size_t ascii = 0;
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  out.append(bytes.data(), ascii);
  for (char c : bytes.substr(ascii)) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out += c;
    else if (b < 0xA0)
      appendUtf8(out, kHigh[b - 0x80]);
    else
      appendUtf8(out, b);
  }
}

std::string utf8ToWin1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(text, i, cp);
    if (len == 0) {
      // Advancing by one byte lets decoding resume at the next one, so a lone E9 before ordinary
      // letters stays E9 and the letters are kept.
      out += text[i];
      ++i;
      continue;
    }
    out += win1252Byte(cp);
    i += len;
  }
  return out;
}

bool looksLikeUtf8(std::string_view bytes) {
  bool multi = false;
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(bytes, i, cp);
    if (len == 0) return false;
    multi = multi || len > 1;
    i += len;
  }
  return multi;
}

bool stripUtf8Bom(std::string& bytes) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bytes.erase(0, 3);
    return true;
  }
  return false;
}

// Counts bytes that are not continuation bytes and cuts where character limit + 1 begins: C3 A9 31
// with limit 1 keeps the first two bytes. The result is a view into `text`, which must outlive it.
std::string_view firstUtf8Characters(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == limit) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

}  // namespace kalvix
