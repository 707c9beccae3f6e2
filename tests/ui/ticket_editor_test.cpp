/*
 * Drives the order editor as a cashier would, with taps, typed text and dialogs, and compares what
 * the widgets show with what the store holds. A test that needs the screen builds a ScreenFixture
 * and then a Counter on it. Counter's calls work the window, while direct calls on its store play
 * the kitchen, another counter or the orders list. After such a direct change, Counter::settle()
 * has to run before the widgets are read. The ticket and line pointers are shared with the store,
 * so a test can press a button and read the result through a pointer it took earlier.
 */
#include <QCheckBox>
#include <QDir>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "core/amount.h"
#include "counter_fixture.h"
#include "support/screenshots.h"
#include "ui/screens/ticket_editor_dialogs.h"
#include "ui/screens/ticket_order_panel.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/expandable_tile.h"
#include "ui/widgets/fitted_text.h"

namespace {

using countertest::Counter;
using models::PaymentType;
using models::TicketStatus;
using testsupport::ScreenFixture;

// Saves the dialog as the cashier sees it: over the dimmed editor, at both window sizes and in
// both languages.
void saveDialogScreenshots(ScreenFixture& f, Counter& c, QWidget& dialog, const QString& name) {
  // The macro must be a string literal, because it is joined to the folder name at compile time.
  // Each call leaves four pictures there, two languages times two window sizes, and a later call
  // with the same name overwrites them.
  const QString dir = QStringLiteral(QV_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
    f.setLanguage(language);
    for (const testsupport::ScreenSize& size : {testsupport::kPhone, testsupport::kCounter}) {
      c.resize(size.width, size.height);
      // Leaves 16 pixels on either side of a narrow window and stops growing at 440: a window 390
      // wide gives 358, one of 472 or more gives 440. The height is asked for again in each round
      // because translated text can need a different one.
      dialog.resize(std::min(size.width - 32, 440), dialog.sizeHint().height());
      Counter::settle();
      // The dialog is a window of its own and is not part of this grab, so it is grabbed
      // separately below and painted over the dimmed picture. The window must be settled at its
      // new size first, or the picture would show the old layout.
      QPixmap picture = c.window().grab();
      QPainter painter(&picture);
      // Black at alpha 96 of 255 darkens the editor by a little over a third. It has to be painted
      // before the dialog, which would otherwise be dimmed too.
      painter.fillRect(picture.rect(), QColor(0, 0, 0, 96));
      const QPixmap shown = dialog.grab();
      painter.drawPixmap((picture.width() - shown.width()) / 2,
                         (picture.height() - shown.height()) / 2, shown);
      // The painter must let go of the pixmap before it is saved; painting is only finished at
      // this point, not at the end of the scope.
      painter.end();
      EXPECT_TRUE(picture.save(dir + u'/' + name + u'_' + language + u'_' +
                               QString::fromLatin1(size.name) + QStringLiteral(".png")));
    }
  }
  // The callers go on comparing English texts, so the language must not stay at Arabic, the last
  // one of the loop.
  f.setLanguage(QStringLiteral("en"));
}

// Finds the first line of the item, or null when there is none, so callers check the result before
// using it. The returned pointer shares ownership: the line can still be read after it was removed
// from the ticket. Every line is expected to have an item.
std::shared_ptr<models::TicketLine> lineOf(const models::Ticket& ticket, const char* itemId) {
  for (const auto& line : ticket.lines) {
    if (line->item->id == QString::fromLatin1(itemId)) return line;
  }
  return nullptr;
}

// An empty result means no visible error, and that covers a closed dialog (null) as well as an
// open one without a complaint. A test that expects success therefore also has to look at the
// payments or lines.
QString dialogError(QDialog* dialog) {
  auto* error = dialog ? dialog->findChild<QLabel*>(QStringLiteral("dialogError")) : nullptr;
  return error && error->isVisible() ? error->text() : QString();
}

// An item of the given price without tax, in the food category.
std::shared_ptr<models::MenuItem> plainItem(const char* id, double price) {
  // With a tax rate of 0 the ticket's total equals the price, so the payment tests can reckon
  // directly with 7.25 or 9.555. The id also serves as the name until a test sets another one.
  return countertest::item({.id = QString::fromLatin1(id),
                            .categoryId = QStringLiteral("cat-food"),
                            .name = QString::fromLatin1(id),
                            .price = price,
                            .cost = 0,
                            .taxRate = 0});
}

// --------------------------------------------------------------------------- the main road

TEST(TicketEditor, ACashierServesATableFromFirstItemToChange) {
  // The counter is built on the fixture, so the fixture is declared first: locals are destroyed in
  // reverse order, and the window must go before what it stands on.
  ScreenFixture f;
  Counter c(f);
  auto& store = c.store();

  c.tapTable("table-1");
  ASSERT_NE(c.editor(), nullptr);
  EXPECT_EQ(c.text("ticketEditorTitle"), "New Table Order");
  EXPECT_TRUE(store.tickets().empty());  // a draft until its first item

  // A fixed-price item goes on at one tap and stores the order under the next number.
  c.tapItem("cat-food", "menu-burger");
  // ASSERT instead of EXPECT, because the next lines take the first ticket and the first table:
  // going on with an empty list would crash the whole run instead of failing this test.
  ASSERT_EQ(store.tickets().size(), 1u);
  const auto ticket = store.tickets().front();
  EXPECT_EQ(c.text("ticketEditorTitle"), "Order 1000 - Table");
  EXPECT_EQ(store.tables().front()->status, models::TableStatus::ordered);

  // An item with sizes asks for one; its temperature choice comes by default.
  c.tapItem("cat-drinks", "menu-coffee");
  auto* sizes = c.dialog("menuItemOrderDialog");
  ASSERT_NE(sizes, nullptr);
  auto* large = sizes->findChild<QPushButton*>(QStringLiteral("size-l"));
  ASSERT_NE(large, nullptr);
  // The size button shows the price of the size alone, 1.800. The line's unit price checked below
  // is 2.000, so the label must not be taken for the final price of the drink.
  EXPECT_EQ(large->text(), "Large OMR 1.800");
  c.clickIn(sizes, "size-l");
  c.clickIn(sizes, "dialogAdd");
  EXPECT_EQ(c.dialog("menuItemOrderDialog"), nullptr);
  const auto coffee = lineOf(*ticket, "menu-coffee");
  ASSERT_NE(coffee, nullptr);
  EXPECT_EQ(ui::lineDetailText(*coffee), "Iced, Size: Large");
  EXPECT_DOUBLE_EQ(coffee->unitPrice(), 2.0);

  // An open-price item takes the amount typed.
  c.tapItem("cat-open", "menu-catering");
  auto* amount = c.dialog("menuItemOrderDialog");
  ASSERT_NE(amount, nullptr);
  // The field is empty here, while an open-price item with a price of its own opens with that
  // price filled in, as the cake in a later test does with 2.500.
  EXPECT_EQ(amount->findChild<QLineEdit*>(QStringLiteral("manualAmount"))->text(), "");
  c.typeIn(amount, "manualAmount", QStringLiteral("3.75"));
  c.clickIn(amount, "dialogAdd");
  const auto tray = lineOf(*ticket, "menu-catering");
  ASSERT_NE(tray, nullptr);
  EXPECT_DOUBLE_EQ(tray->unitPrice(), 3.75);
  // One line each for burger, coffee and tray. The steps below change these three through the
  // pointers already held and add no further line.
  ASSERT_EQ(ticket->lines.size(), 3u);

  // Line by line: one more burger, the tray as a gift, the coffee returned.
  const auto burger = lineOf(*ticket, "menu-burger");
  c.click(QStringLiteral("line-increase-") + burger->id);
  EXPECT_EQ(burger->quantity, 2);
  c.lineMenu(tray->id, "giftItem");
  EXPECT_TRUE(tray->gifted);
  c.lineMenu(coffee->id, "returnItem");
  EXPECT_TRUE(coffee->returned);
  EXPECT_EQ(ui::lineDetailText(*coffee), "Iced, Size: Large - Return");
  // 2 x 2.5 + 5% tax, less the returned coffee with its tax; the gift is free.
  EXPECT_NEAR(ticket->total(), 5.25 - 2.1, 1e-9);
  EXPECT_EQ(c.text("metricTotalValue"), "OMR 3.150");

  // The stored order is what the kitchen lists for the branch.
  const auto kitchen = store.activeBranchTickets();
  ASSERT_EQ(kitchen.size(), 1u);
  // Compares pointers, not contents: the kitchen list holds the very same ticket, so an edit in
  // the editor needs no copying to reach it.
  EXPECT_EQ(kitchen.front(), ticket);
  EXPECT_EQ(ticket->status, TicketStatus::open);

  // Part by card, through Split / Deposit.
  c.click(QStringLiteral("paySplit"));
  auto* split = c.dialog("paymentDialog");
  ASSERT_NE(split, nullptr);
  c.typeIn(split, "paymentAmount", QStringLiteral("2"));
  auto* type = split->findChild<QComboBox*>(QStringLiteral("paymentType"));
  type->setFocus();
  // Down moves the closed combo box by one entry. The order is Cash, Card, Voucher and the dialog
  // opens at Cash, so one press gives Card; a new payment type placed between them would break
  // this and the voucher test.
  QTest::keyClick(type, Qt::Key_Down);
  EXPECT_EQ(type->currentText(), "Card");
  EXPECT_FALSE(split->findChild<QLineEdit*>(QStringLiteral("cashReceived"))->isVisible());
  c.clickIn(split, "dialogComplete");
  ASSERT_EQ(ticket->payments.size(), 1u);
  EXPECT_EQ(ticket->payments[0]->type, PaymentType::card);
  EXPECT_DOUBLE_EQ(ticket->payments[0]->amount, 2.0);
  // 2.000 of 3.150 is paid, so 1.150 is still owed and the label reads Balance. It turns to Change
  // only after the cash payment below, which hands money back.
  EXPECT_EQ(c.text("metricDueLabel"), "Balance");

  // The rest in cash, with a 5 note.
  c.click(QStringLiteral("payCash"));
  auto* cash = c.dialog("paymentDialog");
  ASSERT_NE(cash, nullptr);
  // The balance is what the card left over: 3.150 - 2.000 = 1.150. A note of 5 then gives 3.850
  // back.
  EXPECT_EQ(cash->findChild<QLabel*>(QStringLiteral("balanceDue"))->text(), "1.150");
  c.typeIn(cash, "cashReceived", QStringLiteral("5"));
  EXPECT_EQ(cash->findChild<QLabel*>(QStringLiteral("changeToReturn"))->text(), "3.850");
  c.clickIn(cash, "dialogComplete");
  ASSERT_EQ(ticket->payments.size(), 2u);
  const auto& last = *ticket->payments[1];
  EXPECT_EQ(last.type, PaymentType::cash);
  // The amount is what the order was credited with, 1.15, and not the note of 5. Tendered and
  // change are kept apart from it, so the sum of the amounts equals the total however large the
  // note was.
  EXPECT_NEAR(last.amount, 1.15, 1e-9);
  EXPECT_DOUBLE_EQ(last.tenderedAmount, 5.0);
  EXPECT_NEAR(last.changeDue, 3.85, 1e-9);
  EXPECT_EQ(c.text("metricDueLabel"), "Change");
  EXPECT_EQ(c.text("metricDueValue"), "OMR 3.850");
  EXPECT_EQ(c.text("paymentChip-0"), "Card 2.000");
  EXPECT_EQ(c.text("paymentChip-1"), "Cash 1.150");
  // Nothing is owed any more, so all three ways to pay are shut. The receipt button stays open, as
  // a receipt can be printed again after payment.
  for (const char* name : {"payCash", "payCard", "paySplit"}) {
    EXPECT_FALSE(c.find<QPushButton>(QString::fromLatin1(name))->isEnabled()) << name;
  }
  EXPECT_TRUE(c.find<QPushButton>(QStringLiteral("printReceipt"))->isEnabled());

  // Paid in full: the receipt waits for its printer, the recipes left the stock (the returned
  // coffee's milk came back) and the e-invoice is prepared.
  ASSERT_FALSE(store.printJobs().empty());
  EXPECT_EQ(store.printJobs().front()->type, models::PrintJobType::receipt);
  EXPECT_EQ(store.printJobs().front()->title, "Receipt 1000");
  EXPECT_EQ(store.printJobs().front()->printerName, store.settings().receiptPrinter);
  // Two burgers take 0.2 each out of the first stock item: 10 - 0.4 = 9.6. The coffee was only
  // returned, never sold on this ticket, so the second item rises from 5 to 5.1. The stock moves
  // with the payment, so the quantities must be final by then.
  EXPECT_NEAR(store.inventory()[0]->onHand, 10 - 2 * 0.2, 1e-9);
  EXPECT_NEAR(store.inventory()[1]->onHand, 5 + 0.1, 1e-9);
  EXPECT_TRUE(ticket->stockDeducted);
  EXPECT_FALSE(ticket->invoiceUuid.isEmpty());
  EXPECT_EQ(ticket->eInvoiceStatus, models::EInvoiceStatus::generated);
  // The payment itself locks the invoice. The error path tests rely on this: there a full card
  // payment is enough to make every later edit of the ticket fail.
  EXPECT_TRUE(ticket->invoiceLocked);
  f.saveScreenshots(c.window(), "ticket_editor_paid");

  // Back on the floor the table still holds its paid order until the order is closed, as the
  // orders list and the kitchen do; then it is free again.
  c.click(QStringLiteral("closeEditor"));
  EXPECT_EQ(c.editor(), nullptr);
  // Payment alone does not free the table. The card goes on showing the amount of its order until
  // the status changes below.
  EXPECT_EQ(c.find<QWidget>(QStringLiteral("tableCard-table-1"))
                ->findChild<QLabel*>(QStringLiteral("tableAmount"))
                ->text(),
            "OMR 3.150");
  // The status is changed in the store, not by a tap, so the floor has to settle before its cards
  // are read.
  EXPECT_TRUE(store.updateTicketStatus(ticket, TicketStatus::closed));
  Counter::settle();
  EXPECT_EQ(ticket->status, TicketStatus::closed);
  EXPECT_EQ(store.tables().front()->status, models::TableStatus::available);
  auto* card = c.find<QWidget>(QStringLiteral("tableCard-table-1"));
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("tableStatus"))->text(), "available");
  EXPECT_FALSE(card->findChild<QLabel*>(QStringLiteral("tableAmount"))->isVisible());
}

