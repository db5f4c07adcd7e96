// Draws the desktop's pictures: command icons (32x32), the logo, the five
// banner pictures, the program's icon (256x256) and the pictures of the
// import windows (ImportImages.cpp). Run by hand from the
// repository root when a picture changes:
//   QT_QPA_PLATFORM=offscreen build/gui/kalvix-make-images gui/resources

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <cstdio>

// Draws each picture with QPainter on a pixmap of its own and writes it as a PNG below the root
// folder given on the command line. main walks the layout table, then a list of symbol names, then
// the single pictures, and passes each pixmap to save. A failed write is reported on stderr and
// the run goes on; one flag collects the results and becomes the exit code. The main window loads
// its icons as :/images/<name>.png, so a name changed here has to change in the command table too.
bool saveImportImages(const QDir& root);  // ImportImages.cpp

namespace {

constexpr int kIcon = 32;

struct Layout {
  const char* code;   // name part
  const char* label;  // text drawn
  QColor color;
};

// The code goes into the file names: "efd" gives images/efd.png, images/browse-efd.png and
// images/layout-efd.png. The label has to stay very short, since it is drawn 8 to 11 pixels high
// inside a 32 pixel icon.
const Layout kLayouts[] = {
    {"nfe", "NFe", QColor(46, 125, 50)},   {"cte", "CTe", QColor(0, 131, 143)},
    {"efd", "EFD", QColor(21, 101, 192)},  {"ecd", "ECD", QColor(106, 27, 154)},
    {"epc", "EPC", QColor(239, 108, 0)},   {"ecf", "ECF", QColor(93, 64, 55)},
    {"sintegra", "SIN", QColor(198, 40, 40)},
};

// A new QPixmap holds undefined pixels, so it is cleared before a painter opens on it; without
// this the area around a shape would not be reliably transparent.
QPixmap canvas(int w, int h) {
  QPixmap p(w, h);
  p.fill(Qt::transparent);
  return p;
}

// The pixel size replaces the point size given to the constructor, so the text comes out equally
// large whatever the screen's DPI. The painter keeps this font and pen afterwards, and callers
// that go on drawing set their own again.
void label(QPainter& p, const QRectF& box, const QString& text, QColor color, int size) {
  QFont font("DejaVu Sans", size, QFont::Bold);
  font.setPixelSize(size);
  p.setFont(font);
  p.setPen(color);
  p.drawText(box, Qt::AlignCenter, text);
}

// Import: a coloured tile with the layout's letters and an arrow into a tray.
QPixmap importIcon(const Layout& l) {
  QPixmap pix = canvas(kIcon, kIcon);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(l.color);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
  label(p, QRectF(0, 2, 32, 14), l.label, Qt::white, 11);
  // Has to follow label, which left its own pen on the painter. The arrow and the tray share this
  // one.
  p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(16, 16), QPointF(16, 25));
  p.drawLine(QPointF(12, 21.5), QPointF(16, 25.5));
  p.drawLine(QPointF(20, 21.5), QPointF(16, 25.5));
  p.drawPolyline(QPolygonF({QPointF(8, 23), QPointF(8, 28), QPointF(24, 28), QPointF(24, 23)}));
  return pix;
}

// Browser: a small table with a coloured header and the layout's letters.
QPixmap browseIcon(const Layout& l) {
  QPixmap pix = canvas(kIcon, kIcon);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(l.color.darker(130), 1));
  p.setBrush(Qt::white);
  // The half-pixel coordinates centre the one-pixel outline on a pixel row: at 1.5 it covers 1 to
  // 2 and stays sharp, where at 1 it would be smeared over two rows.
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 3, 3);
  p.setBrush(l.color);
  p.drawRect(QRectF(1.5, 1.5, 29, 9));
  label(p, QRectF(0, 1, 32, 10), l.label, Qt::white, 8);
  p.setPen(QPen(QColor(150, 150, 150), 1));
  for (int y : {16, 21, 26}) p.drawLine(4, y, 28, y);
  p.drawLine(13, 11, 13, 29);
  return pix;
}

