#include "core/json.h"

namespace core {

Json jsonText(const QString& s) {
  const qsizetype size = s.size();
  const QChar* chars = s.constData();
  std::string out(static_cast<std::size_t>(size), '\0');
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t c = chars[i].unicode();
    if (c >= 0x80) return Json(s.toStdString());
    out[static_cast<std::size_t>(i)] = static_cast<char>(c);
  }
  return Json(std::move(out));
}

std::optional<Json> parseJson(const QByteArray& utf8) {
  Json v = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::optional<Json> parseJson(const QString& text) { return parseJson(text.toUtf8()); }

}  // namespace core
