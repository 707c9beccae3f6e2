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

// An object as it is; anything else an empty object.
Json _map(const Json& value);
// A member of an object, null when absent or when the value is not an object.
const Json& _field(const Json& object, const char* key);

double _double(const Json& value, double fallback = 0);
int _int(const Json& value, int fallback = 0);
std::int64_t _int64(const Json& value, std::int64_t fallback = 0);

// Text when the value is a JSON string, the fallback otherwise; never trimmed.
QString _string(const Json& value, const QString& fallback = QString());
// A JSON boolean, the fallback otherwise ("true" and 1 are not booleans).
bool _bool(const Json& value, bool fallback);

std::optional<QString> _nullableString(const Json& value);
// A parseable ISO-8601 text, else `now` (the time of reading).
DateTime _date(const Json& value, const DateTime& now);
std::optional<DateTime> _nullableDate(const Json& value);

QStringList _stringList(const Json& value);
QList<int> _intList(const Json& value);

// The text form of any value, as a list element reads: "1", "2.5", "true", "a".
QString _textForm(const Json& value);

template <typename E>
E _enumByName(const Json& raw, E fallback) {
  const QString name = raw.is_string() ? fromStd(raw.get_ref<const std::string&>()) : QString();
  return enumFromName<E>(name).value_or(fallback);
}

// Whole-text number parsing, with surrounding white space allowed.
std::optional<double> parseDoubleText(const QString& text);
std::optional<std::int64_t> parseIntText(const QString& text);

}  // namespace core::lenient
