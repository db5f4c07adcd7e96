#pragma once
// The speed of an import's reading and the time it still needs, from
// core's progress reports (lines of a file, files of a folder): what the
// window shows under its grid while it works.

#include <QString>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/common/ImportEvents.h"

namespace kalvix::gui {

class ProgressRate {
 public:
  using Clock = std::chrono::steady_clock;

  // The import starts at `now`.
  void start(Clock::time_point now);
  // Something else the import reported at `now` (a row, a label): an input
  // whose first report comes next began reading no earlier, so time spent
  // before it (waiting for another import, clearing) is not reading.
  void note(Clock::time_point now) { last_ = now; }
  // The text for the report `p` received at `now`:
  //   "Leitura: 45% · 12.345 linhas/s · faltam cerca de 12 s"
  //   "Leitura: 1.200 arquivos · 340 arquivos/s"              (total unknown)
  //   "Leitura concluída: 138 linhas em 1 s (138 linhas/s)"  (done reaches the total)
  // The speed is measured from the start of the current input: the last
  // thing reported before its first report.
  QString update(const ImportProgress& p, Clock::time_point now);

  // Units per second of the current input; 0 until it can be told.
  double rate() const { return rate_; }
  // Seconds the current input still needs; negative when unknown.
  double secondsLeft() const { return secondsLeft_; }

 private:
  std::string file_;
  Clock::time_point inputStart_{};
  Clock::time_point last_{};
  double rate_ = 0;
  double secondsLeft_ = -1;
};

// "menos de 1 s", "8 s", "2 min 05 s", "1 h 03 min".
QString formatDuration(double seconds);

}  // namespace kalvix::gui
