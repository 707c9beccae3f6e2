#include "http/local_server_controller.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <map>
#include <set>
#include <thread>

#include "fake_network_addresses.h"
#include "http_test_client.h"
#include "store/pos_store.h"
#include "support/store_internals.h"

namespace http {
namespace {

using testing::exchange;
using testing::getRequest;
using testing::ManualClient;
using testing::parseAnswer;
using testing::postRequest;
using testing::RawAnswer;

void renameRestaurant(store::InMemoryPosStore& s, const QString& name) {
  models::RestaurantAccount account = s.restaurantAccount();
  account.restaurantName = name;
  store::internals(s).setRestaurantAccount(account);
}

std::unique_ptr<store::InMemoryPosStore> storeNamed(const char* name) {
  auto s = store::InMemoryPosStore::seeded();
  renameRestaurant(*s, QString::fromUtf8(name));
  s->updateSettings([](models::PosSettings& st) { st.quorvelPortalConnected = true; });
  store::internals(*s).insert(std::make_shared<models::MenuItem>(models::MenuItemFields{
      .id = "burger", .categoryId = "cat-food", .name = "Burger", .price = 2}));
  auto large = std::make_shared<models::MenuItemSizeOption>();
  large->id = QStringLiteral("l");
  large->name = QStringLiteral("Large");
  large->price = 1.5;
  store::internals(*s).insert(
      std::make_shared<models::MenuItem>(models::MenuItemFields{.id = "juice",
                                                                .categoryId = "cat-drinks",
                                                                .name = "Juice",
                                                                .price = 1,
                                                                .sizeOptions = {large}}));
  return s;
}

LocalServerOptions loopback(quint16 port = 0) {
  LocalServerOptions o;
  o.address = QHostAddress(QHostAddress::LocalHost);
  o.port = port;
  return o;
}

class LocalServerControllerTest : public ::testing::Test {
 protected:
  LocalServerControllerTest() { net_.addresses = {"127.0.0.1", "192.168.1.20"}; }
  testing::FakeNetworkAddresses net_;
  LocalServerHost host_{net_};
};

TEST_F(LocalServerControllerTest, StartServesTheStoreAndSaysWhere) {
  auto s = storeNamed("Grill");
  auto controller = createQuorvelLocalServerController(*s, host_, loopback());
  controller->start();
  ASSERT_TRUE(controller->running());
  const quint16 port = controller->port();
  EXPECT_EQ(s->settings().backupStatus,
            "Local Quorvel server running: http://192.168.1.20:" + QString::number(port) + "/menu");

  EXPECT_EQ(exchange(port, getRequest("/api/menu-items")).json()["restaurantName"], "Grill");
  const auto answer = exchange(
      port,
      postRequest(
          "/api/orders?mac=m1",
          R"({"customerRef":" 4821 ","carColorHex":"#FF0000","notes":" no onion ",)"
          R"("items":[{"id":"burger","quantity":2},{"id":"juice","sizeId":"l","quantity":1}]})"));
  EXPECT_EQ(answer.status, 201) << answer.raw.toStdString();
  ASSERT_EQ(s->tickets().size(), 1u);
  const auto& t = s->tickets()[0];
  EXPECT_EQ(answer.json(), (core::Json{{"id", t->id.toStdString()},
                                       {"orderNo", t->number.toStdString()},
                                       {"total", 5.5},
                                       {"status", "OPEN"}}));
  // The order as the store took it, through its own intake.
  EXPECT_EQ(t->saleType, models::SaleType::quorvel);
  EXPECT_EQ(t->carPlate, "4821");
  EXPECT_EQ(t->carColorHex, "#FF0000");
  EXPECT_EQ(t->portalClientIp, "127.0.0.1");
  EXPECT_EQ(t->portalClientMac, "m1");
  EXPECT_TRUE(t->note.endsWith("Notes: no onion")) << t->note.toStdString();
  ASSERT_EQ(t->lines.size(), 2u);
  EXPECT_EQ(t->lines[0]->item, s->menuItems()[0]);
  EXPECT_EQ(t->lines[0]->quantity, 2);
  EXPECT_DOUBLE_EQ(t->lines[1]->unitPrice(), 1.5);
  const core::Json listed = exchange(port, getRequest("/api/orders")).json();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["customerRef"], "4821");
  EXPECT_EQ(listed[0]["notes"], "no onion");