// More category chips than the panel holds scroll sideways, and the scroll bar under them takes
// nothing of the chips (it covered their lower half on a phone), in both languages.
TEST(TicketEditor, CategoryChipsThatScrollSidewaysAreWhole) {
  ScreenFixture f;
  Counter c(f);
  for (const char* name : {"Desserts", "Breakfast", "Hot drinks"}) {
    // These come on top of the fixture's own categories, enough to overflow a window 390 wide but
    // not one 1366 wide. Both sides of the scroll bar check below depend on that.
    c.store().addMenuCategory(0xFF2563EB, true, QString::fromLatin1(name));
  }
  c.click(QStringLiteral("saleQuick"));
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
    f.setLanguage(language);
    for (const int width : {390, 1366}) {
      SCOPED_TRACE(language.toStdString() + " " + std::to_string(width));
      c.resize(width, 844);
      auto* strip = c.find<QScrollArea>(QStringLiteral("categoryChips"));
      ASSERT_NE(strip, nullptr);
      // Visible at 390 and hidden at 1366. Without this check the height checks below could pass
      // on a strip that never had a scroll bar to cover anything.
      EXPECT_EQ(strip->horizontalScrollBar()->isVisible(), width == 390);
      const QWidget* viewport = strip->viewport();
      // The row with its margins, not only the chips' inside.
      EXPECT_LE(strip->widget()->height(), viewport->height());
      for (const auto& category : c.store().categories()) {
        auto* chip = c.find<QWidget>(QStringLiteral("category-") + category->id);
        ASSERT_NE(chip, nullptr);
        // The chip's place is measured inside the viewport, the part of the strip that is really
        // seen. Only top and bottom are checked, since a chip may well be scrolled out at the
        // sides.
        const QRect shown(chip->mapTo(viewport, QPoint(0, 0)), chip->size());
        EXPECT_GE(shown.top(), 0) << category->name.toStdString();
        // QRect::bottom() is the last row inside the rectangle, hence the - 1: in a viewport 40
        // high, a chip 32 high that starts at 8 ends at 39 and just fits.
        EXPECT_LE(shown.bottom(), viewport->height() - 1) << category->name.toStdString();
        // A chip squeezed to fit would pass the two checks above, so its height must also reach
        // what its text asks for.
        EXPECT_GE(chip->height(), chip->sizeHint().height()) << category->name.toStdString();
      }
    }
  }
  f.setLanguage(QStringLiteral("en"));
  c.resize(390, 844);
  f.saveScreenshots(c.window(), "ticket_editor_many_categories");
}

