#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace http {

// One complete request as the server read it. Path and query are the raw bytes of the request
// target: routes match the path exactly as sent, without decoding.
struct HttpRequest {
  QByteArray method;
  QByteArray target;
  QByteArray path;
  QByteArray query;
  QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased, in arrival order
  QByteArray body;
  QString peerAddress;  // "" when the connection gives none
  // The connection comes from this computer (loopback, or the address it was made to), not from
  // another device of the network.
  bool fromThisComputer = false;

  // The first header of that (lower-case) name; empty when absent.
  QByteArray header(const QByteArray& lowerName) const;
  // The decoded value of a query parameter; "" when absent.
  QString queryValue(const QString& key) const;
};

struct HttpResponse {
  int status = 200;
  QByteArray contentType;  // empty for an answer without body
  QByteArray body;
};

// The answer to one request, and for a request that changed the store the save it waits for: the
// answer goes out once that save is on disk, and 503 when it failed.
struct RoutedAnswer {
  HttpResponse response;
  std::optional<QFuture<void>> stored;
  // For an order: called once the guest has been told, with whether the answer was its 201 (false
  // for the 503 of a save that failed or did not end, and when the answer was never delivered).
  // Called on the server's thread, possibly more than once with false.
  std::function<void(bool confirmed)> told = nullptr;
};

inline constexpr char kJsonType[] = "application/json; charset=utf-8";
inline constexpr char kHtmlType[] = "text/html; charset=utf-8";
inline constexpr char kTextType[] = "text/plain; charset=utf-8";

// A refusal of the guest's input (a malformed body or an order rule): answered 400 with its
// message. Every other exception while answering becomes a 500.
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The whole answer as it goes on the wire, with the cache header that every answer carries. No
// answer carries cross-origin headers: the two pages are served from this server and read only
// its own answers, so nothing served from elsewhere needs to read them (nor may it: a page a guest
// opens on the web could otherwise read the menu and the order answers through the guest's phone).
// The connection is closed after each answer.
QByteArray serializeResponse(const HttpResponse& response);
// Its status line and headers alone: the body follows them as it is (the server writes the two
// apart, so that a kept body is handed to the socket without a copy).
QByteArray serializeResponseHead(const HttpResponse& response);

const char* reasonPhrase(int status);

}  // namespace http