  // A second start binds nothing and leaves the status line alone.
  s->updateBackupStatus(QStringLiteral("other"));
  controller->start();
  EXPECT_EQ(s->settings().backupStatus, "other");
  EXPECT_EQ(controller->port(), port);
}

TEST_F(LocalServerControllerTest, APortInUseIsReportedAndALaterStartTriesAgain) {
  QTcpServer squatter;
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
  const quint16 port = squatter.serverPort();
  auto s = storeNamed("Grill");
  QuorvelLocalServerController controller(*s, host_, loopback(port));
  controller.start();
  EXPECT_FALSE(controller.running());
  EXPECT_TRUE(s->settings().backupStatus.startsWith(
      QStringLiteral("Local Quorvel server could not start on port %1. ").arg(port)))
      << s->settings().backupStatus.toStdString();
  EXPECT_GT(s->settings().backupStatus.size(),
            QStringLiteral("Local Quorvel server could not start on port %1. ").arg(port).size());

  squatter.close();
  controller.start();
  EXPECT_TRUE(controller.running());
  EXPECT_EQ(exchange(port, getRequest("/health")).status, 200);
}

TEST_F(LocalServerControllerTest, StopAndStartOverAnotherStore) {
  auto first = storeNamed("First");
  auto controller = createQuorvelLocalServerController(*first, host_, loopback());
  controller->start();
  const quint16 port = controller->port();
  ManualClient open(port);
  open.write("GET /api/menu-items HTTP/1.1\r\n");
  testing::spin(20);

  controller->stop();
  EXPECT_FALSE(controller->running());
  EXPECT_TRUE(open.wait(2000).closed);
  controller->stop();  // nothing held: nothing happens

  auto second = storeNamed("Second");
  controller = createQuorvelLocalServerController(*second, host_, loopback(port));
  controller->start();
  ASSERT_TRUE(controller->running());
  EXPECT_EQ(exchange(port, getRequest("/api/menu-items")).json()["restaurantName"], "Second");
  EXPECT_EQ(
      exchange(port, postRequest("/api/orders",
                                 R"({"customerRef":"B2","items":[{"id":"burger","quantity":1}]})"))
          .status,
      201);
  EXPECT_TRUE(first->tickets().empty());
  EXPECT_EQ(second->tickets().size(), 1u);
}

TEST_F(LocalServerControllerTest, TheStoresDeviceLinksNameTheRunningServersPort) {
  store::StoreServices services;
  services.localMenuUrl = [this] { return host_.quorvelLocalMenuUrl(); };
  auto s = store::InMemoryPosStore::seeded(std::move(services));
  EXPECT_EQ(s->customerMenuLink(), "http://127.0.0.1:3000/menu");  // before the first start

  // A moved port (here one the system picks): the links name it, not 3000.
  auto controller = createQuorvelLocalServerController(*s, host_, loopback());
  controller->start();
  ASSERT_TRUE(controller->running());
  const QString port = QString::number(controller->port());
  ASSERT_NE(port, "3000");
  EXPECT_EQ(s->customerMenuLink(), "http://192.168.1.20:" + port + "/menu");
  EXPECT_EQ(s->quorvelRouterCustomerMenuLink(),
            "http://192.168.1.20:" + port + "/menu?mac=$(mac)&ip=$(ip)");
  EXPECT_EQ(s->quorvelRouterCustomerMenuLink(), host_.quorvelLocalRouterMenuUrl());
  // The guest page at that link answers.
  EXPECT_EQ(exchange(controller->port(), getRequest("/menu")).status, 200);

  // A start that cannot bind leaves the links on the server that runs.
  auto other = store::InMemoryPosStore::seeded();
  auto refused = createQuorvelLocalServerController(*other, host_, loopback(controller->port()));
  refused->start();
  EXPECT_FALSE(refused->running());
  EXPECT_EQ(s->customerMenuLink(), "http://192.168.1.20:" + port + "/menu");
}

// Guests ordering at once: 50 that speak as soon as they are connected, and 1,000 connected at
// once that send their orders a moment later, as a loaded network delivers them. Every one is
// answered 201, and every answered order is in the store once.
TEST_F(LocalServerControllerTest, GuestsOrderingAtOnceAreAllAnswered) {
  testing::allowOpenFiles(4096);
  struct Case {
    int guests;
    int quietMs;  // between connecting and sending
  };
  for (const Case& c : {Case{50, 0}, Case{1000, 300}}) {
    SCOPED_TRACE(c.guests);
    auto s = storeNamed("Grill");
    auto controller = createQuorvelLocalServerController(*s, host_, loopback());
    controller->start();
    const quint16 port = controller->port();
    std::vector<std::unique_ptr<ManualClient>> guests;
    for (int i = 0; i < c.guests; ++i) guests.push_back(std::make_unique<ManualClient>(port));
    if (c.quietMs > 0) testing::spin(c.quietMs);
    for (int i = 0; i < c.guests; ++i) {
      guests[i]->write(
          postRequest("/api/orders", "{\"customerRef\":\"G" + QByteArray::number(i) +
                                         "\",\"items\":[{\"id\":\"burger\",\"quantity\":1}]}"));
    }
    std::map<int, int> statuses;
    std::set<std::string> ticketIds;
    for (auto& guest : guests) {
      const auto answer = guest->wait(60'000);
      ++statuses[answer.status];
      ticketIds.insert(answer.json().value("id", ""));
    }
    EXPECT_EQ(statuses, (std::map<int, int>{{201, c.guests}}));
    EXPECT_EQ(ticketIds.size(), static_cast<size_t>(c.guests));
    ASSERT_EQ(s->tickets().size(), static_cast<size_t>(c.guests));
    std::set<QString> stored;
    for (const auto& t : s->tickets()) stored.insert(t->id);
    EXPECT_EQ(stored.size(), static_cast<size_t>(c.guests));
    testing::spin(100);
    EXPECT_EQ(controller->openConnectionCount(), 0);
  }
}

// A request from another thread with a socket of its own: the answer and how long it took.
std::pair<RawAnswer, qint64> timedRequest(quint16 port, const QByteArray& request) {
  QElapsedTimer took;
  took.start();
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  QByteArray raw;
  if (socket.waitForConnected(3000)) {
    socket.write(request);
    socket.flush();
    while (socket.waitForReadyRead(3000)) raw += socket.readAll();
  }
  return {parseAnswer(raw), took.elapsed()};
}

TEST_F(LocalServerControllerTest,
       ThePagesTheHealthLineAndAFreshMenuAreAnsweredWhileTheUiThreadIsBusy) {
  auto s = storeNamed("Grill");
  auto controller = createQuorvelLocalServerController(*s, host_, loopback());
  controller->start();
  const quint16 port = controller->port();
  testing::spin(50);  // the menu is made once the store has settled

  std::vector<std::pair<RawAnswer, qint64>> answers(3);
  std::thread guest([&] {
    QThread::msleep(100);  // while the UI thread sleeps below
    answers[0] = timedRequest(port, getRequest("/health"));
    answers[1] = timedRequest(port, getRequest("/menu"));
    answers[2] = timedRequest(port, getRequest("/api/menu-items"));
  });
  QThread::msleep(900);  // a long save, a screen being built: the UI thread answers nothing
  guest.join();
  for (const auto& [answer, took] : answers) {
    EXPECT_EQ(answer.status, 200) << answer.raw.left(200).toStdString();
    EXPECT_LT(took, 400);
  }
  EXPECT_EQ(answers[2].first.json()["restaurantName"], "Grill");

  // What needs the store waits for its thread, and then has the store as it is now.
  renameRestaurant(*s, QStringLiteral("Harbour"));
  EXPECT_EQ(exchange(port, getRequest("/api/menu-items")).json()["restaurantName"], "Harbour");
}

// A phone's body of 20,000 members (about 200 KB) is read and refused on the server's thread:
// answered while the UI thread does nothing else, and nothing of it reaches the store.
TEST_F(LocalServerControllerTest, AHostileBodyIsRefusedWithoutTheUiThread) {
  auto s = storeNamed("Grill");
  auto controller = createQuorvelLocalServerController(*s, host_, loopback());
  controller->start();
  const quint16 port = controller->port();
  QByteArray body = R"({"customerRef":"T1","items":[{"id":"burger","quantity":1}])";
  for (int i = 0; i < 20'000; ++i) body += ",\"m" + QByteArray::number(i) + "\":" + "1";
  body += "}";
  ASSERT_GT(body.size(), 200'000);

  std::pair<RawAnswer, qint64> answer;
  std::thread guest([&] { answer = timedRequest(port, postRequest("/api/orders", body)); });
  QThread::msleep(1500);  // the UI thread is busy the whole time
  guest.join();
  EXPECT_EQ(answer.first.status, 400) << answer.first.raw.left(200).toStdString();
  EXPECT_EQ(answer.first.error(), "Request body has too many members in one object.");
  EXPECT_LT(answer.second, 1000);
  testing::spin(50);
  EXPECT_TRUE(s->tickets().empty());

  // An ordinary guest's order after it is taken as ever.
  const RawAnswer ordinary = exchange(
      port,
      postRequest("/api/orders", R"({"customerRef":"T2","items":[{"id":"burger","quantity":1}]})"));
  EXPECT_EQ(ordinary.status, 201) << ordinary.raw.toStdString();
  EXPECT_EQ(s->tickets().size(), 1u);
}

// A guest's note and table are told to the counter's own computer only: another device of the
// network (a guest's phone) gets no list of the orders at all.
TEST_F(LocalServerControllerTest, AnotherDeviceReadsNoGuestsNoteOrReference) {
  auto s = storeNamed("Grill");
  LocalApi api(*s);
  api.createOrder(core::Json::parse(R"({"customerRef":"Table 7","notes":"for Maryam, no nuts",)"
                                    R"("items":[{"id":"burger","quantity":1}]})"),
                  QStringLiteral("192.168.1.50"), QString());
  LocalHttpServer server(api);
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

  const RawAnswer own = exchange(server.port(), getRequest("/api/orders"));
  EXPECT_EQ(own.status, 200);
  EXPECT_TRUE(own.body.contains("for Maryam, no nuts"));
  EXPECT_TRUE(own.body.contains("Table 7"));

  server.setThisComputerTest([](const QHostAddress&, const QHostAddress&) { return false; });
  const RawAnswer other = exchange(server.port(), getRequest("/api/orders"));
  EXPECT_EQ(other.status, 404);
  EXPECT_FALSE(other.raw.contains("Maryam"));
  EXPECT_FALSE(other.raw.contains("Table 7"));
  // The menu and the display are still served to it.
  EXPECT_EQ(exchange(server.port(), getRequest("/api/menu-items")).status, 200);
}

}  // namespace
}  // namespace http
