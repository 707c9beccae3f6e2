#include "http/json_body.h"

#include <QStringDecoder>

#include "core/text.h"
#include "http/http_message.h"

namespace http {
namespace {

// A guest's order is three levels deep. Much deeper bodies are refused while parsing: copying or
// writing a value recurses once per level, and a body of the allowed size could nest deep enough
// to overflow the stack.
constexpr int kMaxBodyDepth = 32;

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; guests see the rest.
QString parserMessage(const char* what) {
  QString text = QString::fromUtf8(what);
  if (text.startsWith(u'[')) {
    const qsizetype end = text.indexOf(QStringLiteral("] "));
    if (end > 0) text = text.mid(end + 2);
  }
  return text;
}

}  // namespace

core::Json readJsonBody(const QByteArray& body) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(body);
  if (decoder.hasError()) throw FormatError(QStringLiteral("Invalid UTF-8 in the request body."));
  if (core::isBlank(text)) return core::Json::object();
  const core::Json::parser_callback_t limitDepth = [](int depth, core::Json::parse_event_t event,
                                                      core::Json&) {
    if ((event == core::Json::parse_event_t::object_start ||
         event == core::Json::parse_event_t::array_start) &&
        depth >= kMaxBodyDepth) {
      throw FormatError(QStringLiteral("Request body is nested too deeply."));
    }
    return true;
  };
  core::Json value;
  try {
    value = core::Json::parse(body.constBegin(), body.constEnd(), limitDepth);
  } catch (const core::Json::exception& e) {
    throw FormatError(parserMessage(e.what()));
  }
  return value.is_object() ? value : core::Json::object();
}

}  // namespace http
