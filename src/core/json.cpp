#include "core/json.h"

namespace core {

std::optional<Json> parseJson(const QByteArray& utf8) {
  Json v = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::optional<Json> parseJson(const QString& text) { return parseJson(text.toUtf8()); }

}  // namespace core
