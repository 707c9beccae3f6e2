/*
 * Runs the kitchen screen over an in-memory store and checks that its ticket table, filter, tiles
 * and language choice agree with the store in both directions. Orders come from counter sales,
 * from guest orders created in the store, or from a request posted to a local server inside the
 * test. Store changes reach the widgets through the event loop, so a test turns the loop or
 * settles the fixture where it reads a refreshed view. The fixture's clock gives orders their
 * times, and the table sorts by them. Other tests resize the screen to move between the full
 * table, the compact table and phone cards.
 */
#include "ui/screens/kitchen_screen.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include "http/lan_address.h"
#include "http/local_server_controller.h"
#include "models/ticket.h"
#include "order_screens_support.h"
#include "support/screen_fixture.h"
#include "support/screen_steps.h"
#include "ui/screens/orders_screen.h"
#include "ui/widgets/summary_tile.h"
#include "ui/widgets/ticket_table.h"

namespace {

using order_screens::addMenuItem;
using order_screens::chooseEntry;
using order_screens::chooseStatus;
using order_screens::counterOrder;
using order_screens::pay;
using order_screens::shownNumbers;
using testsupport::at;
using testsupport::ScreenFixture;
using C = ui::TicketTableModel;

// Gives the tile's text and not a number, so the counts are compared as strings. It does not
// settle the screen; callers do that first where a refresh may be waiting.
QString tile(const QWidget& screen, const char* name) {
  return ScreenFixture::child<ui::SummaryTile>(screen, QString::fromLatin1(name))->value();
}

TEST(KitchenScreen, ListsTheOrdersOfEveryDayNewestFirstAndFilters) {
  ScreenFixture f;
  auto& s = f.store();
  auto soup = addMenuItem(s, QStringLiteral("Soup"), 2);
  ui::KitchenScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();
  EXPECT_TRUE(f.child<QWidget>(screen, "noOrdersYet")->isVisible());
  EXPECT_FALSE(f.child<QWidget>(screen, "kitchenTableCard")->isVisible());
  f.saveScreenshots(screen, "kitchen_no_orders");

  // The arguments of at() are month, day, hour and minute. Numbers are given out from 1000 in the
  // order of creation, so the comments beside these lines hold only while no order is added above
  // them.
  auto lastMonth = counterOrder(f, at(7, 2, 19, 30), {{soup, 1}});  // 1000
  auto yesterday = counterOrder(f, at(8, 7, 12, 0), {{soup, 2}});   // 1001
  auto today = counterOrder(f, at(8, 8, 9, 15), {{soup, 3}});       // 1002
  auto cancelled = counterOrder(f, at(8, 8, 10, 0), {{soup, 1}});   // 1003
  // Paying in full leaves the status alone: 1001 is expected below under both the open and the
  // paid filter.
  pay(s, yesterday, yesterday->total());
  EXPECT_TRUE(s.updateTicketStatus(today, models::TicketStatus::ready));
  EXPECT_TRUE(s.updateTicketStatus(lastMonth, models::TicketStatus::closed));
  EXPECT_TRUE(s.updateTicketStatus(cancelled, models::TicketStatus::cancelled));
  // Runs the refreshes queued by the changes above before the table is read.
  QCoreApplication::processEvents();

  auto* table = f.child<ui::TicketTableView>(screen, "kitchenTable");
  EXPECT_TRUE(table->isVisible());
  EXPECT_EQ(shownNumbers(*table), (QStringList{"1003", "1002", "1001", "1000"}));
  EXPECT_EQ(table->ticketModel()->cellText(3, C::dateColumn), "2026-07-02 19:30");
  // The status cell holds two lines, the order's status and its payment, because an order can be
  // closed and still unpaid.
  EXPECT_EQ(table->ticketModel()->cellText(3, C::statusColumn), "Close\nUnpaid");

  struct Case {
    ui::TicketFilter filter;
    QStringList numbers;
  };
  // Status and payment are filtered separately, so the unpaid list also holds the closed and the
  // cancelled order. Every result keeps the newest first.
  const std::vector<Case> cases = {
      {ui::TicketFilter::open, {"1001"}},
      {ui::TicketFilter::ready, {"1002"}},
      {ui::TicketFilter::closed, {"1000"}},
      {ui::TicketFilter::cancelled, {"1003"}},
      {ui::TicketFilter::paid, {"1001"}},
      {ui::TicketFilter::unpaid, {"1003", "1002", "1000"}},
      {ui::TicketFilter::all, {"1003", "1002", "1001", "1000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ui::ticketFilterLabel(c.filter).toStdString());
    // The filter's enum value is used as the entry's position in the box, so the entries have to
    // stay in the order of the enum.
    chooseEntry(*f.child<QComboBox>(screen, "kitchenFilter"), static_cast<int>(c.filter));
    EXPECT_EQ(shownNumbers(*table), c.numbers);
    // The tiles count every order, whatever the filter.
    EXPECT_EQ(tile(screen, "kitchenOpenTile"), "1");
    // Order 1001 counts as open and as paid, so it appears in two tiles, while the ready order
    // 1002 appears in none of the four.
    EXPECT_EQ(tile(screen, "kitchenPaidTile"), "1");
    EXPECT_EQ(tile(screen, "kitchenClosedTile"), "1");
    EXPECT_EQ(tile(screen, "kitchenCancelledTile"), "1");
  }

  // Tickets, but none that matches: "No orders found", not "No orders yet".
  EXPECT_TRUE(s.updateTicketStatus(today, models::TicketStatus::open));
  // The sole ready order has just gone back to open, so the Ready filter chosen next matches
  // nothing although four orders exist.
  f.settle();
  chooseEntry(*f.child<QComboBox>(screen, "kitchenFilter"),
              static_cast<int>(ui::TicketFilter::ready));
  EXPECT_EQ(table->ticketModel()->rowCount(), 0);
  EXPECT_TRUE(f.child<QLabel>(screen, "noOrdersFound")->isVisible());
  EXPECT_FALSE(f.child<QWidget>(screen, "noOrdersYet")->isVisible());
}

TEST(KitchenScreen, EachStatusMoveGoesThroughTheStore) {
  using S = models::TicketStatus;
  // One step from a starting status through a menu entry to the expected status, followed by the
  // texts of the open, closed and cancelled tiles after the step.
  struct Move {
    S from;
    const char* entry;
    S to;
    const char* open;
    const char* closed;
    const char* cancelled;
  };
  // An order that ends as Ready leaves all three tiles at 0, since none of them counts ready
  // orders.
  const std::vector<Move> moves = {
      {S::open, "Ready", S::ready, "0", "0", "0"},
      {S::ready, "Close", S::closed, "0", "1", "0"},
      {S::closed, "Open", S::open, "1", "0", "0"},
      {S::ready, "Open", S::open, "1", "0", "0"},
      {S::open, "Cancelled", S::cancelled, "0", "0", "1"},
      {S::cancelled, "Ready", S::ready, "0", "0", "0"},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.entry);
    // A new fixture for each move keeps exactly one order in the store, so the tiles can show only
    // 0 or 1.
    ScreenFixture f;
    auto& s = f.store();
    // With both switches on and a phone number on the order, becoming Ready is enough to ask for a
    // notice.
    s.updateSettings([](models::PosSettings& p) {
      p.whatsAppNotificationsEnabled = true;
      p.whatsAppAutoNotifyWhenReady = true;
    });
    auto order = counterOrder(f, at(8, 8, 9, 0), {{addMenuItem(s, QStringLiteral("Rice"), 1), 1}});
    s.updateTicketWhatsApp(order, true, QStringLiteral("+968 9123 4567"));
    EXPECT_TRUE(s.updateTicketStatus(order, m.from));
    // Moves that start from Ready have already set off the notice while being prepared. Without
    // this reset, a move from Ready to Close would still show the earlier notice and fail the
    // check for notRequested.
    s.updateRecord(order, [](models::Ticket& t) {
      t.readyNotificationStatus = models::WhatsAppDeliveryStatus::notRequested;
    });

    ui::KitchenScreen screen(f.scope());
    screen.resize(1366, 768);
    screen.show();
    auto* table = f.child<ui::TicketTableView>(screen, "kitchenTable");
    chooseStatus(*table, 0, QString::fromLatin1(m.entry));

    EXPECT_EQ(order->status, m.to);
    // Ready tells the guest, through the store's notice rule.
    EXPECT_EQ(order->readyNotificationStatus,
              m.to == S::ready ? models::WhatsAppDeliveryStatus::waitingForConnection
                               : models::WhatsAppDeliveryStatus::notRequested);
    EXPECT_EQ(table->ticketModel()->cellText(0, C::statusColumn),
              ui::ticketStatusChip(m.to).text + QStringLiteral("\nUnpaid"));
    EXPECT_EQ(tile(screen, "kitchenOpenTile"), m.open);
    EXPECT_EQ(tile(screen, "kitchenClosedTile"), m.closed);
    EXPECT_EQ(tile(screen, "kitchenCancelledTile"), m.cancelled);
  }
}

TEST(KitchenScreen, ShowsItemNamesInTheKitchenLanguageAndTheGuestsNote) {
  ScreenFixture f;
  auto& s = f.store();
  auto burger = addMenuItem(s, QStringLiteral("Burger"), 2, QStringLiteral("برجر"));
  // A name made only of blanks tests the fallback: it must count as missing, not as an Arabic
  // name.
  auto fries = addMenuItem(s, QStringLiteral("Fries"), 1, QStringLiteral("   "));
  f.clock->set(at(8, 8, 13, 0));
  std::vector<models::MenuOrderSelection> cart{{burger, 2, nullptr, std::nullopt},
                                               {fries, 1, nullptr, std::nullopt}};
  s.createQuorvelOrder({}, QStringLiteral("T4"), {}, {}, QStringLiteral("T4"),
                       QStringLiteral("  no onion, extra sauce  "), cart, {}, {});
  // Created second but dated an hour earlier, this order is expected in row 1, which shows that
  // the table sorts by time and not by number.
  counterOrder(f, at(8, 8, 12, 0), {{burger, 1}});  // a counter note holds no "Notes:"

  ui::KitchenScreen kitchen(f.scope());
  // Both screens work on the same store, so a setting changed in the kitchen could reach the
  // orders list. The checks on that list below prove that it does not change its names.
  ui::OrdersScreen orders(f.scope());
  kitchen.resize(1366, 768);
  kitchen.show();
  auto* table = f.child<ui::TicketTableView>(kitchen, "kitchenTable");
  auto* ordersTable = f.child<ui::TicketTableView>(orders, "ordersTable");
  auto* language = f.child<QComboBox>(kitchen, "kitchenLanguage");
  EXPECT_EQ(language->currentText(), "English");
  // The blanks around the guest's note are gone, and the note stands on a line of its own after
  // the items.
  EXPECT_EQ(table->ticketModel()->cellText(0, C::detailsColumn),
            "2 x Burger\n1 x Fries\nOrder note: no onion, extra sauce");
  EXPECT_EQ(table->ticketModel()->cellText(1, C::detailsColumn), "1 x Burger");
  EXPECT_EQ(table->ticketModel()->cellText(0, C::vehicleColumn), "Table T4");
  EXPECT_FALSE(table->ticketModel()->texts().detailsRightToLeft);

  chooseEntry(*language, 1);
  f.settle();
  // The kitchen's language is a setting apart from the interface language, so choosing Arabic here
  // must leave languageCode at "en".
  EXPECT_EQ(s.settings().kitchenLanguageCode, "ar");
  EXPECT_EQ(s.settings().languageCode, "en");
  // Arabic names where the item has one, the English name where it has only blanks.
  EXPECT_EQ(table->ticketModel()->cellText(0, C::detailsColumn),
            QStringLiteral("2 x برجر\n1 x Fries\nOrder note: no onion, extra sauce"));
  EXPECT_TRUE(table->ticketModel()->texts().detailsRightToLeft);
  EXPECT_EQ(language->currentText(), "Arabic");
  // The counter's list keeps the interface language.
  EXPECT_EQ(ordersTable->ticketModel()->cellText(0, C::detailsColumn), "2 x Burger\n1 x Fries");
  f.saveScreenshots(kitchen, "kitchen_arabic_items");

  // The setting comes back from the store, as after a restart.
  s.updateSettings([](models::PosSettings& p) { p.kitchenLanguageCode = QStringLiteral("en"); });
  // The box has to follow a change made in the store, not just the user's own choice, and the
  // table has to go back to English names with it.
  f.settle();
  EXPECT_EQ(language->currentText(), "English");
  EXPECT_EQ(table->ticketModel()->cellText(1, C::detailsColumn), "1 x Burger");
}

TEST(KitchenScreen, TheTableIsCompactBelow860) {
  ScreenFixture f;
  counterOrder(f, at(8, 8, 9, 0), {{addMenuItem(f.store(), QStringLiteral("Tea"), 1), 1}});
  ui::KitchenScreen screen(f.scope());
  screen.resize(1200, 700);
  screen.show();
  QCoreApplication::processEvents();
  auto* view = f.child<ui::TicketTableView>(screen, "kitchenTable");
  // The margins beside the table do not depend on the window's width. Adding them to the wanted
  // width gives the table exactly that width, which the ASSERT below confirms before the limit is
  // tested.
  const int around = screen.width() - view->width();
  // The two widths sit on either side of the limit: 859 is still compact, 860 is not. Testing both
  // catches a limit that is off by one.
  for (const auto& [width, compact] : {std::pair{859, true}, std::pair{860, false}}) {
    screen.resize(width + around, 700);
    QCoreApplication::processEvents();
    ASSERT_EQ(view->width(), width);
    EXPECT_EQ(view->isCompact(), compact) << width;
    EXPECT_EQ(view->metrics().gap, compact ? 10 : 18);
    EXPECT_EQ(view->metrics().insets,
              compact ? QMargins(10, 10, 10, 10) : QMargins(14, 12, 14, 12));
    EXPECT_EQ(view->metrics().font.pixelSize(), compact ? 12 : 13);
  }
}

// On a phone each order is a card the width of the screen: nothing scrolls sideways and every
// status menu is in reach, in English and in Arabic. Wider, the orders are a table again.
TEST(KitchenScreen, OnAPhoneEachOrderIsACardWithItsStatusMenuInReach) {
  ScreenFixture f;
  auto& s = f.store();
  auto burger = addMenuItem(s, QStringLiteral("Chicken burger with cheese"), 2.2,
                            QStringLiteral("برجر دجاج بالجبن"));
  f.clock->set(at(8, 8, 13, 10));
  const std::vector<models::MenuOrderSelection> cart{{burger, 2, nullptr, std::nullopt}};
  s.createQuorvelOrder(QStringLiteral("#0000FF"), QStringLiteral("CAR002"), {}, {},
                       QStringLiteral("CAR002"), QStringLiteral("guest 1 no onion"), cart, {}, {});
  counterOrder(f, at(8, 8, 12, 40), {{burger, 1}});
  // A new screen is built for each language after the language is set, while the two orders stay
  // in the same store.
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
    SCOPED_TRACE(language.toStdString());
    f.setLanguage(language);
    ui::KitchenScreen screen(f.scope());
    screen.resize(390, 780);
    screen.show();
    QCoreApplication::processEvents();
    auto* table = f.child<ui::TicketTableView>(screen, "kitchenTable");
    ASSERT_TRUE(table->showsCards());
    EXPECT_FALSE(table->horizontalHeader()->isVisible());
    // A scroll bar with a maximum of 0 has nowhere to go, so the content fits the width. The loop
    // below asks the same of the scroll areas around the table.
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    for (auto* page : screen.findChildren<QScrollArea*>()) {
      EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0);
    }
    for (int row = 0; row < 2; ++row) {
      // The chip's rectangle is in viewport coordinates, and the second card may start below the
      // visible part, so each row is scrolled into sight before its chip is measured.
      table->scrollTo(table->model()->index(row, 0));
      const QRect chip = table->statusChipRect(row);
      ASSERT_TRUE(chip.isValid()) << row;
      EXPECT_TRUE(table->viewport()->rect().contains(chip)) << row;
    }
    chooseStatus(*table, 0, QStringLiteral("Ready"));
    EXPECT_EQ(s.tickets().front()->status, models::TicketStatus::ready);
    // Puts the order back to open so that the second language starts from the same state as the
    // first.
    EXPECT_TRUE(s.updateTicketStatus(s.tickets().front(), models::TicketStatus::open));
    f.settle();
    f.saveScreenshots(screen, QStringLiteral("kitchen_cards"));

    // The same widget has to change back from cards to a table with its header, without a new
    // screen.
    screen.resize(1024, 700);
    QCoreApplication::processEvents();
    EXPECT_FALSE(table->showsCards());
    EXPECT_TRUE(table->horizontalHeader()->isVisible());
  }
}

