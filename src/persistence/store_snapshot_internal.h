#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

#include "core/json.h"
#include "persistence/snapshot_text.h"
#include "persistence/store_snapshot.h"
#include "store/pos_store.h"

// Steps of the snapshot, for the persistence module and its tests only.
namespace persistence {

// A JSON text read as core::parseJson reads it (the same value, nullopt when it is not JSON; a
// repeated key keeps its first place and its last value), faster for large documents: members
// are collected and then placed once, as the library's ordered object copies its members each
// time it grows. Nothing recurses: a text nested deeper than kSnapshotDepthLimit is not read.
// Containers nested deeper than the program's limit for stored documents make a text
// unreadable; a snapshot has 8 levels.
inline constexpr int kSnapshotDepthLimit = core::kMaxJsonDepth;
std::optional<core::Json> _parseSnapshotText(const QByteArray& utf8);
// The same, throwing the parser's own message (or one for a text nested too deeply).
core::Json _parseSnapshotTextOrThrow(const QByteArray& utf8);

// The store of a snapshot's UTF-8 text (which must have JsonDocument::kPadding bytes of room
// behind it), its large arrays parsed element by element so that no parsed form of the whole
// text is ever held; the same store as storeFromSnapshot of the parsed text. Null when the text
// is not plainly a JSON object this way can read (not JSON, a repeated or escaped top-level key,
// no room): the caller then parses it whole.
// The store takes `stamps` as storeFromSnapshot does.
std::unique_ptr<store::InMemoryPosStore> _storeFromSnapshotPieces(const QByteArray& utf8,
                                                                  store::StoreServices services,
                                                                  RecordStamps stamps = {});

// The order numbers of a follower's tickets, from which a read of the data counts the next one
// (as _nextTicketCounter does), kept up with the tickets the writer's commits put and drop.
class FollowedTicketNumbers {
 public:
  static FollowedTicketNumbers of(const store::RecordList<models::Ticket>& tickets);
  void add(const QString& number);
  void remove(const QString& number);
  std::int64_t next() const;

 private:
  std::vector<std::int64_t> sorted_;  // the numbers that count, each as often as tickets have it
};

// What taking up a writer's steps did.
struct FollowedSteps {
  std::size_t recordsRead = 0;    // record texts read (the records put, and lists read whole)
  std::size_t recordsLooked = 0;  // records of the store's lists looked at to find them
};

// Brings `current`, a follower's store as it stood at the writer's text before `steps`, to the
// store a whole read of the text after them gives (with `current`'s own status line): the
// records the steps put are read and take their places, the records that stayed are the very
// ones `current` holds, and the tickets link to the users and menu items as a read links them.
// `members` are the snapshot's members after the steps (see FollowedSnapshot), `numbers` those
// of `current`'s tickets (kept up here), `activeTicketId` the ticket the writer has open. One
// commit of `current` (InMemoryPosStore::takeFollowedCommits). None, and `current` as it was,
// when a step cannot be taken up this way (a record that is not JSON as a piece, a list whose
// records the tickets hold written whole): the caller then reads the text whole.
std::optional<FollowedSteps> _followSteps(store::InMemoryPosStore& current,
                                          const std::vector<SnapshotStep>& steps,
                                          const SnapshotText& members,
                                          FollowedTicketNumbers& numbers,
                                          const QString& activeTicketId,
                                          store::StoreServices services);

// How the reader of pieces scans the text for them, 64 bytes at a time: the widest way the
// processor has, or (for tests of each) one asked for. One that the build or the processor lacks
// falls back to the plain one.
enum class ScanBlocks { best, avx2, sse2, plain };
void _useScanBlocks(ScanBlocks blocks);

// The order number after the highest numeric ticket number, 1000 when there is none.
std::int64_t _nextTicketCounter(const store::RecordList<models::Ticket>& tickets);

}  // namespace persistence
