#pragma once
// The program keeps text in UTF-8; files, staging lines and the database
// speak WIN1252 (Windows-1252). These convert at those borders.

#include <string>
#include <string_view>

namespace kalvix {

// Every byte maps to one character; the five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) pass as the C1 control of the
// same number so that nothing is lost on a round trip.
std::string win1252ToUtf8(std::string_view bytes);
// The same, appended to `out` (plain ASCII is copied as it stands).
void appendWin1252AsUtf8(std::string& out, std::string_view bytes);

// Characters outside Windows-1252 become '?'. Invalid UTF-8 bytes are taken
// as Windows-1252 bytes as they stand (a file that is not really UTF-8).
std::string utf8ToWin1252(std::string_view text);

// True when the bytes are valid UTF-8 and contain at least one multi-byte
// sequence (so they are not plain ASCII).
bool looksLikeUtf8(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t codePoint);

// Strips a UTF-8 byte-order mark and returns true when there was one.
bool stripUtf8Bom(std::string& bytes);

// UTF-8 text cut to at most `limit` characters (never inside a character).
std::string_view firstUtf8Characters(std::string_view text, std::size_t limit);

}  // namespace kalvix
