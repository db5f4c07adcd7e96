#pragma once
// One staging line under construction: values joined by '|'. A value can
// never shift the columns: a '|' inside it becomes '[' and line breaks are
// dropped. The line is kept in UTF-8 and converted to WIN1252 once, when
// it is handed to the staging file.

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvix::xml {

class StagingLine {
 public:
  void clear() {
    text_.clear();
    first_ = true;
  }
  StagingLine& add(std::string_view value);
  StagingLine& add(std::int64_t value) { return add(std::string_view(std::to_string(value))); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace kalvix::xml
