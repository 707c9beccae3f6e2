#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace persistence {

// The snapshot lists whose records the database also keeps one row each of, in the order their
// tables are filled.
enum class MirroredList { menuItems, inventory, tickets, stockMovements, cashMovements, syncQueue };
inline constexpr int kMirroredListCount = 6;

// The snapshot key of a mirrored list ("menuItems", "inventory", ... "pendingSyncChanges").
const char* mirroredListKey(MirroredList list);
// The list that a top-level key names, if it is one of the six.
std::optional<MirroredList> mirroredListOfKey(std::string_view key);

// A snapshot's compact text in pieces: one piece per top-level member and, for a member whose
// value is a list, one piece per element. Joined in order they give the text. Every piece is a
// QByteArray, so handing the whole over shares them instead of copying (a producer that keeps a
// text per record passes those very texts); the storage joins them into its own buffer, compares
// them with what it stored last (the journal writes only the pieces that changed), and knows where
// each mirrored record sits without reading the text again.
// One element of a list of the snapshot.
struct SnapshotRecord {
  QString id;       // the record's "id" as the mirror reads it ("" for none)
  QByteArray text;  // the record's compact JSON
};

// The elements of a list in runs that are shared rather than copied: a copy of a chain of 50,000
// records costs a few hundred pointers, and changing, adding or taking out a record makes only
// its run anew. Reads like a vector.
class RecordChain {
 public:
  using Run = std::vector<SnapshotRecord>;

  RecordChain() = default;
  RecordChain(std::vector<SnapshotRecord> records);  // NOLINT: a list is a chain of one run

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The bytes of all the records' texts together.
  qsizetype textBytes() const { return textBytes_; }
  const SnapshotRecord& operator[](std::size_t i) const;
  const SnapshotRecord& front() const { return (*this)[0]; }
  const SnapshotRecord& back() const { return (*this)[size_ - 1]; }

  void reserve(std::size_t) {}
  void push_back(SnapshotRecord record);
  // The record at `i` replaced, or a record put in before `i` (the end when `i` is size()), or
  // taken out.
  void replace(std::size_t i, SnapshotRecord record);
  void insert(std::size_t i, SnapshotRecord record);
  void erase(std::size_t i);
  // Records [from, from + count) of `other` appended, sharing its runs where they fall whole.
  void append(const RecordChain& other, std::size_t from, std::size_t count);

  const std::vector<std::shared_ptr<const Run>>& runs() const { return runs_; }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = SnapshotRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = const SnapshotRecord*;
    using reference = const SnapshotRecord&;
    const_iterator() = default;
    const_iterator(const RecordChain* chain, std::size_t run, std::size_t at)
        : chain_(chain), run_(run), at_(at) {}
    reference operator*() const { return (*chain_->runs_[run_])[at_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      if (++at_ == chain_->runs_[run_]->size()) {
        ++run_;
        at_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& o) const { return run_ == o.run_ && at_ == o.at_; }

   private:
    const RecordChain* chain_ = nullptr;
    std::size_t run_ = 0;
    std::size_t at_ = 0;
  };
  const_iterator begin() const { return {this, 0, 0}; }
  const_iterator end() const { return {this, runs_.size(), 0}; }

 private:
  // The run holding record `i` and where in it.
  std::pair<std::size_t, std::size_t> locate(std::size_t i) const;
  // A run of this chain's own, to change.
  Run& own(std::size_t run);
  void restart();  // the runs' first records' places, after runs came or went
  static qsizetype bytesOf(const Run& run);

  std::vector<std::shared_ptr<const Run>> runs_;  // never an empty run
  std::vector<std::size_t> starts_;               // the place of each run's first record
  std::vector<qsizetype> runBytes_;               // the bytes of each run's texts
  std::size_t size_ = 0;
  qsizetype textBytes_ = 0;
};

// When and where records last changed, as the rows beside the snapshot hold them (the store's
// RecordStamp in text form): written with a save, in its transaction, and read with the snapshot.
struct StampRow {
  QString kind;  // store::recordKindName
  QString id;
  QString changedAt;  // core::DateTime::toIso8601
  QString installationId;
  bool removed = false;
};
struct StampRows {
  std::vector<StampRow> rows;
  // The rows are every stamp the store has: they replace what is stored (else they are upserted).
  bool all = false;

  bool empty() const { return rows.empty() && !all; }
  // `newer` comes after these: its rows win, and when it holds every stamp it replaces them.
  void merge(StampRows newer);
};

// `key` in double quotes, as a member's name stands in the text.
QByteArray quotedKey(std::string_view key);

class SnapshotText {
 public:
  using Record = SnapshotRecord;
  struct Member {
    QByteArray key;     // the key's JSON text, quotes included
    bool list = false;  // a list: "[" + the records' texts joined by "," + "]"
    QByteArray value;   // else the value's compact text
    RecordChain records;
    std::optional<MirroredList> mirrored;  // the database keeps rows of this list's records
    // Every record carries its id (by the list's id key, listIdKey): those of the mirrored lists
    // always, the others once a step has looked for one of them.
    bool idsKept = false;

    qsizetype valueSize() const;
    // The value's text as it stands in the joined text.
    QByteArray valueText() const;
  };

  // A member with its whole value; `key` is a plain name (no character that JSON escapes).
  void member(std::string_view key, QByteArray value);
  // A member whose value is the list of `records`.
  void list(std::string_view key, RecordChain records,
            std::optional<MirroredList> mirrored = std::nullopt);
  // A text that is no object at all, kept as one piece.
  static SnapshotText whole(QByteArray text);

  bool isObject() const { return !whole_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }
  // The text of a snapshot that is no object.
  const QByteArray& wholeText() const { return *whole_; }

  // The length of the joined text.
  qsizetype size() const;
  QByteArray joined() const;

  // A snapshot object (or any value) in this form, as core::writeJsonUtf8 writes it; a record of
  // a mirrored list takes the text form of its "id" (numbers as their digits, an absent or null
  // id as none).
  static SnapshotText of(const core::Json& snapshot);

  // The pieces of a stored compact text: an object whose keys are written without blanks around
  // them and whose members' values follow their colons at once, as every text this program writes
  // is. The pieces of the result are views into `utf8`, which must outlive them (and must not
  // change). None for a text of another form (an object with blanks, another kind of value, text
  // that is not JSON); the ids of the records are read as the mirror reads them. A repeated key
  // gives none too: a journal could not say which of the two it changes.
  static std::optional<SnapshotText> split(const QByteArray& utf8);
  // The "id" of one record's compact text, as the mirror reads it.
  static QString idOf(QByteArrayView recordText);

  // Not part of the text: the ticket the counter has open in its editor ("" for none), which the
  // storage keeps beside the snapshot while the program runs, so that a program that only follows
  // this one (the customer display beside the counter) shows the same order.
  QString activeTicketId;
  // Nor are the stamps of the records the save names, which the storage keeps beside it.
  StampRows stamps;

 private:
  std::vector<Member> members_;
  std::optional<QByteArray> whole_;
};

}  // namespace persistence
