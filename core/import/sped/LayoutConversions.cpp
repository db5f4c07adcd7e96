/*
 * Rewrites lines of older layouts by placing their fields in today's order. E310 and M210 have
 * fixed conversions that the importers' hooks call; for other registers olderLayoutFor() finds the
 * entry of a version, and convertOlderLine() moves the fields by a list of targets. A line with an
 * unsuitable number of fields gives false, except for M210, which has no such check.
 */
#include "core/import/sped/LayoutConversions.h"

#include <algorithm>

#include "core/import/sped/OlderLayouts.h"
#include "core/import/sped/SpedLines.h"

namespace kalvix::sped {
namespace {

constexpr std::size_t kOldE310Pieces = 15;  // "", E310 and fields 2 to 14

std::string inserted(std::string_view line, int afterBar, std::string_view text) {
  std::string out(line);
  insertAfterBar(out, afterBar, text);
  return out;
}

}  // namespace

bool convertOldE310(std::string_view line, std::string& out) {
  const auto pieces = splitBars(line);
  if (pieces.size() < kOldE310Pieces) return false;
  out = "|E310|";
  // Old fields 6 and 8 are left out here and come back at 14 and 16, after a "0" in 13.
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

const OlderLayout* olderLayoutFor(std::string_view layout, std::string_view reg, int version) {
  for (const OlderLayout& older : olderLayouts())
    if (older.layout == layout && older.reg == reg && older.from <= version && version <= older.to) return &older;
  return nullptr;
}

bool convertOlderLine(std::string_view line, const std::vector<int>& targets, std::string& out) {
  auto pieces = splitBars(line);
  // "|REG|a|b|" splits into "", REG, a, b, "": fields 1 to n.
  if (pieces.size() < 2) return false;
  if (pieces.back().empty()) pieces.pop_back();
  const std::size_t count = pieces.size() - 1;
  if (count > targets.size()) return false;
  int last = 0;
  for (std::size_t i = 0; i < count; ++i) last = std::max(last, targets[i]);
  // With targets {1, 2, 4}, "|X|a|b|" has last = 4 and becomes "|X|a||b|"; slot 0 stays unused
  // because fields count from 1.
  std::vector<std::string_view> placed(static_cast<std::size_t>(last) + 1);
  for (std::size_t i = 0; i < count; ++i) placed[static_cast<std::size_t>(targets[i])] = pieces[i + 1];
  out.clear();
  out += kBar;
  for (int k = 1; k <= last; ++k) {
    out += placed[static_cast<std::size_t>(k)];
    out += kBar;
  }
  return true;
}

}  // namespace kalvix::sped
