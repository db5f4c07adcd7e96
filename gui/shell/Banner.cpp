/*
 * Shows one resource picture at a time, changed by a timer, and reports the index of a clicked
 * one.
 */
#include "gui/shell/Banner.h"

#include <QMouseEvent>
#include <QPixmap>

namespace kalvix::gui {

Banner::Banner(QWidget* parent) : QLabel(parent) {
  setObjectName("imgMkt");
  setCursor(Qt::PointingHandCursor);
  setAlignment(Qt::AlignCenter);
  setPosition(0);
  timer_.setInterval(kBannerIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &Banner::advance);
  timer_.start();
}

void Banner::setPosition(int index) {
  position_ = index;
  const QPixmap picture(QString(":/images/banner%1.png").arg(index));
  setPixmap(picture);
  // A picture that cannot be loaded leaves the label's size as it was.
  if (!picture.isNull()) setFixedSize(picture.size());
}

void Banner::advance() { setPosition(position_ >= kBannerPictures - 1 ? 0 : position_ + 1); }

void Banner::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the label does not count, so a press can be cancelled by dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked(position_);
  QLabel::mouseReleaseEvent(event);
}

}  // namespace kalvix::gui
