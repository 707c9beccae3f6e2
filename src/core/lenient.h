#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "core/enum_names.h"
#include "core/json.h"

// Readers of stored and received JSON that never fail: each answers the value when it is usable
// and its fallback otherwise, so that an older, newer or damaged document still loads field by
// field. A number that is not finite, or out of the range of the type it becomes, is unusable.
namespace core::lenient {

// An object as it is; anything else an empty object. A view, not a copy: reading a document
// never copies it.
const Json& asMap(const Json& value);
// A member of an object, null when absent or when the value is not an object.
const Json& field(const Json& object, const char* key);

double asDouble(const Json& value, double fallback = 0);
int asInt(const Json& value, int fallback = 0);
std::int64_t asInt64(const Json& value, std::int64_t fallback = 0);

// Text when the value is a JSON string, the fallback otherwise; never trimmed.
QString asString(const Json& value, const QString& fallback = QString());
// A JSON boolean, the fallback otherwise ("true" and 1 are not booleans).
bool asBool(const Json& value, bool fallback);

std::optional<QString> asNullableString(const Json& value);
// A parseable ISO-8601 text, else `now` (the time of reading).
DateTime asDate(const Json& value, const DateTime& now);
std::optional<DateTime> asNullableDate(const Json& value);

QStringList asStringList(const Json& value);
QList<int> asIntList(const Json& value);

// The text form of any value, as a list element reads: "1", "2.5", "true", "a".
QString textForm(const Json& value);

template <typename E>
E enumByName(const Json& raw, E fallback) {
  const QString name = raw.is_string() ? fromStd(raw.get_ref<const std::string&>()) : QString();
  return enumFromName<E>(name).value_or(fallback);
}

// Whole-text number parsing, with surrounding white space allowed.
std::optional<double> parseDoubleText(const QString& text);
std::optional<std::int64_t> parseIntText(const QString& text);

}  // namespace core::lenient
