#pragma once

// Saves that the program would fold in at its next quiet time, put into a database beside its
// own: each an entry that puts one of its tickets again, as it stands, until a fold is due. The
// store they give is the store the file already holds; the program counts them as saves not folded
// yet. The kill check uses them to have folds to kill.

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <optional>

#include "persistence/database_tables.h"
#include "persistence/snapshot_step.h"
#include "persistence/snapshot_text.h"
#include "persistence/sqlite_database.h"

namespace bench {

// The entries' bytes put in (0 when the file holds no snapshot of tickets): enough for a fold to be
// due (16 MB, or an eighth of the snapshot, and a little more).
inline qsizetype padJournal(const QString& databasePath) {
  persistence::SqliteDatabase db(databasePath);
  const std::optional<QByteArray> primary =
      persistence::readSnapshotRow(db, persistence::SnapshotRow::primary);
  if (!primary) return 0;
  const qsizetype bytes = std::max<qsizetype>(16 << 20, primary->size() / 8) + (1 << 20);
  const std::optional<persistence::SnapshotText> text = persistence::SnapshotText::split(*primary);
  if (!text) return 0;
  const persistence::SnapshotText::Member* tickets = nullptr;
  for (const auto& m : text->members()) {
    if (m.key == "\"tickets\"" && m.list) tickets = &m;
  }
  if (tickets == nullptr || tickets->records.empty()) return 0;
  std::int64_t seq = 0;
  for (const persistence::JournalRow& r : persistence::readJournal(db)) seq = std::max(seq, r.seq);
  const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
  qsizetype written = 0;
  db.transaction([&] {
    for (std::size_t i = 0; written < bytes; i = (i + 1) % tickets->records.size()) {
      const persistence::SnapshotRecord& r = tickets->records[i];
      persistence::SnapshotStep step;
      step.lists.push_back(
          {"tickets", {}, {{i, r.id, QByteArray(r.text.constData(), r.text.size())}}});
      const QByteArray entry = persistence::journalEntry(step);
      persistence::insertJournalRow(db, ++seq, now, entry);
      written += entry.size();
    }
  });
  return written;
}

}  // namespace bench