// Layout page: a sheet with a folded corner and the layout's letters.
QPixmap layoutIcon(const Layout& l) {
  QPixmap pix = canvas(kIcon, kIcon);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  // The corner is cut from (21, 1.5) to (27, 7.5). The grey fold below is a triangle on the same
  // two points, so both have to move together.
  QPainterPath sheet;
  sheet.moveTo(5, 1.5);
  sheet.lineTo(21, 1.5);
  sheet.lineTo(27, 7.5);
  sheet.lineTo(27, 30.5);
  sheet.lineTo(5, 30.5);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(90, 90, 90), 1));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  p.setBrush(QColor(220, 220, 220));
  p.drawPolygon(QPolygonF({QPointF(21, 1.5), QPointF(21, 7.5), QPointF(27, 7.5)}));
  p.setBrush(l.color);
  p.setPen(Qt::NoPen);
  // Without a pen the band spans x 5.5 to 26.5, exactly the space between the inner edges of the
  // sheet's one-pixel outline at 5 and 27.
  p.drawRect(QRectF(5.5, 12, 21, 11));
  label(p, QRectF(5, 12, 22, 11), l.label, Qt::white, 8);
  return pix;
}

// The names are those listed in main. One that matches no branch gives back the empty canvas,
// which is then saved like a normal picture, so a new name needs a branch here.
QPixmap symbolIcon(const QString& kind) {
  QPixmap pix = canvas(kIcon, kIcon);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  if (kind == "import") {
    p.setBrush(QColor(43, 87, 154));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(16, 5), QPointF(16, 20));
    p.drawLine(QPointF(10, 14), QPointF(16, 20.5));
    p.drawLine(QPointF(22, 14), QPointF(16, 20.5));
    p.drawPolyline(QPolygonF({QPointF(6, 19), QPointF(6, 26), QPointF(26, 26), QPointF(26, 19)}));
  } else if (kind == "folder") {
    p.setPen(QPen(QColor(176, 120, 0), 1));
    p.setBrush(QColor(255, 196, 60));
    // The tab goes first: the body starts at y 9 and covers its lower half, leaving only y 6 to 9
    // in view.
    p.drawRoundedRect(QRectF(2, 6, 12, 6), 2, 2);
    p.drawRoundedRect(QRectF(2, 9, 28, 19), 2, 2);
    label(p, QRectF(2, 12, 28, 14), "EFD+", QColor(110, 70, 0), 8);
  } else if (kind == "query") {
    p.setPen(QPen(QColor(43, 87, 154), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(QColor(220, 232, 248));
    p.drawEllipse(QPointF(13, 13), 9, 9);
    // The handle starts on the rim: 6.5 right and 6.5 down from the centre is about 9.2 away, and
    // the radius is 9.
    p.drawLine(QPointF(19.5, 19.5), QPointF(28, 28));
  } else if (kind == "clear") {
    p.setPen(QPen(QColor(150, 40, 40), 1.2));
    p.setBrush(QColor(229, 115, 115));
    p.drawRoundedRect(QRectF(8, 9, 16, 20), 2, 2);
    p.drawRect(QRectF(5, 5, 22, 4));
    p.drawRect(QRectF(13, 2, 6, 3));
    p.setPen(QPen(Qt::white, 1.6));
    for (int x : {12, 16, 20}) p.drawLine(x, 13, x, 25);
  } else if (kind == "update") {
    p.setPen(QPen(QColor(46, 125, 50), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc runs from 30 to 280 degrees, which leaves a gap of 110, and the arrow head sits at its
    // start.
    p.drawArc(QRectF(5, 5, 22, 22), 30 * 16, 250 * 16);
    p.setBrush(QColor(46, 125, 50));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(21, 3), QPointF(29, 9), QPointF(20, 12)}));
  }
  return pix;
}

// The main window sizes its logo button from this picture, so other dimensions here also change
// the panel around it.
QPixmap logo() {
  QPixmap pix = canvas(220, 64);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 56, 56);
  g.setColorAt(0, QColor(43, 87, 154));
  g.setColorAt(1, QColor(21, 61, 120));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
  label(p, QRectF(4, 4, 56, 56), "K", Qt::white, 40);
  // Mid tones, readable on the light and on the dark window.
  label(p, QRectF(68, 6, 150, 36), "Kalvix", QColor(64, 124, 204), 30);
  QFont small("DejaVu Sans");
  small.setPixelSize(11);
  p.setFont(small);
  p.setPen(QColor(128, 128, 128));
  p.drawText(QRectF(70, 40, 150, 18), Qt::AlignLeft | Qt::AlignVCenter, "auditoria fiscal");
  return pix;
}

