/*
 * Drives the served pages from a node script in a child process and checks what reaches the C++
 * side. At chosen points the script prints a STEP line, the test changes the served state, and an
 * acknowledgement goes back. The first test serves fixed data from a stub handler and compares the
 * JSON that the page posts. The second goes through the controller and an in-memory store and
 * checks the ticket that results. Both skip when the browser tools are missing.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <functional>
#include <iostream>

#include "fake_network_addresses.h"
#include "http/lan_address.h"
#include "http/local_http_server.h"
#include "http/local_server_controller.h"
#include "store/pos_store.h"
#include "support/store_internals.h"

namespace http {
namespace {

// Serves a fixed menu and a display state that the browser script moves through, and records
// the orders that the ordering page posts.
class PageScriptHandler : public LocalApiHandler {
 public:
  core::Json menuPayload() override {
    // The names hold markup and quotes as plain JSON text: the img tag would set window.__pwned if
    // a page inserted it as HTML. Two names end in Shawarma, and the plain one sits in Drinks, so
    // only the id tells for sure which was ordered. Juice costs 1.0, or 1.5 in size l.
    return core::Json::parse(R"({
      "enabled": true, "restaurantName": "Grill <House>", "branchId": "branch-main",
      "branchName": "Main", "currency": "OMR", "language": "en",
      "items": [
        {"id": "shawarma", "name": "<img src=x onerror=\"window.__pwned=1\">Shawarma", "nameAr": "",
         "description": "<b>bold</b> & \"quoted\"", "descriptionAr": "", "price": 2.5,
         "basePrice": 2.5, "category": "<script>window.__pwned=2</script>", "imageSource": "",
         "fixedPrice": true, "sizes": [], "available": true},
        {"id": "juice", "name": "Juice", "nameAr": "", "description": "", "descriptionAr": "",
         "price": 1.0, "basePrice": 1.0, "category": "Drinks", "imageSource": "",
         "fixedPrice": true, "sizes": [{"id": "s", "name": "Small", "price": 1.0},
                                       {"id": "l", "name": "Large", "price": 1.5}],
         "available": true},
        {"id": "plain-shawarma", "name": "Shawarma", "nameAr": "", "description": "",
         "descriptionAr": "", "price": 1.8, "basePrice": 1.8, "category": "Drinks",
         "imageSource": "", "fixedPrice": true, "sizes": [], "available": true}
      ]})");
  }
  core::Json ordersPayload() override { return core::Json::array(); }
  core::Json customerDisplayPayload() override {
    core::Json idle = {{"active", false},
                       {"restaurantName", "Grill"},
                       {"branchName", "Seeb"},
                       {"currency", "OMR"},
                       {"items", core::Json::array()}};
    // Any state other than display-idle shows an order, so an unknown step name gives the open
    // order and no error.
    if (displayState == "display-idle") return idle;
    core::Json active = core::Json::parse(R"({
      "active": true, "restaurantName": "Grill", "branchName": "Seeb", "currency": "OMR",
      "orderNo": "1001", "saleType": "Quorvel Sales", "vehicle": "Plate <b>A12</b> - Red",
      "status": "open", "subtotal": 5.0, "tax": 0.5, "total": 5.5, "paid": 0.0, "balance": 5.5,
      "paidInFull": false,
      "items": [{"name": "<img src=x onerror=\"window.__pwned=1\">Shawarma", "nameEn": "", "nameAr": "",
                 "quantity": 2, "unitPrice": 2.5, "lineTotal": 5.0,
                 "modifiers": ["<i>extra</i>", "Spicy"]}]})");
    // The paid state is the same order with 6.0 paid on a total of 5.5, so the balance is 5.5 -
    // 6.0 = -0.5: overpayment shows as a negative balance.
    if (displayState == "display-paid") {
      active["paid"] = 6.0;
      active["balance"] = -0.5;
      active["paidInFull"] = true;
    }
    return active;
  }
  core::Json createOrder(const PostedOrder& order) override {
    const core::Json& body = order.body;
    // Recorded before the refusal below, so a refused order counts in orders and peers too, and
    // both lists keep the same indexes.
    orders.push_back(body);
    peers.append(order.peerAddress);
    if (body.value("customerRef", "") == "refuse-me") {
      throw FormatError(QStringLiteral("Quorvel is disabled."));
    }
    // A fixed answer, not a computed one: 6.5 fits two shawarma at 2.5 and one large juice at 1.5,
    // the first order that the test expects.
    return {{"id", "ticket-1"}, {"orderNo", "1001"}, {"total", 6.5}, {"status", "OPEN"}};
  }

  std::string displayState = "display-idle";
  std::vector<core::Json> orders;
  QStringList peers;
};

// The result of one browser script: its exit code and what it printed.
struct ScriptRun {
  // Stays -1 when the script could not start or was cut off, so a comparison with 0 fails in those
  // cases as well.
  int exitCode = -1;
  QByteArray output;
};

bool browserAvailable() {
  return !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() &&
         QFileInfo::exists(QStringLiteral("/usr/bin/chromium")) &&
         QFileInfo::exists(
             QStringLiteral(QV_SOURCE_DIR "/tests/browser/node_modules/playwright-core"));
}

// Runs tests/browser/<script> against base; each "STEP name" line it prints is handed to onStep
// and then acknowledged, so the script can wait for the store to change.
ScriptRun runBrowserScript(const QString& script, const QString& base,
                           const std::function<void(const QByteArray&)>& onStep) {
  ScriptRun run;
  QProcess process;
  process.setWorkingDirectory(QStringLiteral(QV_SOURCE_DIR "/tests/browser"));
  // Holds the part of a line that has come without its newline yet: if STEP pay arrives as STE and
  // then P pay, it is matched only once whole.
  QByteArray pending;
  QEventLoop loop;
  QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
    const QByteArray chunk = process.readAllStandardOutput();
    run.output += chunk;
    pending += chunk;
    qsizetype nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      const QByteArray line = pending.left(nl);
      pending.remove(0, nl + 1);
      if (line.startsWith("STEP ")) {
        // onStep runs to its end before ok is written, so the acknowledgement means that the new
        // state is already in place. mid(5) drops STEP and its space.
        onStep(line.mid(5));
        process.write("ok\n");
      }
    }
  });
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  // Ends the loop after 120 seconds if the script hangs; the state check after the loop tells this
  // from a normal finish.
  QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
  process.start(QStandardPaths::findExecutable(QStringLiteral("node")), {script, base});
  // A failed start returns before the loop, which would otherwise sit until the timer with no
  // finished signal to end it.
  if (!process.waitForStarted(10'000)) return run;
  loop.exec();
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(5000);
    run.output += "\n(the browser script did not finish)";
    return run;
  }
  run.output += process.readAllStandardError();
  run.exitCode = process.exitCode();
  if (qEnvironmentVariableIsSet("QV_SHOW_BROWSER_LOG")) std::cout << run.output.toStdString();
  return run;
}

TEST(BrowserPagesTest, OrderingAndDisplayPagesInChromium) {
  if (!browserAvailable()) {
    GTEST_SKIP() << "node, /usr/bin/chromium or tests/browser/node_modules is missing "
                    "(run npm ci in tests/browser)";
  }
  PageScriptHandler handler;
  LocalHttpServer server(handler);
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  // The lambda writes each step name into displayState unchanged, so the script's step names and
  // the handler's state names must agree.
  const ScriptRun run = runBrowserScript(
      QStringLiteral("pages_test.mjs"), QStringLiteral("http://127.0.0.1:%1").arg(server.port()),
      [&](const QByteArray& step) { handler.displayState = step.toStdString(); });
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  const QByteArray& output = run.output;

  // What the ordering page sent: the first order in full, with the address's mac and ip.
  ASSERT_GE(handler.orders.size(), 3u) << output.toStdString();
  const core::Json expected = core::Json::parse(R"({
    "orderMode": "car", "customerRef": "4821", "carColorHex": "#FF0000", "notes": "no onion",
    "clientMac": "AA:BB:CC", "clientIp": "10.0.0.9",
    "items": [{"menuItemId": "shawarma", "quantity": 2, "sizeId": "", "manualUnitPrice": 0},
              {"menuItemId": "juice", "quantity": 1, "sizeId": "l", "manualUnitPrice": 0}]})");
  // Each order carries a key of its own, made by the page.
  core::Json first = handler.orders[0];
  const std::string key = first.value("orderKey", std::string());
  EXPECT_EQ(key.size(), 32u) << key;
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  EXPECT_NE(handler.orders.back().value("orderKey", std::string()), key);
  // The key cannot be known beforehand, so it is checked for its form, 32 lower-case hex digits,
  // and taken out before the comparison.
  first.erase("orderKey");
  EXPECT_EQ(first, expected);
  EXPECT_EQ(handler.peers[0], "127.0.0.1");
  // Table mode sends no colour; the plain address sends no mac or ip.
  const core::Json& table = handler.orders.back();
  EXPECT_EQ(table["orderMode"], "table");
  EXPECT_EQ(table["customerRef"], "Table 4");
  EXPECT_EQ(table["carColorHex"], "");
  EXPECT_EQ(table["clientMac"], "");
  EXPECT_EQ(table["clientIp"], "");
}

TEST(BrowserPagesTest, AnOrderFromThePageLandsInTheStoreAndShowsOnTheDisplay) {
  if (!browserAvailable()) GTEST_SKIP() << "no browser";
  auto store = store::InMemoryPosStore::seeded();
  store->updateSettings([](models::PosSettings& st) { st.quorvelPortalConnected = true; });
  store::internals(*store).insert(std::make_shared<models::MenuItem>(models::MenuItemFields{
      .id = "burger", .categoryId = "cat-food", .name = "<b>Burger</b>", .price = 2}));
  auto small =
      std::make_shared<models::MenuItemSizeOption>(models::MenuItemSizeOption{"s", "Small", 1});
  auto large =
      std::make_shared<models::MenuItemSizeOption>(models::MenuItemSizeOption{"l", "Large", 1.5});
  // Juice costs 1 by itself and 1.5 in the large size, so a line priced at 1.5 shows that the
  // chosen size was used.
  store::internals(*store).insert(
      std::make_shared<models::MenuItem>(models::MenuItemFields{.id = "juice",
                                                                .categoryId = "cat-drinks",
                                                                .name = "Juice",
                                                                .price = 1,
                                                                .sizeOptions = {small, large}}));
  testing::FakeNetworkAddresses net;
  LocalServerHost host(net);
  LocalServerOptions options;
  options.address = QHostAddress(QHostAddress::LocalHost);
  options.port = 0;
  QuorvelLocalServerController controller(*store, host, options);
  controller.start();
  ASSERT_TRUE(controller.running());

  // Null until the ordered step finds a ticket, so a pay step that comes earlier does nothing.
  // addPayment is given no ticket, which is why the ordered step selects this one first.
  std::shared_ptr<const models::Ticket> placed;
  const ScriptRun run = runBrowserScript(
      QStringLiteral("store_pages_test.mjs"),
      QStringLiteral("http://127.0.0.1:%1").arg(controller.port()), [&](const QByteArray& step) {
        // Each step is a store operation: its commit is what the served answers follow.
        if (step == "ordered" && !store->tickets().empty()) {
          placed = store->tickets().back();
          store->selectTicket(placed);  // the counter opens it
        } else if (step == "pay" && placed) {
          EXPECT_TRUE(store->addPayment(models::PaymentType::cash, placed->total()).ok());
        }
      });
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

  ASSERT_EQ(store->tickets().size(), 1u) << run.output.toStdString();
  const models::Ticket& t = *store->tickets()[0];
  // Ties the two ends together: the number that the script printed must be the one on the stored
  // ticket.
  EXPECT_TRUE(run.output.contains("ORDER Your order number is " + t.number.toUtf8() + "."));
  EXPECT_EQ(t.saleType, models::SaleType::quorvel);
  EXPECT_EQ(t.carPlate, "4821");
  EXPECT_EQ(t.carColorHex, "#FF0000");
  EXPECT_EQ(t.portalClientIp, "10.0.0.9");
  EXPECT_EQ(t.portalClientMac, "AA:BB");
  EXPECT_TRUE(t.note.endsWith("Notes: no onion")) << t.note.toStdString();
  ASSERT_EQ(t.lines.size(), 2u);
  EXPECT_EQ(t.lines[0]->item->id, "burger");
  EXPECT_EQ(t.lines[0]->quantity, 2);
  EXPECT_EQ(t.lines[1]->item->id, "juice");
  EXPECT_EQ(t.lines[1]->quantity, 1);
  EXPECT_DOUBLE_EQ(t.lines[1]->unitPrice(), 1.5);
  // Two burgers at 2 and one large juice at 1.5 make 5.5, with nothing added on top.
  EXPECT_DOUBLE_EQ(t.total(), 5.5);
}

}  // namespace
}  // namespace http
