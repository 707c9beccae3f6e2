#pragma once

#include <QByteArray>
#include <QMap>
#include <QTcpSocket>
#include <memory>

#include "core/json.h"

namespace http::testing {

// What came back on one connection: the parsed answer, or status 0 when the connection closed
// without one.
struct RawAnswer {
  int status = 0;
  QMap<QByteArray, QByteArray> headers;  // lower-case names
  QByteArray body;
  QByteArray raw;
  bool closed = false;  // the server closed the connection

  core::Json json() const;
  QString error() const;  // the "error" text of a JSON answer
};

RawAnswer parseAnswer(const QByteArray& raw);

// Sends raw bytes to 127.0.0.1:port and reads until the server closes (or the time runs out).
RawAnswer exchange(quint16 port, const QByteArray& request, int timeoutMs = 5000);

QByteArray getRequest(const QByteArray& target, const QByteArray& method = "GET");
QByteArray postRequest(const QByteArray& target, const QByteArray& body,
                       const QByteArray& contentType = "application/json");

// A connection driven by hand: connect, write parts, then wait for what comes back.
class ManualClient {
 public:
  explicit ManualClient(quint16 port);
  bool connected() const { return socket_->state() == QAbstractSocket::ConnectedState; }
  void write(const QByteArray& bytes);
  // Runs the event loop until the server closes, a whole answer has come, or the time runs out.
  RawAnswer wait(int timeoutMs = 5000);
  void abort() { socket_->abort(); }

 private:
  std::unique_ptr<QTcpSocket> socket_;
  QByteArray received_;
  bool closed_ = false;
};

// Runs the event loop for a while.
void spin(int ms);

// Raises the process's limit of open files to `files` where the system allows it, for tests
// that open many connections.
void allowOpenFiles(int files);

}  // namespace http::testing
