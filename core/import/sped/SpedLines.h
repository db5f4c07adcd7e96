#pragma once
// The shape of one SPED line: "|REG|field2|field3|...|". Everything here
// works on WIN1252 bytes as read from the file and never allocates unless it
// returns a new string.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kalvix::sped {

inline constexpr char kBar = '|';
inline constexpr std::size_t kCodeLength = 4;

// A register line has '|' as its first and sixth character; anything else
// (blank lines, continuation text, short lines) is not a register.
inline bool isRegisterLine(std::string_view line) {
  return line.size() > kCodeLength + 1 && line[0] == kBar && line[kCodeLength + 1] == kBar;
}

inline std::string_view registerCode(std::string_view line) { return line.substr(1, kCodeLength); }

// The four code bytes as one number: the key of the routing tables.
inline std::uint32_t codeKey(std::string_view code) {
  std::uint32_t key = 0;
  std::memcpy(&key, code.data(), kCodeLength);
  return key;
}
std::uint32_t upperCodeKey(std::string_view code);

// Field k counts the register code as field 1: the text between the k-th
// and the (k+1)-th '|'. A line cut short gives the rest of the line for its
// last field and empty fields after it.
std::string_view field(std::string_view line, int k);

std::size_t countBars(std::string_view text);

// 1-based substring with clamping, as the SPED layouts number characters
// ("characters 3 to 8 of the date").
std::string_view chars(std::string_view text, std::size_t first, std::size_t count);

// Puts `text` right after the p-th '|'. A line with fewer bars never reached
// that position, so the fields it has already stand where the newer layout
// wants them and it stays as it is.
void insertAfterBar(std::string& line, int p, std::string_view text);

// Every piece between bars, keeping empty ones: "|A|b|" gives "", "A", "b", "".
std::vector<std::string_view> splitBars(std::string_view line);

void appendNumber(std::string& out, std::int64_t value);

bool isDigits(std::string_view text);

}  // namespace kalvix::sped
