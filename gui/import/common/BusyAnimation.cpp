/*
 * Plays a small animation in a label from one of two sources. load picks the source, a movie or a
 * list of still frames, and setRunning then drives it: the movie keeps its own time, while the
 * frames advance with timer_. Without a load before it, a running label stays blank.
 */
#include "gui/import/common/BusyAnimation.h"

#include <QMovie>

#include "gui/common/Resources.h"
#include "gui/common/Text.h"

namespace kalvix::gui {
namespace {

constexpr int kFrameMs = 80;
constexpr const char* kBundledFrames = ":/images/load-frames.png";

}  // namespace

BusyAnimation::BusyAnimation(QWidget* parent) : QLabel(parent) {
  setObjectName("imgGif");
  setFixedSize(kAnimationSize, kAnimationSize);
  setAlignment(Qt::AlignCenter);
  timer_.setInterval(kFrameMs);
  connect(&timer_, &QTimer::timeout, this, &BusyAnimation::showFrame);
}

BusyAnimation::~BusyAnimation() = default;

void BusyAnimation::load(const std::filesystem::path& dataFolder) {
  // setRunning chooses what to stop by movie_, so this must come before the old source is dropped.
  setRunning(false);
  movie_.reset();
  frames_.clear();
  const QString gif = qs((dataFolder / kLoadGifName).string());
  auto movie = std::make_unique<QMovie>(gif);
  if (std::filesystem::exists(dataFolder / kLoadGifName) && movie->isValid()) {
    // A picture of any size fits the window's place for it.
    QSize size = movie->frameRect().size();
    if (size.isEmpty()) size = QSize(kAnimationSize, kAnimationSize);
    // The proportions are kept: 80 by 40 becomes 40 by 20.
    movie->setScaledSize(size.scaled(kAnimationSize, kAnimationSize, Qt::KeepAspectRatio));
    movie_ = std::move(movie);
    return;
  }
  loadResources();
  const QPixmap strip(kBundledFrames);
  const int side = strip.height();
  // Frames are squares as high as the strip: 400 by 40 gives ten. A strip that fails to load has
  // height 0 and gives none.
  for (int x = 0; side > 0 && x + side <= strip.width(); x += side) frames_.push_back(strip.copy(x, 0, side, side));
}

void BusyAnimation::setRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  if (movie_) {
    if (running) {
      setMovie(movie_.get());
      movie_->start();
    } else {
      movie_->stop();
      setMovie(nullptr);
      clear();
    }
    return;
  }
  if (running) {
    frame_ = 0;
    showFrame();
    timer_.start();
  } else {
    timer_.stop();
    clear();
  }
}

void BusyAnimation::showFrame() {
  if (frames_.empty()) return;
  setPixmap(frames_[frame_ % frames_.size()]);
  ++frame_;
}

}  // namespace kalvix::gui