TEST(TicketEditor, AQuickSaleIsPaidByCardAndItsReceiptPrintedAgain) {
  ScreenFixture f;
  Counter c(f);
  auto& store = c.store();
  c.click(QStringLiteral("saleQuick"));
  EXPECT_EQ(c.text("ticketEditorTitle"), "New Quick Order");
  c.tapItem("cat-food", "menu-fries");
  c.tapItem("cat-food", "menu-fries");  // the same line, one more
  // The first fries stored the order and the second tap only raised the quantity, so there is
  // still one ticket with one line.
  ASSERT_EQ(store.tickets().size(), 1u);
  const auto ticket = store.tickets().front();
  EXPECT_EQ(ticket->saleType, models::SaleType::quick);
  ASSERT_EQ(ticket->lines.size(), 1u);
  EXPECT_EQ(ticket->lines[0]->quantity, 2);
  EXPECT_EQ(c.text("ticketEditorTitle"), "Order 1000 - Quick");

  // Card pays the whole balance at once, without a dialog.
  c.click(QStringLiteral("payCard"));
  EXPECT_EQ(c.dialog("paymentDialog"), nullptr);
  ASSERT_EQ(ticket->payments.size(), 1u);
  // Two fries at 0.900 make 1.800, and 5% tax brings that to 1.890. A card payment tenders exactly
  // the amount, so there is no change and the label stays at Balance.
  EXPECT_NEAR(ticket->payments[0]->amount, 1.89, 1e-9);
  EXPECT_DOUBLE_EQ(ticket->payments[0]->tenderedAmount, ticket->payments[0]->amount);
  EXPECT_EQ(c.text("metricDueLabel"), "Balance");
  ASSERT_EQ(store.printJobs().size(), 1u);  // a quick sale prints its receipt at payment only
  c.click(QStringLiteral("printReceipt"));
  // The second print adds a job and does not replace or reuse the first one.
  ASSERT_EQ(store.printJobs().size(), 2u);
  EXPECT_EQ(store.printJobs().front()->title, "Receipt 1000");
}

TEST(TicketEditor, ADriveThruSaleTakesCashFromAQuickAmount) {
  ScreenFixture f;
  Counter c(f);
  auto& store = c.store();
  c.click(QStringLiteral("saleDriveThru"));
  EXPECT_EQ(c.text("ticketEditorTitle"), "New Drive Thru Order");
  c.tapItem("cat-food", "menu-burger");
  const auto ticket = store.activeTicket();
  ASSERT_NE(ticket, nullptr);
  EXPECT_EQ(ticket->saleType, models::SaleType::driveThru);
  c.click(QStringLiteral("payCash"));
  auto* cash = c.dialog("paymentDialog");
  ASSERT_NE(cash, nullptr);
  QStringList chips;
  // Six numbers are tried although five chips are expected, so one chip too many shows up in the
  // comparison below and a missing one is simply not collected.
  for (int i = 0; i < 6; ++i) {
    if (auto* chip = cash->findChild<QPushButton*>(QStringLiteral("quickAmount-%1").arg(i))) {
      chips << chip->text();
    }
  }
  EXPECT_EQ(chips, QStringList({"Exact", "3.000", "5.000", "10.000", "20.000"}));
  // Number 2 is the third chip, 5.000, because Exact is number 0. The burger costs 2.500 and with
  // tax 2.625, so the change is 5.000 - 2.625 = 2.375.
  c.clickIn(cash, "quickAmount-2");
  EXPECT_EQ(cash->findChild<QLineEdit*>(QStringLiteral("cashReceived"))->text(), "5.000");
  EXPECT_EQ(cash->findChild<QLabel*>(QStringLiteral("changeToReturn"))->text(), "2.375");
  c.clickIn(cash, "dialogComplete");
  ASSERT_EQ(ticket->payments.size(), 1u);
  EXPECT_DOUBLE_EQ(ticket->payments[0]->tenderedAmount, 5.0);
  EXPECT_NEAR(ticket->payments[0]->changeDue, 2.375, 1e-9);
  EXPECT_EQ(c.text("metricDueValue"), "OMR 2.375");
}

// ------------------------------------------------------------------------------ error paths

