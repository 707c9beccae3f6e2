#include "http/local_http_server.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <map>
#include <stdexcept>
#include <tuple>

#include "http/local_routes.h"
#include "http/peer_filter.h"
#include "http_test_client.h"

namespace http {
namespace {

using testing::exchange;
using testing::getRequest;
using testing::ManualClient;
using testing::postRequest;
using testing::RawAnswer;

// Answers fixed bodies and records what the order route was given.
class RecordingHandler : public LocalApiHandler {
 public:
  explicit RecordingHandler(std::string tag = "a") : tag_(std::move(tag)) {}

  core::Json menuPayload() override { return {{"route", "menu"}, {"tag", tag_}}; }
  core::Json ordersPayload() override { return core::Json::array({tag_}); }
  core::Json customerDisplayPayload() override { return {{"active", false}, {"tag", tag_}}; }
  core::Json createOrder(const PostedOrder& order) override {
    const core::Json& body = order.body;
    bodies.push_back(body);
    peers.append(order.peerAddress);
    macs.append(order.queryMac);
    if (body.contains("refuse")) throw FormatError(QStringLiteral("Quorvel is disabled."));
    if (body.contains("crash")) throw std::runtime_error("boom");
    return {{"id", "ticket-1"}, {"orderNo", std::to_string(bodies.size())}, {"status", "OPEN"}};
  }

  std::vector<core::Json> bodies;
  QStringList peers;
  QStringList macs;

 private:
  std::string tag_;
};

class LocalHttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(LocalServerLimits limits) {
    server_.reset();
    server_ = std::make_unique<LocalHttpServer>(handler_, limits);
    ASSERT_TRUE(server_->listen(QHostAddress::LocalHost, 0))
        << server_->errorString().toStdString();
    port_ = server_->port();
  }

  RawAnswer get(const QByteArray& target) { return exchange(port_, getRequest(target)); }
  RawAnswer post(const QByteArray& body, const QByteArray& target = "/api/orders") {
    return exchange(port_, postRequest(target, body));
  }

