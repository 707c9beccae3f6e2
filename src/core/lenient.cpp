/*
 * Reads core::Json by testing the type before each get, so that no get meets a type it would throw
 * on. Integers pass through one funnel, intOf, which turns JSON integers, floats and numeric
 * strings into an optional int64; asInt64 and asInt put their fallback on top, and asIntList
 * filters what asInt gives. Numbers held in strings must match a pattern before Qt converts them.
 * field and asMap return references, either into the value passed or to static constants, so calls
 * nest without copying, but a result must not outlive its document.
 */
#include "core/lenient.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "core/json_text.h"
#include "core/text.h"

namespace core::lenient {
namespace {

// One lasting null, so that field can return a reference even when there is no member to refer to.
const Json& nullJson() {
  static const Json n;
  return n;
}

// T must be signed: the upper bound is written as minus the minimum, since 2^63 is exact as a
// double while the int64 maximum would round up to it. So 9223372036854775808.0 is refused, its
// negative is accepted, and -2.9 gives -2.
template <typename T>
std::optional<T> truncatedInRange(double d) {
  // NaN compares false with both bounds and would slip through to a cast that is undefined for it.
  if (!std::isfinite(d)) return std::nullopt;
  const double t = std::trunc(d);
  if (t < static_cast<double>(std::numeric_limits<T>::min()) ||
      t >= -static_cast<double>(std::numeric_limits<T>::min())) {
    return std::nullopt;
  }
  return static_cast<T>(t);
}

std::optional<std::int64_t> intOf(const Json& value) {
  // is_number_integer is also true for unsigned values, so these are excluded here and get their
  // own range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_float()) return truncatedInRange<std::int64_t>(value.get<double>());
  if (value.is_string()) return parseIntText(fromStd(value.get_ref<const std::string&>()));
  return std::nullopt;
}

}  // namespace

std::optional<double> parseDoubleText(const QString& text) {
  static const QRegularExpression re(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
  const QString t = trimText(text);
  if (!re.match(t).hasMatch()) return std::nullopt;
  bool ok = false;
  const double d = t.toDouble(&ok);
  // "1e999" matches the pattern and is refused only here, because it overflows a double.
  if (!ok || !std::isfinite(d)) return std::nullopt;
  return d;
}

// Stricter than intOf is with JSON floats: the number 2.5 reads as 2, but the strings "2.5" and
// "1e3" give nothing. Digits beyond the int64 range pass the pattern and fail in toLongLong.
std::optional<std::int64_t> parseIntText(const QString& text) {
  static const QRegularExpression re(QStringLiteral(R"(^[+-]?\d+$)"));
  const QString t = trimText(text);
  if (!re.match(t).hasMatch()) return std::nullopt;
  bool ok = false;
  const qlonglong v = t.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return v;
}

const Json& asMap(const Json& value) {
  static const Json empty = Json::object();
  return value.is_object() ? value : empty;
}

// A missing step yields null, which is itself no object, so field(field(doc, "a"), "b") needs no
// check in between.
const Json& field(const Json& object, const char* key) {
  if (!object.is_object()) return nullJson();
  auto it = object.find(key);
  return it == object.end() ? nullJson() : *it;
}

double asDouble(const Json& value, double fallback) {
  if (value.is_number_float()) {
    const double d = value.get<double>();
    return std::isfinite(d) ? d : fallback;
  }
  // Tested before the signed case, which also matches unsigned values and would read those above
  // the int64 maximum as negative.
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  if (value.is_string()) {
    return parseDoubleText(fromStd(value.get_ref<const std::string&>())).value_or(fallback);
  }
  return fallback;
}

std::int64_t asInt64(const Json& value, std::int64_t fallback) {
  return intOf(value).value_or(fallback);
}

// Out of range means the fallback, not the nearest limit: 3000000000 fits int64 but not int, and a
// bare cast would make it -1294967296.
int asInt(const Json& value, int fallback) {
  const auto v = intOf(value);
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
    return fallback;
  }
  return static_cast<int>(*v);
}

QString asString(const Json& value, const QString& fallback) {
  return value.is_string() ? fromStd(value.get_ref<const std::string&>()) : fallback;
}

bool asBool(const Json& value, bool fallback) {
  return value.is_boolean() ? value.get<bool>() : fallback;
}

// An empty string counts as absent; one of blanks only is kept as it is.
std::optional<QString> asNullableString(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  QString s = fromStd(value.get_ref<const std::string&>());
  if (s.isEmpty()) return std::nullopt;
  return s;
}

DateTime asDate(const Json& value, const DateTime& now) {
  return asNullableDate(value).value_or(now);
}

std::optional<DateTime> asNullableDate(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return DateTime::parse(fromStd(value.get_ref<const std::string&>()));
}

QString textForm(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return fromStd(value.get_ref<const std::string&>());
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      return fromStd(doubleText(d));
    }
    case Json::value_t::null:
      return QStringLiteral("null");
    default:
      return writeJson(value);
  }
}

// No element is dropped, so positions match the array: a null element becomes the text "null".
QStringList asStringList(const Json& value) {
  QStringList out;
  if (!value.is_array()) return out;
  for (const auto& e : value) out.push_back(textForm(e));
  return out;
}

// Keeps positive values only, and the 0 that asInt gives for an unusable element drops out with
// the rest: [3, "4", 2.9, 0, -1, "x"] gives 3, 4, 2.
QList<int> asIntList(const Json& value) {
  QList<int> out;
  if (!value.is_array()) return out;
  for (const auto& e : value) {
    const int v = asInt(e, 0);
    if (v > 0) out.push_back(v);
  }
  return out;
}

}  // namespace core::lenient