TEST(TicketEditor, EachErrorPathShowsItsText) {
  const QString lockedEdit =
      QStringLiteral("Issued receipts cannot be edited. Create a refund or credit note instead.");
  const QString lockedPayment =
      QStringLiteral("This ticket is closed for payments because its receipt has been issued.");

  // A table order of one burger; `issued` pays part of it by card and marks its receipt issued,
  // as a stored ticket can be.
  auto openOrder = [](Counter& c, bool issued) {
    // Pays 1.000 of the burger's 2.625, so 1.625 is still open and the pay buttons can still be
    // pressed. The payment has to come before the lock, because a locked ticket refuses payments.
    // It also explains the count of 1 in the cases below: the refused second payment was not
    // added.
    c.tapTable("table-1");
    c.tapItem("cat-food", "menu-burger");
    if (!issued) return;
    EXPECT_TRUE(c.store().addPayment(PaymentType::card, 1.0));
    c.store().updateRecord(c.store().activeTicket(),
                           [](models::Ticket& t) { t.invoiceLocked = true; });
    Counter::settle();
  };
  auto paidInFull = [](Counter& c) {
    // Paying the whole balance issues the receipt and locks the ticket without touching the flag
    // by hand. That suits the cases that try to edit lines; those that try to pay again need an
    // open balance and use openOrder.
    c.tapTable("table-1");
    c.tapItem("cat-food", "menu-burger");
    c.click(QStringLiteral("payCard"));
  };
  auto openCash = [&](Counter& c, const QString& received) {
    // The balance is the burger's 2.625, so 2 is too little. Text that is no number counts as 0,
    // which is why it gets the same message as an amount that is too low.
    openOrder(c, false);
    c.click(QStringLiteral("payCash"));
    c.typeIn(c.dialog("paymentDialog"), "cashReceived", received);
    c.clickIn(c.dialog("paymentDialog"), "dialogComplete");
    return dialogError(c.dialog("paymentDialog"));
  };
  auto openSplit = [&](Counter& c, const QString& amount) {
    // The amount must be above 0 and not above the balance of 2.625. 9, 0 and an empty field break
    // one of these limits and share one message.
    openOrder(c, false);
    c.click(QStringLiteral("paySplit"));
    c.typeIn(c.dialog("paymentDialog"), "paymentAmount", amount);
    c.clickIn(c.dialog("paymentDialog"), "dialogComplete");
    return dialogError(c.dialog("paymentDialog"));
  };
  auto manualAmount = [](Counter& c, const QString& typed) {
    // This field is stricter than those of the payment dialog: 12,5 with a comma is refused here,
    // while the payment dialog reads the same text as 12.5.
    c.tapTable("table-1");
    c.tapItem("cat-open", "menu-catering");
    c.typeIn(c.dialog("menuItemOrderDialog"), "manualAmount", typed);
    c.clickIn(c.dialog("menuItemOrderDialog"), "dialogAdd");
    return dialogError(c.dialog("menuItemOrderDialog"));
  };

  // Each case runs its steps on a fresh counter and returns the text the cashier gets to see, be
  // it a dialog's error line, a snack bar or a dialog's body. The functions hold the helpers above
  // by reference and so are good only inside this test.
  struct Case {
    const char* path;
    std::function<QString(Counter&)> run;
    QString shown;
    int payments;  // payments of the active ticket afterwards; -1: not checked
  };
  const Case cases[] = {
      {"manual amount left empty", [&](Counter& c) { return manualAmount(c, QString()); },
       QStringLiteral("Enter a valid amount."), -1},
      {"manual amount 0", [&](Counter& c) { return manualAmount(c, QStringLiteral("0")); },
       QStringLiteral("Enter a valid amount."), -1},
      {"manual amount -3", [&](Counter& c) { return manualAmount(c, QStringLiteral("-3")); },
       QStringLiteral("Enter a valid amount."), -1},
      {"manual amount abc", [&](Counter& c) { return manualAmount(c, QStringLiteral("abc")); },
       QStringLiteral("Enter a valid amount."), -1},
      {"manual amount with a comma",
       [&](Counter& c) { return manualAmount(c, QStringLiteral("12,5")); },
       QStringLiteral("Enter a valid amount."), -1},
      {"cash below the amount", [&](Counter& c) { return openCash(c, QStringLiteral("2")); },
       QStringLiteral("Cash received is less than payment amount."), 0},
      {"cash received that is no number",
       [&](Counter& c) { return openCash(c, QStringLiteral("five")); },
       QStringLiteral("Cash received is less than payment amount."), 0},
      {"cash received left empty", [&](Counter& c) { return openCash(c, QString()); },
       QStringLiteral("Cash received is less than payment amount."), 0},
      {"split above the balance", [&](Counter& c) { return openSplit(c, QStringLiteral("9")); },
       QStringLiteral("Enter an amount up to the current balance."), 0},
      {"split of 0", [&](Counter& c) { return openSplit(c, QStringLiteral("0")); },
       QStringLiteral("Enter an amount up to the current balance."), 0},
      {"split left empty", [&](Counter& c) { return openSplit(c, QString()); },
       QStringLiteral("Enter an amount up to the current balance."), 0},
      {"cash on an issued receipt",
       [&](Counter& c) {
         openOrder(c, true);
         c.click(QStringLiteral("payCash"));
         // Nothing is typed first, because the received amount already covers the balance. The
         // only reason left to refuse the payment is the issued receipt.
         c.clickIn(c.dialog("paymentDialog"), "dialogComplete");
         return dialogError(c.dialog("paymentDialog"));
       },
       lockedPayment, 1},
      {"card on an issued receipt",
       [&](Counter& c) {
         openOrder(c, true);
         c.click(QStringLiteral("payCard"));
         // A card payment opens no dialog, so its refusal has nowhere to stand but in the snack
         // bar.
         return c.snackBar();
       },
       lockedPayment, 1},
      {"more of a line of an issued receipt",
       [&](Counter& c) {
         paidInFull(c);
         c.click(QStringLiteral("line-increase-") + c.store().activeTicket()->lines[0]->id);
         return c.snackBar();
       },
       lockedEdit, 1},
      {"gift on an issued receipt",
       [&](Counter& c) {
         paidInFull(c);
         c.lineMenu(c.store().activeTicket()->lines[0]->id, "giftItem");
         return c.snackBar();
       },
       lockedEdit, 1},
      {"an item added to an issued receipt",
       [&](Counter& c) {
         paidInFull(c);
         c.tapItem("cat-food", "menu-fries");
         return c.snackBar();
       },
       lockedEdit, 1},
      {"the online dialog without a channel",
       [&](Counter& c) {
         c.click(QStringLiteral("saleOnline"));
         return c.dialog("onlineSaleDialog")->findChild<QLabel*>("onlineSaleText")->text();
       },
       QStringLiteral("No online channel is added yet. You can still create a manual online "
                      "order."),
       -1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path);
    // Built anew for each case, so no locked ticket, open dialog or snack bar of one case can
    // reach the next.
    ScreenFixture f;
    Counter c(f);
    EXPECT_EQ(test.run(c), test.shown);
    // The online dialog has no active ticket and the manual amounts take no payment, so both are
    // left out by -1. For the others the count shows that a refused payment left no trace on the
    // ticket.
    if (test.payments >= 0 && c.store().activeTicket()) {
      EXPECT_EQ(static_cast<int>(c.store().activeTicket()->payments.size()), test.payments);
    }
  }

  // Without an active ticket the editor has nothing else to show.
  ScreenFixture f;
  // The screen is built alone, without a Counter, so no table was tapped and no ticket is active.
  ui::TicketEditorScreen editor(f.scope());
  auto* empty = f.child<QLabel>(editor, QStringLiteral("noActiveOrder"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(), "No active order");
  // isVisibleTo asks whether the title would show once the editor does. isVisible would be false
  // for any child of an editor that is not on screen and so would prove nothing.
  EXPECT_FALSE(f.child<QLabel>(editor, QStringLiteral("ticketEditorTitle"))->isVisibleTo(&editor));
}

// ---------------------------------------------------------------------- menu and item dialog

TEST(TicketEditor, PriceLabelsAndTitles) {
  // The item's own price is 1, yet the labels below show only the prices of the sizes: as soon as
  // an item has sizes, its own price no longer counts for the label.
  auto sized = [](double a, double b) {
    auto item = plainItem("sized", 1);
    item->sizeOptions = {countertest::size("a", "A", a), countertest::size("b", "B", b)};
    return item;
  };
  const auto fixed = countertest::category("c", "C", true, 0);
  const auto open = countertest::category("o", "O", false, 0);
  // The sizes differ by 0.0005, less than the three decimals can show, so a single price appears
  // and not a range. In the next line the higher size comes first in the item, but the label still
  // runs from 1.200 to 1.800.
  EXPECT_EQ(ui::menuItemPriceLabel(*sized(1.2, 1.2005), fixed.get(), "OMR"), "OMR 1.200");
  EXPECT_EQ(ui::menuItemPriceLabel(*sized(1.8, 1.2), fixed.get(), "OMR"), "OMR 1.200 - 1.800");
  EXPECT_EQ(ui::menuItemPriceLabel(*plainItem("p", 2.5), nullptr, "AED"), "AED 2.500");
  // An open-price category wins over the sizes: the cashier types the amount, so no price is
  // promised. Without a category, as in the line above, the item's price is shown.
  EXPECT_EQ(ui::menuItemPriceLabel(*sized(1, 2), open.get(), "OMR"), "Manual amount");

  // The number decides the form of the title: a ticket without one is still a draft and reads New,
  // and once it has a number the number leads.
  models::Ticket ticket;
  ticket.saleType = models::SaleType::staffOrders;
  EXPECT_EQ(ui::orderTitle(ticket), "New Staff Orders Order");
  ticket.number = QStringLiteral("1042");
  EXPECT_EQ(ui::orderTitle(ticket), "Order 1042 - Staff Orders");

  struct Columns {
    int width;
    int columns;
    double ratio;
  };
  // Each pair of widths stands on the two sides of a limit: two columns from 520, three from 621,
  // four from 981. A single column gets cards about twice as wide for their height, 2.95 instead
  // of 1.45, so that one card does not fill the screen.
  for (const Columns& w : std::initializer_list<Columns>{{519, 1, 2.95},
                                                         {520, 2, 1.45},
                                                         {620, 2, 1.45},
                                                         {621, 3, 1.45},
                                                         {980, 3, 1.45},
                                                         {981, 4, 1.45}}) {
    EXPECT_EQ(ui::menuGridColumns(w.width), w.columns) << w.width;
    EXPECT_EQ(ui::menuCardAspectRatio(w.width), w.ratio) << w.width;
  }
}

TEST(TicketEditor, TheBodyStacksBelow920AndLinesTurnCompactBelow600) {
  ScreenFixture f;
  Counter c(f);
  c.tapTable("table-1");
  c.tapItem("cat-food", "menu-burger");
  auto* order = c.find<ui::OrderPanel>(QStringLiteral("orderPanel"));
  auto* body = c.find<QWidget>(QStringLiteral("editorBody"));
  struct Case {
    int width;
    bool sideBySide;
    bool compact;
    int orderHeight;  // 0: full height
  };
  // The two limits work apart from each other. From 919 down to 600 the panel already stands under
  // the menu but its lines keep the wide form; at 599 they turn compact, and the panel gets 450
  // instead of 430.
  for (const Case& w : std::initializer_list<Case>{{1366, true, false, 0},
                                                   {920, true, false, 0},
                                                   {919, false, false, 430},
                                                   {600, false, false, 430},
                                                   {599, false, true, 450},
                                                   {390, false, true, 450}}) {
    c.resize(w.width, 900);
    EXPECT_EQ(c.editor()->sideBySide(), w.sideBySide) << w.width;
    EXPECT_EQ(order->compactLines(), w.compact) << w.width;
    if (w.sideBySide) {
      // Beside the menu the panel keeps 420 at any window width, and the menu takes the rest.
      EXPECT_EQ(order->width(), 420) << w.width;
      EXPECT_EQ(order->height(), body->height()) << w.width;
    } else {
      EXPECT_EQ(order->width(), body->width()) << w.width;
      EXPECT_EQ(order->height(), w.orderHeight) << w.width;
    }
  }
  // A short body gives the order panel its least height.
  c.resize(700, 500);
  EXPECT_EQ(order->height(), 360);

  // The payment actions stand in one row on a footer 620 wide, in two rows below that.
  auto oneRow = [&] {
    // Two buttons on the same height stand in one row. Both must share a parent for this, as y()
    // is counted from the parent's top.
    return c.find<QWidget>(QStringLiteral("payCash"))->y() ==
           c.find<QWidget>(QStringLiteral("printReceipt"))->y();
  };
  // The panel is stacked here and takes the full width, so the window's width is also the
  // footer's. That is why a window of 1366 gives two rows again at the end: side by side the
  // footer has only the 420 of the panel.
  c.resize(620, 900);
  EXPECT_TRUE(oneRow());
  c.resize(619, 900);
  EXPECT_FALSE(oneRow());
  c.resize(1366, 768);  // the order panel is 420 wide beside the menu
  EXPECT_FALSE(oneRow());
}

TEST(TicketEditor, TheMenuGridKeepsItsPlaceWhenTheStoreChanges) {
  ScreenFixture f;
  auto contents = countertest::counterContents();
  for (int i = 0; i < 80; ++i) {
    auto dish = plainItem("dish", 1 + i);
    // The helper gives all dishes the same id, so each gets its own here; the store and the grid
    // tell the items apart by it.
    dish->id = QStringLiteral("dish-%1").arg(i);
    dish->name = QStringLiteral("Dish %1").arg(i);
    contents.menuItems.push_back(dish);
  }
  Counter c(f, std::move(contents));
  c.tapTable("table-1");
  auto* grid = c.find<QListView>(QStringLiteral("menuItemGrid"));
  // The 80 dishes join the burger and the fries in the first category, which is the one shown at
  // opening.
  ASSERT_EQ(grid->model()->rowCount(), 82);
  int resets = 0;
  // Connected after the grid was filled, so only resets caused by the changes below are counted. A
  // reset makes a view forget its place, so the model has to report single rows as inserted,
  // removed or changed.
  QObject::connect(grid->model(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
  const int scrolled = grid->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);

  // Adding items, renaming one and taking another off the menu leave the grid where it was.
  const QModelIndex visible = grid->indexAt(grid->viewport()->rect().center());
  ASSERT_TRUE(visible.isValid());
  // Clicks the item that already stands in the middle of the view, so that reaching it does not
  // scroll the grid and spoil the comparison.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(visible).center());
  Counter::settle();
  ASSERT_EQ(c.store().activeTicket()->lines.size(), 1u);
  {
    // One commit for both.
    auto tx = c.store().transaction();
    // The braces end the transaction before settle() runs, so the grid is told of the new name and
    // the removed item together.
    c.store().updateRecord(c.store().menuItems().back(), [](models::MenuItem& item) {
      item.name = QStringLiteral("Renamed dish");
    });
    c.store().updateRecord(c.store().menuItems()[5],
                           [](models::MenuItem& item) { item.available = false; });
  }
  Counter::settle();
  EXPECT_EQ(grid->model()->rowCount(), 81);
  EXPECT_EQ(grid->verticalScrollBar()->value(), scrolled);
  EXPECT_EQ(resets, 0);
  // 82 rows less one leaves 81, so the last row has index 80, and the renamed dish is still there:
  // a new name does not move an item.
  EXPECT_EQ(grid->model()->data(grid->model()->index(80, 0)).toString(), "Renamed dish");
  // A new item comes in at its place in menu order.
  c.store().updateRecord(c.store().menuItems()[5],
                         [](models::MenuItem& item) { item.available = true; });
  Counter::settle();
  // While the item was away Dish 1 stood in row 2. It is back in row 3 because the returning item
  // took its old place above it and was not put at the end.
  EXPECT_EQ(grid->model()->data(grid->model()->index(3, 0)).toString(), "Dish 1");
  EXPECT_EQ(resets, 0);
}

TEST(TicketEditor, ItemDialogAsksForSizeOrAmountAndCancelAddsNothing) {
  ScreenFixture f;
  Counter c(f);
  auto& store = c.store();
  c.tapTable("table-1");

  // The first size is chosen at opening.
  c.tapItem("cat-drinks", "menu-coffee");
  auto* dialog = c.dialog("menuItemOrderDialog");
  ASSERT_NE(dialog, nullptr);
  auto* sizes = dialog->findChild<ui::ChipGroup*>(QStringLiteral("sizeChips"));
  EXPECT_EQ(sizes->selectedKey(), "size-s");
  EXPECT_EQ(sizes->chip("size-s")->text(), "Small OMR 1.200");
  EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("manualAmount")), nullptr);
  c.clickIn(dialog, "dialogCancel");
  // Cancel leaves the draft as it was: an active ticket with no lines, which the list of stored
  // tickets does not contain yet.
  EXPECT_TRUE(store.tickets().empty());
  EXPECT_TRUE(store.activeTicket()->lines.empty());

  c.tapItem("cat-drinks", "menu-coffee");
  // No size is tapped this time. Add takes the one chosen at opening, so the line reads Small.
  c.clickIn(c.dialog("menuItemOrderDialog"), "dialogAdd");
  ASSERT_EQ(store.activeTicket()->lines.size(), 1u);
  EXPECT_EQ(ui::lineDetailText(*store.activeTicket()->lines[0]), "Iced, Size: Small");

  // An open-price item priced 2.5 starts at that amount; 12.5 is taken as typed.
  c.tapItem("cat-open", "menu-cake");
  dialog = c.dialog("menuItemOrderDialog");
  EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("manualAmount"))->text(), "2.500");
  c.typeIn(dialog, "manualAmount", QStringLiteral("12.5"));
  c.clickIn(dialog, "dialogAdd");
  EXPECT_EQ(c.dialog("menuItemOrderDialog"), nullptr);
  const auto cake = lineOf(*store.activeTicket(), "menu-cake");
  ASSERT_NE(cake, nullptr);
  // The typed 12.5 replaces the suggested 2.500 and is written out with three decimals, so the
  // detail reads 12.500.
  EXPECT_EQ(ui::lineDetailText(*cake), "Manual amount 12.500");
  EXPECT_DOUBLE_EQ(cake->unitPrice(), 12.5);
  f.saveScreenshots(c.window(), "ticket_editor_lines");

  c.tapItem("cat-drinks", "menu-coffee");
  // The dialog is opened a last time for its pictures and is left open; nothing after this depends
  // on it.
  saveDialogScreenshots(f, c, *c.dialog("menuItemOrderDialog"), "item_order_dialog");
}