// The index is not checked and must be 0 to 4. The row order matters beyond the file names: the
// window turns the position of the clicked banner into the page to open.
QPixmap banner(int index) {
  static const struct {
    const char* title;
    const char* line;
    QColor from, to;
  } kBanners[] = {
      {"SPED em minutos", "Importe EFD, EFD-Contribuições, ECD e ECF de uma pasta inteira.", QColor(21, 101, 192),
       QColor(13, 71, 161)},
      {"Notas fiscais eletrônicas", "NF-e, NFC-e e CT-e lidas direto dos arquivos XML.", QColor(46, 125, 50),
       QColor(27, 94, 32)},
      {"Consultas de auditoria", "Um catálogo de cruzamentos pronto, resultado em planilha.", QColor(239, 108, 0),
       QColor(191, 54, 12)},
      {"Escrituração contábil", "Saldos, lançamentos e o plano referencial da ECD e da ECF.", QColor(106, 27, 154),
       QColor(74, 20, 140)},
      {"Mantenha o sistema atualizado", "Novos leiautes e consultas chegam pelo Atualizar Sistema.",
       QColor(0, 131, 143), QColor(0, 96, 100)},
  };
  const auto& b = kBanners[index];
  // No transparent fill is needed, because the gradient covers the whole picture.
  QPixmap pix(728, 90);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 728, 90);
  g.setColorAt(0, b.from);
  g.setColorAt(1, b.to);
  p.fillRect(pix.rect(), g);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 28));
  p.drawEllipse(QPointF(650, 20), 90, 90);
  // Partly outside the picture on purpose: with centre y 110 and radius 60 it starts at y 50, so
  // only its top 40 rows show.
  p.drawEllipse(QPointF(560, 110), 60, 60);
  QFont title("DejaVu Sans", 10, QFont::Bold);
  title.setPixelSize(26);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRectF(28, 12, 640, 36), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(b.title));
  QFont line("DejaVu Sans");
  line.setPixelSize(15);
  p.setFont(line);
  p.setPen(QColor(255, 255, 255, 225));
  p.drawText(QRectF(28, 50, 640, 26), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(b.line));
  return pix;
}

QPixmap appIcon(int size) {
  QPixmap pix = canvas(size, size);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  // Everything below is laid out on a 256 grid and scaled, pen widths included. At size 128 the
  // tile's margin of 16 would become 8.
  p.scale(size / 256.0, size / 256.0);
  QLinearGradient g(0, 0, 256, 256);
  g.setColorAt(0, QColor(52, 106, 186));
  g.setColorAt(1, QColor(21, 61, 120));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(16, 16, 224, 224), 44, 44);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(56, 48, 120, 152), 10, 10);
  p.setPen(QPen(QColor(52, 106, 186), 10, Qt::SolidLine, Qt::RoundCap));
  for (int y : {88, 116, 144}) p.drawLine(78, y, 154, y);
  p.setPen(QPen(QColor(255, 193, 7), 18, Qt::SolidLine, Qt::RoundCap));
  // The lens is drawn after the page and is mostly transparent, so the page's edge and last text
  // line show through it.
  p.setBrush(QColor(255, 255, 255, 60));
  p.drawEllipse(QPointF(166, 160), 36, 36);
  p.drawLine(QPointF(192, 186), QPointF(214, 208));
  return pix;
}

bool save(const QPixmap& pix, const QString& path) {
  if (pix.save(path)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to exist before the first QPixmap or QFont is made. The static table is no problem, as it
  // holds only plain strings and QColor values.
  QGuiApplication app(argc, argv);
  const QDir root(argc > 1 ? argv[1] : "gui/resources");
  // Both folders are made up front, because QPixmap::save does not create missing ones.
  root.mkpath("images");
  root.mkpath("icons");
  bool ok = true;
  for (const Layout& l : kLayouts) {
    // With &= the call on the right runs even when ok is already false, so one failed file does
    // not keep the others from being written; && would skip them.
    ok &= save(importIcon(l), root.filePath(QString("images/%1.png").arg(l.code)));
    ok &= save(browseIcon(l), root.filePath(QString("images/browse-%1.png").arg(l.code)));
    if (QString(l.code) != "cte")  // the ribbon has no CT-e layout page
      ok &= save(layoutIcon(l), root.filePath(QString("images/layout-%1.png").arg(l.code)));
  }
  for (const char* kind : {"import", "folder", "query", "clear", "update"})
    ok &= save(symbolIcon(kind), root.filePath(QString("images/%1.png").arg(kind)));
  ok &= save(logo(), root.filePath("images/logo.png"));
  // The 5 has to match the rows of kBanners, and kBannerPictures in the banner widget.
  for (int i = 0; i < 5; ++i) ok &= save(banner(i), root.filePath(QString("images/banner%1.png").arg(i)));
  ok &= save(appIcon(256), root.filePath("icons/kalvix.png"));
  ok &= saveImportImages(root);
  return ok ? 0 : 1;
}
