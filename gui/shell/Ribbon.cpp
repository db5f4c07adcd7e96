/*
 * Lays out a ribbon as a tab bar over a stack of pages, each page a row of captioned groups that
 * hold the buttons. Tab and page share one index, and the tab bar's signal turns the stack, so
 * both must be added in step through addTab. Groups are not declared: addButton names one and
 * groupOf finds or creates it. The object names given to the widgets serve twice, as selectors of
 * the style sheets and as keys for finding groups and buttons again.
 */
#include "gui/shell/Ribbon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/common/Theme.h"

namespace kalvix::gui {

namespace {
constexpr int kLargeIcon = 32;
constexpr int kPageHeight = 96;

// The selectors match object names set in this class, so renaming a widget there silently drops
// its styling here. The dark sheet needs the same set of selectors.
const char* kSilverSheet = R"(
#RB_principal { background: #eef1f5; }
#RibbonCaption { color: white; background: #2b579a; font-weight: bold; padding: 4px 14px; }
#RibbonPage { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfcfd, stop:1 #e6eaf0);
              border-top: 1px solid #c8ced8; border-bottom: 1px solid #b9c0cc; }
#RibbonGroupCaption { color: #4a5160; }
#RibbonSeparator { color: #c8ced8; }
QToolButton#RibbonButton { color: #1e2530; border: 1px solid transparent; border-radius: 3px; padding: 2px 4px; }
QToolButton#RibbonButton:hover { background: #dbe6f4; border-color: #a8c0e0; }
QToolButton#RibbonButton:pressed { background: #c2d5ee; }
QTabBar::tab { color: #1e2530; padding: 4px 14px; background: transparent; border: 1px solid transparent; }
QTabBar::tab:selected { background: #fbfcfd; border: 1px solid #c8ced8; border-bottom-color: #fbfcfd; }
)";

const char* kObsidianSheet = R"(
#RB_principal { background: #252528; }
#RibbonCaption { color: white; background: #1f4e8c; font-weight: bold; padding: 4px 14px; }
#RibbonPage { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a3a3e, stop:1 #2e2e32);
              border-top: 1px solid #4a4a50; border-bottom: 1px solid #18181a; }
#RibbonGroupCaption { color: #a8a8b0; }
#RibbonSeparator { color: #4a4a50; }
QToolButton#RibbonButton { color: #e0e0e0; border: 1px solid transparent; border-radius: 3px; padding: 2px 4px; }
QToolButton#RibbonButton:hover { background: #46464c; border-color: #5a5a62; }
QToolButton#RibbonButton:pressed { background: #2a4f7a; }
QTabBar::tab { color: #dcdcdc; padding: 4px 14px; background: transparent; border: 1px solid transparent; }
QTabBar::tab:selected { background: #3a3a3e; border: 1px solid #4a4a50; border-bottom-color: #3a3a3e; }
)";
}  // namespace

Ribbon::Ribbon(const QString& caption, QWidget* parent) : QWidget(parent) {
  setObjectName("RB_principal");
  // A subclass of QWidget does not paint a style sheet background unless this attribute is set;
  // the pages get it for the same reason.
  setAttribute(Qt::WA_StyledBackground, true);
  caption_ = new QLabel(caption, this);
  caption_->setObjectName("RibbonCaption");
  tabs_ = new QTabBar(this);
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
  pages_ = new QStackedWidget(this);
  pages_->setFixedHeight(kPageHeight);
  connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(6);
  top->addWidget(caption_);
  top->addWidget(tabs_);
  top->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(top);
  layout->addWidget(pages_);
  setRibbonStyle(kClassicRibbonStyle);
}

int Ribbon::addTab(const QString& caption) {
  auto* page = new QWidget(pages_);
  page->setObjectName("RibbonPage");
  page->setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(0);
  // This stretch stays the last item of the page and pushes the groups to the left; groupOf
  // inserts in front of it.
  layout->addStretch();
  // The page goes in before its tab, because adding the first tab emits currentChanged(0) and the
  // stack must already have page 0 to show.
  pages_->addWidget(page);
  return tabs_->addTab(caption);
}

QWidget* Ribbon::groupOf(int tab, const QString& group) {
  QWidget* page = pages_->widget(tab);
  for (auto* frame : page->findChildren<QFrame*>("RibbonGroup", Qt::FindDirectChildrenOnly))
    if (frame->property("caption").toString() == group) return frame;
  auto* layout = static_cast<QHBoxLayout*>(page->layout());
  // Equals the number of items before the stretch. For the first group it is 0 and no separator is
  // made; for the second it is 1, so the separator goes to index 1 and the group to index 2.
  const int stretchAt = layout->count() - 1;
  if (stretchAt > 0) {
    auto* separator = new QFrame(page);
    separator->setObjectName("RibbonSeparator");
    separator->setFrameShape(QFrame::VLine);
    layout->insertWidget(layout->count() - 1, separator);
  }
  auto* frame = new QFrame(page);
  frame->setObjectName("RibbonGroup");
  // The caption is kept as a property because groupOf compares it to reuse a group, so equal
  // captions on one tab share a frame.
  frame->setProperty("caption", group);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(2);
  auto* label = new QLabel(group, frame);
  label->setObjectName("RibbonGroupCaption");
  label->setAlignment(Qt::AlignCenter);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(4, 0, 4, 0);
  column->setSpacing(0);
  // The button row has to remain item 0 of the column: addButton reaches it by that index and
  // casts it to QHBoxLayout.
  column->addLayout(buttons, 1);
  column->addWidget(label);
  layout->insertWidget(layout->count() - 1, frame);
  return frame;
}

QToolButton* Ribbon::addButton(int tab, const QString& group, const QString& caption, const QString& icon) {
  QWidget* frame = groupOf(tab, group);
  auto* button = new QToolButton(frame);
  button->setObjectName("RibbonButton");
  button->setText(caption);
  button->setIcon(QIcon(icon));
  button->setIconSize(QSize(kLargeIcon, kLargeIcon));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setMinimumWidth(64);
  // Drops the key tip mark and folds line breaks into spaces: "Im&port\nfiles" gives "Import
  // files".
  button->setToolTip(QString(caption).remove('&').simplified());
  auto* column = static_cast<QVBoxLayout*>(frame->layout());
  static_cast<QHBoxLayout*>(column->itemAt(0)->layout())->addWidget(button);
  return button;
}

int Ribbon::tabCount() const { return tabs_->count(); }

QString Ribbon::tabCaption(int tab) const { return tabs_->tabText(tab); }

QStringList Ribbon::groupCaptions(int tab) const {
  QStringList list;
  // tab must be an index that addTab returned, since the stack gives null for any other and the
  // result is used at once.
  for (auto* frame : pages_->widget(tab)->findChildren<QFrame*>("RibbonGroup", Qt::FindDirectChildrenOnly))
    list << frame->property("caption").toString();
  return list;
}

QList<QToolButton*> Ribbon::buttons(int tab) const {
  // Searches below the page's direct children, because the buttons sit inside the group frames.
  return pages_->widget(tab)->findChildren<QToolButton*>("RibbonButton");
}

void Ribbon::setCurrentTab(int tab) { tabs_->setCurrentIndex(tab); }

int Ribbon::currentTab() const { return tabs_->currentIndex(); }

void Ribbon::setRibbonStyle(const QString& name) {
  style_ = name;
  // Only the dark style's name selects the dark sheet; any other name gets the light one, while
  // style_ keeps the name as given.
  setStyleSheet(QString::fromUtf8(name == kDarkRibbonStyle ? kObsidianSheet : kSilverSheet));
}

}  // namespace kalvix::gui
