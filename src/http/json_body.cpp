#include "http/json_body.h"

#include <QStringDecoder>

#include "core/text.h"
#include "http/http_message.h"

namespace http {
namespace {

// A guest's order is three levels deep; a body of the allowed size could otherwise nest deep
// enough to make every later step that walks it slow.
constexpr int kMaxBodyDepth = 32;

}  // namespace

core::Json readJsonBody(const QByteArray& body) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(body);
  if (decoder.hasError()) throw FormatError(QStringLiteral("Invalid UTF-8 in the request body."));
  if (core::isBlank(text)) return core::Json::object();
  core::JsonParseFailure failure;
  std::optional<core::Json> value = core::parseJson(body, kMaxBodyDepth, &failure);
  if (!value) {
    throw FormatError(failure.tooDeep ? QStringLiteral("Request body is nested too deeply.")
                                      : failure.message);
  }
  return value->is_object() ? std::move(*value) : core::Json::object();
}

}  // namespace http
