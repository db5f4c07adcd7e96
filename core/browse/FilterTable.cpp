/*
 * Keeps filters in a fixed array searched from the first slot on, matching table and column names
 * exactly. set() lets a column hold one filter at most, which is why find() and clear() can stop
 * at the first match.
 */
#include "core/browse/FilterTable.h"

namespace kalvix {

char filterLetter(FilterKind kind) { return kind == FilterKind::Contains ? 'C' : 'I'; }

std::optional<FilterKind> filterKindOf(char letter) {
  if (letter == 'C' || letter == 'c') return FilterKind::Contains;
  if (letter == 'I' || letter == 'i') return FilterKind::EqualTo;
  return std::nullopt;
}

std::optional<std::size_t> FilterTable::set(Filter filter) {
  std::optional<std::size_t> free;
  for (std::size_t i = 0; i < kSlots; ++i) {
    auto& slot = slots_[i];
    if (!slot) {
      // The search goes on past a free slot, since the column's filter may sit further on;
      // stopping here would store a second one. With slot 1 free and the filter in slot 5, slot 5
      // is overwritten.
      if (!free) free = i;
      continue;
    }
    if (slot->table == filter.table && slot->field == filter.field) {
      slot = std::move(filter);
      return i + 1;
    }
  }
  if (!free) return std::nullopt;
  slots_[*free] = std::move(filter);
  // Slots count from 1 for callers, so index 0 is returned as 1.
  return *free + 1;
}

bool FilterTable::clear(const std::string& table, const std::string& field) {
  for (auto& slot : slots_)
    if (slot && slot->table == table && slot->field == field) {
      slot.reset();
      return true;
    }
  return false;
}

void FilterTable::clearAll() {
  for (auto& slot : slots_) slot.reset();
}

// The pointer leads into the slot itself: a later set() or clear() of that column changes or ends
// what it points to. Copy the filter to keep it.
const Filter* FilterTable::find(const std::string& table, const std::string& field) const {
  for (const auto& slot : slots_)
    if (slot && slot->table == table && slot->field == field) return &*slot;
  return nullptr;
}

std::vector<Filter> FilterTable::of(const std::string& table) const {
  std::vector<Filter> filters;
  for (const auto& slot : slots_)
    if (slot && slot->table == table) filters.push_back(*slot);
  return filters;
}

std::size_t FilterTable::used() const {
  std::size_t n = 0;
  for (const auto& slot : slots_) n += slot.has_value();
  return n;
}

std::string markedTitle(const std::string& field, const Filter* filter) {
  if (!filter) return field;
  return field + (filter->kind == FilterKind::Contains ? " * " : " = ") + filter->value;
}

}  // namespace kalvix
