#pragma once
// The shape a complete SPED file has: register lines ending with '|' from
// the opening 0000 to the closing 9999, then the digital signature, which
// is not part of the bookkeeping. Loose text without bars is tolerated, and
// so are the lines of an RTF attachment (J800, J801, Y800) up to its "FIM|". A line that breaks this shape (a register
// cut mid-line, a fragment left by a stray line break, a missing 9999) means
// the file is damaged or incomplete, and the import refuses it before
// anything is loaded.

#include <string>
#include <string_view>

namespace kalvix::sped {

class SpedFileShape {
 public:
  enum class Kind {
    Register,  // a register line to route
    Skip,      // blank, text before the opening, or attachment text
    Closed,    // after 9999: the signature block, neither read nor counted
  };

  // Classifies the next line. `fault` receives why the line breaks the
  // shape (the caller refuses the file); it stays empty otherwise.
  Kind take(std::string_view line, std::string& fault);
  // Why the file, having ended, is incomplete; empty when it is not.
  std::string endFault() const;

  bool closed() const { return closed_; }

 private:
  bool opened_ = false;      // a register line was met
  bool closed_ = false;      // 9999 was met
  bool attachment_ = false;  // inside a multi-line RTF attachment (J800, J801, Y800)
};

}  // namespace kalvix::sped
