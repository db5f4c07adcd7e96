/*
 * Works the filter dialog through its own widgets and checks the kind and value it reports, and
 * whether it was accepted. The list of distinct values comes from a callback given to the dialog,
 * here one that counts its calls or one that throws. Lookup results arrive through the event loop,
 * so the tests wait for them before using the list.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <atomic>

#include "gui/browse/FilterDialog.h"
#include "gui/common/UiMessages.h"
#include "tests/gui/BrowserSupport.h"

namespace kalvix::gui::test {
namespace {

// The dialog is declared last so that it is destroyed first: its callbacks use the messages, the
// texts and the counter above it.
struct DialogRun {
  UiMessages messages;
  QStringList said;
  // Atomic because the lookup may count on another thread while the test reads it.
  std::atomic<int> lookups{0};
  std::unique_ptr<FilterDialog> dialog;

  DialogRun() {
    messages.setPresenter([this](const QString& text, const QString&) { said << text; });
    dialog = std::make_unique<FilterDialog>(
        "unid", "EFD_C170",
        [this](std::stop_token) {
          ++lookups;
          return std::vector<std::string>{"", "kg", "un"};
        },
        messages);
    dialog->show();
  }
};

TEST(FilterDialog, AnswersKindAndValueAsTheUserLeftThem) {
  {
    SCOPED_TRACE("Enter in the value filters; the kind follows the last option chosen");
    DialogRun run;
    EXPECT_EQ(run.dialog->windowTitle(), QString::fromUtf8("Filtro do campo: UNID"));
    EXPECT_EQ(run.dialog->tipoFiltro(), "I");
    // Choosing contains and then equal again shows that the last click decides the kind.
    run.dialog->containsOption()->click();
    EXPECT_EQ(run.dialog->tipoFiltro(), "C");
    run.dialog->equalOption()->click();
    QTest::keyClicks(run.dialog->valueEdit(), "x' OR 1=1 --");
    QTest::keyClick(run.dialog->valueEdit(), Qt::Key_Return);
    EXPECT_FALSE(run.dialog->isVisible());
    EXPECT_TRUE(run.dialog->ok());
    EXPECT_EQ(run.dialog->kind(), FilterKind::EqualTo);
    EXPECT_EQ(run.dialog->value(), "x' OR 1=1 --");
  }
  {
    SCOPED_TRACE("an empty value says so and closes without a filter");
    DialogRun run;
    run.dialog->filterButton()->click();
    EXPECT_FALSE(run.dialog->isVisible());
    EXPECT_FALSE(run.dialog->ok());
    EXPECT_EQ(run.said, QStringList{QString::fromUtf8(kTypeValueMessage)});
  }
  {
    SCOPED_TRACE("the close box leaves no filter");
    DialogRun run;
    QTest::keyClicks(run.dialog->valueEdit(), "un");
    // The typed "un" must not count as an answer once the dialog is rejected.
    run.dialog->reject();
    EXPECT_FALSE(run.dialog->ok());
  }
}

TEST(FilterDialog, DistinctValuesAreReadOnceAndPickedIntoTheValue) {
  DialogRun run;
  run.dialog->lookupButton()->click();
  run.dialog->lookupButton()->click();  // while the first read runs
  // The empty string counts as a value too: "", "kg" and "un" make three, with "un" at index 2.
  ASSERT_TRUE(waitFor([&] { return !run.dialog->lookingUp() && run.dialog->valueList()->count() == 3; }));
  run.dialog->lookupButton()->click();  // once loaded
  QApplication::processEvents();
  // Three clicks, during and after the read, cost one lookup.
  EXPECT_EQ(run.lookups, 1);
  EXPECT_EQ(run.dialog->valueList()->itemText(2), "un");
  // Changing the index from code would not send activated(), so the user's pick is emitted by
  // hand.
  emit run.dialog->valueList()->activated(2);
  EXPECT_EQ(run.dialog->valueEdit()->text(), "un");
  // Enter in the list filters too.
  QTest::keyClick(run.dialog->valueList(), Qt::Key_Return);
  EXPECT_TRUE(run.dialog->ok());
  EXPECT_EQ(run.dialog->value(), "un");
}

TEST(FilterDialog, AFailedLookupLeavesTheDialogUsable) {
  UiMessages messages;
  QStringList said;
  messages.setPresenter([&said](const QString& text, const QString&) { said << text; });
  FilterDialog dialog(
      "CFOP", "EFD_C170",
      [](std::stop_token) -> std::vector<std::string> { throw KalvixError(ErrorKind::Database, "sem conexão"); },
      messages);
  dialog.show();
  dialog.lookupButton()->click();
  ASSERT_TRUE(waitFor([&] { return !said.isEmpty(); }));
  EXPECT_TRUE(said.front().contains("sem conexão"));
  // A value can still be typed and accepted although the list never loaded.
  QTest::keyClicks(dialog.valueEdit(), "5102");
  dialog.filterButton()->click();
  EXPECT_TRUE(dialog.ok());
  EXPECT_EQ(dialog.value(), "5102");
}

}  // namespace
}  // namespace kalvix::gui::test
