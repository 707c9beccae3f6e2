#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <iostream>

#include "http/local_http_server.h"

namespace http {
namespace {

// Serves a fixed menu and a display state that the browser script moves through, and records
// the orders that the ordering page posts.
class PageScriptHandler : public LocalApiHandler {
 public:
  core::Json menuPayload() override {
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
         "available": true}
      ]})");
  }
  core::Json ordersPayload() override { return core::Json::array(); }
  core::Json customerDisplayPayload() override {
    core::Json idle = {{"active", false},
                       {"restaurantName", "Grill"},
                       {"branchName", "Seeb"},
                       {"currency", "OMR"},
                       {"items", core::Json::array()}};
    if (displayState == "display-idle") return idle;
    core::Json active = core::Json::parse(R"({
      "active": true, "restaurantName": "Grill", "branchName": "Seeb", "currency": "OMR",
      "orderNo": "1001", "saleType": "Quorvel Sales", "vehicle": "Plate <b>A12</b> - Red",
      "status": "open", "subtotal": 5.0, "tax": 0.5, "total": 5.5, "paid": 0.0, "balance": 5.5,
      "paidInFull": false,
      "items": [{"name": "<img src=x onerror=\"window.__pwned=1\">Shawarma", "nameEn": "", "nameAr": "",
                 "quantity": 2, "unitPrice": 2.5, "lineTotal": 5.0,
                 "modifiers": ["<i>extra</i>", "Spicy"]}]})");
    if (displayState == "display-paid") {
      active["paid"] = 6.0;
      active["balance"] = -0.5;
      active["paidInFull"] = true;
    }
    return active;
  }
  core::Json createOrder(const core::Json& body, const QString& peer, const QString&) override {
    orders.push_back(body);
    peers.append(peer);
    if (body.value("customerRef", "") == "refuse-me") {
      throw FormatError(QStringLiteral("Quorvel is disabled."));
    }
    return {{"id", "ticket-1"}, {"orderNo", "1001"}, {"total", 6.5}, {"status", "OPEN"}};
  }

  std::string displayState = "display-idle";
  std::vector<core::Json> orders;
  QStringList peers;
};

TEST(BrowserPagesTest, OrderingAndDisplayPagesInChromium) {
  const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
  const QString browserDir = QStringLiteral(QV_SOURCE_DIR "/tests/browser");
  if (node.isEmpty() || !QFileInfo::exists(QStringLiteral("/usr/bin/chromium")) ||
      !QFileInfo::exists(browserDir + QStringLiteral("/node_modules/playwright-core"))) {
    GTEST_SKIP() << "node, /usr/bin/chromium or tests/browser/node_modules is missing "
                    "(run npm ci in tests/browser)";
  }

  PageScriptHandler handler;
  LocalHttpServer server(handler);
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

  QProcess process;
  process.setWorkingDirectory(browserDir);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  QByteArray output;
  QByteArray pending;
  QEventLoop loop;
  QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
    const QByteArray chunk = process.readAllStandardOutput();
    output += chunk;
    pending += chunk;
    qsizetype nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      const QByteArray line = pending.left(nl);
      pending.remove(0, nl + 1);
      if (line.startsWith("STEP ")) {
        handler.displayState = line.mid(5).toStdString();
        process.write("ok\n");
      }
    }
  });
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
  process.start(node, {QStringLiteral("pages_test.mjs"), base});
  ASSERT_TRUE(process.waitForStarted(10'000));
  loop.exec();
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(5000);
    FAIL() << "the browser script did not finish\n" << output.toStdString();
  }
  const QByteArray errors = process.readAllStandardError();
  EXPECT_EQ(process.exitCode(), 0) << output.toStdString() << errors.toStdString();
  if (qEnvironmentVariableIsSet("QV_SHOW_BROWSER_LOG")) std::cout << output.toStdString();

  // What the ordering page sent: the first order in full, with the address's mac and ip.
  ASSERT_GE(handler.orders.size(), 3u) << output.toStdString();
  const core::Json expected = core::Json::parse(R"({
    "orderMode": "car", "customerRef": "4821", "carColorHex": "#FF0000", "notes": "no onion",
    "clientMac": "AA:BB:CC", "clientIp": "10.0.0.9",
    "items": [{"menuItemId": "shawarma", "quantity": 2, "sizeId": "", "manualUnitPrice": 0},
              {"menuItemId": "juice", "quantity": 1, "sizeId": "l", "manualUnitPrice": 0}]})");
  EXPECT_EQ(handler.orders[0], expected);
  EXPECT_EQ(handler.peers[0], "127.0.0.1");
  // Table mode sends no colour; the plain address sends no mac or ip.
  const core::Json& table = handler.orders.back();
  EXPECT_EQ(table["orderMode"], "table");
  EXPECT_EQ(table["customerRef"], "Table 4");
  EXPECT_EQ(table["carColorHex"], "");
  EXPECT_EQ(table["clientMac"], "");
  EXPECT_EQ(table["clientIp"], "");
}

}  // namespace
}  // namespace http
