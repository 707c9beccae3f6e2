#pragma once

// Orders made through the store as the counter makes them, and the moves a user makes on the
// order tables: for the tests of the orders list, the kitchen and the customer display.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTest>
#include <initializer_list>
#include <utility>

#include "store/pos_store.h"
#include "support/screen_fixture.h"
#include "ui/widgets/ticket_table.h"

namespace order_screens {

// A time on a day of August 2026, the month of ScreenFixture::start().
inline core::DateTime at(int day, int hour, int minute) {
  return core::DateTime::fromFields(2026, 8, day, hour, minute);
}

inline std::shared_ptr<const models::MenuItem> addMenuItem(store::InMemoryPosStore& store,
                                                           const QString& name, double price,
                                                           const QString& nameAr = QString()) {
  store::InMemoryPosStore::MenuItemDetails details;
  details.categoryId = QStringLiteral("cat-food");
  details.name = name;
  details.nameAr = nameAr;
  details.price = price;
  store.addMenuItem(details);
  return store.menuItems().back();
}

// A quick sale opened at `when` with the items and their quantities, stored and numbered by the
// store; the editor is closed again.
inline std::shared_ptr<const models::Ticket> counterOrder(
    testsupport::ScreenFixture& f, const core::DateTime& when,
    std::initializer_list<std::pair<std::shared_ptr<const models::MenuItem>, int>> items) {
  f.clock->set(when);
  store::InMemoryPosStore& store = f.store();
  auto ticket = store.openQuickSale();
  for (const auto& [item, quantity] : items) {
    for (int i = 0; i < quantity; ++i) EXPECT_TRUE(store.addItem(item));
  }
  store.closeActiveTicketEditor();
  return ticket;
}

inline void pay(store::InMemoryPosStore& store, const std::shared_ptr<const models::Ticket>& ticket,
                double amount) {
  store.selectTicket(ticket);
  EXPECT_TRUE(store.addPayment(models::PaymentType::card, amount));
  store.closeActiveTicketEditor();
}

// Taps the status chip of a row and the entry of the menu that opens, as a user does.
inline void chooseStatus(ui::TicketTableView& table, int row, const QString& entry) {
  const QRect chip = table.statusChipRect(row);
  ASSERT_TRUE(chip.isValid()) << "row " << row;
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, chip.center());
  QMenu* menu = table.statusMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->isVisible());
  QAction* chosen = nullptr;
  QStringList texts;
  for (QAction* action : menu->actions()) {
    texts.append(action->text());
    if (action->text() == entry) chosen = action;
  }
  EXPECT_EQ(texts, (QStringList{"Open", "Ready", "Close", "Cancelled"}));
  ASSERT_NE(chosen, nullptr) << entry.toStdString();
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
  QCoreApplication::processEvents();
}

// Picks an entry of a drop-down with the keyboard, as a user can.
inline void chooseEntry(QComboBox& combo, int index) {
  combo.setFocus();
  QTest::keyClick(&combo, Qt::Key_Home);
  for (int i = 0; i < index; ++i) QTest::keyClick(&combo, Qt::Key_Down);
  ASSERT_EQ(combo.currentIndex(), index);
}

// The numbers of the rows, top to bottom.
inline QStringList shownNumbers(const ui::TicketTableView& table) {
  QStringList numbers;
  const ui::TicketTableModel* model = table.ticketModel();
  for (int row = 0; row < model->rowCount(); ++row) {
    numbers.append(model->cellText(row, ui::TicketTableModel::numberColumn));
  }
  return numbers;
}

}  // namespace order_screens
