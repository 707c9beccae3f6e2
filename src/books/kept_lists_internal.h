#pragma once

// The lists the kept books hand out. Rows are kept in sorted vectors and told to their observer
// one change at a time; the kept books put entries in and take them out as the records they come
// from change, and a list never reads the store.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "books/kept_rows.h"

namespace books::kept {

// Rows kept in the order `Less` gives, row 0 first. `ToRow` makes a row of an entry.
template <typename Row, typename Entry, typename Less, typename ToRow>
class SortedList final : public KeptList<Row> {
 public:
  int rowCount() const override { return static_cast<int>(entries_.size()); }
  Row row(int index) const override { return ToRow{}(entries_[static_cast<std::size_t>(index)]); }

  void insert(Entry entry) {
    const auto it = std::upper_bound(entries_.begin(), entries_.end(), entry, Less{});
    this->aboutToInsert(static_cast<int>(it - entries_.begin()), 1);
    entries_.insert(it, std::move(entry));
    this->inserted();
  }
  void remove(const Entry& probe) {
    const auto at = find(probe);
    if (!at) return;
    this->aboutToRemove(static_cast<int>(*at), 1);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*at));
    this->removed();
  }
  // The entry's row shows something new (read from its record).
  void changed(const Entry& probe) {
    if (const auto at = find(probe)) this->changedRows(static_cast<int>(*at), 1);
  }
  void reset(std::vector<Entry> all) {
    this->aboutToReset();
    std::stable_sort(all.begin(), all.end(), Less{});
    entries_ = std::move(all);
    this->wasReset();
  }

 private:
  std::optional<std::size_t> find(const Entry& probe) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), probe, Less{});
    if (it == entries_.end() || Less{}(probe, *it)) return std::nullopt;
    return static_cast<std::size_t>(it - entries_.begin());
  }

  std::vector<Entry> entries_;
};

// One line of a book: where it sorts (`Key`, with its instant `us`), the line it shows, and for
// a book with balances, its account (none: -1), what it changes that account by, and the
// account's balance before and after it.
template <typename Key, typename Line>
struct BookEntry {
  Key key;
  const Line* line = nullptr;
  int account = -1;
  double change = 0;
  double before = 0;
  double balance = 0;
};

// The lines of a book oldest first in the order `Less` gives (of keys), each with its account's
// running balance summed in that order, as a ledger runs them. A line put in, taken out or
// changed recomputes the balances of its account's later lines by the same additions a
// derivation makes, so they come out the same to the last bit. Views show a span of instants
// of it, newest first (SpanView).
template <typename Key, typename Line, typename Less>
class Book {
 public:
  using Entry = BookEntry<Key, Line>;
  // What a view is told of each change, before and after it.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void beforeInsert(std::size_t at, std::int64_t us) = 0;
    // `last`: the last position whose balance changed besides the one put in or taken out
    // (kNone for none).
    virtual void afterInsert(std::size_t at, std::size_t last) = 0;
    virtual void beforeRemove(std::size_t at) = 0;
    virtual void afterRemove(std::size_t at, std::size_t last) = 0;
    // The positions [from, to] show something new.
    virtual void changed(std::size_t from, std::size_t to) = 0;
    virtual void beforeReset() = 0;
    virtual void afterReset() = 0;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  const std::vector<Entry>& entries() const { return entries_; }
  void listen(Listener* listener) { listeners_.push_back(listener); }
  void forget(Listener* listener) { std::erase(listeners_, listener); }

  void insert(Entry entry) {
    const auto it = std::upper_bound(entries_.begin(), entries_.end(), entry.key,
                                     [](const Key& k, const Entry& e) { return Less{}(k, e.key); });
    const auto at = static_cast<std::size_t>(it - entries_.begin());
    for (Listener* l : listeners_) l->beforeInsert(at, entry.key.us);
    const int account = entry.account;
    entries_.insert(it, std::move(entry));
    std::size_t last = kNone;
    if (account >= 0) {
      Entry& e = entries_[at];
      e.before = balanceBefore(at + 1, account);
      e.balance = e.before + e.change;
      last = rebalance(at + 1, account, e.balance);
    }
    for (Listener* l : listeners_) l->afterInsert(at, last);
  }

