#pragma once
// Core speaks UTF-8 std::string; Qt speaks QString.

#include <QString>
#include <string>

namespace kalvix::gui {

inline QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace kalvix::gui