// Interface addresses for the server's links; the server itself listens on the loopback.
class LoopbackAddresses final : public http::NetworkAddressSource {
 public:
  QStringList interfaceAddressTexts() const override { return {QStringLiteral("127.0.0.1")}; }
};

// Sends one request to the server on this thread's event loop and returns the status code.
int post(quint16 port, const QByteArray& path, const QByteArray& body) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  // The system completes a connection to a listening port by itself, so this blocking wait does
  // not need the server's code to run. 0 is no HTTP status, so a failed connection cannot pass for
  // an answer.
  if (!socket.waitForConnected(3000)) return 0;
  socket.write("POST " + path +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Content-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body);
  QByteArray answer;
  QElapsedTimer timer;
  timer.start();
  // The server answers from this same event loop, so the loop is turned while waiting.
  while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 5000) {
    // Each turn handles waiting events for up to about 20 ms. The loop ends when the server closes
    // the connection, or after 5 seconds if it never does.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    answer += socket.readAll();
  }
  // Picks up bytes that arrived together with the close, after the last read inside the loop.
  answer += socket.readAll();
  // The first line has the form "HTTP/1.1 201 Created", so splitting it at the blanks puts the
  // code at index 1. An empty answer gives a single part, and the result is 0.
  const QList<QByteArray> first = answer.left(answer.indexOf('\r')).split(' ');
  return first.size() > 1 ? first[1].toInt() : 0;
}

