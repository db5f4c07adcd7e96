/*
 * Turns progress reports into one line of Portuguese text with the share read, the speed and the
 * time left. start() resets the state, note() in the header moves the moment last heard from, and
 * update() measures each input from that moment. The rate is recomputed from the input's running
 * total, so it is an average since the input began, not the pace between two reports.
 */
#include "gui/import/common/ProgressRate.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "gui/common/Text.h"

namespace kalvix::gui {
namespace {

// Below this a speed says more about the clock than about the import.
constexpr double kMinSeconds = 0.2;

QString number(double value) {
  static const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
  return brazil.toString(static_cast<qlonglong>(std::llround(value)));
}

}  // namespace

QString formatDuration(double seconds) {
  if (seconds < 1) return QString::fromUtf8("menos de 1 s");
  // Rounding comes before the unit is chosen, so 59.6 becomes 60 and reads "1 min 00 s", not "60
  // s".
  const long long s = std::llround(seconds);
  if (s < 60) return QString("%1 s").arg(s);
  if (s < 3600) return QString("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
  return QString("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QChar('0'));
}

void ProgressRate::start(Clock::time_point now) {
  file_.clear();
  inputStart_ = now;
  last_ = now;
  rate_ = 0;
  secondsLeft_ = -1;
}

QString ProgressRate::update(const ImportProgress& p, Clock::time_point now) {
  // A new input starts where the last report of the one before left off.
  if (p.file != file_) {
    file_ = p.file;
    inputStart_ = last_;
  }
  last_ = now;
  const QString unit = QString::fromUtf8(p.unit ? p.unit : "");
  const double seconds = std::chrono::duration<double>(now - inputStart_).count();
  // At 1000 of 5000 units after 2.5 s the rate is 400/s, and the time left is 4000 / 400 = 10 s. A
  // rate of 0 drops both the speed and the time left from the text.
  rate_ = seconds >= kMinSeconds ? static_cast<double>(p.done) / seconds : 0;
  secondsLeft_ = -1;
  const QString speed = QString::fromUtf8("%1 %2/s").arg(number(rate_), unit);

  if (p.total > 0 && p.done >= p.total) {
    secondsLeft_ = 0;
    QString text = QString::fromUtf8("Leitura concluída: %1 %2 em %3").arg(number(static_cast<double>(p.done)), unit,
                                                                          formatDuration(seconds));
    if (rate_ > 0) text += " (" + speed + ")";
    return text;
  }
  QString text = QString::fromUtf8("Leitura: ");
  if (p.total > 0)
    text += QString::fromUtf8("%1%").arg(100 * p.done / p.total);
  else
    text += number(static_cast<double>(p.done)) + " " + unit;
  if (rate_ <= 0) return text;
  text += QString::fromUtf8(" · ") + speed;
  if (p.total > 0) {
    secondsLeft_ = static_cast<double>(p.total - p.done) / rate_;
    text += QString::fromUtf8(" · faltam cerca de ") + formatDuration(secondsLeft_);
  }
  return text;
}

}  // namespace kalvix::gui