  RecordingHandler handler_;
  std::unique_ptr<LocalHttpServer> server_;
  quint16 port_ = 0;
};

// Every answer is not to be cached, and none lets a page of another origin read it.
void expectCommonHeaders(const RawAnswer& a, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(a.headers.value("cache-control"), "no-store");
  for (const auto& [name, value] : a.headers.asKeyValueRange()) {
    EXPECT_FALSE(name.startsWith("access-control-")) << name.toStdString();
  }
}

TEST_F(LocalHttpServerTest, RoutesByMethodAndExactPath) {
  struct Case {
    QByteArray method, target;
    int status;
    QByteArray type;  // prefix of Content-Type; "" for none
    QByteArray bodyHas;
  };
  const std::vector<Case> cases = {
      {"OPTIONS", "/anything/at/all", 204, "", ""},
      {"OPTIONS", "/api/orders", 204, "", ""},
      {"GET", "/", 200, "text/html; charset=utf-8", "<title>Quorvel</title>"},
      {"GET", "/menu", 200, "text/html", "<title>Quorvel</title>"},
      {"GET", "/menu?mac=aa&ip=1.2.3.4", 200, "text/html", "<title>Quorvel</title>"},
      {"GET", "/customer-display", 200, "text/html", "<title>Quorvel Customer Display</title>"},
      {"GET", "/health", 200, "text/plain; charset=utf-8", "Quorvel Local Server Running"},
      {"GET", "/api/menu-items", 200, "application/json; charset=utf-8", R"("route":"menu")"},
      {"GET", "/api/menu-items?x=1", 200, "application/json", R"("route":"menu")"},
      {"GET", "/api/orders", 200, "application/json", R"(["a"])"},
      {"GET", "/api/customer-display", 200, "application/json", R"({"active":false,"tag":"a"})"},
      // No trailing-slash or case tolerance, no decoding of the path.
      {"GET", "/menu/", 404, "application/json", R"({"error":"Not found"})"},
      {"GET", "/Menu", 404, "application/json", R"({"error":"Not found"})"},
      {"GET", "/%6Denu", 404, "application/json", R"({"error":"Not found"})"},
      {"GET", "/api/orders/", 404, "application/json", R"({"error":"Not found"})"},
      {"GET", "/API/ORDERS", 404, "application/json", R"({"error":"Not found"})"},
      {"GET", "/nothing", 404, "application/json", R"({"error":"Not found"})"},
      {"PUT", "/api/orders", 404, "application/json", R"({"error":"Not found"})"},
      {"DELETE", "/api/orders", 404, "application/json", R"({"error":"Not found"})"},
      {"POST", "/api/menu-items", 404, "application/json", R"({"error":"Not found"})"},
      {"POST", "/menu", 404, "application/json", R"({"error":"Not found"})"},
  };
  for (const Case& c : cases) {
    const std::string what = (c.method + ' ' + c.target).toStdString();
    SCOPED_TRACE(what);
    const RawAnswer a = exchange(
        port_, c.method == "POST" ? postRequest(c.target, "{}") : getRequest(c.target, c.method));
    EXPECT_EQ(a.status, c.status);
    if (c.type.isEmpty()) {
      EXPECT_FALSE(a.headers.contains("content-type"));
      EXPECT_TRUE(a.body.isEmpty());
    } else {
      EXPECT_TRUE(a.headers.value("content-type").startsWith(c.type)) << a.raw.left(300).data();
      EXPECT_TRUE(a.body.contains(c.bodyHas)) << a.body.left(300).data();
    }
    expectCommonHeaders(a, what);
    EXPECT_TRUE(a.closed);
  }
  EXPECT_TRUE(handler_.bodies.empty());  // POSTs to other paths reach no handler
}

TEST_F(LocalHttpServerTest, HeadIsNotFoundAndCarriesNoBody) {
  const RawAnswer a = get("/");
  const RawAnswer head = exchange(port_, getRequest("/", "HEAD"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(head.status, 404);
  EXPECT_TRUE(head.body.isEmpty());
  EXPECT_EQ(head.headers.value("content-type"), "application/json; charset=utf-8");
  expectCommonHeaders(head, "HEAD /");
}

// A kept text (larger than a socket's buffers) is sent whole and unchanged, to every request.
TEST(LocalHttpServerKeptText, AKeptBodyArrivesWholeEveryTime) {
  struct KeptHandler : RecordingHandler {
    QByteArray kept;
    QByteArray menuText() override { return kept; }
  } handler;
  for (int i = 0; handler.kept.size() < 600 * 1024; ++i) {
    handler.kept += "{\"id\":\"item-" + QByteArray::number(i) + "\"},";
  }
  LocalHttpServer server(handler, {});
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  for (int round = 0; round < 3; ++round) {
    const RawAnswer a = exchange(server.port(), getRequest("/api/menu-items"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers.value("content-length"), QByteArray::number(handler.kept.size()));
    EXPECT_EQ(a.body, handler.kept);
    EXPECT_TRUE(a.closed);
  }
  const RawAnswer head = exchange(server.port(), getRequest("/api/menu-items", "HEAD"));
  EXPECT_TRUE(head.body.isEmpty());
}

TEST_F(LocalHttpServerTest, PostHandsBodyPeerAndQueryMacToTheHandler) {
  const RawAnswer a = exchange(port_, postRequest("/api/orders?mac=AA%3ABB&x=1", R"({"k":[1,2]})"));
  EXPECT_EQ(a.status, 201);
  EXPECT_EQ(a.json(), (core::Json{{"id", "ticket-1"}, {"orderNo", "1"}, {"status", "OPEN"}}));
  ASSERT_EQ(handler_.bodies.size(), 1u);
  EXPECT_EQ(handler_.bodies[0], (core::Json{{"k", {1, 2}}}));
  EXPECT_EQ(handler_.peers[0], "127.0.0.1");
  EXPECT_EQ(handler_.macs[0], "AA:BB");

  post("{}");
  EXPECT_EQ(handler_.macs[1], "");
}

TEST_F(LocalHttpServerTest, BodyRules) {
  struct Case {
    QByteArray body;
    int status;
    const char* error;      // "" when the handler answers
    core::Json handlerSaw;  // the object the handler got
  };
  const std::vector<Case> cases = {
      {"", 201, "", core::Json::object()},
      {"  \r\n\t ", 201, "", core::Json::object()},
      {"[1,2]", 201, "", core::Json::object()},
      {"\"text\"", 201, "", core::Json::object()},
      {"42", 201, "", core::Json::object()},
      {"null", 201, "", core::Json::object()},
      {"true", 201, "", core::Json::object()},
      {R"({"a":1})", 201, "", core::Json{{"a", 1}}},
      {"\xEF\xBB\xBF{\"a\":1}", 201, "", core::Json{{"a", 1}}},  // a byte-order mark
      {R"({"refuse":1})", 400, "Quorvel is disabled.", core::Json{{"refuse", 1}}},
      {R"({"crash":1})", 500, "Local Quorvel error: boom", core::Json{{"crash", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    handler_.bodies.clear();
    const RawAnswer a = post(c.body);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.error(), c.error);
    ASSERT_EQ(handler_.bodies.size(), 1u);
    EXPECT_EQ(handler_.bodies[0], c.handlerSaw);
    expectCommonHeaders(a, c.body.toStdString());
  }

  // Malformed bodies never reach the handler.
  handler_.bodies.clear();
  const std::vector<QByteArray> malformed = {
      "{", "{\"a\":x}", "[1,]", "{\"a\":1}}", "1e999", "\xC3\x28", "{\"a\":\"\xFF\"}"};
  for (const QByteArray& body : malformed) {
    SCOPED_TRACE(body.toStdString());
    const RawAnswer a = post(body);
    EXPECT_EQ(a.status, 400);
    EXPECT_FALSE(a.error().isEmpty());
    EXPECT_FALSE(a.error().startsWith(u'['));
    expectCommonHeaders(a, body.toStdString());
  }
  EXPECT_TRUE(handler_.bodies.empty());
  EXPECT_EQ(post("{\"a\":x}").error(),
            "parse error at line 1, column 6: syntax error while parsing value - invalid literal; "
            "last read: '\"a\":x'");
  EXPECT_EQ(post("\xC3\x28").error(), "Invalid UTF-8 in the request body.");

  // A body of the allowed size can nest deep enough to overflow the stack when it is copied.
  const auto nested = [](int depth) {
    return "{\"a\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
  };
  const RawAnswer deep = post(nested(100'000));
  EXPECT_EQ(deep.status, 400);
  EXPECT_EQ(deep.error(), "Request body is nested too deeply.");
  EXPECT_TRUE(handler_.bodies.empty());
  EXPECT_EQ(post(nested(32)).status, 201);
  EXPECT_EQ(post(nested(33)).error(), "Request body is nested too deeply.");
  EXPECT_EQ(get("/health").status, 200);
}

TEST_F(LocalHttpServerTest, MalformedRequestsAnswer400AndTheServerGoesOn) {
  const std::vector<QByteArray> requests = {
      "GARBAGE\r\n\r\n",
      "GET /health HTTP/9\r\n\r\n",
      "GET /health HTTP/1.1\r\nBad Header Line\r\n\r\n",
      "POST /api/orders HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
      "POST /api/orders HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
  };
  for (const QByteArray& r : requests) {
    SCOPED_TRACE(r.toStdString());
    const RawAnswer a = exchange(port_, r);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.error(), "Malformed request.");
    expectCommonHeaders(a, r.toStdString());
    EXPECT_EQ(get("/health").status, 200);
  }
  EXPECT_TRUE(handler_.bodies.empty());

  // Many at once: each is answered, and those being answered hold no more than a second table.
  LocalServerLimits limits;
  limits.maxConnections = 4;
  limits.lingerMs = 100;
  start(limits);
  std::vector<std::unique_ptr<ManualClient>> bad;
  for (int i = 0; i < 40; ++i) {
    bad.push_back(std::make_unique<ManualClient>(port_));
    bad.back()->write("GARBAGE\r\n\r\n");
  }
  int most = 0;
  for (int i = 0; i < 20; ++i) {
    testing::spin(10);
    most = std::max(most, server_->openConnectionCount());
  }
  EXPECT_LE(most, 2 * limits.maxConnections);
  for (auto& c : bad) EXPECT_EQ(c->wait(5000).error(), "Malformed request.");
}

TEST_F(LocalHttpServerTest, ChunkedAndExpectContinueBodiesAreRead) {
  const RawAnswer chunked = exchange(port_,
                                     "POST /api/orders HTTP/1.1\r\nTransfer-Encoding: "
                                     "chunked\r\n\r\n4\r\n{\"a\"\r\n3\r\n:1}\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.status, 201);
  ASSERT_EQ(handler_.bodies.size(), 1u);
  EXPECT_EQ(handler_.bodies[0], (core::Json{{"a", 1}}));

  ManualClient client(port_);
  client.write("POST /api/orders HTTP/1.1\r\nContent-Length: 7\r\nExpect: 100-continue\r\n\r\n");
  testing::spin(100);
  client.write("{\"b\":2}");
  const RawAnswer a = client.wait();
  EXPECT_TRUE(a.raw.startsWith("HTTP/1.1 100 Continue\r\n\r\n"));
  EXPECT_EQ(a.status, 201);
  EXPECT_EQ(handler_.bodies.back(), (core::Json{{"b", 2}}));
}

TEST_F(LocalHttpServerTest, HeaderLimit) {
  const auto withHeader = [](qsizetype totalSize) {
    QByteArray head = "GET /health HTTP/1.1\r\nX-Pad: ";
    const QByteArray tail = "\r\n\r\n";
    head += QByteArray(totalSize - head.size() - tail.size(), 'p');
    return head + tail;
  };
  EXPECT_EQ(exchange(port_, withHeader(16 * 1024)).status, 200);
  const RawAnswer over = exchange(port_, withHeader(16 * 1024 + 1));
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(over.error(), "Request headers are too large.");
  expectCommonHeaders(over, "headers");

  // A client that keeps sending headers is stopped at the limit, not at its end.
  ManualClient endless(port_);
  endless.write("GET /health HTTP/1.1\r\n");
  for (int i = 0; i < 40 && endless.connected(); ++i) {
    endless.write("X-More: " + QByteArray(1000, 'x') + "\r\n");
  }
  const RawAnswer stopped = endless.wait();
  EXPECT_EQ(stopped.status, 400);
  EXPECT_EQ(stopped.error(), "Request headers are too large.");
}

TEST_F(LocalHttpServerTest, BodyLimit) {
  const qsizetype limit = 256 * 1024;
  // A JSON text of exactly the limit is read.
  QByteArray exact = "{\"pad\":\"" + QByteArray(limit - 10, 'x') + "\"}";
  ASSERT_EQ(exact.size(), limit);
  EXPECT_EQ(post(exact).status, 201);

  const RawAnswer declared = post(exact + ' ');
  EXPECT_EQ(declared.status, 400);
  EXPECT_EQ(declared.error(), "Request body is too large.");
  expectCommonHeaders(declared, "body");

  // Without a declared length the count is kept while the chunks come.
  QByteArray chunked = "POST /api/orders HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 5; ++i) chunked += "10000\r\n" + QByteArray(0x10000, ' ') + "\r\n";
  chunked += "0\r\n\r\n";
  const RawAnswer big = exchange(port_, chunked);
  EXPECT_EQ(big.status, 400);
  EXPECT_EQ(big.error(), "Request body is too large.");
  EXPECT_EQ(handler_.bodies.size(), 1u);
}

TEST_F(LocalHttpServerTest, ReadTimeout) {
  LocalServerLimits limits;
  limits.readTimeoutMs = 300;
  limits.lingerMs = 100;
  start(limits);

  ManualClient partial(port_);
  partial.write("POST /api/orders HTTP/1.1\r\nContent-Length: 10\r\n\r\n{\"a\"");
  const RawAnswer slow = partial.wait(3000);
  EXPECT_EQ(slow.status, 400);
  EXPECT_EQ(slow.error(), "Request took too long.");
  expectCommonHeaders(slow, "timeout");

  // A connection that never says anything is told the counter is busy, and its request, should
  // it come while it reads that, is not taken.
  ManualClient idle(port_);
  const RawAnswer silent = idle.wait(3000);
  EXPECT_EQ(silent.status, 503);
  EXPECT_EQ(silent.error(), "The counter is busy. Please try again in a moment.");
  expectCommonHeaders(silent, "idle");
  ManualClient late(port_);
  testing::spin(std::min(limits.idleTimeoutMs, limits.readTimeoutMs) + 100);
  late.write(postRequest("/api/orders", "{}"));
  EXPECT_EQ(late.wait(3000).status, 503);
  EXPECT_TRUE(handler_.bodies.empty());
  testing::spin(300);
  EXPECT_EQ(server_->openConnectionCount(), 0);
  EXPECT_FALSE(partial.connected());
}

TEST_F(LocalHttpServerTest, SlowAndBrokenConnectionsHoldUpNobody) {
  // One connection has sent half its request and then stays silent.
  ManualClient slow(port_);
  slow.write("POST /api/orders HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"slow\":");
  testing::spin(20);

  // Another sends its request and goes away before the answer.
  ManualClient broken(port_);
  broken.write(postRequest("/api/orders", R"({"broken":1})"));
  broken.abort();

  const RawAnswer health = get("/health");
  EXPECT_EQ(health.status, 200);
  const RawAnswer order = post(R"({"fast":1})");
  EXPECT_EQ(order.status, 201);
  EXPECT_TRUE(slow.connected());

  // The slow one is answered once it is complete; it was taken after the others.
  slow.write("1}" + QByteArray(100 - 10, ' '));
  EXPECT_EQ(slow.wait().status, 201);
  ASSERT_GE(handler_.bodies.size(), 2u);
  EXPECT_EQ(handler_.bodies.back(), (core::Json{{"slow", 1}}));
  EXPECT_EQ(get("/health").status, 200);
}

// A flood of idle connections (a slowloris) holds up nobody: within the table a guest's request
// is served beside them at once; beyond it the idlest are pushed out, each told the counter is
// busy, and the guest waits its turn in the system's queue. A connection that has sent nothing
// goes at the idle time-out, well before the read time-out.
TEST_F(LocalHttpServerTest, AFloodOfIdleConnectionsHoldsUpNobody) {
  testing::allowOpenFiles(4096);
  LocalServerLimits limits;  // the read time-out is 10 s
  limits.idleTimeoutMs = 1500;
  start(limits);
  std::vector<std::unique_ptr<ManualClient>> idle;
  for (int i = 0; i < 1000; ++i) {
    idle.push_back(std::make_unique<ManualClient>(port_));
    if (i % 25 == 24) testing::spin(5);
  }
  testing::spin(50);
  EXPECT_LE(server_->openConnectionCount(), limits.maxConnections);

  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(exchange(port_, getRequest("/health"), 5000).status, 200);
  EXPECT_LT(timer.elapsed(), 1000);

  ManualClient silent(port_);
  timer.restart();
  EXPECT_EQ(silent.wait(limits.idleTimeoutMs + 1500).status, 503);
  EXPECT_LT(timer.elapsed(), limits.readTimeoutMs);
  idle.clear();

  // Three tables' worth of idle connections before the guest.
  limits.maxConnections = 8;
  limits.idleTimeoutMs = 600;
  start(limits);
  idle.clear();
  for (int i = 0; i < 24; ++i) idle.push_back(std::make_unique<ManualClient>(port_));
  testing::spin(20);
  timer.restart();
  EXPECT_EQ(exchange(port_, getRequest("/health"), 10'000).status, 200);
  EXPECT_LT(timer.elapsed(), 5000);
  int told = 0;
  for (auto& c : idle) told += c->wait(3000).error() == QString::fromUtf8(kBusyMessage) ? 1 : 0;
  EXPECT_EQ(told, 24);
}

// Guests' orders that all arrive at once, more than the table of connections holds, push none of
// each other out: each one is read and answered once a connection is free.
TEST_F(LocalHttpServerTest, ABurstOfOrdersBeyondTheConnectionTableIsAnsweredInFull) {
  LocalServerLimits limits;
  limits.maxConnections = 8;
  start(limits);
  std::vector<std::unique_ptr<ManualClient>> guests;
  for (int i = 0; i < 60; ++i) {
    guests.push_back(std::make_unique<ManualClient>(port_));
    guests.back()->write(postRequest("/api/orders", "{\"n\":" + QByteArray::number(i) + "}"));
  }
  int created = 0;
  for (auto& g : guests) created += g->wait(10'000).status == 201 ? 1 : 0;
  EXPECT_EQ(created, 60);
  EXPECT_EQ(handler_.bodies.size(), 60u);
}

// Guests' orders that come at once, as a busy phone or a loaded machine sends them: every
// connection is made at once and its request follows half a second later. None is pushed out for
// being slow to speak: 1,000 fit the table, and beyond a table's worth the rest wait for a free
// place. Every one is answered.
TEST_F(LocalHttpServerTest, OrdersAtOnceThatAreSlowToSpeakAreAllAnswered) {
  testing::allowOpenFiles(4096);
  struct Case {
    const char* name;
    int table;  // 0: the server's own
    int guests;
  };
  for (const Case& c : {Case{"1,000 at once", 0, 1000}, Case{"five tables' worth", 8, 40}}) {
    SCOPED_TRACE(c.name);
    LocalServerLimits limits;
    if (c.table > 0) limits.maxConnections = c.table;
    start(limits);
    handler_.bodies.clear();
    std::vector<std::unique_ptr<ManualClient>> guests;
    for (int i = 0; i < c.guests; ++i) guests.push_back(std::make_unique<ManualClient>(port_));
    testing::spin(500);
    for (int i = 0; i < c.guests; ++i) {
      guests[i]->write(postRequest("/api/orders", "{\"n\":" + QByteArray::number(i) + "}"));
    }
    std::map<int, int> statuses;
    for (auto& g : guests) ++statuses[g->wait(20'000).status];
    EXPECT_EQ(statuses, (std::map<int, int>{{201, c.guests}}));
    EXPECT_EQ(handler_.bodies.size(), static_cast<size_t>(c.guests));
  }
}

// Peers outside the network are answered at once, before they send anything, so that they hold
// no place that a guest's connection needs; beyond a table's worth at a time they are cut.
TEST_F(LocalHttpServerTest, OutsidePeersAreAnsweredAtOnceAndTakeNoConnectionSlots) {
  LocalServerLimits limits;
  limits.maxConnections = 4;
  start(limits);
  server_->setPeerFilter([](const QHostAddress&) { return false; });
  std::vector<std::unique_ptr<ManualClient>> outsiders;
  for (int i = 0; i < 4; ++i) outsiders.push_back(std::make_unique<ManualClient>(port_));
  for (auto& c : outsiders) {
    const RawAnswer a = c->wait(3000);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.json(), (core::Json{{"error", "Not found"}}));
  }

  server_->setPeerFilter(isLocalNetworkPeer);
  std::vector<std::unique_ptr<ManualClient>> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::make_unique<ManualClient>(port_));
    slow.back()->write("GET /health HTTP/1.1\r\n");
    testing::spin(5);
  }
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(exchange(port_, getRequest("/health"), 3000).status, 200);
  EXPECT_LT(timer.elapsed(), 1000);
  // The idlest made room, and was told why.
  EXPECT_EQ(slow.front()->wait(3000).error(), QString::fromUtf8(kBusyMessage));
  EXPECT_TRUE(slow.back()->connected());
}

TEST_F(LocalHttpServerTest, CompleteRequestsAreAnsweredInTheOrderTheyCompleted) {
  std::vector<std::unique_ptr<ManualClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<ManualClient>(port_));
    const QByteArray body = "{\"n\":" + QByteArray::number(i) + "}";
    // Everything but the last byte now; the last bytes go in reverse order below.
    clients.back()->write(postRequest("/api/orders", body).chopped(1));
  }
  testing::spin(50);
  for (int i = 4; i >= 0; --i) {
    clients[i]->write("}");
    testing::spin(20);
  }
  for (auto& c : clients) EXPECT_EQ(c->wait().status, 201);
  ASSERT_EQ(handler_.bodies.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(handler_.bodies[i]["n"], 4 - i);
}

TEST_F(LocalHttpServerTest, CloseCutsConnectionsAndANewServerServesAnotherHandler) {
  ManualClient open(port_);
  open.write("GET /health HTTP/1.1\r\n");
  testing::spin(20);
  const quint16 port = port_;
  server_->close();
  EXPECT_FALSE(server_->isListening());
  EXPECT_TRUE(open.wait(2000).closed);
  EXPECT_EQ(exchange(port, getRequest("/health"), 500).status, 0);

  RecordingHandler other("b");
  LocalHttpServer second(other);
  ASSERT_TRUE(second.listen(QHostAddress::LocalHost, port)) << second.errorString().toStdString();
  EXPECT_EQ(exchange(port, getRequest("/api/orders")).json(), core::Json::array({"b"}));
  second.close();

  // A stopped server can listen again, too.
  ASSERT_TRUE(server_->listen(QHostAddress::LocalHost, port));
  EXPECT_EQ(exchange(port, getRequest("/api/orders")).json(), core::Json::array({"a"}));
}

TEST_F(LocalHttpServerTest, ListenFailsOnAPortInUse) {
  RecordingHandler other;
  LocalHttpServer second(other);
  EXPECT_FALSE(second.listen(QHostAddress::LocalHost, port_));
  EXPECT_FALSE(second.errorString().isEmpty());
  EXPECT_EQ(get("/health").status, 200);
}

TEST_F(LocalHttpServerTest, PeersOutsideTheNetworkAreToldNotFoundWhateverTheySend) {
  server_->setPeerFilter([](const QHostAddress&) { return false; });
  QByteArray tooLarge = postRequest("/api/orders", QByteArray(256 * 1024 + 1, ' '));
  const std::vector<QByteArray> requests = {
      getRequest("/health"),
      getRequest("/api/menu-items"),
      getRequest("/", "OPTIONS"),
      postRequest("/api/orders", R"({"a":1})"),
      postRequest("/api/orders", "{"),
      "GARBAGE\r\n\r\n",
      tooLarge,
      "GET /health HTTP/1.1\r\nX-Pad: " + QByteArray(17 * 1024, 'p') + "\r\n\r\n",
  };
  for (const QByteArray& r : requests) {
    SCOPED_TRACE(r.left(40).toStdString());
    const RawAnswer a = exchange(port_, r);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.json(), (core::Json{{"error", "Not found"}}));
    expectCommonHeaders(a, r.left(40).toStdString());
  }
  EXPECT_TRUE(handler_.bodies.empty());

  server_->setPeerFilter(isLocalNetworkPeer);
  EXPECT_EQ(get("/health").status, 200);
}

TEST(PeerFilterTest, ThisComputerIsLoopbackOrTheAddressItWasReachedAt) {
  const std::vector<std::tuple<const char*, const char*, bool>> cases = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.5", "192.168.1.20", true},
      {"::1", "::1", true},
      {"192.168.1.20", "192.168.1.20", true},
      {"::ffff:192.168.1.20", "192.168.1.20", true},
      {"192.168.1.21", "192.168.1.20", false},
      {"10.0.0.7", "127.0.0.1", false},
      {"fe80::1", "fe80::2", false},
  };
  for (const auto& [peer, local, expected] : cases) {
    SCOPED_TRACE(std::string(peer) + " to " + local);
    EXPECT_EQ(isThisComputer(QHostAddress(QString::fromLatin1(peer)),
                             QHostAddress(QString::fromLatin1(local))),
              expected);
  }
  EXPECT_FALSE(isThisComputer(QHostAddress(), QHostAddress()));
}

// The list of every guest's order is there for this computer only; to another device of the
// network it is a path like any other the server does not serve.
TEST_F(LocalHttpServerTest, TheOrdersListIsAnsweredToThisComputerOnly) {
  EXPECT_EQ(get("/api/orders").json(), core::Json::array({"a"}));
  server_->setThisComputerTest([](const QHostAddress&, const QHostAddress&) { return false; });
  const RawAnswer other = get("/api/orders");
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(other.json(), (core::Json{{"error", "Not found"}}));
  expectCommonHeaders(other, "GET /api/orders from another device");
  // The rest is served to every device as ever.
  EXPECT_EQ(get("/api/menu-items").status, 200);
  EXPECT_EQ(get("/api/customer-display").status, 200);
  EXPECT_EQ(post(R"({"a":1})").status, 201);
  EXPECT_EQ(exchange(port_, getRequest("/api/orders", "OPTIONS")).status, 204);
}

TEST(PeerFilterTest, OnlyTheLocalNetworkIsServed) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"127.0.0.1", true},
      {"127.8.9.10", true},
      {"10.0.0.5", true},
      {"10.255.255.255", true},
      {"172.16.0.1", true},
      {"172.31.255.254", true},
      {"172.15.0.1", false},
      {"172.32.0.1", false},
      {"192.168.1.20", true},
      {"192.169.1.1", false},
      {"100.64.0.1", true},
      {"100.127.255.255", true},
      {"100.63.255.255", false},
      {"100.128.0.0", false},
      {"169.254.10.2", true},
      {"8.8.8.8", false},
      {"1.2.3.4", false},
      {"0.0.0.0", false},
      {"::1", true},
      {"fe80::1", true},
      {"2001:db8::1", false},
      {"::ffff:192.168.1.5", true},
      {"::ffff:8.8.8.8", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(isLocalNetworkPeer(QHostAddress(QString::fromLatin1(text))), expected) << text;
  }
  EXPECT_FALSE(isLocalNetworkPeer(QHostAddress()));
}

}  // namespace
}  // namespace http