// The same in the kitchen, on a phone's cards: the pressed card stays where it is while new
// orders arrive, and the order pressed is the one that becomes Ready.
TEST(KitchenScreen, APressedOrderStaysUnderTheFingerWhileThreeOrdersArrive) {
  // The steps are shared with other screens through the template argument. The size is the phone
  // size at which the test above finds cards.
  order_screens::pressAnOrderWhileThreeArrive<ui::KitchenScreen>(
      QSize(390, 780), "kitchenTable", true, "kitchen_pressed_while_orders_arrive");
}

TEST(KitchenScreen, AGuestsOrderPostedToTheLocalServerAppearsWithoutAnyAction) {
  ScreenFixture f;
  auto& s = f.store();
  s.updateSettings([](models::PosSettings& p) { p.quorvelPortalConnected = true; });
  auto burger = addMenuItem(s, QStringLiteral("Burger"), 2);
  // The addresses, the host and the server are declared in the order in which each is passed to
  // the next, so they are destroyed in reverse and the server goes first.
  LoopbackAddresses addresses;
  http::LocalServerHost host(addresses);
  http::LocalServerOptions options;
  options.address = QHostAddress(QHostAddress::LocalHost);
  // The system picks the port, which keeps parallel runs from colliding. The real number is known
  // only once the server runs, so the request below asks for server->port().
  options.port = 0;  // a free port
  auto server = http::createQuorvelLocalServerController(s, host, options);
  server->start();
  ASSERT_TRUE(server->running()) << s.settings().backupStatus.toStdString();

  ui::KitchenScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();
  auto* table = f.child<ui::TicketTableView>(screen, "kitchenTable");
  // The spy starts before the order is sent and so counts that order alone. One signal means that
  // a row was inserted once, where a rebuilt model would send a reset instead.
  QSignalSpy inserted(table->model(), &QAbstractItemModel::rowsInserted);
  ASSERT_EQ(table->ticketModel()->rowCount(), 0);

  // Neighbouring string literals join into one, so this forms a single JSON object with the item's
  // real id between its two halves. The server can match the item only by an id that the store
  // knows.
  const QByteArray order = R"({"customerRef":"12","orderMode":"table","notes":"no ice",)"
                           R"("items":[{"id":")" +
                           burger->id.toUtf8() + R"(","quantity":2}]})";
  // 201 is the HTTP code for something created. A refused order would stop the test here, before
  // the table is looked at.
  ASSERT_EQ(post(server->port(), "/api/orders", order), 201);
  f.settle();

  ASSERT_EQ(table->ticketModel()->rowCount(), 1);
  EXPECT_EQ(inserted.size(), 1);
  EXPECT_EQ(table->ticketModel()->cellText(0, C::numberColumn), "1000");
  EXPECT_EQ(table->ticketModel()->cellText(0, C::detailsColumn), "2 x Burger\nOrder note: no ice");
  EXPECT_EQ(table->ticketModel()->cellText(0, C::saleTypeColumn), "Quorvel");
  // The customerRef "12" and the mode "table" from the request are shown together as the place to
  // serve.
  EXPECT_EQ(table->ticketModel()->cellText(0, C::vehicleColumn), "Table 12");
  EXPECT_EQ(tile(screen, "kitchenOpenTile"), "1");
  EXPECT_TRUE(table->isVisible());
  server->stop();
}

