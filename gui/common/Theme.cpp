#include "gui/common/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <string>

namespace kalvix::gui {
namespace {

Theme current = Theme::Classic;
QString platformStyle;  // the style the application started with

QPalette darkPalette() {
  QPalette p;
  const QColor window(45, 45, 48);
  const QColor base(30, 30, 32);
  const QColor text(220, 220, 220);
  const QColor highlight(0, 122, 204);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(58, 58, 62));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(255, 90, 90));
  p.setColor(QPalette::Light, QColor(75, 75, 80));
  p.setColor(QPalette::Midlight, QColor(65, 65, 70));
  p.setColor(QPalette::Mid, QColor(40, 40, 43));
  p.setColor(QPalette::Dark, QColor(25, 25, 27));
  p.setColor(QPalette::Shadow, QColor(10, 10, 10));
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(90, 170, 255));
  p.setColor(QPalette::LinkVisited, QColor(170, 130, 255));
  // setColor without a group writes the colour for all groups, Disabled included, so these greys
  // must come after the calls above or be overwritten.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
  return p;
}

// The dark style: Fusion's shapes with the dark palette as its own.
class KegStyle : public QProxyStyle {
 public:
  // The proxy takes ownership of the Fusion style it wraps.
  KegStyle() : QProxyStyle(QStyleFactory::create("Fusion")) { setObjectName(kDarkStyleName); }
  QPalette standardPalette() const override { return darkPalette(); }

  // Fusion outlines a check box or a radio button in a darker shade of the
  // window colour, which is lost on a dark window: an unchecked option
  // could not be seen. The box is drawn as over a light window instead.
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_FrameMenu && option && painter) {
      // The same for a menu's frame: a menu over a grid would have no edge.
      painter->save();
      painter->setPen(kMenuFrame);
      painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
      painter->restore();
      return;
    }
    if ((element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) || !option) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
      QStyleOptionButton outlined(*button);
      outlined.palette.setColor(QPalette::Window, kIndicatorOutlineBase);
      QProxyStyle::drawPrimitive(element, &outlined, painter, widget);
      return;
    }
    QStyleOption outlined(*option);
    outlined.palette.setColor(QPalette::Window, kIndicatorOutlineBase);
    QProxyStyle::drawPrimitive(element, &outlined, painter, widget);
  }

 private:
  // Fusion draws the outline 40% darker than this: a mid grey.
  static inline const QColor kIndicatorOutlineBase{180, 180, 185};
  static inline const QColor kMenuFrame{110, 110, 115};
};

}  // namespace

// The match is exact: "dark" or an empty text gives Classic.
Theme themeOf(const std::string& visualLayout) { return visualLayout == "Dark" ? Theme::Dark : Theme::Classic; }

const char* visualLayoutOf(Theme theme) { return theme == Theme::Dark ? "Dark" : "Classic"; }

void applyTheme(Theme theme) {
  // Must run before the first setStyle; afterwards the application's style could be the dark one,
  // and the starting style's name would be lost.
  if (platformStyle.isEmpty()) platformStyle = QApplication::style()->name();
  if (theme == Theme::Dark) {
    auto* style = new KegStyle;
    // The application takes ownership of the new style and deletes the one it replaces.
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
  } else {
    QStyle* style = QStyleFactory::create(platformStyle);
    // create returns null for a name it does not know.
    if (!style) style = QStyleFactory::create("Fusion");
    QApplication::setStyle(style);
    // Needed on the way back from Dark too: a palette set explicitly outlasts a change of style,
    // so the dark colours would stay.
    QApplication::setPalette(style->standardPalette());
  }
  current = theme;
}

Theme currentTheme() { return current; }

QString currentStyleName() { return current == Theme::Dark ? kDarkStyleName : kClassicStyleName; }

}  // namespace kalvix::gui
