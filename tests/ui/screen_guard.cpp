/*
 * Opens each listed screen in a fresh fixture at two window sizes and in two languages, performs
 * its steps, and collects layout faults from the general widget check and from a check of the
 * self-painted order tables. The steps act on the live window and finish with a settle, so the
 * next step or check meets the final layout. Text scale and language go back to their defaults at
 * the end of a completed pass.
 */
#include "screen_guard.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QListView>
#include <QPointer>
#include <QTest>

#include "counter_fixture.h"
#include "support/layout_check.h"
#include "support/store_internals.h"
#include "ui/pos_app.h"
#include "ui/theme/theme.h"
#include "ui/widgets/ticket_table.h"

namespace screenguard {

// Deferred deletes are sent by hand because a plain turn of events may leave deleteLater() objects
// alive. The second layout pass lets the window take up the room they held.
void settle() {
  testsupport::settleLayout();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  testsupport::settleLayout();
}

// The user is set directly, without a PIN login. This has to follow replaceStore, since f.store()
// then gives the new store.
void useCounterStore(testsupport::ScreenFixture& f, bool signedIn) {
  auto contents = countertest::counterContents();
  auto owner = std::make_shared<models::AppUser>();
  owner->id = QStringLiteral("user-owner");
  owner->name = QStringLiteral("Layla Al-Harthy");
  owner->rights = {QStringLiteral("admin")};
  contents.users.insert(contents.users.begin(), owner);
  f.replaceStore(std::make_unique<store::InMemoryPosStore>(
      std::move(contents),
      store::StoreServices{.clock = f.clock, .ids = nullptr, .random = nullptr}));
  if (signedIn) store::internals(f.store()).setCurrentUser(owner);
}

std::unique_ptr<QWidget> counterShell(testsupport::ScreenFixture& f) {
  return std::make_unique<ui::PosApp>(f.scope());
}

void openModule(QWidget& window, int index) {
  auto* shell = qobject_cast<ui::PosApp*>(&window);
  ASSERT_NE(shell, nullptr);
  shell->openModule(index);
  settle();
}

void click(QWidget& window, const QString& name) {
  // The last visible match wins. Open dialogs are searched after the window, so a dialog's button
  // takes precedence over one of the same name behind it.
  QAbstractButton* button = nullptr;
  for (auto* b : window.findChildren<QAbstractButton*>(name)) {
    if (b->isVisible()) button = b;
  }
  for (QDialog* dialog : testsupport::openDialogs(window)) {
    for (auto* b : dialog->findChildren<QAbstractButton*>(name)) {
      if (b->isVisible()) button = b;
    }
  }
  ASSERT_NE(button, nullptr) << "no button " << name.toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  settle();
}

void tapMenuItem(QWidget& window, const QString& categoryId, const QString& itemId) {
  click(window, QStringLiteral("category-") + categoryId);
  auto* grid = window.findChild<QListView*>(QStringLiteral("menuItemGrid"));
  ASSERT_NE(grid, nullptr);
  QAbstractItemModel* model = grid->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    if (model->data(index, Qt::UserRole + 1).toString() != itemId) continue;
    // visualRect is in viewport coordinates, so the card is scrolled into view and laid out before
    // its centre is clicked.
    grid->scrollTo(index);
    settle();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    settle();
    return;
  }
  ADD_FAILURE() << "no card for " << itemId.toStdString();
}

namespace {

// The order tables draw their status chips themselves, so the widget checks do not see them: on
// every order in view the chip, the only control of the kitchen, is in view too, not off to a
// side that only sideways scrolling reaches.
std::vector<testsupport::LayoutFault> orderTableFaults(QWidget& window) {
  std::vector<testsupport::LayoutFault> faults;
  for (ui::TicketTableView* table : window.findChildren<ui::TicketTableView*>()) {
    if (!table->isVisible() || !table->ticketModel()) continue;
    const QRect view = table->viewport()->rect();
    for (int row = 0; row < table->ticketModel()->rowCount(); ++row) {
      const int top = table->rowViewportPosition(row);
      // Rows run downwards, so the first one below the view ends the search, while rows scrolled
      // off the top are skipped.
      if (top >= view.height()) break;
      if (top + table->rowHeight(row) <= 0) continue;
      const QRect chip = table->statusChipRect(row);
      // QRect::right() is left + width - 1: in a view 400 px wide a chip may end at 399, and 400
      // is a fault.
      if (chip.left() >= 0 && chip.right() < view.width()) continue;
      faults.push_back(
          {table->objectName(),
           QStringLiteral("the status chip of row %1 lies at x %2..%3, outside the view's %4 px")
               .arg(row)
               .arg(chip.left())
               .arg(chip.right())
               .arg(view.width())});
    }
  }
  return faults;
}

}  // namespace

// A failed ASSERT here ends the whole run, while a failed EXPECT lets the remaining sizes,
// languages and screens go on.
void guardScreens(const std::vector<GuardedScreen>& screens) {
  for (const GuardedScreen& screen : screens) {
    for (const testsupport::ScreenSize size : {testsupport::kPhone, testsupport::kCounter}) {
      for (const char* language : {"en", "ar"}) {
        const QString picture =
            QStringLiteral("guard_%1_%2_%3")
                .arg(QString::fromLatin1(screen.name), QString::fromLatin1(language),
                     QString::fromLatin1(size.name));
        SCOPED_TRACE(picture.toStdString());
        testsupport::ScreenFixture f;
        std::unique_ptr<QWidget> window = screen.build(f);
        ASSERT_NE(window, nullptr);
        f.setLanguage(QString::fromLatin1(language));
        // As the program's root sets it for the window's size.
        ui::setTextScale(ui::effectiveTextScale(f.store().settings().deviceLayoutMode,
                                                {size.width, size.height}));
        window->resize(size.width, size.height);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        if (screen.act) screen.act(f, *window);
        settle();
        auto faults = testsupport::layoutFaults(*window);
        for (auto& fault : orderTableFaults(*window)) faults.push_back(std::move(fault));
        EXPECT_FALSE(testsupport::saveWindowPicture(*window, picture).isEmpty());
        EXPECT_TRUE(faults.empty()) << testsupport::describe(faults).toStdString();
        // Dialogs and window go before the scale and language are put back, so neither change
        // reaches them.
        for (QDialog* dialog : testsupport::openDialogs(*window)) delete dialog;
        window.reset();
        ui::setTextScale(1.0);
        f.setLanguage(QStringLiteral("en"));
        settle();
      }
    }
  }
}

}  // namespace screenguard
