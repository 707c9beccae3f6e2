#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "core/date_time.h"
#include "core/json.h"

// The values a cloud document holds: the JSON kinds of the store snapshot (null, booleans,
// integers, doubles, texts, lists and maps) plus time stamps, bytes and, in writes only, the
// marker that asks the server to put its own time.
namespace cloud {

class Value;

// Fields of a map in the order they were added. The cloud keeps no order of its own; ours makes
// built documents readable and comparable.
class ValueMap {
 public:
  using Entry = std::pair<QString, Value>;

  ValueMap() = default;
  ValueMap(std::initializer_list<Entry> entries);

  const Value* find(const QString& key) const;
  Value* find(const QString& key);
  bool contains(const QString& key) const { return find(key) != nullptr; }
  // The value of the key, added as null at the end when missing.
  Value& operator[](const QString& key);
  // The value of the key; null when missing.
  const Value& operator[](const QString& key) const;
  // Replaces the value in place, or appends the key.
  void set(const QString& key, Value value);
  bool erase(const QString& key);

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  std::vector<Entry>::iterator begin() { return entries_.begin(); }
  std::vector<Entry>::iterator end() { return entries_.end(); }

  friend bool operator==(const ValueMap& a, const ValueMap& b);

 private:
  std::vector<Entry> entries_;
};

using ValueList = std::vector<Value>;

class Value {
 public:
  enum class Kind { null, boolean, integer, number, text, timestamp, bytes, list, map, serverTime };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : v_(v) {}
  Value(int v) : v_(std::int64_t{v}) {}
  Value(std::int64_t v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(const QString& v) : v_(v) {}
  Value(const char* v) : v_(QString::fromUtf8(v)) {}
  Value(core::DateTime v) : v_(Timestamp{v.toUtc()}) {}
  Value(ValueList v) : v_(std::move(v)) {}
  Value(ValueMap v) : v_(std::move(v)) {}

  static Value bytes(QByteArray data);
  // In a write: the server's time at the moment it applies the write.
  static Value serverTimestamp();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::null; }
  bool isBool() const { return kind() == Kind::boolean; }
  bool isInteger() const { return kind() == Kind::integer; }
  bool isNumber() const { return kind() == Kind::integer || kind() == Kind::number; }
  bool isText() const { return kind() == Kind::text; }
  bool isTimestamp() const { return kind() == Kind::timestamp; }
  bool isList() const { return kind() == Kind::list; }
  bool isMap() const { return kind() == Kind::map; }
  bool isServerTimestamp() const { return kind() == Kind::serverTime; }

  // Each answers its kind's value, and a neutral one for another kind.
  bool toBool() const;
  std::int64_t toInteger() const;  // doubles are truncated
  double toDouble() const;         // integers widen
  QString toText() const;
  core::DateTime toTimestamp() const;  // UTC
  QByteArray toBytes() const;
  const ValueList& toList() const;
  const ValueMap& toMap() const;
  ValueList& list();  // turns a value of another kind into an empty list first
  ValueMap& map();    // likewise a map

  // A member of a map value; null when missing or when this is not a map.
  const Value& operator[](const QString& key) const;

  // The text form of a value as the lenient readers take it: texts unchanged, "true"/"false",
  // numbers in the JSON layout, time stamps as local ISO-8601, null and containers "".
  QString textForm() const;

  // JSON of the snapshot kinds; time stamps become local ISO-8601 texts and bytes base64 texts.
  static Value fromJson(const core::Json& json);
  core::Json toJson() const;

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  struct Timestamp {
    core::DateTime at;
    friend bool operator==(const Timestamp& a, const Timestamp& b) { return a.at == b.at; }
  };
  struct Bytes {
    QByteArray data;
    friend bool operator==(const Bytes& a, const Bytes& b) { return a.data == b.data; }
  };
  struct ServerTime {
    friend bool operator==(const ServerTime&, const ServerTime&) { return true; }
  };
  std::variant<std::monostate, bool, std::int64_t, double, QString, Timestamp, Bytes, ValueList,
               ValueMap, ServerTime>
      v_;
};

ValueMap mapFromJson(const core::Json& object);  // a non-object gives an empty map
core::Json mapToJson(const ValueMap& map);

// A value at a dotted field path ("syncQueue.localChangedAt"); null when any step is missing.
const Value& valueAtPath(const ValueMap& map, const QString& dottedPath);

// The cloud's order of values, used by orderBy and range filters: null < booleans < numbers <
// time stamps < texts < bytes < lists < maps; within a kind by value.
int compareValues(const Value& a, const Value& b);

}  // namespace cloud
