#include "http/local_routes.h"

#include "core/json_text.h"
#include "http/json_body.h"
#include "http/local_pages.h"

namespace http {
namespace {

RoutedAnswer route(const HttpRequest& request, LocalApiHandler& handler) {
  const QByteArray& method = request.method;
  const QByteArray& path = request.path;
  if (method == "OPTIONS") return {HttpResponse{204, {}, {}}, {}};
  if (method == "GET") {
    if (path == "/" || path == "/menu")
      return {HttpResponse{200, kHtmlType, orderingPageHtml()}, {}};
    if (path == "/customer-display") return {HttpResponse{200, kHtmlType, displayPageHtml()}, {}};
    if (path == "/health") return {HttpResponse{200, kTextType, kHealthText}, {}};
    if (path == "/api/menu-items") return {HttpResponse{200, kJsonType, handler.menuText()}, {}};
    if (path == "/api/orders") return {HttpResponse{200, kJsonType, handler.ordersText()}, {}};
    if (path == "/api/customer-display") {
      return {HttpResponse{200, kJsonType, handler.customerDisplayText()}, {}};
    }
  }
  if (method == "POST" && path == "/api/orders") {
    const core::Json body = readJsonBody(request.body);
    HttpResponse created = jsonResponse(
        handler.createOrder(body, request.peerAddress, request.queryValue("mac")), 201);
    // Confirmed only once it is on disk.
    return {std::move(created), handler.storedDurably()};
  }
  return {notFoundResponse(), {}};
}

}  // namespace

HttpResponse jsonResponse(const core::Json& value, int status) {
  return HttpResponse{status, kJsonType, core::writeJsonUtf8(value)};
}

HttpResponse jsonError(const QString& message, int status) {
  core::Json body = core::Json::object();
  body["error"] = message.toStdString();
  return jsonResponse(body, status);
}

HttpResponse notFoundResponse() { return jsonError(QStringLiteral("Not found"), 404); }

HttpResponse notStoredResponse() { return jsonError(QString::fromUtf8(kNotStoredMessage), 503); }

RoutedAnswer answerRequest(const HttpRequest& request, LocalApiHandler& handler) {
  try {
    return route(request, handler);
  } catch (const FormatError& e) {
    return {jsonError(QString::fromUtf8(e.what()), 400), {}};
  } catch (const std::exception& e) {
    return {jsonError(QStringLiteral("Local Quorvel error: ") + QString::fromUtf8(e.what()), 500),
            {}};
  } catch (...) {
    return {jsonError(QStringLiteral("Local Quorvel error: unknown failure"), 500), {}};
  }
}

}  // namespace http
