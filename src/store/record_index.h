#pragma once

#include <QHash>
#include <QString>
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <vector>

// Lookups over the store's lists. The lists are the store's own and change only inside its
// transactions, so each lookup is told of every change as the transaction notes it: a record
// put at the end of its list is added to the lookup, any other change (a record removed, put at
// the front, a list replaced) makes it build itself again at its next use.
namespace store {

// The field an index keys its records by: the id, or another text that lookups ask by (a
// ticket's order number, a queued change's record).
struct IdOf {
  template <typename R>
  const QString& operator()(const R& record) const {
    return record.id;
  }
};
struct TargetOf {
  template <typename R>
  const QString& operator()(const R& record) const {
    return record.targetId;
  }
};
struct NumberOf {
  template <typename R>
  const QString& operator()(const R& record) const {
    return record.number;
  }
};
struct GuestOrderKeyOf {
  template <typename R>
  const QString& operator()(const R& record) const {
    return record.guestOrderKey;
  }
};

// The first record of a list with a given key (the last one, `kLastWins`), without a scan.
template <typename T, typename KeyOf = IdOf, bool kLastWins = false>
class IdIndex {
 public:
  using List = std::vector<std::shared_ptr<const T>>;

  std::shared_ptr<const T> find(const List& list, const QString& key) const {
    const long long position = positionOf(list, key);
    return position < 0 ? nullptr : list[static_cast<std::size_t>(position)];
  }

  // The position of that record in the list, or -1.
  long long positionOf(const List& list, const QString& key) const {
    if (!valid_) rebuild(list);
    const auto it = positions_.constFind(key);
    if (it == positions_.constEnd()) return -1;
    assert(*it < list.size() && list[*it] && KeyOf()(*list[*it]) == key);
    return static_cast<long long>(*it);
  }

  // A record was put into the list (at its end, where records are appended).
  void added(const List& list) {
    if (!valid_) return;
    if (list.size() != size_ + 1 || !list.back()) {
      valid_ = false;
      return;
    }
    const QString& key = KeyOf()(*list.back());
    if (kLastWins || !positions_.contains(key)) positions_.insert(key, list.size() - 1);
    size_ = list.size();
  }
  // Any other change of the list, or of a record's key.
  void changed() { valid_ = false; }
  // Whether the next lookup finds its record at once (else it builds the lookup first).
  bool built() const { return valid_; }

 private:
  void rebuild(const List& list) const {
    positions_.clear();
    positions_.reserve(static_cast<qsizetype>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i] && (kLastWins || !positions_.contains(KeyOf()(*list[i]))))
        positions_.insert(KeyOf()(*list[i]), i);
    }
    size_ = list.size();
    valid_ = true;
  }

  mutable QHash<QString, std::size_t> positions_;
  mutable std::size_t size_ = 0;
  mutable bool valid_ = false;
};

// The unfinished records of a list that sit on a table (tickets), by table id, in list order, so
// that opening a table does not walk every stored ticket. A record is a candidate while it was
// unfinished when last seen; finished ones are dropped when a lookup passes them.
template <typename T>
class TableIndex {
 public:
  using List = std::vector<std::shared_ptr<const T>>;

  // The first record of the table, in list order, that `accept` takes. `unfinished` tells the
  // records worth keeping.
  template <typename Accept, typename Unfinished>
  std::shared_ptr<const T> find(const List& list, const QString& tableId, Accept accept,
                                Unfinished unfinished) const {
    if (!valid_) rebuild(list, unfinished);
    const auto it = candidates_.find(tableId);
    if (it == candidates_.end()) return nullptr;
    std::vector<std::size_t>& positions = it.value();
    std::shared_ptr<const T> found;
    std::size_t kept = 0;
    for (const std::size_t pos : positions) {
      const auto& record = list[pos];
      if (!record->tableId || *record->tableId != tableId) continue;  // moved to another table
      if (!found && accept(*record)) found = record;
      if (unfinished(*record)) positions[kept++] = pos;
    }
    positions.resize(kept);
    return found;
  }

  // A record was put at the end of the list.
  void added(const List& list) {
    if (!valid_) return;
    if (list.size() != size_ + 1 || !list.back()) {
      valid_ = false;
      return;
    }
    if (list.back()->tableId) candidates_[*list.back()->tableId].push_back(list.size() - 1);
    size_ = list.size();
  }
  // Any other change of the list, or a record that became unfinished again or changed tables.
  void changed() { valid_ = false; }

 private:
  template <typename Unfinished>
  void rebuild(const List& list, Unfinished unfinished) const {
    candidates_.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& record = list[i];
      if (record && record->tableId && unfinished(*record)) {
        candidates_[*record->tableId].push_back(i);
      }
    }
    size_ = list.size();
    valid_ = true;
  }

  mutable QHash<QString, std::vector<std::size_t>> candidates_;
  mutable std::size_t size_ = 0;
  mutable bool valid_ = false;
};

}  // namespace store
