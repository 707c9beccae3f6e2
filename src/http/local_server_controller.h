#pragma once

#include <QHostAddress>
#include <QObject>
#include <QThread>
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
//
// The server runs on a thread of its own: the pages, the health line and the JSON answers that
// are kept fresh are answered there whatever the UI thread is doing (a save, a screen), and only
// what needs the store (an order, an answer to build anew) is handed to the store's thread, in the
// order the requests came.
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

  bool running() const { return server_ != nullptr; }
  quint16 port() const { return port_; }
  // Why the last start holds no server ("" after a start that binds): the sentence the status
  // line was given.
  const QString& startProblem() const { return startProblem_; }
  int openConnectionCount() const;

  store::InMemoryPosStore& store;

 private:
  class Source;
  // Runs `work` on the server's thread and waits for it.
  void onServerThread(const std::function<void()>& work) const;

  LocalServerHost& host_;
  LocalServerOptions options_;
  LocalApi api_;
  std::unique_ptr<Source> source_;
  std::unique_ptr<QObject> storeSide_;  // on the store's thread: what the server hands over
  std::unique_ptr<QThread> thread_;
  QObject* threadContext_ = nullptr;   // lives on the server's thread
  LocalHttpServer* server_ = nullptr;  // lives on the server's thread
  quint16 port_ = 0;
  QString startProblem_;
};

std::unique_ptr<QuorvelLocalServerController> createQuorvelLocalServerController(
    store::InMemoryPosStore& store, LocalServerHost& host, LocalServerOptions options = {},
    GuestOrderIntake intake = nullptr);

}  // namespace http
