#pragma once

#include "http/http_message.h"
#include "http/local_api_handler.h"

namespace http {

// The answer to one request: routing by method and exact path (the query is ignored), with
// failures turned into JSON error answers. Never throws.
HttpResponse answerRequest(const HttpRequest& request, LocalApiHandler& handler);

// The JSON answers of the server.
HttpResponse jsonResponse(const core::Json& value, int status = 200);
HttpResponse jsonError(const QString& message, int status);
HttpResponse notFoundResponse();

inline constexpr char kHealthText[] = "Quorvel Local Server Running";

}  // namespace http
