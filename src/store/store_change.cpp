#include "store/store_change.h"

#include <algorithm>

namespace store {
namespace {

constexpr std::size_t kMostRecords = 512;

}  // namespace

StoreChange StoreChange::everything() {
  StoreChange change;
  change.everything_ = true;
  return change;
}

bool StoreChange::touches(RecordKind kind) const { return everything_ || (kinds_ & bit(kind)); }

bool StoreChange::touches(RecordKind kind, const QString& id) const {
  if (touchesAll(kind)) return true;
  if (!(kinds_ & bit(kind))) return false;
  return std::any_of(records_.begin(), records_.end(), [&](const auto& record) {
    return record.first == kind && record.second == id;
  });
}

bool StoreChange::touchesAll(RecordKind kind) const { return everything_ || (whole_ & bit(kind)); }

QStringList StoreChange::ids(RecordKind kind) const {
  QStringList out;
  if (touchesAll(kind)) return out;
  for (const auto& [k, id] : records_) {
    if (k == kind) out.push_back(id);
  }
  return out;
}

void StoreChange::add(RecordKind kind, const QString& id) {
  if (everything_ || (whole_ & bit(kind))) return;
  // Past so many names (an import of many orders) a kind counts as changed as a whole.
  if (records_.size() >= kMostRecords) {
    addAll(kind);
    return;
  }
  kinds_ |= bit(kind);
  const bool known = std::any_of(records_.begin(), records_.end(), [&](const auto& record) {
    return record.first == kind && record.second == id;
  });
  if (!known) records_.emplace_back(kind, id);
}

void StoreChange::addAll(RecordKind kind) {
  if (everything_) return;
  kinds_ |= bit(kind);
  whole_ |= bit(kind);
  std::erase_if(records_, [kind](const auto& record) { return record.first == kind; });
}

void StoreChange::merge(const StoreChange& other) {
  if (everything_) return;
  if (other.everything_) {
    *this = everything();
    return;
  }
  for (int k = 0; k <= static_cast<int>(RecordKind::storeFields); ++k) {
    if (other.whole_ & (std::uint32_t{1} << k)) addAll(static_cast<RecordKind>(k));
  }
  for (const auto& [kind, id] : other.records_) add(kind, id);
}

}  // namespace store
