#include "core/import/sped/LayoutConversions.h"

#include "core/import/sped/SpedLines.h"

namespace kalvix::sped {
namespace {

constexpr std::size_t kOldE310Pieces = 15;  // "", E310 and fields 2 to 14

std::string inserted(std::string_view line, int afterBar, std::string_view text) {
  std::string out(line);
  insertAfterBar(out, afterBar, text);
  return out;
}

// Fields 2 to 9 stay, the old field 10 goes, and the rest moves to the
// positions of the 30-field layout.
std::string rebuildOldX300(std::string_view line) {
  std::string out;
  auto add = [&](std::string_view value) {
    out += value;
    out += kBar;
  };
  out += kBar;
  for (int k = 1; k <= 9; ++k) add(field(line, k));
  for (int i = 0; i < 10; ++i) add({});
  add(field(line, 11));
  add(field(line, 12));
  add({});
  add(field(line, 13));
  add({});
  add({});
  for (int k = 14; k <= 18; ++k) add(field(line, k));
  return out;
}

}  // namespace

bool convertOldE310(std::string_view line, std::string& out) {
  const auto pieces = splitBars(line);
  if (pieces.size() < kOldE310Pieces) return false;
  out = "|E310|";
  for (const int i : {2, 3, 4, 5, 7, 9, 10, 11, 12, 13, 14}) {
    out += pieces[static_cast<std::size_t>(i)];
    out += kBar;
  }
  out += "0|";
  out += pieces[6];
  out += kBar;
  out += kBar;
  out += pieces[8];
  out += kBar;
  out += "||||||";
  return true;
}

std::string convertOldM210(std::string_view line) { return inserted(line, 5, "0|0|0|"); }

std::string convertEcdI051(std::string_view line, double version) {
  if (version == 8) return inserted(line, 2, "0|");
  if (version == 9) return inserted(line, 2, "|");
  return std::string(line);
}

std::string convertEcdJ150(std::string_view line, double version) {
  if (version >= 8) return std::string(line);
  std::string out = inserted(line, 2, "0|");
  insertAfterBar(out, 8, "0|C|");
  return out;
}

std::string convertEcdJ215(std::string_view line, double version) {
  return version <= 6 ? inserted(line, 3, "|") : std::string(line);
}

std::string convertEcf(std::string_view code, std::string_view line, long version) {
  if (code == "0010") {
    if (version <= 2) return inserted(line, 13, "|");
    if (version >= 7) return inserted(line, 3, "|");
  } else if (code == "C051") {
    if (version >= 7) return inserted(line, 2, "|");
  } else if (code == "E020") {
    if (version > 5) return inserted(line, 5, "||");
  } else if (code == "L100" || code == "P100") {
    if (version <= 4) return inserted(line, 10, "0|0|");
  } else if (code == "M010") {
    if (version > 4) return inserted(line, 6, "|");
  } else if (code == "X300") {
    if (version < 7) return rebuildOldX300(line);
  }
  return std::string(line);
}

}  // namespace kalvix::sped
