#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "persistence/local_state_storage.h"
#include "persistence/store_snapshot.h"
#include "store/pos_store.h"

namespace persistence {

class FollowedTicketNumbers;  // store_snapshot_internal.h

// Backup text that is not a store snapshot: not JSON (the parser's own message) or JSON that is
// not an object ("Backup file is not a valid POS database.").
class SnapshotFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Turns the whole store into snapshot text and back, and keeps it in one local state storage.
// Made and used on the UI thread. load's future is fulfilled on that thread, always on a later
// turn of its event loop; save and clear give the storage's own futures (attach with
// then(context, ...)). The storage's errors arrive in the futures.
class LocalPosPersistence {
 public:
  // The stores it makes get `services` (left empty, the real clock and ids).
  explicit LocalPosPersistence(std::shared_ptr<LocalStateStorage> storage,
                               store::StoreServices services = {});
  ~LocalPosPersistence();
  LocalPosPersistence(const LocalPosPersistence&) = delete;
  LocalPosPersistence& operator=(const LocalPosPersistence&) = delete;

  LocalStateStorage& storage() const { return *storage_; }

  // The stored store; else the automatic backup's; else a clean seeded store. Before a clean
  // start replaces data that could not be read, that data is copied aside and the status line
  // says where. A storage that fails is an error of the future, whose message then also names
  // the copy of the database file when one could be kept.
  QFuture<std::unique_ptr<store::InMemoryPosStore>> load();
  // What the last load said of data it could not read and where that data was kept (a recovery,
  // a clean start, a file or saved steps moved aside): the sentences it added to the store's
  // status line; "" when all was read.
  const QString& lastLoadNotice() const { return lastLoadNotice_; }
  // Whether the last load's store is what the database's snapshot holds (not the automatic
  // backup's, not a clean start): until it changes, there is nothing to write.
  bool lastLoadWasStored() const { return lastLoadStored_; }
  // A figure that grows while a load gets on (the storage reading, the text being decoded) and
  // stands still while it waits: a caller that bounds the load tells slow from stuck by it.
  std::uint64_t loadProgress() const;

  // Saves the store. For the store whose text the storage holds (the one the last load gave, or
  // last saved whole), a save is a step: what the store's commits since the last save named
  // (and `since`, which the caller gathered too) is encoded and found where it stands, and
  // nothing else of the store is read. Any other store, a change of everything, an imported
  // backup and a change too large for one step are written whole. While data that could not be
  // read has no copy yet, a save fails with a sentence saying so, unless the store came from
  // importSnapshot (a backup imported on purpose) or clear() came first (a reset). A save that
  // fails leaves its change to the next one.
  QFuture<void> save(const store::InMemoryPosStore& store);
  QFuture<void> save(const store::InMemoryPosStore& store, const store::StoreChange& since);
  // Whether the store's saves go as steps (the storage holds its text as it was loaded or last
  // saved): its first save then needs nothing but what its commits name from now on.
  bool stepsStandFor(const store::InMemoryPosStore& store) const {
    return stepsOf_ == &store && storage_->keepsSteps();
  }
  // The store's compact snapshot text as its saves stored it, with what its commits named since
  // saved first; read back from the disk away from this thread (for the cloud mirror, which
  // copies that very text).
  QFuture<std::optional<QByteArray>> storedText(const store::InMemoryPosStore& store);
  // Debug builds check every step: applied to the text the last save stood for, it must give a
  // full encode of the store, else a change went unnamed; that is logged and the store written
  // whole. On by default in debug builds; a bench of a large store turns it off.
  void setCheckSaves(bool check);

  // For a program that follows another one's saves: brings `current` (the store the last load
  // gave) to what the database holds now. What was committed since is taken up in place, as one
  // commit of `current` (InMemoryPosStore::takeFollowedCommits): only the records it put are
  // read, and the store is then the one a whole read of the database would give (but for its
  // status line, which stays its own). The future's store is then none. When that cannot be
  // (the writer folded its journal in, a save that names no records, `current` is another store,
  // or `changedHere`: it was changed since it was given) everything is read as load() does, and
  // the future gives that store, `current` left as it was.
  QFuture<std::unique_ptr<store::InMemoryPosStore>> follow(store::InMemoryPosStore& current,
                                                           bool changedHere);
  // What the last follow did.
  struct FollowFigures {
    bool inPlace = false;           // taken up in place (else read whole, or nothing came)
    std::size_t commits = 0;        // the other program's saves it took up
    std::size_t recordsRead = 0;    // record texts read
    std::size_t recordsLooked = 0;  // records of the store's lists looked at to find them
  };
  const FollowFigures& lastFollow() const { return lastFollow_; }

  // Removes both stored snapshots, the mirror tables' rows and the older state files.
  QFuture<void> clear();

  // The end of the run: `pending`, when given, is saved and the storage finishes. When that last
  // save fails (a full disk; not a write this session refuses by its own rule), or the storage
  // stops getting on for `stall` (stuck in the system), the store's text goes whole into a file
  // beside the database instead, whose path `unsavedPath` gets ("" when even that failed: no
  // file is then left), `problem` gets what went wrong, and false is returned; a stuck storage is
  // then left running until the program ends.
  bool close(const store::InMemoryPosStore* pending, std::chrono::milliseconds stall,
             QString* unsavedPath = nullptr, QString* problem = nullptr);

  // The store of a backup file's text. Throws SnapshotFormatError for text that is not a JSON
  // object, that has none of the snapshot's keys (nothing in it would be the restaurant's data,
  // so importing it would only empty the store) or is nested more deeply than any snapshot. The
  // store is not saved here.
  std::unique_ptr<store::InMemoryPosStore> importSnapshot(const QString& text) const;
  // The content of a backup file: the snapshot indented by two spaces.
  static QString exportSnapshot(const store::InMemoryPosStore& store);

 private:
  friend struct LoadRun;
  // The saves of `store` go as steps from here on: it is what the storage holds.
  void standFor(const store::InMemoryPosStore& store, StepBase base);
  void forget();
  QFuture<void> saveWhole(const store::InMemoryPosStore& store, bool replacesOnPurpose);
  bool imported(const store::InMemoryPosStore& store);
  // The debug check of a step; false when it does not give the store's text.
  bool stepHolds(const store::InMemoryPosStore& store, const SnapshotStep& step);

  std::shared_ptr<LocalStateStorage> storage_;
  store::StoreServices services_;
  QString lastLoadNotice_;
  bool lastLoadStored_ = false;
  // The stores importSnapshot made: their saves replace the stored data on purpose.
  mutable std::vector<QPointer<store::InMemoryPosStore>> importedStores_;
  // The store whose text the storage holds, what the steps of its saves are made against, and
  // what its commits changed since its last save (all of them, bookkeeping too).
  QPointer<const store::InMemoryPosStore> stepsOf_;
  StepBase base_;
  store::StoreChange unsaved_;
  QMetaObject::Connection watch_;
  // The debug check: the text the last save stood for.
  bool checkSaves_;
  std::optional<SnapshotText> checkedText_;
  // The store that the last load of a follower gave: what the next follow brings up to date,
  // and the numbers of its tickets.
  QPointer<store::InMemoryPosStore> followed_;
  std::unique_ptr<FollowedTicketNumbers> followedNumbers_;
  FollowFigures lastFollow_;
  // The system's id of the thread decoding a loaded text, 0 while none does.
  std::shared_ptr<std::atomic<long>> decodingThread_;
  // Owns the watchers of the storage's futures; with it gone, no answer comes back.
  std::unique_ptr<QObject> context_;
};

}  // namespace persistence