// The editor keeps its menu cards between notifications that leave the menu alone (orders,
// prints): the menu's own operations must still reach the cards while it is open, and again
// when it is opened anew.
TEST(TicketEditor, TheMenuCardsFollowTheMenuWhileOrdersChangeBeside) {
  ScreenFixture f;
  Counter c(f);
  auto& s = c.store();
  c.tapTable("table-1");
  auto* grid = c.find<QListView>(QStringLiteral("menuItemGrid"));
  // Reads the rows from the model afresh at every call. The grid pointer is taken once and also
  // used after the editor was closed and opened again, so the test relies on the same grid serving
  // both openings.
  const auto names = [grid] {
    QStringList shown;
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
      shown << grid->model()->data(grid->model()->index(row, 0)).toString();
    }
    return shown;
  };
  const QStringList atFirst = names();
  ASSERT_FALSE(atFirst.isEmpty());
  const auto first = s.menuItems().front();
  ASSERT_EQ(atFirst.front(), first->name);

  store::InMemoryPosStore::MenuItemDetails renamed;
  // Category and price are copied from the item, so the new name is the only difference and the
  // item keeps its first place in the grid.
  renamed.categoryId = first->categoryId;
  renamed.name = QStringLiteral("Double burger");
  renamed.price = first->price;
  store::InMemoryPosStore::MenuItemDetails added;
  added.categoryId = first->categoryId;
  added.name = QStringLiteral("Fries");
  added.price = 1;
  struct Step {
    const char* name;
    std::function<void()> run;
    std::function<bool(const QStringList&)> shows;
  };
  // The steps build on each other and cannot be reordered: the third from the name given in the
  // first change is looked for when the item goes off the menu, and again when it returns after
  // the reopening.
  const std::vector<Step> steps = {
      {"a guest's order beside",
       [&] {
         s.createQuorvelOrder({}, QStringLiteral("3"), {}, {}, {}, {}, {{first, 1, nullptr, {}}},
                              {}, {});
       },
       [&](const QStringList& shown) { return shown == atFirst; }},
      {"an item renamed", [&] { s.updateMenuItem(first, renamed); },
       [](const QStringList& shown) { return shown.front() == "Double burger"; }},
      {"an item added", [&] { s.addMenuItem(added); },
       [](const QStringList& shown) { return shown.contains("Fries"); }},
      {"an item taken off the menu through the store",
       [&] { s.updateRecord(first, [](models::MenuItem& item) { item.available = false; }); },
       [](const QStringList& shown) { return !shown.contains("Double burger"); }},
      {"closed and opened again",
       [&] {
         s.updateRecord(first, [](models::MenuItem& item) { item.available = true; });
         // The item is put back on the menu before the editor closes, and the close has to settle
         // before the next table is tapped; otherwise the tap would meet the editor and not the
         // floor.
         s.closeActiveTicketEditor();
         Counter::settle();
         c.tapTable("table-2");
       },
       [](const QStringList& shown) { return shown.contains("Double burger"); }},
  };
  for (const Step& step : steps) {
    // Some steps call the store directly, so each is followed by settle(). On failure the names in
    // the grid are printed, since a bare false would not tell what was shown.
    step.run();
    Counter::settle();
    EXPECT_TRUE(step.shows(names())) << step.name << ": " << names().join(", ").toStdString();
  }
}

TEST(TicketEditor, TheChosenCategoryStaysWhileAnotherTicketIsOpened) {
  ScreenFixture f;
  Counter c(f);
  c.tapTable("table-1");
  c.tapItem("cat-food", "menu-burger");
  EXPECT_EQ(c.editor()->selectedCategoryId(), "cat-food");  // the first category at opening
  c.click(QStringLiteral("category-cat-drinks"));
  auto* grid = c.find<QListView>(QStringLiteral("menuItemGrid"));
  ASSERT_EQ(grid->model()->rowCount(), 1);
  EXPECT_EQ(grid->model()->data(grid->model()->index(0, 0)).toString(), "Coffee");

  // The orders list makes another ticket the active one while the editor stays shown.
  c.store().openQuickSale();
  // The editor was never closed here, only its ticket changed. That is the difference to the end
  // of this test, where closing and opening resets the category.
  Counter::settle();
  EXPECT_EQ(c.editor()->selectedCategoryId(), "cat-drinks");
  EXPECT_EQ(c.text("ticketEditorTitle"), "New Quick Order");

  // An item edited in the store repaints in place; an unavailable one leaves the grid.
  const auto coffee = c.store().menuItems()[2];
  c.store().updateRecord(coffee, [](models::MenuItem& item) { item.available = false; });
  Counter::settle();
  // Coffee was the only item in the chosen category, so the grid is empty, and the editor still
  // does not jump to another category.
  EXPECT_EQ(grid->model()->rowCount(), 0);

  // The next order opens as a new editor does: the first category, the WhatsApp tile closed.
  c.click(QStringLiteral("expandableTileHeader"));
  EXPECT_TRUE(c.find<ui::ExpandableTile>(QStringLiteral("whatsAppPanel"))->isExpanded());
  c.click(QStringLiteral("closeEditor"));
  c.tapTable("table-2");
  EXPECT_EQ(c.editor()->selectedCategoryId(), "cat-food");
  EXPECT_FALSE(c.find<ui::ExpandableTile>(QStringLiteral("whatsAppPanel"))->isExpanded());
  EXPECT_EQ(c.text("ticketEditorTitle"), "New Table Order");
}

