/*
 * Overloads the reader names in the same namespace for JsonView, so code templated on the value
 * type can call asInt or field and have the argument's type choose the form. There is no asMap
 * here: field already reads null from anything that is not an object.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "core/enum_names.h"
#include "core/json_view.h"
#include "core/lenient.h"

// The lenient readers of core/lenient.h for values of a parsed document: each answers exactly
// what its core::Json form answers for the same JSON.
namespace core::lenient {

JsonView field(const JsonView& object, const char* key);

double asDouble(const JsonView& value, double fallback = 0);
int asInt(const JsonView& value, int fallback = 0);
std::int64_t asInt64(const JsonView& value, std::int64_t fallback = 0);
QString asString(const JsonView& value, const QString& fallback = QString());
bool asBool(const JsonView& value, bool fallback);
std::optional<QString> asNullableString(const JsonView& value);
DateTime asDate(const JsonView& value, const DateTime& now);
std::optional<DateTime> asNullableDate(const JsonView& value);
QStringList asStringList(const JsonView& value);
QList<int> asIntList(const JsonView& value);
QString textForm(const JsonView& value);

// Makes an owned UTF-16 copy that may outlive the document. The length is passed along because a
// string_view need not end in a zero byte.
inline QString fromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A value that is not a string is looked up as an empty name, so it gives the fallback unless the
// enum has a match for that.
template <typename E>
E enumByName(const JsonView& raw, E fallback) {
  const QString name = raw.is_string() ? fromView(raw.string()) : QString();
  return enumFromName<E>(name).value_or(fallback);
}

}  // namespace core::lenient
