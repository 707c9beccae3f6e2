#pragma once

#include <QByteArray>
#include <optional>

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

// The store of a follower's `next` text, made from `current`, the store of its `previous` text
// (the snapshot it was read from, whose unchanged pieces `next` shares): each record whose piece
// stayed is taken over from `current`, only new and changed ones are read. The same store as
// reading `next` whole gives, as long as `current` was not changed since it was read, and with
// `current`'s stamps. Null when a piece cannot be read this way: the caller then reads the text
// whole.
std::unique_ptr<store::InMemoryPosStore> _storeFollowingText(const SnapshotText& next,
                                                             const SnapshotText& previous,
                                                             const store::InMemoryPosStore& current,
                                                             store::StoreServices services);

// How the reader of pieces scans the text for them, 64 bytes at a time: the widest way the
// processor has, or (for tests of each) one asked for. One that the build or the processor lacks
// falls back to the plain one.
enum class ScanBlocks { best, avx2, sse2, plain };
void _useScanBlocks(ScanBlocks blocks);

// The order number after the highest numeric ticket number, 1000 when there is none.
std::int64_t _nextTicketCounter(const store::RecordList<models::Ticket>& tickets);

}  // namespace persistence