TEST(TicketEditor, ADialogOfAnOrderThatWentAwayCloses) {
  ScreenFixture f;
  Counter c(f);
  c.tapTable("table-1");
  c.tapItem("cat-food", "menu-burger");
  c.click(QStringLiteral("payCash"));
  ASSERT_NE(c.dialog("paymentDialog"), nullptr);
  // The kitchen closes the order while the cashier still has the dialog open.
  EXPECT_TRUE(c.store().updateTicketStatus(c.store().activeTicket(), TicketStatus::closed));
  Counter::settle();
  EXPECT_EQ(c.editor(), nullptr);
  EXPECT_EQ(c.dialog("paymentDialog"), nullptr);
  EXPECT_TRUE(c.store().tickets().front()->payments.empty());
}

// Another counter changes the order open here: the editor says that a change waits, and the
// change is taken in once the order is left.
TEST(TicketEditor, AChangeFromAnotherCounterWaitsAndSaysSo) {
  ScreenFixture f;
  Counter c(f);
  c.tapTable("table-1");
  c.tapItem("cat-food", "menu-burger");
  const auto ticket = c.store().activeTicket();
  ASSERT_TRUE(ticket && c.store().ticketById(ticket->id));
  auto* notice = c.editor()->findChild<QWidget*>(QStringLiteral("waitingChangeNotice"));
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->isVisible());

  // The incoming order names the same order and line ids, so it changes the burger's quantity from
  // 1 to 3 and does not add a second line. Its time lies 60 seconds ahead, which makes it newer
  // than the local edit, and its installation id marks it as another counter's work.
  const core::Json document = {
      {"orderId", ticket->id.toStdString()},
      {"orderNumber", ticket->number.toStdString()},
      {"status", "open"},
      {"items", core::Json::array({{{"lineId", ticket->lines[0]->id.toStdString()},
                                    {"itemId", "menu-burger"},
                                    {"quantity", 3}}})},
      {"payments", core::Json::array()},
      {"syncQueue",
       {{"localChangedAtUtc", c.store().now().addSeconds(60).toUtc().toIso8601().toStdString()},
        {"installationId", "counter-b"},
        {"deviceUid", "uid-b"}}}};
  c.store().importOnlineOrderDocuments({document}, c.store().now());
  Counter::settle();
  EXPECT_TRUE(notice->isVisible());
  // Still 1: the line must not change under the cashier's hands while the order is open.
  EXPECT_EQ(ticket->lines[0]->quantity, 1);
  f.saveScreenshots(c.window(), QStringLiteral("ticket_editor_waiting_change"));

  c.click(QStringLiteral("closeEditor"));
  Counter::settle();
  // The order is looked up by id again, since this must hold for what the store has now, not only
  // for the pointer from before the import.
  EXPECT_EQ(c.store().ticketById(ticket->id)->lines[0]->quantity, 3);
  EXPECT_FALSE(c.store().activeTicketHasWaitingChange());
}

TEST(TicketEditor, AFinishedTicketShowsTheMenuButTakesNothing) {
  for (const TicketStatus status : {TicketStatus::closed, TicketStatus::cancelled}) {
    ScreenFixture f;
    Counter c(f);
    auto& store = c.store();
    c.tapTable("table-1");
    c.tapItem("cat-food", "menu-burger");
    // The pointer is kept because the status change below clears the active ticket, and the test
    // needs the same one to select it again.
    const auto ticket = store.activeTicket();
    EXPECT_TRUE(
        store.updateTicketStatus(ticket, status));  // clears the active ticket: the floor is back
    Counter::settle();
    EXPECT_EQ(c.editor(), nullptr);
    store.selectTicket(ticket);  // a row of the orders list opens it again
    Counter::settle();
    ASSERT_NE(c.editor(), nullptr);
    c.tapItem("cat-food", "menu-fries");
    // The tap on the fries reaches the menu but adds nothing, so the burger is still the only
    // line.
    EXPECT_EQ(ticket->lines.size(), 1u);
    EXPECT_FALSE(
        c.find<QWidget>(QStringLiteral("line-increase-") + ticket->lines[0]->id)->isEnabled());
    // The two statuses part here: a closed ticket that still owes money can be settled later, a
    // cancelled one owes nothing.
    EXPECT_EQ(c.find<QPushButton>(QStringLiteral("payCash"))->isEnabled(),
              status == TicketStatus::closed);  // a closed ticket can still be paid
    EXPECT_EQ(c.find<QPushButton>(QStringLiteral("payCard"))->isEnabled(),
              status == TicketStatus::closed);
    EXPECT_TRUE(c.find<QPushButton>(QStringLiteral("printReceipt"))->isEnabled());
  }
}

TEST(TicketEditor, AStoreWithoutCategoriesShowsNoChipsAndAnEmptyGrid) {
  ScreenFixture f;
  auto contents = countertest::counterContents();
  // The items stay in the contents, so the empty grid shows that items appear only through a
  // chosen category and are not all listed when there is none.
  contents.categories.clear();
  Counter c(f, std::move(contents));
  c.tapTable("table-1");
  EXPECT_TRUE(c.editor()->selectedCategoryId().isEmpty());
  EXPECT_TRUE(c.window().findChildren<ui::Chip*>().isEmpty());
  EXPECT_EQ(c.find<QListView>(QStringLiteral("menuItemGrid"))->model()->rowCount(), 0);
}

// ------------------------------------------------------------------------------ order panel

TEST(TicketEditor, LinesChangeThroughTheStore) {
  ScreenFixture f;
  Counter c(f);
  auto& store = c.store();
  c.tapTable("table-2");
  c.tapItem("cat-food", "menu-burger");
  c.tapItem("cat-food", "menu-fries");
  const auto ticket = store.activeTicket();
  const auto fries = lineOf(*ticket, "menu-fries");
  c.click(QStringLiteral("line-increase-") + fries->id);
  c.click(QStringLiteral("line-increase-") + fries->id);
  // One from the first tap and two more from the button make 3; the decrease below leaves 2.
  EXPECT_EQ(fries->quantity, 3);
  c.click(QStringLiteral("line-decrease-") + fries->id);
  EXPECT_EQ(fries->quantity, 2);

  // A gift cleared by a return, and the other way round: never both.
  c.lineMenu(fries->id, "giftItem");
  EXPECT_EQ(ui::lineDetailText(*fries), "Gift");
  c.lineMenu(fries->id, "returnItem");
  EXPECT_TRUE(fries->returned);
  EXPECT_FALSE(fries->gifted);
  // Two fries at 0.900 with the sign turned by the return. The row shows its subtotal before tax,
  // otherwise it would read 1.890.
  EXPECT_EQ(c.find<QWidget>(QStringLiteral("line-") + fries->id)
                ->findChild<QLabel*>(QStringLiteral("lineSubtotal"))
                ->text(),
            "-1.800");

  c.click(QStringLiteral("line-delete-") + fries->id);
  ASSERT_EQ(ticket->lines.size(), 1u);
  Counter::settle();
  // findChild also finds hidden widgets, so null means that the row is really gone and not merely
  // out of sight.
  EXPECT_EQ(c.window().findChild<QWidget*>(QStringLiteral("line-") + fries->id), nullptr);

  // Phone and staff orders come with their lines sent to the kitchen.
  store.updateRecord(ticket, [](models::Ticket& t) { t.lines[0]->sentToKitchen = true; });
  // This line has no size, gift or return to tell of, so being sent is the whole detail text.
  EXPECT_EQ(ui::lineDetailText(*ticket->lines[0]), "Sent to kitchen");
}

