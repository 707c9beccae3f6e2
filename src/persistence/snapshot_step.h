#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/snapshot_text.h"

namespace persistence {

// What one save changed of the stored snapshot, made from the store's change record and the
// records it names (never by comparing the store with what was stored): the members written
// whole, and for the lists the records that went and the records that are new or changed, each
// with its place in the list as it is now. Applied to the snapshot text it was made against, it
// gives the text of the store as it is now, byte for byte.
//
// A list's records are known by the key their list names them by (the "id" of most records, the
// "token" of a guest's visit, the "ticketId" of an e-invoice export object; listIdKey). A step
// names only lists whose records are told apart by it: a list where two records share one (or
// one has none) is written whole.
struct SnapshotStep {
  struct Put {
    std::size_t index = 0;  // its place in the list as it is now
    QString id;
    QByteArray text;  // the record's compact JSON
  };
  struct ListChange {
    std::string key;             // the snapshot key of the list
    std::vector<QString> drops;  // records that are no longer in it
    std::vector<Put> puts;       // records new or changed, by ascending index
  };

  std::vector<std::pair<std::string, QByteArray>> members;  // key, whole compact value
  std::vector<ListChange> lists;
  // Not part of the text: when and where the records it names last changed, and the ticket open
  // in the counter's editor (see SnapshotText).
  StampRows stamps;
  QString activeTicketId;

  bool changesText() const { return !members.empty() || !lists.empty(); }
};

// The key the records of a snapshot list are told apart by ("id" for most).
std::string_view listIdKey(std::string_view listKey);
// The id of one compact record text as its list names it (the text form of the value, "" for
// none or null), read without parsing the record where it is plain.
QString recordIdOf(QByteArrayView recordText, std::string_view idKey);

// The records of a list's compact text, each a piece of its own (with its id when `withIds`);
// none when the text is not a list of this form.
std::optional<RecordChain> recordsOfList(const QByteArray& value, std::string_view idKey,
                                         bool withIds);

// --- The journal's entries ---
//
// An entry is UTF-8 text that ordinary tools can read; each line names a change, and its bytes
// follow on the next line, each field given by its length:
//   quorvel-journal 2
//   member <key length> <value length>                then: key value
//   drop <key length> <id length>                     then: key id
//   put <key length> <index> <id length> <length>     then: key id text
//   stamp <kind length> <id length> <time length> <installation length> <0|1>
//                                                      then: kind id time installation
//   active <id length>                                 then: id
//   sha256 <digest of everything above, in hexadecimal>
// An entry that is not whole, or whose digest does not match, is not read at all.

QByteArray journalEntry(const SnapshotStep& step);
// The step an entry holds; none when it is not a whole entry of this form.
std::optional<SnapshotStep> readJournalEntry(QByteArrayView entry);
// Whether an entry is of the older form (positions of the records of the text it was made for).
bool isPositionalEntry(QByteArrayView entry);

// Which ids the lists of one text hold, kept while many steps are applied to that text in a row
// (a start reading its journal, a fold): a record that a step puts new is then known to be new
// without a walk over its whole list. Only for steps applied through it, one text at a time.
class StepIndex {
 public:
  // The ids of the list `key` with how often each stands in it, made from `records` at first use.
  QHash<QString, int>& idsOf(const std::string& key, const RecordChain& records);
  void forget(const std::string& key) { lists_.erase(key); }

 private:
  std::map<std::string, QHash<QString, int>> lists_;
};

// Applies a step to a snapshot text in pieces: each member it names takes its value, each list
// loses the records it drops or puts again, and the records it puts go in at their places. A
// step naming a key the text lacks, or a member that is no list as a list, is not applied: false,
// and the text is as it was.
bool applyStep(SnapshotText& text, const SnapshotStep& step, StepIndex* index = nullptr);
// The same for an entry as the journal holds it, of either form (the older one only onto the
// text it was made for). False when it cannot be read or applied; the text is then as it was.
// `stamps` gets the entry's stamps appended (the later of two rows of one record is the newer).
bool applyJournalEntry(SnapshotText& text, QByteArrayView entry, StampRows* stamps = nullptr,
                       StepIndex* index = nullptr);

}  // namespace persistence
