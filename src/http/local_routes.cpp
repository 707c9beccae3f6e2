#include "http/local_routes.h"

#include "core/json_text.h"
#include "http/json_body.h"
#include "http/local_pages.h"

namespace http {
namespace {

RoutedAnswer route(const HttpRequest& request, LocalApiHandler& handler) {
  switch (routeOf(request)) {
    case Route::options:
    case Route::orderingPage:
    case Route::displayPage:
    case Route::health:
    case Route::notFound:
      return *answerWithoutStore(request);
    case Route::menu:
      return {HttpResponse{200, kJsonType, handler.menuText()}, {}};
    case Route::orders:
      return {HttpResponse{200, kJsonType, handler.ordersText()}, {}};
    case Route::customerDisplay:
      return {HttpResponse{200, kJsonType, handler.customerDisplayText()}, {}};
    case Route::createOrder: {
      const core::Json body = readJsonBody(request.body);
      const core::Json summary =
          handler.createOrder(body, request.peerAddress, request.queryValue("mac"));
      const auto id = summary.find("id");
      const QString ticketId = id != summary.end() && id->is_string()
                                   ? QString::fromStdString(id->get<std::string>())
                                   : QString();
      // Confirmed only once it is on disk.
      return {jsonResponse(summary, 201), handler.storedDurably(),
              [&handler, ticketId](bool confirmed) {
                handler.guestOrderAnswered(ticketId, confirmed);
              }};
    }
  }
  return {notFoundResponse(), {}};
}

}  // namespace

Route routeOf(const HttpRequest& request) {
  const QByteArray& method = request.method;
  const QByteArray& path = request.path;
  if (method == "OPTIONS") return Route::options;
  if (method == "GET") {
    if (path == "/" || path == "/menu") return Route::orderingPage;
    if (path == "/customer-display") return Route::displayPage;
    if (path == "/health") return Route::health;
    if (path == "/api/menu-items") return Route::menu;
    if (path == "/api/orders") return Route::orders;
    if (path == "/api/customer-display") return Route::customerDisplay;
  }
  if (method == "POST" && path == "/api/orders") return Route::createOrder;
  return Route::notFound;
}

std::optional<RoutedAnswer> answerWithoutStore(const HttpRequest& request) {
  switch (routeOf(request)) {
    case Route::options:
      return RoutedAnswer{HttpResponse{204, {}, {}}, {}};
    case Route::orderingPage:
      return RoutedAnswer{HttpResponse{200, kHtmlType, orderingPageHtml()}, {}};
    case Route::displayPage:
      return RoutedAnswer{HttpResponse{200, kHtmlType, displayPageHtml()}, {}};
    case Route::health:
      return RoutedAnswer{HttpResponse{200, kTextType, kHealthText}, {}};
    case Route::notFound:
      return RoutedAnswer{notFoundResponse(), {}};
    default:
      return std::nullopt;
  }
}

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
