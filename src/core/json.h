#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace core {

// JSON values are held in nlohmann's insertion-ordered form; texts are written by json_text.h.
using Json = nlohmann::ordered_json;

// Conversions between QString (UTF-16) and the UTF-8 strings the JSON values hold.
inline std::string toStd(const QString& s) { return s.toStdString(); }
inline QString fromStd(const std::string& s) { return QString::fromStdString(s); }
// A text as a JSON string value; ASCII texts skip the detour through a QByteArray (the snapshot
// writes hundreds of thousands of them).
Json jsonText(const QString& s);

// Parses a JSON text; nullopt when it is not JSON.
std::optional<Json> parseJson(const QString& text);
std::optional<Json> parseJson(const QByteArray& utf8);

}  // namespace core
