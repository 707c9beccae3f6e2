#include "http/local_server_controller.h"

#include <QPromise>
#include <QTimer>
#include <chrono>
#include <mutex>

#include "http/local_routes.h"
#include "store/pos_store.h"

namespace http {

// The answers of the server: made on its own thread where nothing of the store is needed or what
// is kept is fresh, else on the store's thread. The menu and the customer display are made again
// right after each change of the store, so a guest's phone or the LAN display rarely waits for the
// UI thread; the orders list is made when it is asked for.
class QuorvelLocalServerController::Source final : public AnswerSource {
 public:
  Source(LocalApi& api, store::InMemoryPosStore& store, QObject& storeSide)
      : api_(api), store_(store), storeSide_(storeSide) {}

  // --- On the server's thread ---

  std::optional<RoutedAnswer> answerHere(const HttpRequest& request) override {
    if (std::optional<RoutedAnswer> fixed = answerWithoutStore(request)) return fixed;
    const Kept* kept = keptFor(routeOf(request));
    if (kept == nullptr) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!kept->valid || std::chrono::steady_clock::now() >= kept->until) return std::nullopt;
    return RoutedAnswer{HttpResponse{200, kJsonType, kept->text}, {}};
  }

  QFuture<RoutedAnswer> answerThere(const HttpRequest& request) override {
    // A posted order is read and checked here: a body of any size or shape costs the store's
    // thread nothing, and that thread gets only an order that passed what needs no store.
    std::shared_ptr<const PostedOrder> posted;
    if (routeOf(request) == Route::createOrder) {
      auto read = readPostedOrder(request, api_);
      if (auto* refused = std::get_if<RoutedAnswer>(&read)) {
        return QtFuture::makeReadyFuture(std::move(*refused));
      }
      posted = std::get<std::shared_ptr<const PostedOrder>>(std::move(read));
    }
    auto promise = std::make_shared<QPromise<RoutedAnswer>>();
    QFuture<RoutedAnswer> future = promise->future();
    promise->start();
    // Handed over in the order the requests came; dropped (and so answered as failed) when the
    // controller goes first.
    QMetaObject::invokeMethod(
        &storeSide_,
        [this, promise, request, posted] {
          RoutedAnswer answer = answerRequest(request, api_, posted);
          if (answer.told) {
            // Told on the server's thread; what the guest was told goes into the store here.
            answer.told = [side = &storeSide_,
                           onStoreSide = std::move(answer.told)](bool confirmed) {
              QMetaObject::invokeMethod(
                  side, [onStoreSide, confirmed] { onStoreSide(confirmed); }, Qt::QueuedConnection);
            };
          }
          const Route route = routeOf(request);
          if (answer.response.status == 200 && keptFor(route) != nullptr) {
            publish(route, answer.response.body);
          }
          promise->addResult(std::move(answer));
          promise->finish();
        },
        Qt::QueuedConnection);
    return future;
  }

  // --- On the store's thread ---

  // A commit of the store: the answers made of what it touched are stale until made again.
  void storeChanged(const store::StoreChange& change) {
    const LocalApi::Touched touched = api_.storeChanged(change);
    if (!touched.menu && !touched.orders && !touched.display) return;
    {
      std::lock_guard lock(mutex_);
      if (touched.menu) menu_.valid = false;
      if (touched.orders) orders_.valid = false;
      if (touched.display) display_.valid = false;
    }
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    QTimer::singleShot(0, &storeSide_, [this] {
      refreshScheduled_ = false;
      refresh();
    });
  }

  // The menu and the display as the store holds them now.
  void refresh() {
    publish(Route::menu, api_.menuText());
    publish(Route::customerDisplay, api_.customerDisplayText());
  }

 private:
  struct Kept {
    bool valid = false;
    QByteArray text;
    // The menu's ordering hours compare with the local minute: a text holds until it ends.
    std::chrono::steady_clock::time_point until;
  };

