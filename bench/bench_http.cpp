// The local server under load: requests per second and the 99th-percentile latency of the menu
// (200 items) and of guest orders, each request on a fresh loopback connection as phones make;
// and the reading of a hostile order body (20,000 members, about 200 KB) as the server reads it,
// beside what the tree's own parser takes for it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "core/json.h"
#include "http/json_body.h"
#include "http/local_api.h"
#include "http/local_http_server.h"
#include "store/pos_store.h"
#include "store_contents.h"

namespace {

// A store with 200 phone-menu items (the order below names two of them by id).
std::unique_ptr<store::InMemoryPosStore> menuStore() {
  store::StoreContents contents = bench::seededContents();
  contents.settings.quorvelPortalConnected = true;
  for (int i = 0; i < 200; ++i) {
    contents.menuItems.push_back(std::make_shared<models::MenuItem>(models::MenuItemFields{
        .id = QStringLiteral("menu-%1").arg(i),
        .categoryId = QStringLiteral("cat-food"),
        .name = QStringLiteral("Item %1").arg(i),
        .description = QStringLiteral("A plate of the house"),
        .price = 1.5 + i * 0.01,
    }));
  }
  return bench::storeOf(std::move(contents));
}

// That store, and a server over it on its own thread, so that the benchmark's blocking client
// does not stall the server's event loop.
class ServerFixture {
 public:
  ServerFixture() : store_(menuStore()) {
    api_ = std::make_unique<http::LocalApi>(*store_);  // orders go through the store's intake
    thread_.start();
    anchor_.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &anchor_,
        [this] {
          server_ = std::make_unique<http::LocalHttpServer>(*api_);
          server_->listen(QHostAddress::LocalHost, 0);
          port_ = server_->port();
        },
        Qt::BlockingQueuedConnection);
  }
  ~ServerFixture() {
    QMetaObject::invokeMethod(
        &anchor_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  quint16 port() const { return port_; }

 private:
  std::unique_ptr<store::InMemoryPosStore> store_;
  std::unique_ptr<http::LocalApi> api_;
  QThread thread_;
  QObject anchor_;  // lives on the server's thread: calls go there through it
  std::unique_ptr<http::LocalHttpServer> server_;
  quint16 port_ = 0;
};

ServerFixture* fixture = nullptr;

// One request on a new connection; false when no whole answer came.
bool roundTrip(quint16 port, const QByteArray& request) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(5000)) return false;
  socket.write(request);
  socket.waitForBytesWritten(5000);
  QByteArray answer;
  while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000)) {
    answer += socket.readAll();
  }
  answer += socket.readAll();
  return answer.startsWith("HTTP/1.1 2");
}

void measure(benchmark::State& state, const QByteArray& request) {
  const quint16 port = fixture->port();
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!roundTrip(port, request)) {
      state.SkipWithError("request failed");
      break;
    }
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  const size_t index = std::min(micros.size() - 1, static_cast<size_t>(micros.size() * 0.99));
  state.counters["p99_us"] = micros[index];
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(micros.size()), benchmark::Counter::kIsRate);
}

void BM_MenuItems(benchmark::State& state) {
  measure(state, "GET /api/menu-items HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}
BENCHMARK(BM_MenuItems)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PostOrder(benchmark::State& state) {
  const QByteArray body =
      R"({"orderMode":"car","customerRef":"4821","carColorHex":"#FF0000","notes":"no onion",)"
      R"("items":[{"menuItemId":"menu-1","quantity":2,"sizeId":"","manualUnitPrice":0},)"
      R"({"menuItemId":"menu-7","quantity":1,"sizeId":"","manualUnitPrice":0}]})";
  measure(state,
          "POST /api/orders HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
          "Content-Length: " +
              QByteArray::number(body.size()) + "\r\n\r\n" + body);
}
BENCHMARK(BM_PostOrder)->UseRealTime()->Unit(benchmark::kMicrosecond);

// An order with 20,000 members of its own beside the order's keys.
QByteArray hostileBody() {
  QByteArray body = R"({"customerRef":"T1","items":[{"menuItemId":"menu-1","quantity":1}])";
  for (int i = 0; i < 20'000; ++i) body += ",\"m" + QByteArray::number(i) + "\":1";
  return body + "}";
}

// As the server reads it (on its own thread): refused for its members.
void BM_ReadHostileBody(benchmark::State& state) {
  const QByteArray body = hostileBody();
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(http::readJsonBody(body));
      state.SkipWithError("accepted");
      break;
    } catch (const http::FormatError&) {
    }
  }
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ReadHostileBody)->Unit(benchmark::kMillisecond);

// The tree's parser without a member limit: each member is looked for among those before it.
void BM_TreeParseOfHostileBody(benchmark::State& state) {
  const QByteArray body = hostileBody();
  for (auto _ : state) benchmark::DoNotOptimize(core::parseJson(body, 32));
}
BENCHMARK(BM_TreeParseOfHostileBody)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  {
    ServerFixture server;
    fixture = &server;
    benchmark::RunSpecifiedBenchmarks();
    fixture = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
