#pragma once
// The banner at the bottom of the main window: five pictures, the next one
// every 30 seconds (after the last comes the first); a click opens the page
// of the picture shown.

#include <QLabel>
#include <QTimer>

namespace kalvix::gui {

inline constexpr int kBannerPictures = 5;
inline constexpr int kBannerIntervalMs = 30000;

class Banner : public QLabel {
  Q_OBJECT
 public:
  explicit Banner(QWidget* parent = nullptr);

  int position() const { return position_; }
  void setPosition(int index);
  // routine: Timer1Timer
  void advance();
  QTimer& timer() { return timer_; }

 signals:
  // routine: imgMktClick
  void clicked(int position);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int position_ = 0;  // POSimgMKT
  QTimer timer_;
};

}  // namespace kalvix::gui
