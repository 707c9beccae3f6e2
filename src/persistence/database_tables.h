#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/json.h"
#include "persistence/snapshot_step.h"
#include "persistence/snapshot_text.h"
#include "persistence/sqlite_database.h"

// The tables of the local database and what a statement does to each: the snapshot rows, the
// journal of saves since the last fold, the records' stamps, the writer's session row and the six
// mirror tables. Every function runs on the connection it is given, inside the caller's
// transaction where it writes.
namespace persistence {

inline constexpr int kSchemaVersion = 1;

// Every table this program reads, made when missing; older files get the columns added since.
void createSchema(SqliteDatabase& db);
bool tableExists(SqliteDatabase& db, const QString& name);

// --- The snapshot rows ---
//
// The primary row holds the snapshot text, the backup row the text it replaced. A text longer
// than one SQLite value may be (sqlite3_limit) is kept in pieces: the row itself holds the first
// one, rows "primary.2", "primary.3" ... the rest, each cut where a character begins. A text that
// fits is one row, as it always was.
enum class SnapshotRow { primary, backup };

// The text of a row, its pieces joined, with `room` bytes to spare behind its end (for a parser);
// none when the row is missing. A row that holds no text of this encoding comes as SQLite's text
// form of it.
std::optional<QByteArray> readSnapshotRow(SqliteDatabase& db, SnapshotRow row, qsizetype room = 0);
// The row takes `text` (cut into pieces when it is longer than `valueLimit`), its write time
// `now`; pieces it held before go.
void writeSnapshotRow(SqliteDatabase& db, SnapshotRow row, const QByteArray& text,
                      const QString& now, qsizetype valueLimit);
// The backup row takes what the primary row holds, copied within the database piece by piece;
// nothing when the primary is missing or blank.
void keepPrimaryAsBackup(SqliteDatabase& db, const QString& now);
void deleteSnapshotRows(SqliteDatabase& db);
// Which rows hold the snapshots now: every write of a row gives it a number above every row's,
// so this changes with each (read from the key's index alone).
QString snapshotRowsStamp(SqliteDatabase& db);
// The most one value may hold on this connection.
qsizetype valueLimitOf(SqliteDatabase& db);

// --- The journal: the saves since the primary row was written ---
//
// Each row is one save's entry (see journalEntry). A fold leaves a marker row in place of the
// entries it wrote into the primary row, numbered as the last of them, so that the numbers go on
// and nothing numbered up to it is ever applied again.
struct JournalRow {
  std::int64_t seq = 0;
  QByteArray entry;
  bool marker() const;
};
QByteArray journalMarker();
// The rows numbered above `after`, in order.
std::vector<JournalRow> readJournal(SqliteDatabase& db, std::int64_t after = 0);
void insertJournalRow(SqliteDatabase& db, std::int64_t seq, const QString& writtenAt,
                      const QByteArray& entry);
// The rows up to `through` go, and a marker of it takes their place (a fold, a whole write).
void foldJournalThrough(SqliteDatabase& db, std::int64_t through, const QString& writtenAt);
void clearJournal(SqliteDatabase& db);
// Removes the entries of these numbers (steps that were kept aside instead).
void deleteJournalRows(SqliteDatabase& db, const std::vector<std::int64_t>& seqs);
// Whether the journal holds anything but markers.
bool journalHoldsEntries(SqliteDatabase& db);

// --- The records' stamps ---

StampRows readStamps(SqliteDatabase& db);
// Upserted in place (all: they replace every row).
void writeStamps(SqliteDatabase& db, const StampRows& stamps);

// --- The writer's session: the ticket open in its editor, for programs that follow it ---

QString readActiveTicket(SqliteDatabase& db);
void writeActiveTicket(SqliteDatabase& db, const QString& activeTicketId);
void dropSessionTable(SqliteDatabase& db);

// --- The mirror tables: one row per record of six lists ---

// The rows of what a step changed: a record it puts is upserted, one it drops deleted, and a
// mirrored list it writes whole is refilled.
void writeMirrorRows(SqliteDatabase& db, const SnapshotStep& step, const QString& now);
// Every row refilled from the text (its records without an id left out).
void refillMirrorTables(SqliteDatabase& db, const SnapshotText& text, const QString& now);
// The same from a snapshot object read from a text handed over whole.
void refillMirrorTables(SqliteDatabase& db, const core::Json& snapshot, const QString& now);
void clearMirrorTables(SqliteDatabase& db);

}  // namespace persistence
