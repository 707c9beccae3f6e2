#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/json.h"
#include "persistence/serial_worker.h"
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
  // The snapshot text that the current one replaced, or none.
  virtual QFuture<std::optional<QString>> readBackup() = 0;
  // Stores a snapshot text; an empty or blank text clears the storage.
  virtual QFuture<void> write(const QString& text) = 0;
  // The same for `utf8Text` = core::writeJsonUtf8(*snapshot) (its texts valid UTF-8, as every
  // text from a QString is): a storage may then take what it needs from the object instead of
  // reading the text again. This default hands the text to write(text).
  virtual QFuture<void> write(QByteArray utf8Text, std::shared_ptr<const core::Json> snapshot);
  // Before a clean start overwrites data that could not be read, copies the database file (and
  // the given unreadable texts, when there are any) into new files beside it. The result is the
  // path of the copy, or "" when there was nothing on disk and no text to keep.
  virtual QFuture<QString> keepRescueCopy(const QStringList& unreadableTexts) = 0;
};

// The SQLite form: one database file per persistence namespace in the state folder, worked on
// by one background thread that owns the only connection.
class IoLocalStateStorage final : public LocalStateStorage {
 public:
  explicit IoLocalStateStorage(const QString& ns,
                               std::shared_ptr<const core::Clock> clock = core::systemClock());
  ~IoLocalStateStorage() override;

  // The normalised namespace, fixed at creation.
  const QString& persistenceNamespace() const { return namespace_; }
  // The database file's path as the environment gives it now.
  QString databasePath() const;

  QFuture<std::optional<QString>> read() override;
  QFuture<std::optional<QString>> readBackup() override;
  QFuture<void> write(const QString& text) override;
  QFuture<void> write(QByteArray utf8Text, std::shared_ptr<const core::Json> snapshot) override;
  QFuture<QString> keepRescueCopy(const QStringList& unreadableTexts) override;

 private:
  // The parts below run on the worker only.
  SqliteDatabase& _openDatabase();
  void _createSchema(SqliteDatabase& db);
  std::optional<QString> _readValue(const QString& key);
  void _write(const QString& text);
  void _write(const QByteArray& utf8Text, const core::Json& snapshot);
  void _clear();
  // Keeps the current primary text as the backup, stores the new one and, for a snapshot that
  // could be read (`fromText`: read from the text, else the object the text was written from),
  // refills the mirror tables; all in one transaction.
  void _store(const QByteArray& utf8Text, const core::Json* snapshot, bool fromText);
  std::optional<QString> _read();
  std::optional<QString> _readBackup();
  QString _keepRescueCopy(const QStringList& unreadableTexts);

  const QString namespace_;
  const std::shared_ptr<const core::Clock> clock_;
  std::unique_ptr<SqliteDatabase> database_;  // none until the first use
  SerialWorker worker_;                       // last: it finishes its tasks before the rest goes
};

std::unique_ptr<IoLocalStateStorage> createLocalStateStorage(
    const QString& ns, std::shared_ptr<const core::Clock> clock = core::systemClock());

}  // namespace persistence
