#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/clock.h"
#include "core/json.h"
#include "persistence/serial_worker.h"
#include "persistence/snapshot_text.h"
#include "persistence/sqlite_database.h"

namespace persistence {

// Where the store's snapshot text is kept between runs. Every operation is asynchronous: the
// future is fulfilled from a background thread, so a caller on the UI thread attaches its
// continuation with QFuture::then(context, ...) to get the result back on that thread. Errors
// of the database or of its files arrive as a StorageError in the future.
class LocalStateStorage {
 public:
  virtual ~LocalStateStorage() = default;

  // The current snapshot text, or none.
  virtual QFuture<std::optional<QString>> read() = 0;
  // The same as UTF-8, with room for a parser behind its end (core::JsonDocument::kPadding)
  // where the storage can give it. This default converts read()'s text.
  virtual QFuture<std::optional<QByteArray>> readUtf8();
  // The snapshot text that the current one replaced, or none.
  virtual QFuture<std::optional<QString>> readBackup() = 0;
  // Stores a snapshot text; an empty or blank text clears the storage.
  virtual QFuture<void> write(const QString& text) = 0;
  // The same for `utf8Text` = core::writeJsonUtf8(*snapshot) (its texts valid UTF-8, as every
  // text from a QString is): a storage may then take what it needs from the object instead of
  // reading the text again. This default hands the text to write(text).
  virtual QFuture<void> write(QByteArray utf8Text, std::shared_ptr<const core::Json> snapshot);
  // The store's snapshot as LocalPosPersistence::save hands it over. `replacesOnPurpose`: the
  // snapshot is meant to replace what is stored (an imported backup), also data that could not
  // be read and has no copy yet. A storage may coalesce these writes (the SQLite one does: one
  // runs, one waits, and a newer one takes the waiting one's place, whose future then ends with
  // the newer one's). This default hands the joined text to write(utf8Text, nullptr).
  virtual QFuture<void> writeSnapshot(SnapshotText text, bool replacesOnPurpose);
  // Data that could not be read could not be copied aside either: from now on every write is
  // refused with a sentence naming `reason`, except a clear and a write that replaces the data
  // on purpose, until a copy of the database (and of `unreadableTexts`) can be made, which each
  // refused write tries first. This default does nothing.
  virtual void protectUnreadableData(const QStringList& unreadableTexts, const QString& reason);
  // Before a clean start overwrites data that could not be read, copies the database file (and
  // the given unreadable texts, when there are any) into new files beside it. The result is the
  // path of the copy, or "" when there was nothing on disk and no text to keep.
  virtual QFuture<QString> keepRescueCopy(const QStringList& unreadableTexts) = 0;
};

// The SQLite form: one database file per persistence namespace in the state folder, worked on
// by one background thread that owns the only connection.
class IoLocalStateStorage : public LocalStateStorage {
 public:
  explicit IoLocalStateStorage(const QString& ns,
                               std::shared_ptr<const core::Clock> clock = core::systemClock());
  ~IoLocalStateStorage() override;

  // The normalised namespace, fixed at creation.
  const QString& persistenceNamespace() const { return namespace_; }
  // The database file's path as the environment gives it now.
  QString databasePath() const;

  QFuture<std::optional<QString>> read() override;
  QFuture<std::optional<QByteArray>> readUtf8() override;
  QFuture<std::optional<QString>> readBackup() override;
  QFuture<void> write(const QString& text) override;
  QFuture<void> write(QByteArray utf8Text, std::shared_ptr<const core::Json> snapshot) override;
  QFuture<void> writeSnapshot(SnapshotText text, bool replacesOnPurpose) override;
  void protectUnreadableData(const QStringList& unreadableTexts, const QString& reason) override;
  QFuture<QString> keepRescueCopy(const QStringList& unreadableTexts) override;

 protected:
  // Runs on the worker; a test may make it fail as a full disk would.
  virtual QString _keepRescueCopy(const QStringList& unreadableTexts);

 private:
  struct WrittenState;
  struct PendingSnapshot;
  struct Protection {
    QStringList texts;
    QString reason;
  };

  // Every task goes to the worker through here, so a waiting snapshot knows whether anything was
  // queued after it.
  template <typename T, typename Work>
  QFuture<T> post(Work work);

  // The parts below run on the worker only.
  SqliteDatabase& _openDatabase();
  void _createSchema(SqliteDatabase& db);
  std::optional<QString> _readValue(const QString& key);
  void _write(const QString& text);
  void _clear();
  // Keeps the current primary text as the backup, stores the new one and, for a text that is
  // JSON, refills the mirror tables from it; all in one transaction.
  void _store(const QByteArray& utf8Text, const core::Json* snapshot);
  // The same for a snapshot in pieces: the backup is the primary this storage wrote last when
  // nobody else has written since, and only the mirror rows of records that changed are written.
  void _writeSnapshot(SnapshotText text, bool replacesOnPurpose);
  // Throws the refusal while unreadable data has no copy; lifts it once one can be made.
  void _checkWritable(bool replacesOnPurpose);
  // Once per run: a file with smaller pages is rebuilt with the pages new files get.
  void _checkPageSize(SqliteDatabase& db);
  std::optional<QString> _read();
  std::optional<QByteArray> _readUtf8();
  std::optional<QString> _readBackup();

  const QString namespace_;
  const std::shared_ptr<const core::Clock> clock_;
  std::unique_ptr<SqliteDatabase> database_;  // none until the first use
  bool readOnly_ = false;                     // the file lacks its owner's write permission
  bool pageSizeChecked_ = false;
  std::unique_ptr<WrittenState> written_;  // what this storage's last commit stored
  std::optional<Protection> protection_;

  std::mutex queueMutex_;  // guards the two below, which any thread touches
  std::uint64_t posted_ = 0;
  std::shared_ptr<PendingSnapshot> pending_;

  SerialWorker worker_;  // last: it finishes its tasks before the rest goes
};

// The state folder as the environment gives it now: $APPDATA/Quorvel, else $HOME/Quorvel, else
// ./Quorvel. It may not exist yet.
QString localStateFolder();

std::unique_ptr<IoLocalStateStorage> createLocalStateStorage(
    const QString& ns, std::shared_ptr<const core::Clock> clock = core::systemClock());

}  // namespace persistence
