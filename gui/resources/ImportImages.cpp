// The pictures of the import windows, drawn by kalvix-make-images: the
// status icons of the grid (22x22, one per row kind) and the frames of the
// busy animation shown when the data folder has no load.gif (a strip of
// square frames, played in order).

#include <QColor>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kStatusIcon = 22;
constexpr int kFrame = 32;
constexpr int kFrames = 12;

QPixmap transparent(int w, int h) {
  QPixmap p(w, h);
  p.fill(Qt::transparent);
  return p;
}

// A round badge: the kinds are told apart by colour and by their sign.
void badge(QPainter& p, QColor fill) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(fill.darker(135), 1));
  p.setBrush(fill);
  p.drawEllipse(QRectF(1.5, 1.5, 19, 19));
}

QPixmap doneIcon() {
  QPixmap pix = transparent(kStatusIcon, kStatusIcon);
  QPainter p(&pix);
  badge(p, QColor(56, 142, 60));
  p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(6.5, 11.5), QPointF(9.8, 14.8), QPointF(15.8, 7.6)}));
  return pix;
}

QPixmap errorIcon() {
  QPixmap pix = transparent(kStatusIcon, kStatusIcon);
  QPainter p(&pix);
  badge(p, QColor(211, 47, 47));
  p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(7.5, 7.5), QPointF(14.5, 14.5));
  p.drawLine(QPointF(14.5, 7.5), QPointF(7.5, 14.5));
  return pix;
}

// Two sheets, one over the other: the same file imported twice.
QPixmap duplicatesIcon() {
  QPixmap pix = transparent(kStatusIcon, kStatusIcon);
  QPainter p(&pix);
  badge(p, QColor(245, 166, 35));
  p.setPen(QPen(QColor(120, 72, 0), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(5.5, 5.5, 7, 9));
  p.drawRect(QRectF(9.5, 8.5, 7, 9));
  return pix;
}

// An hourglass: still running.
QPixmap processingIcon() {
  QPixmap pix = transparent(kStatusIcon, kStatusIcon);
  QPainter p(&pix);
  badge(p, QColor(30, 136, 229));
  p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF({QPointF(7, 6), QPointF(15, 6), QPointF(11, 11)}));
  p.drawPolygon(QPolygonF({QPointF(7, 16), QPointF(15, 16), QPointF(11, 11)}));
  return pix;
}

QPixmap informationIcon() {
  QPixmap pix = transparent(kStatusIcon, kStatusIcon);
  QPainter p(&pix);
  badge(p, QColor(96, 125, 139));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(11, 6.8), 1.6, 1.6);
  p.drawRoundedRect(QRectF(9.6, 9.4, 2.8, 7.6), 1, 1);
  return pix;
}

// Twelve dots on a circle; in frame k the dot k is the darkest and the
// ones behind it fade, so playing the frames turns the ring.
QPixmap animationStrip() {
  QPixmap strip = transparent(kFrame * kFrames, kFrame);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double pi = std::acos(-1.0);
  for (int frame = 0; frame < kFrames; ++frame) {
    const QPointF centre(frame * kFrame + kFrame / 2.0, kFrame / 2.0);
    for (int dot = 0; dot < kFrames; ++dot) {
      const int behind = (frame - dot + kFrames) % kFrames;
      const int alpha = 255 - behind * 19;
      const double angle = 2 * pi * dot / kFrames - pi / 2;
      p.setBrush(QColor(30, 136, 229, alpha));
      p.drawEllipse(centre + QPointF(11 * std::cos(angle), 11 * std::sin(angle)), 2.6, 2.6);
    }
  }
  return strip;
}

bool saveTo(const QPixmap& pix, const QString& path) {
  if (pix.save(path)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

bool saveImportImages(const QDir& root) {
  root.mkpath("images/status");
  bool ok = true;
  ok &= saveTo(doneIcon(), root.filePath("images/status/done.png"));
  ok &= saveTo(errorIcon(), root.filePath("images/status/error.png"));
  ok &= saveTo(duplicatesIcon(), root.filePath("images/status/duplicates.png"));
  ok &= saveTo(processingIcon(), root.filePath("images/status/processing.png"));
  ok &= saveTo(informationIcon(), root.filePath("images/status/information.png"));
  ok &= saveTo(animationStrip(), root.filePath("images/load-frames.png"));
  return ok;
}
