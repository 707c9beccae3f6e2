#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "persistence/serial_worker.h"
#include "persistence/snapshot_text.h"
#include "persistence/sqlite_database.h"

namespace persistence {

class CommittedSnapshot;

// What a program that follows another one's saves reads after the other one committed: the
// snapshot as this one read it last, and as the database holds it now. Each piece that stayed is
// the very same piece (the same bytes in the same place) in both.
struct FollowedSnapshot {
  SnapshotText previous;
  SnapshotText next;
};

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
  // The store's snapshot as LocalPosPersistence::save hands it over; the future ends once it is
  // on disk. `replacesOnPurpose`: the snapshot is meant to replace what is stored (an imported
  // backup), also data that could not be read and has no copy yet. A storage may coalesce these
  // writes (the SQLite one does: one runs, one waits, and a newer one takes the waiting one's
  // place, whose future then ends with the newer one's), and may store only what changed since
  // its last write. This default hands the joined text to write(utf8Text, nullptr).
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
  // Nothing may be written any more (a start that could not tell what the database holds): every
  // write is refused with `reason`. This default does nothing.
  virtual void refuseWrites(const QString& reason);

  // --- The run of one program over the storage ---
  // Sentences about what the last read had to do on its own (a file moved aside, journal entries
  // kept aside), each given once.
  virtual QStringList takeNotices();
  // Another program writes this database: this one only reads it (known after the first read).
  virtual bool followsAnotherWriter() const;
  // The ticket the writing program had open in its editor at the last read ("" for none; see
  // SnapshotText::activeTicketId).
  virtual QString writersActiveTicketId() const;
  // The records' stamps that were stored beside the snapshot the last read gave (see
  // SnapshotText::stamps), given once; none from a storage or a database that keeps none.
  virtual StampRows takeStamps();
  // Whether another program has committed to the database since this storage last read or wrote.
  virtual QFuture<bool> changedSinceRead();
  // For a follower: the snapshot read last with the journal entries committed since applied, so
  // that only what changed is read. None when the snapshot has to be read whole again (the writer
  // folded its journal in, nothing was read yet, this storage writes itself); read() then. This
  // default always says none.
  virtual QFuture<std::optional<FollowedSnapshot>> readFollowed();
  // Folds what was stored in small steps since the last whole write into the stored snapshot,
  // so the database holds it in its plain form again. Nothing when there is nothing to fold.
  virtual QFuture<void> compact();
  // The same while the program goes on: the saves handed over meanwhile are stored and confirmed
  // as they come, not after the fold. The future ends with the fold (or its failure). This
  // default is compact().
  virtual QFuture<void> foldInBackground();
  // Saves are stored in small steps that the stored snapshot does not hold yet.
  virtual bool foldPending() const;
  // Enough has been stored in small steps that folding them in is worth it now.
  virtual bool compactionDue() const;
  // The last read's text will not be what is saved next (the store came from elsewhere): the
  // next write replaces it whole, as the first write over it always did.
  virtual void wholeWriteNext();
  // `text` is what the store read last makes of itself (its first save's texts): the storage
  // keeps those pieces as what it stored instead of a second copy of the text it read, when
  // their bytes are the same. This default does nothing.
  virtual void shareLoadedText(SnapshotText text);
  // Where the storage could not finish: writes the snapshot text to a new file beside the
  // database, from the calling thread, and gives its path ("" when that failed too).
  virtual QString keepUnsaved(const QByteArray& snapshotText);
  // The end of the run: the writes handed over are finished, folded in, and the file is left in
  // its plain form. Waits while the storage makes progress, and at most `stall` without any;
  // false when it did not finish (it is stuck in the system, and is then left running).
  // A storage that refuses writes leaves the file exactly as it found it.
  virtual bool close(std::chrono::milliseconds stall);
  // A figure that grows while the storage gets on with its work (bytes read and written, steps
  // of its statements, processor time), and stands still while it waits for the system. A wait
  // for it tells a long read from a stuck one by this. This default never grows.
  virtual std::uint64_t progress() const;
};

