#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "persistence/serial_worker.h"
#include "persistence/snapshot_step.h"
#include "persistence/snapshot_text.h"
#include "persistence/sqlite_database.h"

namespace persistence {

class StepsFile;

// What a program that follows another one's saves reads after the other one committed: the
// saves committed since it read last, in order, and the snapshot's members as the database holds
// them now. `members` has every member's value; the lists of kFollowedStepLists are there
// without their records, which the steps name one by one; every other list holds its records
// (among them those of kFollowedWholeLists, which a reader takes whole, as it repairs them as a
// whole).
struct FollowedSnapshot {
  std::vector<SnapshotStep> steps;
  SnapshotText members;
};
// The lists whose records a follower's read leaves to the steps: the store's lists that a reader
// takes record by record, and the invoices written from the tickets.
inline constexpr std::array<std::string_view, 20> kFollowedStepLists = {"users",
                                                                        "tables",
                                                                        "menuItems",
                                                                        "modifierGroups",
                                                                        "inventory",
                                                                        "customers",
                                                                        "tickets",
                                                                        "printJobs",
                                                                        "cashMovements",
                                                                        "stockMovements",
                                                                        "quorvelSessions",
                                                                        "onlineOrderDrafts",
                                                                        "apiIntegrations",
                                                                        "vendors",
                                                                        "purchaseBills",
                                                                        "databaseActions",
                                                                        "appErrorLogs",
                                                                        "orderAlerts",
                                                                        "pendingSyncChanges",
                                                                        "eInvoices"};
// The store's lists that a reader takes whole.
inline constexpr std::array<std::string_view, 5> kFollowedWholeLists = {
    "branches", "categories", "locations", "printers", "adminRestaurants"};
// The snapshot's members as a follower keeps them, in bytes of their own: the text they were
// read from is not kept.
SnapshotText followedMembers(const SnapshotText& text);
// One step taken into a follower's members, as applyStep takes it into the whole text: false
// (and the members as they were) when it does not apply.
bool applyToFollowedMembers(SnapshotText& members, const SnapshotStep& step);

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
  // Stores a snapshot text whole; an empty or blank text clears the storage.
  virtual QFuture<void> write(const QString& text) = 0;
  // The same for the store's snapshot in pieces. `replacesOnPurpose`: the snapshot is meant to
  // replace what is stored (an imported backup), also data that could not be read and has no
  // copy yet. This default hands the joined text to write(text).
  virtual QFuture<void> writeSnapshot(SnapshotText text, bool replacesOnPurpose);
  // Whether this storage takes saves as steps (writeStep); else every save is written whole.
  virtual bool keepsSteps() const;
  // One save as what it changed of the text stored last (its whole write or its last step);
  // the future ends once it is on disk. This default fails: see keepsSteps.
  virtual QFuture<void> writeStep(SnapshotStep step);
  // The text the saves handed over so far make, read back from the disk away from the caller's
  // thread (for the cloud mirror, which copies that very text). This default is readUtf8().
  virtual QFuture<std::optional<QByteArray>> storedText();
  // The length of the text stored last, as far as this storage knows it (0: not known).
  virtual qsizetype storedSize() const;
  // The longest text one step may hold; a larger change is written whole.
  virtual qsizetype largestStep() const;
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
  // Sentences about what the last read had to do on its own (a file moved aside, saved steps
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
  // Whether another program has committed to the database since this storage last read.
  virtual QFuture<bool> changedSinceRead();
  // For a follower: the saves committed since the last read, so that only what they changed is
  // read, with the snapshot's members as they make them (see FollowedSnapshot). None when the
  // snapshot has to be read whole again (the writer folded its journal in, a save that this way
  // cannot take, nothing was read yet, this storage writes itself); read() then. This default
  // always says none.
  virtual QFuture<std::optional<FollowedSnapshot>> readFollowed();
  // Writes the saves stored as steps since the last whole write into the stored snapshot, while
  // the program goes on: saves handed over meanwhile are stored and confirmed as they come. The
  // future ends with the fold (or its failure, or its being called off for a write of the whole
  // or the end of the run). Nothing when there is nothing to fold. This default does nothing.
  virtual QFuture<void> foldInBackground();
  // Saves are stored in steps that the stored snapshot does not hold yet.
  virtual bool foldPending() const;
  // Enough has been stored in steps that folding them in is worth it at the next quiet time.
  virtual bool compactionDue() const;
  // Where the storage could not finish: writes the snapshot text whole to a new file beside the
  // database, from the calling thread, and gives its path ("" when it could not be written whole,
  // in which case no file is left).
  virtual QString keepUnsaved(const QByteArray& snapshotText);
  // The end of the run: the writes handed over are finished and the file is left for the next
  // run: folded into its plain form where that is quick, else with its journal, complete and
  // durable. Waits while the storage makes progress, and at most `stall` without any; false when
  // it did not finish (it is stuck in the system, and is then left running). A storage that
  // refuses writes leaves the file exactly as it found it.
  virtual bool close(std::chrono::milliseconds stall);
  // A figure that grows while the storage gets on with its work (bytes read and written, steps
  // of its statements, processor time), and stands still while it waits for the system. A wait
  // for it tells a long read from a stuck one by this. This default never grows.
  virtual std::uint64_t progress() const;
};

