#include "cloud/cloud_backend.h"

namespace cloud {

QString DocumentSnapshot::id() const { return path.section(QLatin1Char('/'), -1); }

Query& Query::where(const QString& field, FilterOp op, Value value) {
  filters.push_back(FieldFilter{field, op, std::move(value)});
  return *this;
}

Query& Query::orderedBy(const QString& field, bool descending) {
  orderBy.push_back(FieldOrder{field, descending});
  return *this;
}

Query& Query::limitedTo(int n) {
  limit = n;
  return *this;
}

}  // namespace cloud
