/*
 * Evaluates queries against documents already held in memory and applies writes to ValueMaps in
 * place. queryMatches decides on one document at a time: it must exist, sit directly in the
 * query's collection, pass the filters and carry the ordering fields. orderForQuery only sorts and
 * cuts, so callers pass it documents that already matched; otherwise the limit would count
 * strangers. Nothing here keeps state between calls.
 */
#include "cloud/query_match.h"

#include <algorithm>

namespace cloud {

namespace {

bool sameKindRank(const Value& a, const Value& b) {
  // Range filters only compare values of the same kind of value (numbers with numbers).
  if (a.isNumber() && b.isNumber()) return true;
  // Two numbers have already passed above even if their kinds differ; anything else needs the
  // identical kind, so text "5" never equals the number 5.
  return a.kind() == b.kind();
}

// The field at a dotted path, or none when it is missing (a stored null is present).
const Value* fieldAt(const ValueMap& data, const QString& dotted) {
  const QStringList parts = dotted.split(QLatin1Char('.'));
  const ValueMap* m = &data;
  // For "a.b" the first step must be a map and the second is the result; if "a" holds a number,
  // the path counts as missing.
  for (int i = 0; i < parts.size(); ++i) {
    const Value* step = m->find(parts[i]);
    if (!step) return nullptr;
    if (i == parts.size() - 1) return step;
    if (!step->isMap()) return nullptr;
    m = &step->toMap();
  }
  return nullptr;
}

bool filterHolds(const FieldFilter& f, const ValueMap& data) {
  const Value* present = fieldAt(data, f.field);
  // A missing field fails whichever operator is used, notEqual included.
  if (!present) return false;
  const Value& v = *present;
  switch (f.op) {
    case FilterOp::equal:
      return sameKindRank(v, f.value) && compareValues(v, f.value) == 0;
    case FilterOp::notEqual:
      // A stored null never satisfies notEqual, while a value of another kind does: "5" is not
      // equal to 5.
      return !v.isNull() && !(sameKindRank(v, f.value) && compareValues(v, f.value) == 0);
    case FilterOp::less:
      return sameKindRank(v, f.value) && compareValues(v, f.value) < 0;
    case FilterOp::lessOrEqual:
      return sameKindRank(v, f.value) && compareValues(v, f.value) <= 0;
    case FilterOp::greater:
      return sameKindRank(v, f.value) && compareValues(v, f.value) > 0;
    case FilterOp::greaterOrEqual:
      return sameKindRank(v, f.value) && compareValues(v, f.value) >= 0;
    case FilterOp::arrayContains:
      for (const auto& e : v.toList())
        if (sameKindRank(e, f.value) && compareValues(e, f.value) == 0) return true;
      return false;
    case FilterOp::in:
      for (const auto& e : f.value.toList())
        if (sameKindRank(v, e) && compareValues(v, e) == 0) return true;
      return false;
  }
  return false;
}

}  // namespace

QString parentCollection(const QString& documentPath) {
  if (!isDocumentPath(documentPath)) return QString();
  return documentPath.section(QLatin1Char('/'), 0, -2);
}

bool isDocumentPath(const QString& path) {
  const QStringList parts = path.split(QLatin1Char('/'));
  // The even count alone is not enough: "a//b/c" also splits into four parts and is refused below
  // for its empty one.
  if (parts.size() < 2 || parts.size() % 2 != 0) return false;
  return std::none_of(parts.begin(), parts.end(), [](const QString& s) { return s.isEmpty(); });
}

bool isCollectionPath(const QString& path) {
  const QStringList parts = path.split(QLatin1Char('/'));
  // An empty path splits into one empty part, which is odd, so the check below is what refuses it.
  if (parts.size() % 2 != 1) return false;
  return std::none_of(parts.begin(), parts.end(), [](const QString& s) { return s.isEmpty(); });
}

bool queryMatches(const Query& query, const DocumentSnapshot& document) {
  if (!document.exists || parentCollection(document.path) != query.collection) return false;
  for (const auto& f : query.filters)
    if (!filterHolds(f, document.data)) return false;
  // Ordering by a field also filters on it: a document lacking the field drops out, one storing
  // null stays.
  for (const auto& o : query.orderBy)
    if (!fieldAt(document.data, o.field)) return false;
  return true;
}

void orderForQuery(const Query& query, std::vector<DocumentSnapshot>& documents) {
  std::stable_sort(
      documents.begin(), documents.end(),
      [&](const DocumentSnapshot& a, const DocumentSnapshot& b) {
        for (const auto& o : query.orderBy) {
          int c = compareValues(valueAtPath(a.data, o.field), valueAtPath(b.data, o.field));
          if (o.descending) c = -c;
          if (c != 0) return c < 0;
        }
        // Ties fall back to the document id, in the direction of the last ordering field, or
        // ascending without one.
        const bool lastDescending = !query.orderBy.empty() && query.orderBy.back().descending;
        // UTF-8 bytes sort by code point; QString's own comparison uses UTF-16 units and would put
        // characters beyond U+FFFF ahead of U+E000.
        const bool less = a.id().toUtf8() < b.id().toUtf8();
        const bool greater = b.id().toUtf8() < a.id().toUtf8();
        return lastDescending ? greater : less;
      });
  // A limit of zero or less means no cut; testing that first also keeps a negative value out of
  // the unsigned cast.
  if (query.limit > 0 && documents.size() > static_cast<std::size_t>(query.limit))
    documents.resize(static_cast<std::size_t>(query.limit));
}

bool sameSnapshots(const std::vector<DocumentSnapshot>& a, const std::vector<DocumentSnapshot>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].path != b[i].path || a[i].exists != b[i].exists || !(a[i].data == b[i].data))
      return false;
  }
  return true;
}

void mergeInto(ValueMap& target, const ValueMap& changes) {
  for (const auto& [key, value] : changes) {
    Value* current = target.find(key);
    // Merging {a:{y:3}} into {a:{x:1,y:2}} gives {a:{x:1,y:3}}. If either side is not a map, the
    // new value replaces the old one whole.
    if (value.isMap() && current && current->isMap()) {
      mergeInto(current->map(), value.toMap());
    } else {
      target.set(key, value);
    }
  }
}

void resolveServerTimestamps(ValueMap& data, const core::DateTime& now) {
  // Only map values are descended into; list elements are left as they are.
  for (auto& [key, value] : data) {
    if (value.isServerTimestamp()) {
      value = Value(now);
    } else if (value.isMap()) {
      resolveServerTimestamps(value.map(), now);
    }
  }
}

}  // namespace cloud