// The SQLite form: one database file per persistence namespace in the state folder. One program
// at a time writes a file (a lock beside it says which); another one opened on it reads it only.
// See DESIGN.md in this folder for the form of the file and the life of a save.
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
  QFuture<void> writeSnapshot(SnapshotText text, bool replacesOnPurpose) override;
  bool keepsSteps() const override { return stepsApply_; }
  QFuture<void> writeStep(SnapshotStep step) override;
  QFuture<std::optional<QByteArray>> storedText() override;
  qsizetype storedSize() const override { return journal_.storedSize; }
  qsizetype largestStep() const override;
  void protectUnreadableData(const QStringList& unreadableTexts, const QString& reason) override;
  QFuture<QString> keepRescueCopy(const QStringList& unreadableTexts) override;
  void refuseWrites(const QString& reason) override;
  QStringList takeNotices() override;
  bool followsAnotherWriter() const override { return follower_; }
  QString writersActiveTicketId() const override;
  StampRows takeStamps() override;
  QFuture<bool> changedSinceRead() override;
  QFuture<std::optional<FollowedSnapshot>> readFollowed() override;
  QFuture<void> foldInBackground() override;
  bool foldPending() const override { return journal_.entryBytes > 0; }
  bool compactionDue() const override;
  QString keepUnsaved(const QByteArray& snapshotText) override;
  bool close(std::chrono::milliseconds stall) override;
  std::uint64_t progress() const override;

  // The journal is worth folding once its entries pass this many bytes, or an eighth of the
  // snapshot when that is more (tests set it smaller).
  void setCompactionThreshold(qsizetype bytes) { compactionThreshold_ = bytes; }
  // The end of the run folds the journal in itself while the snapshot is at most this long
  // (longer ones are left with their journal, which a fold at the next quiet time takes).
  void setFoldAtCloseLimit(qsizetype bytes) { foldAtCloseLimit_ = bytes; }
  // Tests: the most one SQLite value may hold on every connection of this storage.
  void setValueLimit(qsizetype bytes) { valueLimit_ = bytes; }
  // The file of saves made while the database could not take them.
  QString stepsFilePath() const { return databasePath() + QStringLiteral(".steps"); }

 protected:
  // Runs on the worker; a test may make it fail as a full disk would.
  virtual QString _keepRescueCopy(const QStringList& unreadableTexts);
  // Runs on the thread of background folds inside each of a fold's two transactions, before it
  // commits (1: the backup row, 2: the primary row); a test may hold the fold there.
  virtual void _insideFoldStep(int step);

 private:
  // What the worker knows of the journal; the figures are read from other threads too.
  struct Journal {
    std::int64_t lastSeq = 0;               // the number of the last save stored as a step
    std::atomic<qsizetype> entryBytes = 0;  // of the steps the primary row does not hold
    std::atomic<qsizetype> storedSize = 0;  // of the text the primary row holds (about)
  };
  // A save kept in the steps file, not yet in the database.
  struct HeldStep {
    std::int64_t seq = 0;
    QString writtenAt;
    QByteArray entry;
    SnapshotStep step;  // its mirror rows
  };
  struct Fold;
  struct Followed;
  struct Protection {
    QStringList texts;
    QString reason;
  };
  // Where this storage stands with the file.
  enum class Access {
    closed,    // not opened yet (or closed)
    writer,    // this program writes the file
    follower,  // another program writes it; this one reads
    readOnly,  // nobody may write it here (the file or its folder is read-only)
  };

  template <typename T, typename Work>
  QFuture<T> post(Work work);

  // --- The worker's parts ---
  SqliteDatabase& _open();
  SqliteDatabase& _writable(bool replacesOnPurpose);
  void _checkWritable(bool replacesOnPurpose);
  std::optional<QByteArray> _read(bool padded);
  void _writeWhole(const QByteArray& text, const SnapshotText* pieces, const core::Json* object,
                   const StampRows& stamps, const QString& activeTicketId);
  void _clear();
  void _writeStep(SnapshotStep step);
  // The step of a save as the journal takes it, in the database or in the steps file.
  void _storeEntry(std::int64_t seq, const QString& writtenAt, const QByteArray& entry,
                   const SnapshotStep& step);
  // The held steps go into the journal when the database takes them; false when it did not.
  bool _moveHeldSteps();
  void _scheduleRetry();
  void _scheduleCheckpoint();
  void _checkpoint();
  void _beginWriting(SqliteDatabase& db);
  void _close();
  void _callOffFold();
  // --- Folds ---
  void _startFold(std::shared_ptr<QPromise<void>> done);
  void _runFold(const std::shared_ptr<Fold>& fold);    // on the folder's thread
  void _foldEnded(const std::shared_ptr<Fold>& fold);  // on the worker
  // A fold on the worker's own connection (the end of the run).
  void _foldHere();
  // --- Reading ---
  std::optional<FollowedSnapshot> _readFollowed();
  std::optional<QByteArray> _readStoredText();
  // The unreadable saved steps go into a rescue file (or, when that fails, nothing is written
  // over them), and a notice says so.
  void _keepStepsAside(const std::vector<QByteArray>& texts);
  QString _moveAsideUnreadableFile(const QString& path);
  QString _keepRescueTexts(const QStringList& texts);
  void _note(const QString& sentence);
  std::string _readOnlyMessage() const;
  std::unique_ptr<SqliteDatabase> _connect(bool readOnly) const;

  const QString namespace_;
  const std::shared_ptr<const core::Clock> clock_;
  qsizetype compactionThreshold_ = 16 * 1024 * 1024;
  qsizetype foldAtCloseLimit_ = 16 * 1024 * 1024;
  qsizetype valueLimit_ = 0;  // 0: SQLite's own

  // The worker's.
  std::unique_ptr<SqliteDatabase> database_;
  Access access_ = Access::closed;
  bool readOnlyFolder_ = false;
  bool walSet_ = false;
  bool checkpointDue_ = false;
  bool retryDue_ = false;
  bool wrote_ = false;             // this storage has written to the file in this run
  std::int64_t readVersion_ = 0;   // SQLite's data_version at the last read
  QString writtenActiveTicketId_;  // what the session row holds
  std::shared_ptr<void> writerLock_;
  std::optional<Protection> protection_;
  std::vector<HeldStep> held_;
  std::unique_ptr<StepsFile> stepsFile_;
  std::shared_ptr<Fold> fold_;
  std::unique_ptr<Followed> followed_;
  Journal journal_;

  // A write transaction of the worker or of a fold's thread holds this; the worker never waits
  // for it (a save then goes into the steps file).
  std::mutex writeTurn_;
  std::atomic<bool> follower_ = false;
  // The primary row is a compact snapshot object that steps apply to (else saves are whole).
  std::atomic<bool> stepsApply_ = true;
  std::atomic<std::uint64_t> progress_ = 0;

  std::mutex sharedMutex_;  // guards the four below, which any thread touches
  QStringList notices_;
  QString readActiveTicketId_;
  StampRows readStamps_;
  std::optional<QString> refusal_;

  SerialWorker folder_;  // folds and reads of the stored text, each on a connection of its own
  SerialWorker worker_;  // last: it finishes its tasks before the rest goes
};

// The state folder as the environment gives it now: $APPDATA/Quorvel, else $HOME/Quorvel, else
// ./Quorvel. It may not exist yet.
QString localStateFolder();

std::unique_ptr<IoLocalStateStorage> createLocalStateStorage(
    const QString& ns, std::shared_ptr<const core::Clock> clock = core::systemClock());

}  // namespace persistence
