#pragma once
// A total kept exactly: integers and scaled decimals are added as
// fixed-point numbers (128 bits, the finest scale seen), never as floating
// point, so that five million amounts add up to the cent.

#include <cstdint>
#include <string>

namespace kalvix {

class ExactSum {
 public:
  // Adds `units` / 10^scale (scale 0 to 18, as the engine gives decimals).
  // Throws KalvixError(Input) if the total leaves what 128 bits hold.
  void add(std::int64_t units, int scale);
  // Adds a value of a floating-point column through its shortest decimal
  // form (the digits the value shows), rounded to 18 decimals.
  void addFloat(double value);

  // The total with two decimals, rounded half away from zero, thousands
  // grouped the Brazilian way: "1.234.567,89", "-0,07", "0,00".
  std::string formatted() const;
  // The exact total as the database writes numbers ("-1234.5").
  std::string exact() const;

 private:
  __int128 units_ = 0;
  int scale_ = 0;
};

}  // namespace kalvix
