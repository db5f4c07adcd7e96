#pragma once
// The filters of one browser window: a table of 300 numbered slots, each
// holding at most one filter of one column of one table. Filters outlive
// the tab that set them: a tab opened again for the same table starts
// unfiltered, and its next filter brings the stored ones back with it.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kalvix {

enum class FilterKind {
  EqualTo,   // "I": the value (one item per line) by IN
  Contains,  // "C": the value anywhere inside the column's text
};

// The letter the filter dialog gives for a kind ("I" or "C"), and back.
char filterLetter(FilterKind kind);
std::optional<FilterKind> filterKindOf(char letter);

struct Filter {
  std::string table;  // the tab's table
  std::string field;  // the column
  std::string value;  // as typed (UTF-8); data, never SQL
  FilterKind kind = FilterKind::EqualTo;
};

class FilterTable {
 public:
  static constexpr std::size_t kSlots = 300;

  // Stores the filter: over the column's earlier filter when it has one,
  // else in the lowest free slot. Returns the slot (1 to 300), or nullopt
  // when every slot is taken (nothing is stored then).
  std::optional<std::size_t> set(Filter filter);
  // Frees the column's filter; false when it had none.
  bool clear(const std::string& table, const std::string& field);
  // Frees every slot (the window is shown again).
  void clearAll();

  const Filter* find(const std::string& table, const std::string& field) const;
  // The filters of one table, in slot order.
  std::vector<Filter> of(const std::string& table) const;
  std::size_t used() const;

 private:
  std::array<std::optional<Filter>, kSlots> slots_;
};

// A column's title with its filter mark: "NAME * value" for contains,
// "NAME = value" for equal to; the name alone without a filter.
std::string markedTitle(const std::string& field, const Filter* filter);

}  // namespace kalvix
