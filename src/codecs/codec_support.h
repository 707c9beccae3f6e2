#pragma once

// Small helpers shared by every record codec (tickets, menu, settings, restaurant records,
// operational records): the value forms the writers use and the field readers of the two rules
// that hold in every record reader (text only when it is text, a boolean only when it is one).

#include <QString>
#include <QStringList>
#include <array>
#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/date_time.h"
#include "core/enum_names.h"
#include "core/json.h"
#include "core/json_view.h"
#include "core/lenient.h"
#include "core/lenient_view.h"
#include "models/restaurant.h"

namespace codecs {

// The branch of a record read without a branch id.
inline QString mainBranchId() { return QString::fromUtf16(models::kMainBranchId); }

// --- Writing ---

// An empty object with room for `members` members, so that adding them never moves the ones
// already there (the library's ordered object copies its members when it grows).
inline core::Json objectJson(std::size_t members) {
  core::Json out = core::Json::object();
  out.get_ref<core::Json::object_t&>().reserve(members);
  return out;
}

// Adds a member whose key the object does not hold yet, at its end. The codecs write fixed keys,
// so the library's search for an existing key (linear in an ordered object) is skipped.
inline void put(core::Json& object, const char* key, core::Json value) {
  auto& members = object.get_ref<core::Json::object_t&>();
  assert(members.find(key) == members.end());
  members.emplace_back(key, std::move(value));
}

using core::jsonText;

inline core::Json nullableTextJson(const std::optional<QString>& text) {
  return text ? jsonText(*text) : core::Json(nullptr);
}

inline core::Json dateJson(const core::DateTime& time) { return jsonText(time.toIso8601()); }

inline core::Json nullableDateJson(const std::optional<core::DateTime>& time) {
  return time ? dateJson(*time) : core::Json(nullptr);
}

// Amounts, quantities and rates stay floating-point numbers even when whole (5.0).
inline core::Json doubleJson(double value) { return core::Json(value); }

inline core::Json nullableDoubleJson(const std::optional<double>& value) {
  return value ? core::Json(*value) : core::Json(nullptr);
}

template <typename E>
core::Json enumJson(E value) {
  return jsonText(core::enumName(value));
}

// Any sequence of QString (a list or an insertion-ordered set) as an array in its order.
template <typename Texts>
core::Json textListJson(const Texts& texts) {
  core::Json out = core::Json::array();
  out.get_ref<core::Json::array_t&>().reserve(static_cast<std::size_t>(texts.size()));
  for (const QString& text : texts) out.push_back(jsonText(text));
  return out;
}

// --- Reading one field of an object ---
// Each reader takes a core::Json or a view of a parsed document (core::JsonView) alike.

// An object as it is, anything else an empty object (core::lenient::asMap, by its codec name).
inline const core::Json& mapView(const core::Json& value) { return core::lenient::asMap(value); }

inline core::JsonView mapView(const core::JsonView& value) {
  return value.is_object() ? value : core::JsonView::emptyObject();
}

// Each member of an object in order, its key as text; nothing for any other value. A repeated key
// counts once, at its first place with its last value.
template <typename Visit>
void forEachMember(const core::Json& value, Visit visit) {
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end(); ++it) visit(core::fromStd(it.key()), *it);
}

template <typename Visit>
void forEachMember(const core::JsonView& value, Visit visit) {
  value.forEachMember([&visit](std::string_view key, const core::JsonView& member) {
    visit(core::lenient::fromView(key), member);
  });
}

template <typename J>
QString textField(const J& map, const char* key, const QString& fallback = QString()) {
  return core::lenient::asString(core::lenient::field(map, key), fallback);
}

template <typename J>
bool boolField(const J& map, const char* key, bool fallback) {
  return core::lenient::asBool(core::lenient::field(map, key), fallback);
}

template <typename J>
double doubleField(const J& map, const char* key, double fallback = 0) {
  return core::lenient::asDouble(core::lenient::field(map, key), fallback);
}

template <typename J>
int intField(const J& map, const char* key, int fallback = 0) {
  return core::lenient::asInt(core::lenient::field(map, key), fallback);
}

template <typename J>
core::DateTime dateField(const J& map, const char* key, const core::DateTime& now) {
  return core::lenient::asDate(core::lenient::field(map, key), now);
}

template <typename J>
std::optional<core::DateTime> nullableDateField(const J& map, const char* key) {
  return core::lenient::asNullableDate(core::lenient::field(map, key));
}

template <typename E, typename J>
E enumField(const J& map, const char* key, E fallback) {
  return core::lenient::enumByName(core::lenient::field(map, key), fallback);
}

// The first of the keys whose value is text, else the fallback (older key names as fallbacks).
template <typename J>
QString firstTextField(const J& map, std::initializer_list<const char*> keys,
                       const QString& fallback = QString()) {
  for (const char* key : keys) {
    const auto& value = core::lenient::field(map, key);
    if (value.is_string()) return core::lenient::asString(value);
  }
  return fallback;
}

// --- Reading an object in one pass ---
// For the readers of the records that a snapshot holds by the thousand (tickets, their lines and
// payments): the members are walked once in the order the text holds them and each is handed to
// its field by the place of its key, so no index of the object is built. A key that appears
// twice is handed over twice, so its later value stands, as field() reads it.

// The keys of a record, in the order its writer writes them.
template <std::size_t N>
class RecordKeys {
 public:
  template <typename... Names>
  consteval explicit RecordKeys(Names... names) : names_{std::string_view(names)...} {}

  // The place of a key, for a reader's case labels: a name the record does not have does not
  // compile.
  consteval int operator()(std::string_view name) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (names_[i] == name) return static_cast<int>(i);
    }
    throw "not a key of this record";
  }

  // The place of a member's key, -1 for a key the record does not have. Members mostly come in
  // the writer's order, so the key after the last one found is tried first.
  int find(std::string_view key, std::size_t& next) const {
    if (next < N && names_[next] == key) return static_cast<int>(next++);
    for (std::size_t i = 0; i < N; ++i) {
      if (names_[i] == key) {
        next = i + 1;
        return static_cast<int>(i);
      }
    }
    return -1;
  }

 private:
  std::array<std::string_view, N> names_;
};

template <typename... Names>
RecordKeys(Names...) -> RecordKeys<sizeof...(Names)>;

// Each member of an object as the text holds it, repeated keys and all (a tree holds each key
// once); nothing for any other value.
template <typename Visit>
void forEachMemberAsWritten(const core::Json& object, Visit visit) {
  if (!object.is_object()) return;
  for (auto it = object.begin(); it != object.end(); ++it) visit(std::string_view(it.key()), *it);
}

template <typename Visit>
void forEachMemberAsWritten(const core::JsonView& object, Visit visit) {
  for (auto it = object.membersBegin(); it != object.membersEnd(); ++it) {
    visit(it.key(), it.value());
  }
}

// A member's value kept for after the walk, null until one is kept: a view is copied (it is a
// place in its document), a tree's value is referred to.
template <typename J>
class HeldValue;

template <>
class HeldValue<core::Json> {
 public:
  void keep(const core::Json& value) { value_ = &value; }
  const core::Json& get() const { return value_ != nullptr ? *value_ : null(); }

 private:
  static const core::Json& null() {
    static const core::Json kNull;
    return kNull;
  }
  const core::Json* value_ = nullptr;
};

template <>
class HeldValue<core::JsonView> {
 public:
  void keep(const core::JsonView& value) { value_ = value; }
  const core::JsonView& get() const { return value_; }

 private:
  core::JsonView value_;
};

}  // namespace codecs