// Fills the list with a car order, a table order, a ready order and a paid, closed one from the
// day before, then saves the pictures. Nothing compares them here; the checks cover only the
// status changes that prepare the scene.
TEST(KitchenScreen, Pictures) {
  ScreenFixture f;
  auto& s = f.store();
  auto burger = addMenuItem(s, QStringLiteral("Chicken burger with cheese"), 2.2,
                            QStringLiteral("برجر دجاج بالجبن"));
  auto juice = addMenuItem(s, QStringLiteral("Orange juice"), 1.1, QStringLiteral("عصير برتقال"));
  f.clock->set(at(8, 8, 13, 10));
  std::vector<models::MenuOrderSelection> cart{{burger, 2, nullptr, std::nullopt},
                                               {juice, 1, nullptr, std::nullopt}};
  s.createQuorvelOrder(QStringLiteral("#0000FF"), QStringLiteral("m 4821"), {}, {},
                       QStringLiteral("m 4821"), QStringLiteral("Less salt please"), cart, {}, {});
  s.createQuorvelOrder({}, QStringLiteral("T7"), {}, {}, QStringLiteral("T7"), {}, cart, {}, {});
  auto ready = counterOrder(f, at(8, 8, 12, 40), {{juice, 3}});
  EXPECT_TRUE(s.updateTicketStatus(ready, models::TicketStatus::ready));
  auto done = counterOrder(f, at(8, 7, 20, 5), {{burger, 1}});
  // Paid and then closed, so that the picture also holds a row where both lines of the status cell
  // differ from the other orders.
  pay(s, done, done->total());
  EXPECT_TRUE(s.updateTicketStatus(done, models::TicketStatus::closed));

  ui::KitchenScreen screen(f.scope());
  f.saveScreenshots(screen, "kitchen");
}

}  // namespace