// The SQLite form: one database file per persistence namespace in the state folder, worked on
// by one background thread that owns the only connection. One program at a time writes a file
// (a lock beside it says which); another one opened on it reads it only.
//
// Saves are journaled: a snapshot handed to writeSnapshot is compared with the one stored last,
// and only what changed goes into a journal table as one small entry (see CommittedSnapshot). The
// snapshot rows and the mirror tables are rewritten whole, and the journal emptied, when its
// entries cannot say a change (the members differ) and when the storage is closed; so at rest the
// file holds just the primary and backup rows and the mirror tables. Reading gives the primary
// snapshot with the journal's entries applied in order; an entry that cannot be read is kept aside
// in a file of its own, with those after it, never dropped. The stamps a snapshot carries are
// upserted into their own table (pos_record_stamps) in the transaction of its journal entry or
// whole write; stamps whose write failed go with the next one.
//
// foldInBackground folds the journal into the snapshot rows on a second connection of a thread
// of its own: the backup row takes the text the primary row holds, then the primary row the
// snapshot as saved when the fold began, with the journal entries it holds, each in a transaction
// of its own. While one of those holds the database, a save is kept in a file beside it
// ("<file>.steps", one line per save, made durable before the save counts) and goes into the
// journal, with its mirror rows, as soon as the database is free again; a read applies that file
// after the journal.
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
  void refuseWrites(const QString& reason) override;
  QStringList takeNotices() override;
  bool followsAnotherWriter() const override { return follower_; }
  QString writersActiveTicketId() const override;
  StampRows takeStamps() override;
  QFuture<bool> changedSinceRead() override;
  QFuture<std::optional<FollowedSnapshot>> readFollowed() override;
  QFuture<void> compact() override;
  QFuture<void> foldInBackground() override;
  bool foldPending() const override { return foldPending_; }
  bool compactionDue() const override;
  void wholeWriteNext() override;
  void shareLoadedText(SnapshotText text) override;
  QString keepUnsaved(const QByteArray& snapshotText) override;
  bool close(std::chrono::milliseconds stall) override;
  std::uint64_t progress() const override;

  // The journal is folded into the snapshot once its entries pass this many bytes, or the
  // snapshot's own size when that is larger (tests set it smaller).
  void setCompactionThreshold(qsizetype bytes) { compactionThreshold_ = bytes; }
  // The file of saves made while a fold holds the database.
  QString stepsFilePath() const { return databasePath() + QStringLiteral(".steps"); }

 protected:
  // Runs on the worker; a test may make it fail as a full disk would.
  virtual QString _keepRescueCopy(const QStringList& unreadableTexts);
  // Runs on the thread of background folds inside each of a fold's transactions, before it
  // commits (step 1: the backup row, 2: the primary row, 3: the mirror rows' write time); a test
  // may hold the fold there.
  virtual void _insideFoldStep(int step);
  // Runs there too once the step's transaction has ended, before its checkpoint.
  virtual void _beforeFoldCheckpoint(int step);

 private:
  struct Committed;
  struct PendingSnapshot;
  struct Fold;
  struct HeldSave;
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
  // A snapshot in pieces: a journal entry of what changed, or a whole write.
  void _writeSnapshot(SnapshotText text, bool replacesOnPurpose);
  // Inside a transaction: the primary row becomes `text` (the old one the backup: `rowText`, the
  // text it holds, when known, else copied within the database), the journal goes, and the
  // mirror rows follow.
  void _writeWhole(SqliteDatabase& db, const SnapshotText& text, const QByteArray& joined,
                   const QString& now, const CommittedSnapshot* rowText);
  void _checkpoint(SqliteDatabase& db);
  void _compact();
  void _close();
  // The file is switched to its write-ahead log before the first write of the run (a run that
  // writes nothing leaves it as it found it).
  void _beginWriting(SqliteDatabase& db);
  // The text the primary row holds now, when this storage knows it (else a fold copies the row
  // within the database).
  const CommittedSnapshot* _rowText() const;
  // Before the committed snapshot moves on: what the primary row holds is kept apart from it.
  void _keepRowText();
  // --- Background folds (worker) ---
  void _startFold(std::shared_ptr<QPromise<void>> done);
  void _postFoldStep();
  // The folder finished a step of fold `id`: the saves kept meanwhile go into the database, and
  // the next step begins or the fold ends.
  void _onFoldStep(std::uint64_t id, int step);
  // Waits for the fold under way, if any, to end (a write that needs the whole database).
  void _awaitFold();
  // A save while a fold holds the database: into the steps file. False when it cannot be said
  // as a journal entry (the caller waits for the fold and writes it then).
  bool _holdSave(SnapshotText& text, bool replacesOnPurpose, const StampRows& stamps);
  // The saves kept in the steps file go into the journal, with their mirror rows (`writing`: the
  // caller holds foldWriting_ already).
  void _moveHeldSaves(bool writing = false);
  void _removeStepsFile();
  // Reads the steps file after the journal (a run that ended while a fold held the database):
  // the steps after `lastEntry` are applied to `state`; true when any was.
  bool _applyStepsFile(Committed& state, std::int64_t lastEntry);
  // Runs on the folder's thread; `ended` once the step's transaction has ended.
  void _foldStep(const std::shared_ptr<Fold>& fold, const std::function<void()>& ended);
  // Throws the refusal while unreadable data has no copy; lifts it once one can be made.
  void _checkWritable(bool replacesOnPurpose);
  // refuseWrites was called (from any thread).
  bool refusing();
  // Why nothing may be written: the file or its folder is read-only.
  std::string _readOnlyMessage() const;
  std::optional<QString> _read();
  // With `deferCommitted`, a snapshot without journal steps is handed back at once and what the
  // storage keeps of it (its records, for the next journal entry) is made by the worker's next
  // task, while the caller reads it.
  std::optional<QByteArray> _readUtf8(bool deferCommitted = false);
  void _finishDeferredRead();
  std::optional<FollowedSnapshot> _readFollowed();
  // The ticket the writer has open, as the session row says ("" for none); kept for
  // writersActiveTicketId().
  QString _readActiveTicket(SqliteDatabase& db);
  // The stamp rows, kept for takeStamps(); none from a file without their table.
  void _readStamps(SqliteDatabase& db);
  // Inside a save's transaction: the stamps not yet stored go in.
  void _writeStamps(SqliteDatabase& db);
  // The journal's entries after `after`, in order; the last one's number (`after` for none).
  std::int64_t _readJournal(SqliteDatabase& db, std::int64_t after,
                            std::vector<QByteArray>& entries);
  std::optional<QString> _readBackup();
  // A file that SQLite cannot read as a database is moved aside (with its companions) and the
  // path of the copy given; "" when it was moved before (the same bytes are kept already).
  QString _moveAsideUnreadableFile(const QString& path);
  void _note(const QString& sentence);
  // Journal entries from `from` on could not be applied: they go into a rescue file (or, when
  // that fails, nothing is written over them), and a notice says so.
  void _keepJournalAside(const std::vector<QByteArray>& entries, std::size_t from);
  QString _keepRescueTexts(const QStringList& texts);

  const QString namespace_;
  const std::shared_ptr<const core::Clock> clock_;
  std::unique_ptr<SqliteDatabase> database_;  // none until the first use
  bool readOnly_ = false;        // the file (or its folder) lacks its owner's write permission
  bool readOnlyFolder_ = false;  // the folder: nothing may be made or changed in it
  bool wrote_ = false;           // this storage has committed to the file
  std::atomic<bool> follower_ = false;  // another program holds the writer's lock
  std::shared_ptr<void> writerLock_;    // held while this program writes the file
  struct DeferredRead {
    QByteArray bytes;
    std::int64_t dataVersion = 0;
    QString primaryStamp;
  };
  std::optional<DeferredRead> deferredRead_;  // a read whose Committed is still to be made
  std::unique_ptr<Committed> committed_;      // what the database holds, as this storage knows it
  std::optional<Protection> protection_;
  qsizetype compactionThreshold_ = 16 * 1024 * 1024;
  // What the primary row holds, when it is not the committed snapshot (see _rowText); worker.
  std::unique_ptr<CommittedSnapshot> rowText_;
  bool rowTextIsCommitted_ = false;
  bool walSet_ = false;  // the write-ahead log is on (worker)
  // Mirror rows were written by journal entries since every row last got one write time; and
  // the write time of the primary row, when this storage wrote it (worker).
  bool mirrorStampDue_ = false;
  QString primaryWrittenAt_;
  std::int64_t lastSeq_ = 0;    // the number of the last journal entry (worker)
  std::shared_ptr<Fold> fold_;  // the fold under way (worker)
  // The fold's thread takes the database for a transaction (set by it, under the mutex, which the
  // worker holds for each of its own write transactions while a fold runs); cleared by the
  // worker once it has taken up the transaction's end.
  std::mutex foldWriting_;
  bool foldInDatabase_ = false;
  // Set while a fold's thread brings its rows into the main file: the worker leaves checkpoints
  // to it meanwhile, and checkpoints its own commits of that time once it has ended.
  std::atomic<bool> foldCheckpointing_ = false;
  bool folderUsed_ = false;     // folds ran since the folder's thread was last found idle (worker)
  std::uint64_t folds_ = 0;     // folds begun (worker)
  std::vector<HeldSave> held_;  // saves in the steps file, not yet in the database (worker)
  int stepsFd_ = -1;            // the steps file, while it is written (worker)
  // The steps file holds nothing the database lacks (it can go before the next write); or it held
  // steps that a read applied, which go once a whole write holds them.
  bool stepsFileStale_ = false;
  bool stepsFileApplied_ = false;
  std::atomic<bool> foldPending_ = false;
  std::atomic<qsizetype> journalBytes_ = 0;
  std::atomic<qsizetype> committedSize_ = 0;
  std::atomic<std::uint64_t> progress_ = 0;  // counts up while the worker gets on

  std::mutex noticesMutex_;  // guards the two below
  QStringList notices_;
  QString readActiveTicketId_;
  StampRows readStamps_;
  QString writtenActiveTicketId_;  // the worker's: what the session row holds now
  // The worker's: stamps handed over whose transaction has not committed yet.
  StampRows unwrittenStamps_;

  std::mutex queueMutex_;  // guards the three below, which any thread touches
  std::uint64_t posted_ = 0;
  std::shared_ptr<PendingSnapshot> pending_;
  std::optional<QString> refusal_;

  SerialWorker folder_;  // background folds, each on a connection of its own
  SerialWorker worker_;  // last: it finishes its tasks before the rest goes
};

// The state folder as the environment gives it now: $APPDATA/Quorvel, else $HOME/Quorvel, else
// ./Quorvel. It may not exist yet.
QString localStateFolder();

std::unique_ptr<IoLocalStateStorage> createLocalStateStorage(
    const QString& ns, std::shared_ptr<const core::Clock> clock = core::systemClock());

}  // namespace persistence
