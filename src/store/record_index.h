#pragma once

#include <QHash>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace store {

// How a record list changed since a derived structure last looked at it. The store's lists are
// public and edited in place by many operations (and replaced whole by loads and imports), so
// whatever is derived from one checks the list's shape on every use instead of relying on each
// edit to report: the size and the first and last records tell an appended tail (the usual
// change: new tickets are appended) from any other change.
template <typename T>
class ListShape {
 public:
  enum class Change { none, appended, other };

  // What happened since the last remember(); `from` is the first new position when appended.
  Change compare(const std::vector<std::shared_ptr<T>>& list, std::size_t& from) const {
    const std::size_t n = list.size();
    from = size_;
    if (n < size_) return Change::other;
    if (size_ > 0 && (list.front().get() != first_.lock().get() ||
                      list[size_ - 1].get() != last_.lock().get())) {
      return Change::other;
    }
    return n == size_ ? Change::none : Change::appended;
  }

  void remember(const std::vector<std::shared_ptr<T>>& list) {
    size_ = list.size();
    first_ = list.empty() ? std::weak_ptr<T>() : list.front();
    last_ = list.empty() ? std::weak_ptr<T>() : list.back();
  }

 private:
  std::size_t size_ = 0;
  // Weak, so that a removed record is not kept alive, yet its address cannot pass for a new
  // record's: a record that is gone no longer compares equal to anything.
  std::weak_ptr<T> first_;
  std::weak_ptr<T> last_;
};

// Finds the first record of a list with a given id without a scan. Every lookup checks its answer
// against the list (the position still holds a record of that id) and rebuilds on any change
// other than an appended tail, so it stays right whichever path added, removed or replaced
// records. What it cannot see is a record whose id is rewritten in place, or one replaced in the
// middle of the list by a record of another id, while the list keeps its size and ends: the old id
// is then noticed at its next lookup, the new one at the next change of the list's shape.
// The field an index keys its records by: the id, or another text that lookups ask by (a
// ticket's order number).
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

template <typename T, typename KeyOf = IdOf>
class IdIndex {
 public:
  using List = std::vector<std::shared_ptr<T>>;

  std::shared_ptr<T> find(const List& list, const QString& id) const {
    sync(list);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto it = positions_.constFind(id);
      if (it == positions_.constEnd()) return nullptr;
      const std::size_t pos = *it;
      if (pos < list.size() && list[pos] && KeyOf()(*list[pos]) == id) return list[pos];
      rebuild(list);  // a stale position: the list changed under the same shape
    }
    return nullptr;
  }

  // The position of that record in the list, or -1.
  long long positionOf(const List& list, const QString& id) const {
    const auto record = find(list, id);
    return record ? static_cast<long long>(positions_.value(id)) : -1;
  }

 private:
  void sync(const List& list) const {
    std::size_t from = 0;
    switch (shape_.compare(list, from)) {
      case ListShape<T>::Change::none:
        return;
      case ListShape<T>::Change::appended:
        add(list, from);
        shape_.remember(list);
        return;
      case ListShape<T>::Change::other:
        rebuild(list);
        return;
    }
  }

  void rebuild(const List& list) const {
    positions_.clear();
    positions_.reserve(static_cast<qsizetype>(list.size()));
    add(list, 0);
    shape_.remember(list);
  }

  void add(const List& list, std::size_t from) const {
    for (std::size_t i = from; i < list.size(); ++i) {
      if (list[i] && !positions_.contains(KeyOf()(*list[i])))
        positions_.insert(KeyOf()(*list[i]), i);  // first wins
    }
  }

  mutable QHash<QString, std::size_t> positions_;
  mutable ListShape<T> shape_;
};

// The unfinished records of a list that sit on a table (tickets), by table id, in list order, so
// that opening a table does not walk every stored ticket. A record is a candidate while it was
// unfinished when last seen; finished ones are dropped when a lookup passes them. A record made
// unfinished again must be handed to reopened(), which its one path (the status change) does.
template <typename T>
class TableIndex {
 public:
  using List = std::vector<std::shared_ptr<T>>;

  // The first record of the table, in list order, that `accept` takes. `unfinished` tells the
  // records worth keeping.
  template <typename Accept, typename Unfinished>
  std::shared_ptr<T> find(const List& list, const QString& tableId, Accept accept,
                          Unfinished unfinished) const {
    sync(list, unfinished);
    for (int attempt = 0; attempt < 2; ++attempt) {
      bool stale = false;
      std::shared_ptr<T> found;
      const auto it = candidates_.find(tableId);
      if (it == candidates_.end()) return nullptr;
      std::vector<std::size_t>& positions = it.value();
      std::size_t kept = 0;
      for (std::size_t k = 0; k < positions.size(); ++k) {
        const std::size_t pos = positions[k];
        const T* record = pos < list.size() ? list[pos].get() : nullptr;
        if (!record || !record->tableId || *record->tableId != tableId) {
          stale = true;
          break;
        }
        if (!found && accept(*record)) found = list[pos];
        if (unfinished(*record)) positions[kept++] = pos;
      }
      if (stale) {
        rebuild(list, unfinished);
        continue;
      }
      positions.resize(kept);
      return found;
    }
    return nullptr;
  }

  // A record of the list that became unfinished again, at `position`.
  void reopened(const List& list, std::size_t position) {
    if (position >= list.size() || !list[position] || !list[position]->tableId) return;
    std::size_t from = 0;
    if (shape_.compare(list, from) != ListShape<T>::Change::none) {
      dirty_ = true;  // not seen in the list's present shape yet: start again at the next lookup
      return;
    }
    std::vector<std::size_t>& positions = candidates_[*list[position]->tableId];
    const auto at = std::lower_bound(positions.begin(), positions.end(), position);
    if (at == positions.end() || *at != position) positions.insert(at, position);
  }

 private:
  template <typename Unfinished>
  void sync(const List& list, Unfinished unfinished) const {
    std::size_t from = 0;
    if (dirty_) {
      rebuild(list, unfinished);
      return;
    }
    switch (shape_.compare(list, from)) {
      case ListShape<T>::Change::none:
        return;
      case ListShape<T>::Change::appended:
        add(list, from, unfinished);
        shape_.remember(list);
        return;
      case ListShape<T>::Change::other:
        rebuild(list, unfinished);
        return;
    }
  }

  template <typename Unfinished>
  void rebuild(const List& list, Unfinished unfinished) const {
    candidates_.clear();
    dirty_ = false;
    add(list, 0, unfinished);
    shape_.remember(list);
  }

  template <typename Unfinished>
  void add(const List& list, std::size_t from, Unfinished unfinished) const {
    for (std::size_t i = from; i < list.size(); ++i) {
      const auto& record = list[i];
      if (record && record->tableId && unfinished(*record)) {
        candidates_[*record->tableId].push_back(i);
      }
    }
  }

  mutable QHash<QString, std::vector<std::size_t>> candidates_;
  mutable ListShape<T> shape_;
  mutable bool dirty_ = false;
};

}  // namespace store