  const Kept* keptFor(Route route) const {
    switch (route) {
      case Route::menu:
        return &menu_;
      case Route::orders:
        return &orders_;
      case Route::customerDisplay:
        return &display_;
      default:
        return nullptr;
    }
  }

  void publish(Route route, const QByteArray& text) {
    const std::int64_t micros = store_.now().microsecondsSinceEpoch();
    const std::int64_t intoMinute = ((micros % 60'000'000) + 60'000'000) % 60'000'000;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::microseconds(60'000'000 - intoMinute);
    std::lock_guard lock(mutex_);
    Kept& kept = const_cast<Kept&>(*keptFor(route));
    kept.text = text;
    kept.until = until;
    kept.valid = true;
  }

  LocalApi& api_;
  store::InMemoryPosStore& store_;
  QObject& storeSide_;
  mutable std::mutex mutex_;  // guards the three below, which both threads touch
  Kept menu_;
  Kept orders_;
  Kept display_;
  bool refreshScheduled_ = false;  // the store's thread only
};

QuorvelLocalServerController::QuorvelLocalServerController(store::InMemoryPosStore& s,
                                                           LocalServerHost& host,
                                                           LocalServerOptions options,
                                                           GuestOrderIntake intake)
    : store(s),
      host_(host),
      options_(std::move(options)),
      api_(s, std::move(intake), options_.stored),
      storeSide_(std::make_unique<QObject>()) {
  source_ = std::make_unique<Source>(api_, store, *storeSide_);
  QObject::connect(&store, &store::InMemoryPosStore::recordsChanged, storeSide_.get(),
                   [this](const store::StoreChange& change) { source_->storeChanged(change); });
}

QuorvelLocalServerController::~QuorvelLocalServerController() { stop(); }

void QuorvelLocalServerController::onServerThread(const std::function<void()>& work) const {
  QMetaObject::invokeMethod(threadContext_, work, Qt::BlockingQueuedConnection);
}

void QuorvelLocalServerController::start() {
  if (server_) return;
  host_.refreshQuorvelLocalServerHost();
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("Local server"));
  threadContext_ = new QObject();
  threadContext_->moveToThread(thread_.get());
  thread_->start();
  QString error;
  // The server and all its sockets belong to its own thread, so it is made there.
  onServerThread([&] {
    auto next = std::make_unique<LocalHttpServer>(*source_, options_.limits);
    if (!next->listen(options_.address, options_.port)) {
      error = next->errorString();
      return;
    }
    port_ = next->port();
    server_ = next.release();
  });
  if (!server_) {
    thread_->quit();
    thread_->wait();
    delete threadContext_;
    threadContext_ = nullptr;
    thread_.reset();
    startProblem_ = QStringLiteral("Local Quorvel server could not start on port ") +
                    QString::number(options_.port) + QStringLiteral(". ") + error;
    store.updateBackupStatus(startProblem_);
    return;
  }
  startProblem_.clear();
  source_->refresh();
  host_.setLocalServerPort(port_);
  store.updateBackupStatus(QStringLiteral("Local Quorvel server running: ") +
                           host_.quorvelLocalMenuUrl());
}

void QuorvelLocalServerController::stop() {
  if (!server_) return;
  onServerThread([this] {
    server_->close();
    delete server_;
    server_ = nullptr;
  });
  thread_->quit();
  thread_->wait();
  delete threadContext_;
  threadContext_ = nullptr;
  thread_.reset();
  port_ = 0;
}

int QuorvelLocalServerController::openConnectionCount() const {
  if (!server_) return 0;
  int count = 0;
  onServerThread([&] { count = server_->openConnectionCount(); });
  return count;
}

std::unique_ptr<QuorvelLocalServerController> createQuorvelLocalServerController(
    store::InMemoryPosStore& store, LocalServerHost& host, LocalServerOptions options,
    GuestOrderIntake intake) {
  return std::make_unique<QuorvelLocalServerController>(store, host, std::move(options),
                                                        std::move(intake));
}

}  // namespace http