TEST(TicketEditor, TheCustomersNoteShowsInItsStrip) {
  struct Case {
    const char* note;
    QString shown;  // "" hides the strip
  };
  // The note is what follows the first Notes: with the spaces at both ends cut off. In the second
  // case the later Notes: and the double space before its dash are kept, because they belong to
  // the customer's words. No marker, or nothing but spaces after it, means no note.
  const Case cases[] = {
      {"Plate 12 - Notes: no onion", QStringLiteral("Order note: no onion")},
      {"  Notes:  extra napkins  - Notes: twice ",
       QStringLiteral("Order note: extra napkins  - Notes: twice")},
      {"Table 4 - deliver fast", QString()},
      {"Notes:   ", QString()},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.note);
    models::Ticket ticket;
    ticket.note = QString::fromUtf8(test.note);
    const QString note = models::customerOrderNote(ticket);
    EXPECT_EQ(note.isEmpty() ? QString() : QStringLiteral("Order note: ") + note, test.shown);
  }

  ScreenFixture f;
  Counter c(f);
  c.tapTable("table-1");
  c.tapItem("cat-food", "menu-burger");
  c.store().updateRecord(c.store().activeTicket(), [](models::Ticket& t) {
    t.note = QStringLiteral("Plate 12 - Notes: no onion");
  });
  Counter::settle();
  EXPECT_TRUE(c.find<QWidget>(QStringLiteral("orderNote"))->isVisible());
  // The shown text carries invisible direction marks around its parts, so they are removed before
  // the comparison. The direction check in the next line needs the text with its marks.
  EXPECT_EQ(ui::withoutIsolates(c.text("orderNoteText")), "Order note: no onion");
  EXPECT_FALSE(c.text("orderNoteText").isRightToLeft());
  // In Arabic the strip reads from the right: the label first, by the icon.
  f.setLanguage(QStringLiteral("ar"));
  Counter::settle();
  EXPECT_EQ(ui::withoutIsolates(c.text("orderNoteText")), "Order note: no onion");
  // The words are the same as in English; only the direction of the text differs, and the strip
  // takes it from the text itself.
  EXPECT_TRUE(c.text("orderNoteText").isRightToLeft());
}

TEST(TicketEditor, WhatsAppNumberAndConsentAreStoredOnTheTicket) {
  ScreenFixture f;
  Counter c(f);
  auto& store = c.store();
  c.tapTable("table-1");
  c.tapItem("cat-food", "menu-burger");
  const auto ticket = store.activeTicket();
  auto* tile = c.find<ui::ExpandableTile>(QStringLiteral("whatsAppPanel"));
  // The subtitle is the second label in the tile's header, so this depends on the order in which
  // the header creates its labels. It is read anew at each call, as the text changes with number,
  // consent and status.
  auto subtitle = [&] { return tile->header()->findChildren<QLabel*>().value(1)->text(); };
  EXPECT_EQ(subtitle(), "Optional order updates");
  c.click(QStringLiteral("expandableTileHeader"));

  // Consent before a number is submitted stays off.
  auto* consent = c.find<QCheckBox>(QStringLiteral("whatsAppConsent"));
  QTest::mouseClick(consent, Qt::LeftButton);
  Counter::settle();
  // Both the ticket and the box are checked: a box that stayed ticked would show a consent that
  // was never stored.
  EXPECT_FALSE(ticket->whatsAppConsent);
  EXPECT_FALSE(consent->isChecked());

  // Typing alone stores nothing; Enter does.
  const QString key = QStringLiteral("whatsapp-") + ticket->id + u'-';
  auto* number = c.find<QLineEdit>(key);
  ASSERT_NE(number, nullptr);
  number->setFocus();
  QTest::keyClicks(number, QStringLiteral("+968 9123-4567"));
  EXPECT_TRUE(ticket->whatsAppNumber.isEmpty());
  QTest::keyClick(number, Qt::Key_Return);
  Counter::settle();
  EXPECT_EQ(ticket->whatsAppNumber, "+968 9123-4567");
  EXPECT_EQ(subtitle(), "+968 9123-4567 - Not requested");
  EXPECT_NE(c.window().findChild<QLineEdit*>(key + ticket->whatsAppNumber), nullptr);

  QTest::mouseClick(consent, Qt::LeftButton);
  Counter::settle();
  EXPECT_TRUE(ticket->whatsAppConsent);
  EXPECT_EQ(ticket->whatsAppConsentSource, "pos_ticket");

  // The ready notice is offered only for a ready ticket with consent and notices switched on.
  auto* queue = c.find<QPushButton>(QStringLiteral("queueReadyUpdate"));
  EXPECT_FALSE(queue->isVisible());
  // Automatic notices are switched off, or the ready status below might queue the notice by itself
  // and leave nothing for the button to do.
  store.updateSettings([](models::PosSettings& s) {
    s.whatsAppNotificationsEnabled = true;
    s.whatsAppAutoNotifyWhenReady = false;
  });
  EXPECT_TRUE(store.updateTicketStatus(ticket, TicketStatus::ready));
  Counter::settle();
  EXPECT_TRUE(queue->isVisible());
  // Ready, with consent and notices on, and still nothing is requested: with the automatic off,
  // only the button starts the notice.
  EXPECT_EQ(subtitle(), "+968 9123-4567 - Not requested");
  c.click(QStringLiteral("queueReadyUpdate"));
  EXPECT_EQ(ticket->readyNotificationStatus, models::WhatsAppDeliveryStatus::waitingForConnection);
  EXPECT_EQ(subtitle(), "+968 9123-4567 - Waiting for connection");
  f.saveScreenshots(c.window(), "ticket_editor_whatsapp");

  // Opened on a phone, the tile keeps its field whole: it scrolls with the lines.
  c.resize(390, 844);
  auto* field = c.window().findChild<QLineEdit*>(key + ticket->whatsAppNumber);
  ASSERT_NE(field, nullptr);
  EXPECT_GE(field->height(), field->minimumSizeHint().height());
}

// --------------------------------------------------------------------------- payment dialog

