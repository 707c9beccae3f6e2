/*
 * Holds cloud document values in one variant and converts, looks up and orders them. JSON enters
 * through fromJson and mapFromJson, which call each other for nested objects, and leaves through
 * toJson and mapToJson in the same way. Kind is read straight from the variant's index, so the
 * enum and the variant's alternatives must keep the same order. Lookups that miss answer with
 * shared constant empties instead of failing, which lets callers chain them. compareValues is a
 * separate, looser relation than operator==.
 */
#include "cloud/cloud_value.h"

#include <algorithm>
#include <cmath>

#include "core/json_text.h"

namespace cloud {

namespace {

// One constant shared by all failed lookups, so they can return a reference without owning a
// value.
const Value& nullValue() {
  static const Value v;
  return v;
}

const ValueList& emptyList() {
  static const ValueList v;
  return v;
}

const ValueMap& emptyMap() {
  static const ValueMap v;
  return v;
}

// The cloud's rank of each kind in its value order.
int kindRank(Value::Kind k) {
  // Integers and doubles share a rank so that they compare by amount, and a server time marker
  // ranks with the time stamps. A new kind without a case here would sort after all the others.
  switch (k) {
    case Value::Kind::null:
      return 0;
    case Value::Kind::boolean:
      return 1;
    case Value::Kind::integer:
    case Value::Kind::number:
      return 2;
    case Value::Kind::timestamp:
    case Value::Kind::serverTime:
      return 3;
    case Value::Kind::text:
      return 4;
    case Value::Kind::bytes:
      return 5;
    case Value::Kind::list:
      return 6;
    case Value::Kind::map:
      return 7;
  }
  return 8;
}

// Needs only operator<, and treats two values as equal when neither is less.
template <typename T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compareNumbers(const Value& a, const Value& b) {
  // Two integers are compared exactly, because doubles cannot tell large neighbours apart:
  // 9007199254740993 and 9007199254740992 become the same double. A mixed pair does go through
  // double.
  if (a.isInteger() && b.isInteger()) return threeWay(a.toInteger(), b.toInteger());
  const double x = a.toDouble();
  const double y = b.toDouble();
  // NaN sorts before every other number, as the cloud does.
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) ? (std::isnan(y) ? 0 : -1) : 1;
  return threeWay(x, y);
}

}  // namespace

// Going through set() keeps keys unique: a repeated key stays at its first place with its last
// value, so a=1, b=2, a=3 gives a=3, b=2.
ValueMap::ValueMap(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) set(e.first, e.second);
}

