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

// Presses the status chip of `row` while two guests' orders arrive, releases it, and while the
// menu it opened is open a third arrives; then the menu's entry of `status` is chosen. The rows
// stay where they are under the press and the menu, the menu is for the order pressed and changes
// that order alone, and afterwards the three new orders are at the top. Returns the order pressed.
inline std::shared_ptr<const models::Ticket> chooseStatusWhileOrdersArrive(
    testsupport::ScreenFixture& f, ui::TicketTableView& table, int row, models::TicketStatus status,
    const std::shared_ptr<const models::MenuItem>& item) {
  const QString entry = ui::ticketStatusChip(status).text;
  store::InMemoryPosStore& store = f.store();
  const ui::TicketTableModel& model = *table.ticketModel();
  const auto pressed = model.ticketAt(row);
  std::vector<std::pair<std::shared_ptr<const models::Ticket>, models::TicketStatus>> others;
  for (const auto& ticket : store.tickets()) {
    if (ticket != pressed) others.emplace_back(ticket, ticket->status);
  }
  const QStringList before = shownNumbers(table);
  QStringList arrived;
  auto arrive = [&](const char* table) {
    f.clock->set(f.clock->now().addSeconds(60));
    const auto guest = store.createQuorvelOrder({}, QString::fromLatin1(table), {}, {},
                                                QStringLiteral("Quorvel guest"), {},
                                                {{item, 1, nullptr, std::nullopt}}, {}, {});
    EXPECT_NE(guest, nullptr);
    if (guest) arrived.prepend(guest->number);
    testsupport::ScreenFixture::settle();
  };

  const QPoint chip = table.statusChipRect(row).center();
  QTest::mousePress(table.viewport(), Qt::LeftButton, {}, chip);
  EXPECT_TRUE(table.holdsRows());
  arrive("21");
  arrive("22");
  EXPECT_EQ(shownNumbers(table), before);
  EXPECT_TRUE(model.ticketAt(row) == pressed);
  QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, chip);
  QMenu* menu = table.statusMenu();
  EXPECT_NE(menu, nullptr);
  if (!menu) return pressed;
  EXPECT_TRUE(menu->isVisible());
  arrive("23");
  EXPECT_EQ(shownNumbers(table), before);
  QAction* chosen = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == entry) chosen = action;
  }
  EXPECT_NE(chosen, nullptr) << entry.toStdString();
  if (!chosen) return pressed;
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
  testsupport::ScreenFixture::settle();

  EXPECT_FALSE(table.holdsRows());
  EXPECT_EQ(pressed->status, status);
  for (const auto& [ticket, status] : others) {
    EXPECT_EQ(ticket->status, status) << ticket->number.toStdString();
  }
  EXPECT_EQ(arrived.size(), 3);
  EXPECT_EQ(shownNumbers(table), arrived + before);
  return pressed;
}

// The whole scene, on a screen of the size given: four counter orders are listed; the second
// one's status chip is pressed while three guests' orders arrive, and it alone becomes Ready.
template <typename Screen>
void pressAnOrderWhileThreeArrive(const QSize& size, const char* tableName, bool cards,
                                  const QString& picture) {
  testsupport::ScreenFixture f;
  auto tea = addMenuItem(f.store(), QStringLiteral("Tea"), 1);
  for (int minute : {0, 10, 20, 30}) counterOrder(f, at(8, 9, minute), {{tea, 1}});
  Screen screen(f.scope());
  screen.resize(size);
  screen.show();
  QCoreApplication::processEvents();
  auto* table = f.child<ui::TicketTableView>(screen, QString::fromLatin1(tableName));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->showsCards(), cards);
  ASSERT_EQ(table->ticketModel()->rowCount(), 4);
  const auto pressed =
      chooseStatusWhileOrdersArrive(f, *table, 1, models::TicketStatus::ready, tea);
  EXPECT_EQ(table->ticketModel()->rowOfTicket(pressed.get()), 4);
  f.saveScreenshots(screen, picture);
}

}  // namespace order_screens
