#include "http/local_http_server.h"

#include <http_parser.h>
#include <sys/resource.h>

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "core/when_finished.h"
#include "http/local_routes.h"
#include "http/peer_filter.h"

namespace http {

struct LocalHttpServer::Connection : std::enable_shared_from_this<Connection> {
  // Waiting: answered, the answer held back until the change it made is on disk.
  enum class State { Reading, Queued, Waiting, Writing };

  Connection(LocalHttpServer& owner, QTcpSocket* s) : server(owner), socket(s) {
    http_parser_init(&parser, HTTP_REQUEST);
    parser.data = this;
    timer.setSingleShot(true);
  }
  ~Connection() {
    timer.stop();
    if (socket) {
      socket->disconnect(&server);
      socket->abort();
      socket->deleteLater();
    }
  }

  LocalHttpServer& server;
  QPointer<QTcpSocket> socket;
  QTimer timer;
  http_parser parser{};
  State state = State::Reading;
  bool localPeer = false;
  qint64 acceptedAt = 0;    // ms on the server's clock
  qint64 lastActivity = 0;  // when it last sent something, or was accepted
  qsizetype received = 0;
  qsizetype headerBytes = 0;
  bool headersComplete = false;
  bool messageComplete = false;
  bool lastWasValue = false;
  bool lingering = false;  // an early refusal: keep reading (and dropping) so it can be read
  bool lingerDone = false;
  qsizetype maxBody = 0;
  QString failure;                 // set by a parser callback that stopped the parse
  std::function<void(bool)> told;  // of an answer held for its save (RoutedAnswer::told)
  QByteArray field;
  QByteArray value;
  HttpRequest request;
};

namespace {

using Connection = LocalHttpServer::Connection;

Connection& of(http_parser* p) { return *static_cast<Connection*>(p->data); }

void finishHeader(Connection& c) {
  if (!c.field.isEmpty() || c.lastWasValue) {
    c.request.headers.append({c.field.toLower(), c.value});
  }
  c.field.clear();
  c.value.clear();
  c.lastWasValue = false;
}

int onUrl(http_parser* p, const char* at, size_t length) {
  of(p).request.target.append(at, static_cast<qsizetype>(length));
  return 0;
}

int onHeaderField(http_parser* p, const char* at, size_t length) {
  Connection& c = of(p);
  if (c.lastWasValue) finishHeader(c);
  c.field.append(at, static_cast<qsizetype>(length));
  return 0;
}

int onHeaderValue(http_parser* p, const char* at, size_t length) {
  Connection& c = of(p);
  c.value.append(at, static_cast<qsizetype>(length));
  c.lastWasValue = true;
  return 0;
}

int onHeadersComplete(http_parser* p) {
  Connection& c = of(p);
  finishHeader(c);
  c.headersComplete = true;
  if ((p->flags & F_CONTENTLENGTH) && p->content_length > static_cast<uint64_t>(c.maxBody)) {
    c.failure = QStringLiteral("Request body is too large.");
    return -1;
  }
  // Clients that ask before sending a body (curl does above 1 KiB) are told to go on.
  if (c.localPeer && c.request.header("expect").toLower() == "100-continue" && c.socket) {
    c.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
  }
  return 0;
}

int onBody(http_parser* p, const char* at, size_t length) {
  Connection& c = of(p);
  if (c.request.body.size() + static_cast<qsizetype>(length) > c.maxBody) {
    c.failure = QStringLiteral("Request body is too large.");
    return -1;
  }
  c.request.body.append(at, static_cast<qsizetype>(length));
  return 0;
}

int onMessageComplete(http_parser* p) {
  of(p).messageComplete = true;
  // One request per connection: whatever follows is not parsed.
  http_parser_pause(p, 1);
  return 0;
}

const http_parser_settings& parserSettings() {
  static const http_parser_settings settings = [] {
    http_parser_settings s{};
    http_parser_settings_init(&s);
    s.on_url = onUrl;
    s.on_header_field = onHeaderField;
    s.on_header_value = onHeaderValue;
    s.on_headers_complete = onHeadersComplete;
    s.on_body = onBody;
    s.on_message_complete = onMessageComplete;
    return s;
  }();
  return settings;
}

// Path and query of the request target, both as sent. An absolute target ("http://host/menu")
// gives its path too.
void splitTarget(HttpRequest& r, bool isConnect) {
  http_parser_url u;
  http_parser_url_init(&u);
  const QByteArray& t = r.target;
  if (http_parser_parse_url(t.constData(), static_cast<size_t>(t.size()), isConnect ? 1 : 0, &u) ==
      0) {
    const auto part = [&](int f) {
      if (!(u.field_set & (1 << f))) return QByteArray();
      return t.mid(u.field_data[f].off, u.field_data[f].len);
    };
    r.path = part(UF_PATH);
    r.query = part(UF_QUERY);
    return;
  }
  const qsizetype q = t.indexOf('?');
  r.path = q < 0 ? t : t.left(q);
  r.query = q < 0 ? QByteArray() : t.mid(q + 1);
}

// A request whose answer never came: an order may have reached the counter without being saved.
HttpResponse unansweredResponse(const HttpRequest& request) {
  if (routeOf(request) == Route::createOrder) return notStoredResponse();
  return jsonError(QStringLiteral("Local Quorvel error: the counter did not answer in time."), 500);
}

QString peerText(const QHostAddress& address) {
  if (address.isNull()) return QString();
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : address.toString();
}

}  // namespace

namespace {

// A connection idle for less than this may have sent what is not read yet: it is never pushed
// out to make room.
constexpr qint64 kFreshConnectionMs = 250;
// A connection that has sent nothing for this long (or half its idle time-out, if that is
// shorter) may be pushed out: a guest's phone speaks as soon as it is connected.
constexpr qint64 kQuietConnectionMs = 1'000;

// Open files the program needs beside the server's connections (its database, its windows, its
// printing tools).
constexpr rlim_t kOtherFiles = 256;

// The table of connections that the process's limit of open files can hold: each place is one
// file, and those being told to go and the peers outside the network have as many again each. The
// limit is raised as far as the system lets it.
int tableThatFits(int wanted) {
  const rlim_t needed = 3 * static_cast<rlim_t>(wanted) + kOtherFiles;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return wanted;
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < needed) {
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max == RLIM_INFINITY ? needed : std::min(needed, files.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= needed) return wanted;
  const rlim_t room = files.rlim_cur > 2 * kOtherFiles ? (files.rlim_cur - kOtherFiles) / 3 : 64;
  return static_cast<int>(std::max<rlim_t>(16, std::min<rlim_t>(room, wanted)));
}

// Every answer made at once from the handler.
class HandlerSource final : public AnswerSource {
 public:
  explicit HandlerSource(LocalApiHandler& handler) : handler_(handler) {}
  std::optional<RoutedAnswer> answerHere(const HttpRequest& request) override {
    return answerRequest(request, handler_);
  }
  QFuture<RoutedAnswer> answerThere(const HttpRequest& request) override {
    return QtFuture::makeReadyFuture(answerRequest(request, handler_));
  }