TEST(TicketEditor, PaymentDialogRules) {
  struct Quick {
    double amount;
    std::vector<double> chips;
  };
  // The amount itself comes first, then rising round sums, with no value twice and five at most in
  // these cases. 7.25 leads to 8, 10, 20 and 50; 12 is already whole, so 15 follows at once; above
  // the largest sum, as with 60, only the amount is left.
  for (const Quick& q : std::initializer_list<Quick>{{7.25, {7.25, 8, 10, 20, 50}},
                                                     {12, {12, 15, 20, 50}},
                                                     {60, {60}},
                                                     {0.5, {0.5, 1, 5, 10, 20}}}) {
    EXPECT_EQ(ui::quickCashAmounts(q.amount), q.chips) << q.amount;
  }
  // Outer spaces are dropped and a comma counts as the decimal point. Text that is only partly a
  // number gives 0, not its leading digits: 10abc must not pass as 10.
  EXPECT_DOUBLE_EQ(ui::parseMoney(QStringLiteral(" 12,5 ")), 12.5);
  EXPECT_DOUBLE_EQ(ui::parseMoney(QStringLiteral("abc")), 0);
  EXPECT_DOUBLE_EQ(ui::parseMoney(QStringLiteral("10abc")), 0);

  ScreenFixture f;
  auto contents = countertest::counterContents();
  auto platter = plainItem("menu-platter", 7.25);
  platter->name = QStringLiteral("Family platter");
  contents.menuItems.push_back(platter);
  Counter c(f, std::move(contents));
  auto& store = c.store();
  c.tapTable("table-1");
  c.tapItem("cat-food", "menu-platter");
  const auto ticket = store.activeTicket();

  // The whole balance in cash: received starts at it; 5 is too little, 10 gives 2.750 back.
  c.click(QStringLiteral("payCash"));
  auto* cash = c.dialog("paymentDialog");
  ASSERT_NE(cash, nullptr);
  EXPECT_EQ(cash->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), "Payment");
  auto* received = cash->findChild<QLineEdit*>(QStringLiteral("cashReceived"));
  EXPECT_EQ(received->text(), "7.250");
  EXPECT_EQ(cash->findChild<QPushButton*>(QStringLiteral("quickAmount-0"))->text(), "Exact");
  // No chip is a button Enter presses: Enter after too little cash refuses it, twice.
  for (auto* chip : cash->findChildren<QPushButton*>()) {
    // In a QDialog a push button is autoDefault unless told otherwise, and Enter in a text field
    // presses such a button. A quick amount pressed that way would replace the 4 just typed and
    // let the payment through.
    EXPECT_FALSE(chip->autoDefault() || chip->isDefault()) << chip->text().toStdString();
  }
  c.typeIn(cash, "cashReceived", QStringLiteral("4"));
  for (int press = 0; press < 2; ++press) {
    QTest::keyClick(received, Qt::Key_Return);
    Counter::settle();
    EXPECT_EQ(received->text(), "4");
    EXPECT_EQ(dialogError(cash), "Cash received is less than payment amount.");
    EXPECT_TRUE(ticket->payments.empty());
  }
  // The error line came in without a scroll bar: the dialog grew for it.
  auto* scroll = cash->findChild<QScrollArea*>(QStringLiteral("dialogScroll"));
  // The dialog grows over several turns of the event loop, so the test waits for up to ten of them
  // and stops as soon as there is nothing left to scroll. The check after the loop decides.
  for (int turn = 0; turn < 10 && scroll->verticalScrollBar()->maximum() > 0; ++turn) {
    Counter::settle();
  }
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
  c.typeIn(cash, "cashReceived", QStringLiteral("5"));
  c.clickIn(cash, "dialogComplete");
  EXPECT_EQ(dialogError(cash), "Cash received is less than payment amount.");
  c.typeIn(cash, "cashReceived", QStringLiteral("10"));
  EXPECT_EQ(dialogError(cash), "");  // typing clears the error
  EXPECT_EQ(cash->findChild<QLabel*>(QStringLiteral("changeToReturn"))->text(), "2.750");
  saveDialogScreenshots(f, c, *cash, "payment_dialog");
  // The field is looked up again and not used through the earlier pointer, because the pictures
  // switched the language to and fro in between.
  QTest::keyClick(cash->findChild<QLineEdit*>(QStringLiteral("cashReceived")), Qt::Key_Return);
  Counter::settle();
  ASSERT_EQ(ticket->payments.size(), 1u);
  EXPECT_DOUBLE_EQ(ticket->payments[0]->amount, 7.25);
  EXPECT_DOUBLE_EQ(ticket->payments[0]->tenderedAmount, 10);
  EXPECT_EQ(c.text("metricDueLabel"), "Change");
  EXPECT_EQ(c.text("metricDueValue"), "OMR 2.750");

  // Split, on the next table: received follows a larger amount up, never down; a voucher pays
  // the amount itself.
  c.click(QStringLiteral("closeEditor"));
  // The first table still holds its paid order, so the split starts on another one with a full
  // balance of 7.250.
  c.tapTable("table-2");
  c.tapItem("cat-food", "menu-platter");
  const auto second = store.activeTicket();
  c.click(QStringLiteral("paySplit"));
  auto* split = c.dialog("paymentDialog");
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), "Split / Deposit");
  EXPECT_EQ(split->findChild<QLabel*>(QStringLiteral("balanceDue"))->text(), "7.250");
  c.typeIn(split, "paymentAmount", QStringLiteral("2"));
  // 7.250 already covers an amount of 2, so received stays. After it is set to 1, an amount of 3,5
  // lifts it to 3.500, and going back to 3 leaves it there: it moves only when it would be too
  // little.
  EXPECT_EQ(split->findChild<QLineEdit*>(QStringLiteral("cashReceived"))->text(), "7.250");
  c.typeIn(split, "cashReceived", QStringLiteral("1"));
  c.typeIn(split, "paymentAmount", QStringLiteral("3,5"));
  EXPECT_EQ(split->findChild<QLineEdit*>(QStringLiteral("cashReceived"))->text(), "3.500");
  c.typeIn(split, "paymentAmount", QStringLiteral("3"));
  EXPECT_EQ(split->findChild<QLineEdit*>(QStringLiteral("cashReceived"))->text(), "3.500");
  // 7.2505 is 0.0005 above the balance and is let through as rounding. The store then credits
  // 7.25, so the tolerance never leads to an overpaid ticket.
  c.typeIn(split, "paymentAmount", QStringLiteral("7.2505"));  // within 0.001 of the balance
  auto* type = split->findChild<QComboBox*>(QStringLiteral("paymentType"));
  type->setFocus();
  QTest::keyClick(type, Qt::Key_Down);
  QTest::keyClick(type, Qt::Key_Down);
  EXPECT_EQ(type->currentText(), "Voucher");
  EXPECT_FALSE(split->findChild<QWidget*>(QStringLiteral("quickAmounts"))->isVisible());
  c.clickIn(split, "dialogComplete");
  ASSERT_EQ(second->payments.size(), 1u);
  EXPECT_EQ(second->payments[0]->type, PaymentType::voucher);
  EXPECT_DOUBLE_EQ(second->payments[0]->amount, 7.25);  // cut to the balance by the store
  EXPECT_DOUBLE_EQ(second->payments[0]->tenderedAmount, 7.25);
  EXPECT_EQ(c.text("metricDueLabel"), "Balance");
  EXPECT_EQ(c.text("metricDueValue"), "OMR 0.000");
}

// A quick-amount chip pays the amount as it is when it is pressed, also when typing changed the
// amount but not the chips' labels (5 over 9.555 still reads Exact, 10.000, 20.000, 50.000).
TEST(TicketEditor, ExactAlwaysTakesTheAmountTypedNow) {
  // The typed amounts take in 2.3 and 3.1, which a double cannot hold exactly, and 9.555, the full
  // price. The last case types 20 as received instead, to show that Exact also brings a larger sum
  // back down.
  struct Case {
    const char* typed;  // the split dialog's payment amount; null: the full cash dialog
    double paid;
  };
  for (const Case& test : std::initializer_list<Case>{{"5", 5},
                                                      {"3.25", 3.25},
                                                      {"2.3", 2.3},
                                                      {"3.1", 3.1},
                                                      {"9.555", 9.555},
                                                      {"9", 9},
                                                      {nullptr, 9.555}}) {
    SCOPED_TRACE(test.typed ? test.typed : "full");
    ScreenFixture f;
    auto contents = countertest::counterContents();
    contents.menuItems.push_back(plainItem("menu-odd", 9.555));
    Counter c(f, std::move(contents));
    c.tapTable("table-1");
    c.tapItem("cat-food", "menu-odd");
    const auto ticket = c.store().activeTicket();
    ASSERT_NE(ticket, nullptr);
    c.click(QString::fromLatin1(test.typed ? "paySplit" : "payCash"));
    auto* dialog = c.dialog("paymentDialog");
    ASSERT_NE(dialog, nullptr);
    if (test.typed) {
      // Typed over the selected amount, as the dialog opens with it selected.
      auto* amount = dialog->findChild<QLineEdit*>(QStringLiteral("paymentAmount"));
      amount->setFocus();
      amount->selectAll();
      // Typed key by key, so the dialog sees each step on the way, such as 3, 3. and 3.2 before
      // 3.25, and has to be right after the last one.
      QTest::keyClicks(amount, QString::fromLatin1(test.typed));
    } else {
      c.typeIn(dialog, "cashReceived", QStringLiteral("20"));
    }
    Counter::settle();
    auto* exact = dialog->findChild<QPushButton*>(QStringLiteral("quickAmount-0"));
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->text(), "Exact");
    c.clickIn(dialog, "quickAmount-0");
    // Compares with the formatted amount, as the chip fills the field with text: 5 becomes 5.000.
    // The same text is parsed again at completion, so it must not round to less than the amount
    // due.
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("cashReceived"))->text(),
              core::amountText(test.paid));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("changeToReturn"))->text(), "0.000");
    c.clickIn(dialog, "dialogComplete");
    // After success the dialog is gone and the helper returns an empty text for null; an open
    // dialog with an error would show its message here.
    EXPECT_EQ(dialogError(c.dialog("paymentDialog")), "");
    ASSERT_EQ(ticket->payments.size(), 1u);
    EXPECT_EQ(ticket->payments[0]->type, PaymentType::cash);
    EXPECT_NEAR(ticket->payments[0]->amount, test.paid, 1e-9);
    EXPECT_NEAR(ticket->payments[0]->tenderedAmount, test.paid, 1e-9);
    EXPECT_NEAR(ticket->payments[0]->changeDue, 0, 1e-9);
    // What stays open is the price less the amount typed, 4.555 after 5 and nothing in the two
    // cases that pay 9.555.
    EXPECT_NEAR(ticket->total() - ticket->paid(), 9.555 - test.paid, 1e-9);
  }
}

}  // namespace

namespace {

// Beside a 420 px order panel's controls the text column of a wide row is narrow: the detail of a
// manual amount wraps instead of being cut ("Manual amount 4.2...").
TEST(TicketEditor, AWideRowShowsTheWholeDetailOfAManualAmount) {
  ScreenFixture f;
  Counter c(f);
  // At this width the order panel stands beside the menu and is 420 wide, which makes the text
  // column narrow although the rows keep their wide form.
  c.resize(1366, 768);
  c.tapTable("table-1");
  c.tapItem("cat-open", "menu-cake");
  c.typeIn(c.dialog("menuItemOrderDialog"), "manualAmount", QStringLiteral("4.250"));
  c.clickIn(c.dialog("menuItemOrderDialog"), "dialogAdd");
  ASSERT_EQ(c.store().activeTicket()->lines.size(), 1u);
  // A reference into the ticket's list of lines: it holds only as long as no line is added or
  // removed, which is the case from here to the end.
  const auto& line = c.store().activeTicket()->lines[0];
  auto* row = c.find<QWidget>(QStringLiteral("line-") + line->id);
  ASSERT_NE(row, nullptr);
  auto* detail = row->findChild<ui::ElidedLabel*>(QStringLiteral("lineDetail"));
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->text(), "Manual amount 4.250");
  EXPECT_TRUE(detail->isVisible());
  // The text check above passes even when the label is cut on screen, because text() gives the
  // full string; only isElided() tells whether it is shown whole. The width is printed to help
  // when it fails.
  EXPECT_FALSE(detail->isElided()) << detail->width();
}

}  // namespace
