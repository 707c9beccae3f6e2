#pragma once

#include <QHostAddress>
#include <functional>
#include <memory>

#include "http/lan_address.h"
#include "http/local_api.h"
#include "http/local_http_server.h"

namespace store {
class InMemoryPosStore;
}

namespace http {

struct LocalServerOptions {
  QHostAddress address = QHostAddress(QHostAddress::AnyIPv4);
  quint16 port = kLocalServerPort;
  LocalServerLimits limits;
  // The save an order's answer waits for: it finishes once the store as it is now is on disk, and
  // fails when that save failed. None: orders are answered at once.
  std::function<QFuture<void>()> stored;
};

// Owns the local server of one store. The app state starts it once the store is loaded, and
// stops it (and makes a new controller) when it replaces the store, so the server always serves
// the store the app holds.
class QuorvelLocalServerController {
 public:
  QuorvelLocalServerController(store::InMemoryPosStore& store, LocalServerHost& host,
                               LocalServerOptions options = {}, GuestOrderIntake intake = nullptr);
  ~QuorvelLocalServerController();

  QuorvelLocalServerController(const QuorvelLocalServerController&) = delete;
  QuorvelLocalServerController& operator=(const QuorvelLocalServerController&) = delete;

  // Binds and serves unless a server is held already; the status line tells the result. A start
  // that could not bind holds no server, so a later start tries again.
  void start();
  // Takes the server out at once and cuts its open connections; nothing when none is held.
  void stop();

  bool running() const { return server != nullptr; }
  quint16 port() const { return server ? server->port() : 0; }

  store::InMemoryPosStore& store;
  std::unique_ptr<LocalHttpServer> server;

 private:
  LocalServerHost& host_;
  LocalServerOptions options_;
  LocalApi api_;
};

std::unique_ptr<QuorvelLocalServerController> createQuorvelLocalServerController(
    store::InMemoryPosStore& store, LocalServerHost& host, LocalServerOptions options = {},
    GuestOrderIntake intake = nullptr);

}  // namespace http