 private:
  LocalApiHandler& handler_;
};

}  // namespace

LocalHttpServer::LocalHttpServer(LocalApiHandler& handler, LocalServerLimits limits,
                                 QObject* parent)
    : LocalHttpServer(*new HandlerSource(handler), limits, parent) {
  ownSource_.reset(&source_);
}

LocalHttpServer::LocalHttpServer(AnswerSource& source, LocalServerLimits limits, QObject* parent)
    : QObject(parent),
      source_(source),
      limits_(limits),
      peerFilter_(isLocalNetworkPeer),
      thisComputer_(isThisComputer) {
  clock_.start();
  // A burst of guests waits in the system's queue for a free connection rather than being
  // turned away there.
  tcp_.setListenBacklogSize(1024);
  connect(&tcp_, &QTcpServer::newConnection, this, [this] { acceptConnections(); });
  acceptRetry_.setSingleShot(true);
  connect(&acceptRetry_, &QTimer::timeout, this, [this] {
    if (!tcp_.isListening()) return;
    tcp_.resumeAccepting();
    acceptConnections();
  });
}

LocalHttpServer::~LocalHttpServer() { close(); }

bool LocalHttpServer::listen(const QHostAddress& address, quint16 port) {
  limits_.maxConnections = tableThatFits(limits_.maxConnections);
  return tcp_.listen(address, port);
}

void LocalHttpServer::close() {
  tcp_.close();
  acceptRetry_.stop();
  queue_.clear();
  // Taken out first: aborting a socket reports its disconnection at once.
  auto all = std::move(connections_);
  connections_.clear();
  all.clear();
}

void LocalHttpServer::acceptConnections() {
  while (tcp_.hasPendingConnections()) {
    // A full table makes room by pushing out a connection that has stopped speaking, so that
    // idle ones cannot keep a guest waiting; else the rest wait in the system's queue until one
    // ends. Those told to go early (refused, pushed out) have a table of their own as large, so
    // that a stream of bad requests cannot hold more open files than the server has.
    if (countLingering() >= limits_.maxConnections ||
        (count(true) >= limits_.maxConnections && !pushOutIdlest())) {
      tcp_.pauseAccepting();
      return;
    }
    QTcpSocket* socket = tcp_.nextPendingConnection();
    if (!socket) return;
    const bool localPeer = peerFilter_ && peerFilter_(socket->peerAddress());
    if (!localPeer && count(false) >= limits_.maxConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto c = std::make_shared<Connection>(*this, socket);
    c->localPeer = localPeer;
    c->acceptedAt = clock_.elapsed();
    c->lastActivity = c->acceptedAt;
    c->request.peerAddress = peerText(socket->peerAddress());
    c->request.fromThisComputer =
        thisComputer_ && thisComputer_(socket->peerAddress(), socket->localAddress());
    c->maxBody = limits_.maxBodyBytes;
    Connection* raw = c.get();
    connections_.emplace(raw, c);

    connect(socket, &QTcpSocket::readyRead, this, [this, raw] {
      auto it = connections_.find(raw);
      if (it == connections_.end()) return;
      auto keep = it->second;
      onReadyRead(*keep);
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, raw] {
      auto it = connections_.find(raw);
      if (it == connections_.end()) return;
      Connection& conn = *it->second;
      if (conn.state == Connection::State::Writing && conn.lingering && !conn.lingerDone &&
          conn.socket && conn.socket->bytesToWrite() == 0) {
        conn.timer.start(limits_.lingerMs);
      }
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, raw] {
      auto it = connections_.find(raw);
      if (it == connections_.end()) return;
      // A complete request is still answered (a guest's order stands), only not delivered.
      if (it->second->state == Connection::State::Queued ||
          it->second->state == Connection::State::Waiting) {
        return;
      }
      auto keep = it->second;
      drop(*keep);
    });
    connect(&c->timer, &QTimer::timeout, this, [this, raw] {
      auto it = connections_.find(raw);
      if (it == connections_.end()) return;
      auto keep = it->second;
      Connection& conn = *keep;
      if (conn.state == Connection::State::Reading) {
        // A connection that never sent anything (a browser's spare one, or a guest's phone slow
        // to speak) is told the counter is busy, and given the time to read it.
        if (conn.received == 0) {
          send(conn, busyResponse(), true);
        } else {
          refuse(conn, QStringLiteral("Request took too long."));
        }
      } else if (conn.state == Connection::State::Waiting) {
        // The answer or its save never came: the guest is not left waiting for ever, nor told
        // "done".
        if (conn.told) conn.told(false);
        send(conn, unansweredResponse(conn.request), false);
      } else if (conn.state == Connection::State::Writing && conn.lingering && !conn.lingerDone &&
                 conn.socket) {
        conn.lingerDone = true;
        conn.socket->disconnectFromHost();
        conn.timer.start(limits_.readTimeoutMs);
      } else if (conn.state == Connection::State::Writing) {
        drop(conn);
      }
    });
    if (!c->localPeer) {
      // Told at once, whatever it would send: it learns nothing and holds no reading slot.
      send(*c, notFoundResponse(), true);
      continue;
    }
    c->timer.start(std::min(limits_.idleTimeoutMs, limits_.readTimeoutMs));
    if (socket->bytesAvailable() > 0) onReadyRead(*c);
  }
}

int LocalHttpServer::count(bool localPeers) const {
  return static_cast<int>(
      std::count_if(connections_.begin(), connections_.end(), [&](const auto& e) {
        return e.second->localPeer == localPeers && !(localPeers && e.second->lingering);
      }));
}

int LocalHttpServer::countLingering() const {
  return static_cast<int>(
      std::count_if(connections_.begin(), connections_.end(),
                    [](const auto& e) { return e.second->localPeer && e.second->lingering; }));
}

bool LocalHttpServer::pushOutIdlest() {
  const qint64 now = clock_.elapsed();
  // How long each may be idle before it may go: one that stopped half-way is a slow sender at
  // best; one that has sent nothing yet may be a guest's order on its way, and is left longer.
  const auto quietFor = [this](const Connection& c) {
    return c.received > 0 ? kFreshConnectionMs
                          : std::min<qint64>(kQuietConnectionMs, limits_.idleTimeoutMs / 2);
  };
  Connection* idlest = nullptr;
  qint64 soonest = -1;  // when the first one that may not go yet may
  for (const auto& [raw, c] : connections_) {
    if (!c->localPeer || c->state != Connection::State::Reading) continue;
    const qint64 mayGoAt = c->lastActivity + quietFor(*c);
    if (mayGoAt > now) {
      if (soonest < 0 || mayGoAt < soonest) soonest = mayGoAt;
      continue;
    }
    if (!idlest || c->lastActivity < idlest->lastActivity) idlest = raw;
  }
  if (!idlest) {
    if (soonest >= 0 && !acceptRetry_.isActive()) {
      acceptRetry_.start(static_cast<int>(soonest - now) + 1);
    }
    return false;
  }
  // Told why, outside the table.
  send(*idlest, busyResponse(), true);
  return true;
}

void LocalHttpServer::onReadyRead(Connection& c) {
  if (!c.socket) return;
  if (c.state != Connection::State::Reading) {
    c.socket->readAll();  // nothing after the request is read
    return;
  }
  while (c.state == Connection::State::Reading && c.socket && c.socket->bytesAvailable() > 0) {
    const QByteArray chunk = c.socket->read(64 * 1024);
    if (chunk.isEmpty()) break;
    c.lastActivity = clock_.elapsed();
    if (c.received == 0) {
      // Once it has begun, the request has the rest of the whole read time-out.
      c.timer.start(static_cast<int>(
          std::max<qint64>(0, limits_.readTimeoutMs - (c.lastActivity - c.acceptedAt))));
    }
    c.received += chunk.size();
    feed(c, chunk.constData(), chunk.size());
  }
}

void LocalHttpServer::feed(Connection& c, const char* data, qsizetype size) {
  while (size > 0 && c.state == Connection::State::Reading) {
    qsizetype take = size;
    if (!c.headersComplete) {
      const qsizetype room = limits_.maxHeaderBytes - c.headerBytes;
      if (room <= 0) {
        refuse(c, QStringLiteral("Request headers are too large."));
        return;
      }
      take = std::min(size, room);
    }
    const qsizetype parsed = static_cast<qsizetype>(
        http_parser_execute(&c.parser, &parserSettings(), data, static_cast<size_t>(take)));
    if (!c.headersComplete) c.headerBytes += parsed;
    if (c.messageComplete) {
      requestComplete(c);
      return;
    }
    if (!c.failure.isEmpty()) {
      refuse(c, c.failure);
      return;
    }
    if (HTTP_PARSER_ERRNO(&c.parser) != HPE_OK || parsed != take) {
      refuse(c, QStringLiteral("Malformed request."));
      return;
    }
    data += parsed;
    size -= parsed;
  }
  if (!c.headersComplete && c.headerBytes >= limits_.maxHeaderBytes &&
      c.state == Connection::State::Reading) {
    refuse(c, QStringLiteral("Request headers are too large."));
  }
}

void LocalHttpServer::requestComplete(Connection& c) {
  c.timer.stop();
  c.request.method = http_method_str(static_cast<http_method>(c.parser.method));
  splitTarget(c.request, c.parser.method == HTTP_CONNECT);
  c.state = Connection::State::Queued;
  if (!c.localPeer) {
    send(c, notFoundResponse(), false);
    return;
  }
  queue_.push_back(c.shared_from_this());
  scheduleNext();
}

void LocalHttpServer::refuse(Connection& c, const QString& message) {
  // Peers outside the restaurant's network learn nothing about what they sent.
  send(c, c.localPeer ? jsonError(message, 400) : notFoundResponse(), true);
}

void LocalHttpServer::send(Connection& c, const HttpResponse& response, bool linger) {
  c.state = Connection::State::Writing;
  c.lingering = linger;
  if (!c.socket || c.socket->state() != QAbstractSocket::ConnectedState) {
    drop(c);
    return;
  }
  // A HEAD answer carries the headers of the answer but never its body.
  c.socket->write(serializeResponseHead(response));
  if (c.request.method != "HEAD" && response.status != 204 && !response.body.isEmpty()) {
    c.socket->write(response.body);  // shared with the handler's kept text, not copied
  }
  // The answer's delivery has its own deadline, so a client that never reads cannot stay.
  c.timer.start(limits_.readTimeoutMs);
  // Handed to the system now rather than one piece per turn of the event loop (after the timer:
  // what is written at once reports itself here, and a refusal's linger then starts its own).
  c.socket->flush();
  if (!linger) {
    c.socket->disconnectFromHost();
  } else if (c.localPeer) {
    placeFreed();  // told to go: it holds no place while it reads that
  }
}

void LocalHttpServer::scheduleNext() {
  if (answerScheduled_ || queue_.empty()) return;
  answerScheduled_ = true;
  // Answered from the event loop, one per turn, so that reading goes on between answers.
  QMetaObject::invokeMethod(
      this, [this] { answerNext(); }, Qt::QueuedConnection);
}

void LocalHttpServer::answerNext() {
  answerScheduled_ = false;
  if (answering_) return;  // a handler that ran an event loop: the outer call goes on
  while (!queue_.empty()) {
    std::shared_ptr<Connection> c = queue_.front();
    queue_.pop_front();
    if (c->state != Connection::State::Queued || !connections_.count(c.get())) continue;
    answering_ = true;
    std::optional<RoutedAnswer> answer = source_.answerHere(c->request);
    answering_ = false;
    if (answer) {
      deliver(c, std::move(*answer));
      break;
    }
    // Made on the store's thread; meanwhile the next requests are read and answered.
    c->state = Connection::State::Waiting;
    c->timer.start(limits_.readTimeoutMs);
    std::weak_ptr<Connection> weak = c;
    core::whenFinished(
        source_.answerThere(c->request), this, [this, weak](QFuture<RoutedAnswer> made) {
          const std::shared_ptr<Connection> conn = weak.lock();
          const bool waiting =
              conn && conn->state == Connection::State::Waiting && connections_.count(conn.get());
          if (made.isCanceled() || made.resultCount() == 0) {
            if (waiting) send(*conn, unansweredResponse(conn->request), false);
            return;
          }
          RoutedAnswer answer = made.takeResult();
          if (!waiting) {
            // Made after the guest was told it could not be saved, or went.
            if (answer.told) answer.told(false);
            return;
          }
          deliver(conn, std::move(answer));
        });
    break;
  }
  scheduleNext();
}

void LocalHttpServer::deliver(const std::shared_ptr<Connection>& c, RoutedAnswer answer) {
  if (!connections_.count(c.get())) return;
  if (answer.stored) {
    c->told = std::move(answer.told);
    hold(c, std::move(answer.response), *answer.stored);
  } else {
    send(*c, answer.response, false);
    if (answer.told) answer.told(true);
  }
}

void LocalHttpServer::hold(const std::shared_ptr<Connection>& c, HttpResponse response,
                           const QFuture<void>& stored) {
  c->state = Connection::State::Waiting;
  // The same deadline as a request's: a save that does not end is answered as failed.
  c->timer.start(limits_.readTimeoutMs);
  std::weak_ptr<Connection> weak = c;
  core::whenFinished(
      stored, this, [this, weak, response = std::move(response)](QFuture<void> done) {
        const std::shared_ptr<Connection> conn = weak.lock();
        if (!conn || conn->state != Connection::State::Waiting || !connections_.count(conn.get())) {
          return;  // told at the time-out, which came first
        }
        bool ok = !done.isCanceled();
        try {
          done.waitForFinished();
        } catch (...) {
          ok = false;
        }
        const std::function<void(bool)> told = std::exchange(conn->told, nullptr);
        send(*conn, ok ? response : notStoredResponse(), false);
        if (told) told(ok);
      });
}

void LocalHttpServer::drop(Connection& c) {
  auto it = connections_.find(&c);
  if (it == connections_.end()) return;
  auto keep = it->second;  // destroyed when the caller lets go
  connections_.erase(it);
  placeFreed();
}

void LocalHttpServer::placeFreed() {
  if (tcp_.isListening() && count(true) < limits_.maxConnections) {
    tcp_.resumeAccepting();
    if (tcp_.hasPendingConnections()) {
      QMetaObject::invokeMethod(
          this, [this] { acceptConnections(); }, Qt::QueuedConnection);
    }
  }
}

}  // namespace http
