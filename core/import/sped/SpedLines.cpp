/*
 * Cuts up and edits bar-separated lines by scanning for the bars on each call. The reading
 * functions return views into the caller's text, which stay usable only while that text is alive
 * and unchanged. A position the line does not reach yields an empty view or leaves the line alone.
 */
#include "core/import/sped/SpedLines.h"

#include <algorithm>
#include <charconv>

namespace kalvix::sped {

// Reads four bytes unchecked, so the code must have at least that many. Only a to z are raised;
// accented bytes keep their value.
std::uint32_t upperCodeKey(std::string_view code) {
  char upper[kCodeLength];
  for (std::size_t i = 0; i < kCodeLength; ++i) {
    const char c = code[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return codeKey(std::string_view(upper, kCodeLength));
}

std::string_view field(std::string_view line, int k) {
  if (k < 1) return {};
  std::size_t pos = 0;
  // In "|C100|0|1|", k = 2 stops after the second bar, at offset 6, and gives "0".
  for (int bar = 0; bar < k; ++bar) {
    pos = line.find(kBar, pos);
    if (pos == std::string_view::npos) return {};
    ++pos;
  }
  const std::size_t end = line.find(kBar, pos);
  return line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
}

std::size_t countBars(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), kBar));
}

std::string_view chars(std::string_view text, std::size_t first, std::size_t count) {
  // Without this check, substr would throw for a start beyond the end.
  if (first < 1 || first > text.size()) return {};
  return text.substr(first - 1, count);
}

void insertAfterBar(std::string& line, int p, std::string_view text) {
  std::size_t pos = 0;
  for (int bar = 0; bar < p; ++bar) {
    pos = line.find(kBar, pos);
    if (pos == std::string::npos) return;
    ++pos;
  }
  line.insert(pos, text);
}

std::vector<std::string_view> splitBars(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find(kBar, start);
    if (bar == std::string_view::npos) {
      pieces.push_back(line.substr(start));
      return pieces;
    }
    pieces.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
}

void appendNumber(std::string& out, std::int64_t value) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
  // of room.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

bool isDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace kalvix::sped