const Value* ValueMap::find(const QString& key) const {
  for (const auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

Value* ValueMap::find(const QString& key) {
  for (auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

// Appending may move the entries, so references and pointers obtained earlier from this map must
// not be used after a new key is added.
Value& ValueMap::operator[](const QString& key) {
  if (Value* v = find(key)) return *v;
  entries_.emplace_back(key, Value());
  return entries_.back().second;
}

const Value& ValueMap::operator[](const QString& key) const {
  const Value* v = find(key);
  return v ? *v : nullValue();
}

// The value is taken by copy, so an element of this same map can be passed in even if appending
// moves the entries.
void ValueMap::set(const QString& key, Value value) { (*this)[key] = std::move(value); }

bool ValueMap::erase(const QString& key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      // Erasing invalidates the iterator, so the loop has to end here; as keys are unique, there
      // is no second match to look for.
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// Maps are equal when they hold the same keys with equal values, in any order.
bool operator==(const ValueMap& a, const ValueMap& b) {
  // With equal sizes and unique keys, finding each key of one map in the other is enough; no check
  // in the other direction is needed.
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    const Value* other = b.find(key);
    if (!other || !(*other == value)) return false;
  }
  return true;
}

Value Value::bytes(QByteArray data) {
  Value v;
  v.v_ = Bytes{std::move(data)};
  return v;
}

Value Value::serverTimestamp() {
  Value v;
  v.v_ = ServerTime{};
  return v;
}

bool Value::toBool() const { return isBool() && std::get<bool>(v_); }

std::int64_t Value::toInteger() const {
  if (isInteger()) return std::get<std::int64_t>(v_);
  if (kind() == Kind::number) {
    const double d = std::get<double>(v_);
    // Casting a double outside the 64-bit range is undefined, so NaN, infinities and anything from
    // 9.2e18 up, a little below 2^63, give 0. Otherwise the cast drops the fraction: -2.7 gives
    // -2.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
    return static_cast<std::int64_t>(d);
  }
  return 0;
}

double Value::toDouble() const {
  if (kind() == Kind::number) return std::get<double>(v_);
  if (isInteger()) return static_cast<double>(std::get<std::int64_t>(v_));
  return 0;
}

QString Value::toText() const { return isText() ? std::get<QString>(v_) : QString(); }

core::DateTime Value::toTimestamp() const {
  // A server time marker is not a time stamp and gets the default DateTime as well.
  return isTimestamp() ? std::get<Timestamp>(v_).at : core::DateTime().toUtc();
}

QByteArray Value::toBytes() const {
  return kind() == Kind::bytes ? std::get<Bytes>(v_).data : QByteArray();
}

const ValueList& Value::toList() const { return isList() ? std::get<ValueList>(v_) : emptyList(); }

const ValueMap& Value::toMap() const { return isMap() ? std::get<ValueMap>(v_) : emptyMap(); }

ValueList& Value::list() {
  // The old content is lost when the kind changes, unlike with toList(), which leaves the value
  // alone.
  if (!isList()) v_ = ValueList{};
  return std::get<ValueList>(v_);
}

ValueMap& Value::map() {
  if (!isMap()) v_ = ValueMap{};
  return std::get<ValueMap>(v_);
}

const Value& Value::operator[](const QString& key) const {
  // A lookup such as v["a"]["b"] goes on past a missing "a", since the null value is no map and
  // answers null again.
  if (!isMap()) return nullValue();
  const Value* v = std::get<ValueMap>(v_).find(key);
  return v ? *v : nullValue();
}

QString Value::textForm() const {
  switch (kind()) {
    case Kind::boolean:
      return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::integer:
      return QString::number(toInteger());
    case Kind::number:
      return QString::fromStdString(core::doubleText(toDouble()));
    case Kind::text:
      return toText();
    case Kind::timestamp:
      return toTimestamp().toLocal().toIso8601();
    default:
      return QString();
  }
}

Value Value::fromJson(const core::Json& json) {
  switch (json.type()) {
    case core::Json::value_t::boolean:
      return Value(json.get<bool>());
    case core::Json::value_t::number_integer:
      return Value(json.get<std::int64_t>());
    case core::Json::value_t::number_unsigned: {
      const auto u = json.get<std::uint64_t>();
      // Integers above INT64_MAX do not fit the integer kind and become doubles, losing precision:
      // 9223372036854775807 stays an integer, while 9223372036854775808 turns into a double.
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<double>(u));
      return Value(static_cast<std::int64_t>(u));
    }
    case core::Json::value_t::number_float:
      return Value(json.get<double>());
    case core::Json::value_t::string:
      return Value(core::fromStd(json.get_ref<const std::string&>()));
    case core::Json::value_t::array: {
      ValueList list;
      list.reserve(json.size());
      for (const auto& e : json) list.push_back(fromJson(e));
      return Value(std::move(list));
    }
    case core::Json::value_t::object:
      return Value(mapFromJson(json));
    default:
      return Value();
  }
}

// Not fully reversible: time stamps and bytes come back from fromJson as texts, and a server time
// marker comes back as null.
core::Json Value::toJson() const {
  switch (kind()) {
    case Kind::null:
    case Kind::serverTime:
      return nullptr;
    case Kind::boolean:
      return toBool();
    case Kind::integer:
      return toInteger();
    case Kind::number:
      return toDouble();
    case Kind::text:
      return core::jsonText(toText());
    case Kind::timestamp:
      return core::jsonText(toTimestamp().toLocal().toIso8601());
    case Kind::bytes:
      return core::toStd(QString::fromLatin1(toBytes().toBase64()));
    case Kind::list: {
      core::Json out = core::Json::array();
      for (const auto& e : toList()) out.push_back(e.toJson());
      return out;
    }
    case Kind::map:
      return mapToJson(toMap());
  }
  return nullptr;
}

ValueMap mapFromJson(const core::Json& object) {
  ValueMap out;
  if (!object.is_object()) return out;
  // Each set() searches the keys added so far, so the cost grows with the square of the number of
  // fields.
  for (const auto& [key, value] : object.items())
    out.set(core::fromStd(key), Value::fromJson(value));
  return out;
}

core::Json mapToJson(const ValueMap& map) {
  core::Json out = core::Json::object();
  for (const auto& [key, value] : map) out[core::toStd(key)] = value.toJson();
  return out;
}

// For "a.b" the first step finds "a", which must be a map, and the second returns its "b" whatever
// its kind. A key that itself contains a dot cannot be reached. The result points into the given
// map and lasts only as long as that entry does.
const Value& valueAtPath(const ValueMap& map, const QString& dottedPath) {
  const QStringList parts = dottedPath.split(QLatin1Char('.'));
  const ValueMap* current = &map;
  for (int i = 0; i < parts.size(); ++i) {
    const Value* v = current->find(parts[i]);
    if (!v) return nullValue();
    if (i == parts.size() - 1) return *v;
    if (!v->isMap()) return nullValue();
    current = &v->toMap();
  }
  return nullValue();
}

// Returns a negative, zero or positive result. Zero does not imply operator==: integer 1 and
// double 1.0 compare as 0 here but are unequal there, being of different kinds.
int compareValues(const Value& a, const Value& b) {
  const int ra = kindRank(a.kind());
  const int rb = kindRank(b.kind());
  // Past this line both values have the same rank, so testing the kind of one of them is enough.
  if (ra != rb) return threeWay(ra, rb);
  if (a.isNull()) return 0;
  if (a.isBool()) return threeWay(a.toBool(), b.toBool());
  if (a.isNumber()) return compareNumbers(a, b);
  if (a.isTimestamp() || a.isServerTimestamp())
    return threeWay(a.toTimestamp().microsecondsSinceEpoch(),
                    b.toTimestamp().microsecondsSinceEpoch());
  // UTF-8 order differs from QString's own UTF-16 order for characters beyond U+FFFF: U+FF5E sorts
  // before U+1F600 here, but after its surrogate pair in UTF-16.
  if (a.isText()) {
    // The cloud orders texts by their UTF-8 bytes.
    return threeWay(a.toText().toUtf8(), b.toText().toUtf8());
  }
  if (a.kind() == Value::Kind::bytes) return threeWay(a.toBytes(), b.toBytes());
  if (a.isList()) {
    const auto& x = a.toList();
    const auto& y = b.toList();
    // The first differing element decides, so [1, 9] comes before [2]. If one list is the start of
    // the other, the shorter comes first.
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
      if (int c = compareValues(x[i], y[i])) return c;
    return threeWay(x.size(), y.size());
  }
  // Maps: by their keys and values in key order.
  auto sortedKeys = [](const ValueMap& m) {
    // Maps keep the order of insertion, so the keys are sorted in a copy; otherwise equal maps
    // built in different orders would compare as different.
    QStringList keys;
    for (const auto& e : m) keys << e.first;
    std::sort(keys.begin(), keys.end(),
              [](const QString& p, const QString& q) { return p.toUtf8() < q.toUtf8(); });
    return keys;
  };
  const auto& x = a.toMap();
  const auto& y = b.toMap();
  const QStringList kx = sortedKeys(x);
  const QStringList ky = sortedKeys(y);
  for (int i = 0; i < kx.size() && i < ky.size(); ++i) {
    if (int c = threeWay(kx[i].toUtf8(), ky[i].toUtf8())) return c;
    // Both finds succeed because the keys were taken from these maps. A key is compared before its
    // value: {a: 1, b: 5} against {a: 1, c: 0} is settled by "b" before "c", and the 5 and 0 are
    // not looked at.
    if (int c = compareValues(*x.find(kx[i]), *y.find(ky[i]))) return c;
  }
  return threeWay(kx.size(), ky.size());
}

}  // namespace cloud