  void remove(const Key& key) {
    const auto at = find(key);
    if (!at) return;
    for (Listener* l : listeners_) l->beforeRemove(*at);
    const Entry gone = entries_[*at];
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*at));
    std::size_t last = kNone;
    if (gone.account >= 0) last = rebalance(*at, gone.account, gone.before);
    for (Listener* l : listeners_) l->afterRemove(*at, last);
  }

  // The entry of the same key shows `fresh` (of the same account); views are told when `tell`.
  void update(const Entry& fresh, bool tell) {
    const auto at = find(fresh.key);
    if (!at) return;
    Entry& e = entries_[*at];
    e.line = fresh.line;
    std::size_t last = *at;
    if (e.account >= 0 && e.change != fresh.change) {
      e.change = fresh.change;
      e.balance = e.before + e.change;
      last = std::max(last, rebalanceOr(*at + 1, e.account, e.balance, *at));
      tell = true;
    }
    if (!tell) return;
    for (Listener* l : listeners_) l->changed(*at, last);
  }

  void reset(std::vector<Entry> all) {
    for (Listener* l : listeners_) l->beforeReset();
    std::stable_sort(all.begin(), all.end(),
                     [](const Entry& a, const Entry& b) { return Less{}(a.key, b.key); });
    finals_.clear();
    for (Entry& e : all) {
      if (e.account < 0) continue;
      double& running = finalOf(e.account);
      e.before = running;
      e.balance = running + e.change;
      running = e.balance;
    }
    entries_ = std::move(all);
    for (Listener* l : listeners_) l->afterReset();
  }

 private:
  std::optional<std::size_t> find(const Key& key) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const Entry& e, const Key& k) { return Less{}(e.key, k); });
    if (it == entries_.end() || Less{}(key, it->key)) return std::nullopt;
    return static_cast<std::size_t>(it - entries_.begin());
  }
  double& finalOf(int account) {
    const auto a = static_cast<std::size_t>(account);
    if (a >= finals_.size()) finals_.resize(a + 1, 0.0);
    return finals_[a];
  }
  // The account's balance before position `from`: what its next line there starts from, or its
  // final balance when none follows.
  double balanceBefore(std::size_t from, int account) {
    for (std::size_t i = from; i < entries_.size(); ++i) {
      if (entries_[i].account == account) return entries_[i].before;
    }
    return finalOf(account);
  }
  // The account's lines from position `from` on, run again from `running`; the last position
  // written, kNone when none was.
  std::size_t rebalance(std::size_t from, int account, double running) {
    return rebalanceOr(from, account, running, kNone);
  }
  std::size_t rebalanceOr(std::size_t from, int account, double running, std::size_t none) {
    std::size_t last = none;
    for (std::size_t i = from; i < entries_.size(); ++i) {
      Entry& e = entries_[i];
      if (e.account != account) continue;
      e.before = running;
      e.balance = running + e.change;
      running = e.balance;
      last = i;
    }
    finalOf(account) = running;
    return last;
  }

  std::vector<Entry> entries_;
  std::vector<double> finals_;  // each account's balance after its last line
  std::vector<Listener*> listeners_;
};

// The lines of a Book within a span of instants (either bound may be left open), newest first.
// `Base` is the list type handed out (a KeptList of `Row`); `ToRow` makes a row of an entry.
template <typename Row, typename Base, typename BookType, typename ToRow>
class SpanView : public Base, private BookType::Listener {
 public:
  explicit SpanView(std::shared_ptr<BookType> book, std::optional<std::int64_t> firstUs = {},
                    std::optional<std::int64_t> afterLastUs = {})
      : book_(std::move(book)), first_(firstUs), afterLast_(afterLastUs) {
    book_->listen(this);
  }
  ~SpanView() override { book_->forget(this); }

  int rowCount() const override { return static_cast<int>(hi() - lo()); }
  Row row(int index) const override {
    return ToRow{}(book_->entries()[hi() - 1 - static_cast<std::size_t>(index)]);
  }

 protected:
  void setSpan(std::optional<std::int64_t> firstUs, std::optional<std::int64_t> afterLastUs) {
    if (firstUs == first_ && afterLastUs == afterLast_) return;
    this->aboutToReset();
    first_ = firstUs;
    afterLast_ = afterLastUs;
    this->wasReset();
  }

 private:
  bool within(std::int64_t us) const {
    return (!first_ || us >= *first_) && (!afterLast_ || us < *afterLast_);
  }
  std::size_t boundOf(const std::optional<std::int64_t>& us, std::size_t none) const {
    if (!us) return none;
    const auto& e = book_->entries();
    return static_cast<std::size_t>(
        std::lower_bound(e.begin(), e.end(), *us,
                         [](const auto& entry, std::int64_t t) { return entry.key.us < t; }) -
        e.begin());
  }
  std::size_t lo() const { return boundOf(first_, 0); }
  std::size_t hi() const { return boundOf(afterLast_, book_->entries().size()); }
  // The rows of the positions [from, to] that lie in the span changed.
  void tellChanged(std::size_t from, std::size_t to) const {
    const std::size_t l = std::max(from, lo());
    const std::size_t h = std::min(to + 1, hi());
    if (l < h) this->changedRows(static_cast<int>(hi() - h), static_cast<int>(h - l));
  }
  void beforeInsert(std::size_t at, std::int64_t us) override {
    pending_ = within(us);
    if (pending_) this->aboutToInsert(static_cast<int>(hi() - at), 1);
  }
  void afterInsert(std::size_t at, std::size_t last) override {
    if (pending_) this->inserted();
    if (last != BookType::kNone && last > at) tellChanged(at + 1, last);
  }
  void beforeRemove(std::size_t at) override {
    pending_ = at >= lo() && at < hi();
    if (pending_) this->aboutToRemove(static_cast<int>(hi() - 1 - at), 1);
  }
  void afterRemove(std::size_t at, std::size_t last) override {
    if (pending_) this->removed();
    if (last != BookType::kNone && last >= at) tellChanged(at, last);
  }
  void changed(std::size_t from, std::size_t to) override { tellChanged(from, to); }
  void beforeReset() override { this->aboutToReset(); }
  void afterReset() override { this->wasReset(); }

  std::shared_ptr<BookType> book_;
  std::optional<std::int64_t> first_;
  std::optional<std::int64_t> afterLast_;
  bool pending_ = false;
};

}  // namespace books::kept
