#pragma once
// Case and accent folding for the catalogue's lists and searches. Text is
// UTF-8; only the letters of the Windows code page are known.

#include <string>
#include <string_view>

namespace kalvix {

// Upper case of ASCII and Latin-1 letters ("ação" -> "AÇÃO"); everything
// else unchanged.
std::string upperText(std::string_view text);

// Text as a US-ASCII round trip leaves it: accented letters lose their
// accents, other characters outside ASCII become '?'.
std::string asciiFold(std::string_view text);

// Case- and accent-insensitive order, ties broken by the text itself so
// the order is total.
bool lessIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kalvix
