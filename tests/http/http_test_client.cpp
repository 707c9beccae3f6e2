/*
 * Talks to a local HTTP server over a plain TCP socket, so a test controls the bytes it sends and
 * sees the bytes that come back. The request builders make the text, ManualClient sends it and
 * gathers the reply while an event loop turns, and parseAnswer splits the reply into status,
 * headers and body. exchange does the sending and waiting on a fresh connection.
 */
#include "http_test_client.h"

#include <sys/resource.h>

#include <QEventLoop>
#include <QTimer>

namespace http::testing {

core::Json RawAnswer::json() const { return core::parseJson(body).value_or(core::Json()); }

// Empty for a body that is no JSON, since json() then gives null, and for an error member that is
// not a string.
QString RawAnswer::error() const {
  const core::Json j = json();
  if (!j.is_object() || !j.contains("error") || !j["error"].is_string()) return QString();
  return QString::fromStdString(j["error"].get<std::string>());
}

namespace {

// True when raw holds a complete answer (by its Content-Length, or one without a body).
bool answerComplete(const QByteArray& raw) {
  const qsizetype end = raw.indexOf("\r\n\r\n");
  if (end < 0) return false;
  const RawAnswer head = parseAnswer(raw);
  if (head.status == 100) return false;
  // parseAnswer strips an interim 100, so with nothing after it the status is 0 and this returns
  // false. Without a length only a 204 counts as whole; other answers wait for the close or the
  // timeout.
  if (!head.headers.contains("content-length")) return head.status == 204;
  return head.body.size() >= head.headers.value("content-length").toLongLong();
}

}  // namespace

RawAnswer parseAnswer(const QByteArray& rawIn) {
  RawAnswer a;
  a.raw = rawIn;
  QByteArray raw = rawIn;
  // An interim "100 Continue" goes before the real answer.
  while (raw.startsWith("HTTP/1.1 100")) {
    const qsizetype e = raw.indexOf("\r\n\r\n");
    if (e < 0) break;
    raw = raw.mid(e + 4);
  }
  const qsizetype end = raw.indexOf("\r\n\r\n");
  if (end < 0) return a;
  const QList<QByteArray> lines = raw.left(end).split('\n');
  const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
  a.status = statusLine.value(1).toInt();
  for (int i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    // Names are stored in lower case for lookup, and a repeated header keeps its last value.
    a.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
  }
  a.body = raw.mid(end + 4);
  return a;
}

ManualClient::ManualClient(quint16 port) : socket_(std::make_unique<QTcpSocket>()) {
  QObject::connect(socket_.get(), &QTcpSocket::readyRead,
                   [this] { received_ += socket_->readAll(); });
  QObject::connect(socket_.get(), &QTcpSocket::disconnected, [this] { closed_ = true; });
  socket_->connectToHost(QHostAddress::LocalHost, port);
  socket_->waitForConnected(3000);
}

void ManualClient::write(const QByteArray& bytes) {
  socket_->write(bytes);
  socket_->flush();
}

RawAnswer ManualClient::wait(int timeoutMs) {
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (closed_ || answerComplete(received_)) loop.quit();
  });
  timer.start(timeoutMs);
  poll.start(2);
  // The reply may already be whole from an earlier loop, so it is checked before waiting.
  if (!closed_ && !answerComplete(received_)) loop.exec();
  // Give a close that follows the answer a moment to arrive.
  if (!closed_) {
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    QObject::connect(socket_.get(), &QTcpSocket::disconnected, &settle, &QEventLoop::quit);
    if (socket_->state() != QAbstractSocket::UnconnectedState) settle.exec();
  }
  received_ += socket_->readAll();
  // received_ is never emptied, so a later wait() on this connection parses from the first answer
  // again.
  RawAnswer a = parseAnswer(received_);
  a.closed = closed_ || socket_->state() == QAbstractSocket::UnconnectedState;
  return a;
}

RawAnswer exchange(quint16 port, const QByteArray& request, int timeoutMs) {
  ManualClient client(port);
  client.write(request);
  return client.wait(timeoutMs);
}

QByteArray getRequest(const QByteArray& target, const QByteArray& method) {
  return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

QByteArray postRequest(const QByteArray& target, const QByteArray& body,
                       const QByteArray& contentType) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void allowOpenFiles(int files) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const auto wanted = static_cast<rlim_t>(files);
  // Raises the soft limit only, and only within the hard limit: with 1024 soft, 4096 hard and 2000
  // wanted, soft becomes 2000; with 5000 wanted nothing changes.
  if (limit.rlim_cur < wanted && limit.rlim_max >= wanted) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace http::testing
