#pragma once

#include <QElapsedTimer>
#include <QFuture>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "http/http_message.h"
#include "http/local_api_handler.h"

namespace http {

struct LocalServerLimits {
  qsizetype maxHeaderBytes = 16 * 1024;  // request line and headers
  qsizetype maxBodyBytes = 256 * 1024;
  int readTimeoutMs = 10'000;  // to receive one whole request, and again to deliver the answer
  // For a connection that has sent nothing yet: then it is told the counter is busy (a phone
  // slow to speak learns to send again; a browser's spare connection is not used).
  int idleTimeoutMs = 5'000;
  int lingerMs = 1'000;  // after an early answer, to let the client read it
  // Open connections of served peers. When they are all taken, the one idle longest of those
  // that have sent part of a request and then nothing for 250 ms, or nothing at all for a second
  // (at most half the idle time-out), is pushed out: told the counter is busy, and given the linger
  // time to read it outside the table. A guest's phone sends its request as soon as it is
  // connected, so in a burst of orders nobody is pushed out; the next connection waits in the
  // system's queue until a place is free. Other peers are told "Not found" at once and never take
  // one. The server raises the process's limit of open files to hold the table three times over
  // (served peers, those being told they must go, other peers), or makes the table fit the limit it
  // can have.
  int maxConnections = 1024;
};

// Where the server's answers come from. The server asks on its own thread; an answer that needs
// the store is made on the store's thread and comes back as a future.
class AnswerSource {
 public:
  virtual ~AnswerSource() = default;
  // The answer when it can be given here and now (nothing of the store is needed, or what is
  // kept of it is fresh); none when the store's thread must make it.
  virtual std::optional<RoutedAnswer> answerHere(const HttpRequest& request) = 0;
  // The answer of a request that answerHere left, made on the store's thread. Requests are handed
  // over in the order they were completed.
  virtual QFuture<RoutedAnswer> answerThere(const HttpRequest& request) = 0;
};

// The HTTP/1.1 server of the restaurant's network. Each connection is read on its own, so a slow
// or broken one holds up nobody; complete requests are answered one at a time on this thread, in
// the order they were completed, which is what keeps two orders from interleaving in the store.
// An answer to a change (an order) waits until the change is on disk, while the next requests go
// on. Every answer closes its connection.
class LocalHttpServer : public QObject {
 public:
  // Answers every request at once from the handler, on this thread.
  explicit LocalHttpServer(LocalApiHandler& handler, LocalServerLimits limits = {},
                           QObject* parent = nullptr);
  // Answers from `source`, which may make answers on another thread.
  explicit LocalHttpServer(AnswerSource& source, LocalServerLimits limits = {},
                           QObject* parent = nullptr);
  ~LocalHttpServer() override;

  bool listen(const QHostAddress& address, quint16 port);
  QString errorString() const { return tcp_.errorString(); }
  bool isListening() const { return tcp_.isListening(); }
  quint16 port() const { return tcp_.serverPort(); }

  // Stops listening and cuts every open connection; requests not yet answered are dropped.
  void close();

  int openConnectionCount() const { return static_cast<int>(connections_.size()); }

  // Which peers are served (the restaurant's own network unless set); every other peer is told
  // "Not found", whatever it sends. Applies to connections accepted afterwards.
  void setPeerFilter(std::function<bool(const QHostAddress&)> filter) {
    peerFilter_ = std::move(filter);
  }

  // How a connection is known to come from this computer (isThisComputer unless set), for the
  // answers given to it alone. Applies to connections accepted afterwards.
  void setThisComputerTest(std::function<bool(const QHostAddress&, const QHostAddress&)> test) {
    thisComputer_ = std::move(test);
  }

  struct Connection;

 private:
  void acceptConnections();
  void onReadyRead(Connection& c);
  void feed(Connection& c, const char* data, qsizetype size);
  void requestComplete(Connection& c);
  void refuse(Connection& c, const QString& message);
  void send(Connection& c, const HttpResponse& response, bool linger);
  // Sends `response` once `stored` finishes, or the 503 of a change not saved when it fails.
  void hold(const std::shared_ptr<Connection>& c, HttpResponse response,
            const QFuture<void>& stored);
  void scheduleNext();
  void answerNext();
  void drop(Connection& c);
  // A place of the table is free: accepting goes on.
  void placeFreed();
  // Pushes out the served connection idle longest of those that may go (LocalServerLimits),
  // telling it the counter is busy; false when none may (acceptRetry_ tries again once the
  // idlest may).
  bool pushOutIdlest();
  // The connections of served peers (or of the others) that hold a place: not those that were
  // told to go and are only given the time to read it.
  int count(bool localPeers) const;
  int countLingering() const;

  // Sends an answer, or holds it until the change it made is on disk.
  void deliver(const std::shared_ptr<Connection>& c, RoutedAnswer answer);

  std::unique_ptr<AnswerSource> ownSource_;  // for a server that answers from a handler
  AnswerSource& source_;
  LocalServerLimits limits_;
  std::function<bool(const QHostAddress&)> peerFilter_;
  std::function<bool(const QHostAddress&, const QHostAddress&)> thisComputer_;
  QTcpServer tcp_;
  QElapsedTimer clock_;  // the connections' times, in ms since the server was made
  QTimer acceptRetry_;
  std::unordered_map<Connection*, std::shared_ptr<Connection>> connections_;
  std::deque<std::shared_ptr<Connection>> queue_;
  bool answerScheduled_ = false;
  bool answering_ = false;
};

}  // namespace http
