#pragma once
// The animation an import window shows while it works: the data folder's
// "load.gif" when it holds a readable animation, else the frames bundled in
// the program's resources. Stopped, the picture is empty.

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <vector>

class QMovie;

namespace kalvix::gui {

inline constexpr const char* kLoadGifName = "load.gif";
inline constexpr int kAnimationSize = 40;

class BusyAnimation : public QLabel {
  Q_OBJECT
 public:
  explicit BusyAnimation(QWidget* parent = nullptr);
  ~BusyAnimation() override;

  // Takes `dataFolder`/load.gif, or the bundled frames when there is none.
  void load(const std::filesystem::path& dataFolder);
  // routine: EnableGif
  void setRunning(bool running);
  bool running() const { return running_; }
  // The animation came from the data folder's load.gif.
  bool fromDataFolder() const { return movie_ != nullptr; }

 private:
  void showFrame();

  std::unique_ptr<QMovie> movie_;
  std::vector<QPixmap> frames_;
  QTimer timer_;
  std::size_t frame_ = 0;
  bool running_ = false;
};

}  // namespace kalvix::gui
