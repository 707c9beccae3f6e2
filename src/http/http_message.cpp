/*
 * Looks up headers and query values in a received request and writes a response as HTTP/1.1 bytes.
 * The full response is the separately available head plus the body, so both ways of sending share
 * the same headers.
 */
#include "http/http_message.h"

#include <QUrlQuery>

namespace http {

// Compares bytes exactly, so a name with capitals finds nothing.
QByteArray HttpRequest::header(const QByteArray& lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return value;
  }
  return {};
}

QString HttpRequest::queryValue(const QString& key) const {
  // '+' stands for a blank in form-style queries, as browsers send them.
  QByteArray q = query;
  // Done before percent-decoding, so an encoded plus survives: "a%2Bb+c" becomes "a+b c".
  q.replace('+', ' ');
  const QUrlQuery parsed(QString::fromUtf8(q));
  if (!parsed.hasQueryItem(key)) return QString();
  return parsed.queryItemValue(key, QUrl::FullyDecoded);
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

QByteArray serializeResponse(const HttpResponse& response) {
  QByteArray out = serializeResponseHead(response);
  if (response.status != 204) out += response.body;
  return out;
}

// The length is taken from the response's body even though the body is not written here, so the
// caller must send exactly that body afterwards.
QByteArray serializeResponseHead(const HttpResponse& response) {
  QByteArray out;
  out.reserve(256);
  out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
         "\r\n";
  out += "Cache-Control: no-store\r\n";
  // 204 carries neither a body nor its length.
  if (response.status != 204) {
    if (!response.contentType.isEmpty()) out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  return out;
}

}  // namespace http
