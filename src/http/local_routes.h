#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "http/http_message.h"
#include "http/local_api_handler.h"

namespace http {

// The answer to one request: routing by method and exact path (the query is ignored), with
// failures turned into JSON error answers. Never throws. A posted order already read by
// readPostedOrder is made from what that gave.
RoutedAnswer answerRequest(const HttpRequest& request, LocalApiHandler& handler,
                           const std::shared_ptr<const PostedOrder>& posted = nullptr);

// The first step of a posted order (LocalApiHandler::readOrder): what the store's thread is to
// make, or the answer that refuses the body. Needs nothing of the store. Never throws.
std::variant<std::shared_ptr<const PostedOrder>, RoutedAnswer> readPostedOrder(
    const HttpRequest& request, const LocalApiHandler& handler);

// What a request asks for, by method and exact path.
enum class Route {
  options,
  orderingPage,
  displayPage,
  health,
  menu,
  orders,
  customerDisplay,
  createOrder,
  notFound
};
Route routeOf(const HttpRequest& request);
// The answer of a route that needs nothing of the store (the pages, the health line, OPTIONS,
// "Not found"); none for the others.
std::optional<RoutedAnswer> answerWithoutStore(const HttpRequest& request);

// What a guest is told when the order reached the counter but its save did not end well in
// time. The counter keeps the order and saves it with the next save; the page sends the same
// order again with the same key, which is answered with the order made the first time.
inline constexpr char kNotStoredMessage[] =
    "The order reached the counter but is not saved yet. Please send it again in a moment; it "
    "will not be made twice.";
HttpResponse notStoredResponse();

// What a connection is told that the server ends before it has sent its whole request, to make
// room or because it said nothing in time: a guest's phone shows it, and the order can be sent
// again.
inline constexpr char kBusyMessage[] = "The counter is busy. Please try again in a moment.";
HttpResponse busyResponse();

// The JSON answers of the server.
HttpResponse jsonResponse(const core::Json& value, int status = 200);
HttpResponse jsonError(const QString& message, int status);
HttpResponse notFoundResponse();

inline constexpr char kHealthText[] = "Quorvel Local Server Running";

}  // namespace http
