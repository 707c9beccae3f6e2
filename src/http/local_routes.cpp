/*
 * Maps a request's method and path to a Route and builds the HTTP answer for it.
 * answerWithoutStore covers the routes whose answer is fixed, so a caller can try it first and
 * turn to answerRequest when it gives nothing. A posted order can be taken in two steps:
 * readPostedOrder reads the body, and its result goes into answerRequest, which then makes the
 * order without reading the body again. Both functions turn whatever is thrown beneath them into a
 * JSON error answer, so the helpers they call may throw.
 */
#include "http/local_routes.h"

#include "core/json_text.h"
#include "http/json_body.h"
#include "http/local_pages.h"

namespace http {
namespace {

// Lets exceptions through: both callers run it inside a try block that ends in failureAnswer.
std::shared_ptr<const PostedOrder> readOrder(const HttpRequest& request,
                                             const LocalApiHandler& handler) {
  return handler.readOrder(readJsonBody(request.body), request.peerAddress,
                           request.queryValue(QStringLiteral("mac")));
}

RoutedAnswer route(const HttpRequest& request, LocalApiHandler& handler,
                   const std::shared_ptr<const PostedOrder>& posted) {
  switch (routeOf(request)) {
    case Route::options:
    case Route::orderingPage:
    case Route::displayPage:
    case Route::health:
    case Route::notFound:
      // The dereference relies on answerWithoutStore having a case for each of the five routes
      // above. A route added to this group needs its case there too, or an empty optional is
      // dereferenced.
      return *answerWithoutStore(request);
    case Route::menu:
      return {HttpResponse{200, kJsonType, handler.menuText()}, {}};
    case Route::orders:
      return {HttpResponse{200, kJsonType, handler.ordersText()}, {}};
    case Route::customerDisplay:
      return {HttpResponse{200, kJsonType, handler.customerDisplayText()}, {}};
    case Route::createOrder: {
      // Without an order read beforehand the body is read here, so a caller may skip
      // readPostedOrder.
      const core::Json summary =
          handler.createOrder(posted ? *posted : *readOrder(request, handler));
      // The order is already made at this point, so a missing or non-text id becomes an empty
      // ticketId instead of an exception that would report a failure.
      const auto id = summary.find("id");
      const QString ticketId = id != summary.end() && id->is_string()
                                   ? QString::fromStdString(id->get<std::string>())
                                   : QString();
      // Confirmed only once it is on disk.
      return {jsonResponse(summary, 201), handler.storedDurably(),
              [&handler, ticketId](bool confirmed) {
                // The handler is held by reference, so it has to outlive the answer and its
                // callback.
                handler.guestOrderAnswered(ticketId, confirmed);
              }};
    }
  }
  return {notFoundResponse(), {}};
}

}  // namespace

// Comparisons are exact and case-sensitive: "/menu/" with a trailing slash, or a HEAD request,
// ends as notFound.
Route routeOf(const HttpRequest& request) {
  const QByteArray& method = request.method;
  const QByteArray& path = request.path;
  // Tested before the path, so OPTIONS gets the same empty 204 answer on any path.
  if (method == "OPTIONS") return Route::options;
  if (method == "GET") {
    if (path == "/" || path == "/menu") return Route::orderingPage;
    if (path == "/customer-display") return Route::displayPage;
    if (path == "/health") return Route::health;
    if (path == "/api/menu-items") return Route::menu;
    // Every guest's order with its note and reference: for the counter's own computer only. To
    // another device of the network the list is not there, as for any path the server does not
    // serve; no page and no device of the restaurant reads it from elsewhere.
    if (path == "/api/orders") return request.fromThisComputer ? Route::orders : Route::notFound;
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
    // A Route value without a case of its own also lands here and counts as one that needs the
    // store.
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

HttpResponse busyResponse() { return jsonError(QString::fromUtf8(kBusyMessage), 503); }

namespace {

// The answer of a failure while answering: a refusal of the guest's input, or any other.
RoutedAnswer failureAnswer(std::exception_ptr failure) {
  try {
    // Rethrown only to let the catch clauses sort it by type. They are tried in order, so
    // FormatError stands first: behind std::exception, a type derived from that would be answered
    // with 500 instead of 400.
    std::rethrow_exception(std::move(failure));
  } catch (const FormatError& e) {
    return {jsonError(QString::fromUtf8(e.what()), 400), {}};
  } catch (const std::exception& e) {
    return {jsonError(QStringLiteral("Local Quorvel error: ") + QString::fromUtf8(e.what()), 500),
            {}};
  } catch (...) {
    return {jsonError(QStringLiteral("Local Quorvel error: unknown failure"), 500), {}};
  }
}

}  // namespace

RoutedAnswer answerRequest(const HttpRequest& request, LocalApiHandler& handler,
                           const std::shared_ptr<const PostedOrder>& posted) {
  try {
    return route(request, handler, posted);
  } catch (...) {
    return failureAnswer(std::current_exception());
  }
}

std::variant<std::shared_ptr<const PostedOrder>, RoutedAnswer> readPostedOrder(
    const HttpRequest& request, const LocalApiHandler& handler) {
  try {
    return readOrder(request, handler);
  } catch (...) {
    // The caller tells a refusal from an order by which alternative the variant holds.
    return failureAnswer(std::current_exception());
  }
}

}  // namespace http
