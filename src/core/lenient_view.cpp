/*
 * Repeats the readings of the core::Json form over views into a parsed document, choosing by the
 * view's kind before calling the matching accessor. Integers again meet in an intOf that asInt64,
 * asInt and asIntList build on, and numeric strings go to the same parseIntText and
 * parseDoubleText, so both forms accept the same number texts. A change to a rule in one form has
 * to be made in the other as well.
 */
#include "core/lenient_view.h"

#include <cmath>
#include <limits>

#include "core/json_text.h"

namespace core::lenient {
namespace {

// The unsigned test must come first, because is_number_integer is true for that kind too and int64
// cannot hold its values.
std::optional<std::int64_t> intOf(const JsonView& value) {
  if (value.is_number_unsigned()) return std::nullopt;  // above the range of int64
  if (value.is_number_integer()) return value.int64();
  if (value.is_number_float()) {
    const double d = value.float64();
    if (!std::isfinite(d)) return std::nullopt;
    const double t = std::trunc(d);
    // -2^63 and its negation are both exact doubles, which the int64 maximum is not; hence the >=
    // at the upper end, which refuses 2^63 itself.
    constexpr double kMin = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    if (t < kMin || t >= -kMin) return std::nullopt;
    return static_cast<std::int64_t>(t);
  }
  if (value.is_string()) return parseIntText(fromView(value.string()));
  return std::nullopt;
}

}  // namespace

// find answers null for a non-object, so calls nest here too. It builds a member index kept in the
// view it is called on and not copied with it, so read several fields from one view rather than
// from copies.
JsonView field(const JsonView& object, const char* key) { return object.find(key); }

double asDouble(const JsonView& value, double fallback) {
  if (value.is_number_float()) {
    const double d = value.float64();
    return std::isfinite(d) ? d : fallback;
  }
  // Before the signed case for the same reason as in intOf; large values round, so
  // 18446744073709551615 becomes 2^64.
  if (value.is_number_unsigned()) return static_cast<double>(value.uint64());
  if (value.is_number_integer()) return static_cast<double>(value.int64());
  if (value.is_string()) return parseDoubleText(fromView(value.string())).value_or(fallback);
  return fallback;
}

std::int64_t asInt64(const JsonView& value, std::int64_t fallback) {
  return intOf(value).value_or(fallback);
}

// The int64 step comes first, so 2147483648 is seen to be one too large and gives the fallback
// instead of wrapping.
int asInt(const JsonView& value, int fallback) {
  const auto v = intOf(value);
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
    return fallback;
  }
  return static_cast<int>(*v);
}

QString asString(const JsonView& value, const QString& fallback) {
  return value.is_string() ? fromView(value.string()) : fallback;
}

bool asBool(const JsonView& value, bool fallback) {
  return value.is_boolean() ? value.boolean() : fallback;
}

std::optional<QString> asNullableString(const JsonView& value) {
  if (!value.is_string() || value.string().empty()) return std::nullopt;
  return fromView(value.string());
}

DateTime asDate(const JsonView& value, const DateTime& now) {
  return asNullableDate(value).value_or(now);
}

std::optional<DateTime> asNullableDate(const JsonView& value) {
  if (!value.is_string()) return std::nullopt;
  return DateTime::parse(value.string());
}

// Scalars are answered straight from the view; only arrays and objects reach the last line, where
// toJson builds an owned tree for the writer.
QString textForm(const JsonView& value) {
  if (value.is_string()) return fromView(value.string());
  if (value.is_number_float()) return fromStd(doubleText(value.float64()));
  if (value.is_null()) return QStringLiteral("null");
  if (value.is_boolean()) return value.boolean() ? QStringLiteral("true") : QStringLiteral("false");
  // Has to precede the is_number_integer line, which would match these values as well.
  if (value.is_number_unsigned()) return QString::number(value.uint64());
  if (value.is_number_integer()) return QString::number(value.int64());
  return writeJson(value.toJson());
}

QStringList asStringList(const JsonView& value) {
  QStringList out;
  if (!value.is_array()) return out;
  for (const JsonView& e : value) out.push_back(textForm(e));
  return out;
}

// Zero serves both as asInt's fallback and as a value to leave out: ["7", 7.9, -7, null] gives 7,
// 7.
QList<int> asIntList(const JsonView& value) {
  QList<int> out;
  if (!value.is_array()) return out;
  for (const JsonView& e : value) {
    const int v = asInt(e, 0);
    if (v > 0) out.push_back(v);
  }
  return out;
}

}  // namespace core::lenient
