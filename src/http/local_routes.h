#pragma once

#include "http/http_message.h"
#include "http/local_api_handler.h"

namespace http {

// The answer to one request, and for a request that changed the store the save it waits for: the
// answer goes out once that save is on disk, and 503 with kNotStoredMessage when it failed.
struct RoutedAnswer {
  HttpResponse response;
  std::optional<QFuture<void>> stored;
};

// The answer to one request: routing by method and exact path (the query is ignored), with
// failures turned into JSON error answers. Never throws.
RoutedAnswer answerRequest(const HttpRequest& request, LocalApiHandler& handler);

// What a guest is told when the order reached the counter but could not be saved.
inline constexpr char kNotStoredMessage[] =
    "The order reached the counter but could not be saved. Please tell the staff.";
HttpResponse notStoredResponse();

// The JSON answers of the server.
HttpResponse jsonResponse(const core::Json& value, int status = 200);
HttpResponse jsonError(const QString& message, int status);
HttpResponse notFoundResponse();

inline constexpr char kHealthText[] = "Quorvel Local Server Running";

}  // namespace http
