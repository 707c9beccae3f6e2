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
#include "persistence/record_text_cache.h"
#include "store/pos_store.h"

namespace persistence {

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
  // a clean start, a file or journal steps moved aside): the sentences it added to the store's
  // status line; "" when all was read.
  const QString& lastLoadNotice() const { return lastLoadNotice_; }
  // Whether the last load's store is what the database's snapshot holds (not the automatic
  // backup's, not a clean start): until it changes, there is nothing to write.
  bool lastLoadWasStored() const { return lastLoadStored_; }
  // A figure that grows while a load gets on (the storage reading, the text being decoded) and
  // stands still while it waits: a caller that bounds the load tells slow from stuck by it.
  std::uint64_t loadProgress() const;
  // Builds the snapshot text here (it reads the store) and hands it to the storage, with the
  // stamps of the records it names. Saves coalesce: while one is written another waits, and a
  // newer save takes the waiting one's place (its future then ends with the newer one's). While
  // data that could not be read has no copy yet, a save fails with a sentence saying so, unless
  // the store came from importSnapshot (a backup imported on purpose) or clear() came first (a
  // reset). Only the records that the store's commits since the last save named are encoded
  // anew (all of them for a store whose texts are not kept here, see textsStandFor); the others
  // keep their texts (see RecordTextCache).
  QFuture<void> save(const store::InMemoryPosStore& store);
  // The same, told what the store's commits changed since the last save (their StoreChanges
  // merged, as the app state gathers them), which is encoded anew besides.
  QFuture<void> save(const store::InMemoryPosStore& store, const store::StoreChange& since);
  // Makes the texts of the store's tickets ahead of its first save, in slices of the event loop of
  // at most 8 ms each, until all are made, the store is gone or another store is filled. load()
  // does this for the store it gives. The texts are this store's from now on (textsStandFor).
  void fillTexts(const store::InMemoryPosStore& store);
  // Whether the kept texts are those of this store as it was loaded or last saved: its first
  // save then needs to read only what its commits name from now on (the lists of a store that
  // came from elsewhere are all read).
  bool textsStandFor(const store::InMemoryPosStore& store) const {
    return textsOf_ == &store && texts_ != nullptr;
  }
  // The store's compact snapshot text as a save would write it, from the same kept texts and
  // what the store's commits named since (for the cloud mirror, which copies that very text).
  // The pieces are its own to hand to a thread.
  SnapshotText snapshotText(const store::InMemoryPosStore& store);
  // Waits for the check of the texts a load took from the text it read, and mends what it found
  // (that happens on its own once the check ends; the debug build's saves wait for it).
  void finishCheckNow();

  // For a program that follows another one's saves: the store as the database holds it now,
  // made from `current` (the store the last load or follow gave) and what was committed since;
  // the records whose text stayed are taken over, only new and changed ones are read. Reads
  // everything as load() does when that cannot be (the writer folded its journal in, `current`
  // is another store, or `changedHere`: it was changed since it was given).
  QFuture<std::unique_ptr<store::InMemoryPosStore>> follow(const store::InMemoryPosStore& current,
                                                           bool changedHere);

  // Removes both stored snapshots, the mirror tables' rows and the older state files.
  QFuture<void> clear();

  // The end of the run: `pending`, when given, is saved, the storage finishes and leaves the file
  // in its plain form. When that last save fails (a full disk; not a write this session refuses
  // by its own rule), or the storage stops getting on for `stall` (stuck in the system), the
  // store's text goes into a file beside the database instead, whose path `unsavedPath` gets
  // ("" when even that failed), `problem` gets what went wrong, and false is returned; a stuck
  // storage is then left running until the program ends.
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
  std::shared_ptr<LocalStateStorage> storage_;
  store::StoreServices services_;
  QString lastLoadNotice_;
  bool lastLoadStored_ = false;
  friend struct LoadRun;
  // The stores importSnapshot made: their saves replace the stored data on purpose.
  mutable std::vector<QPointer<store::InMemoryPosStore>> importedStores_;
  // The texts of the tickets as the last save wrote them.
  std::unique_ptr<RecordTextCache> texts_;
  QPointer<const store::InMemoryPosStore> textsOf_;  // the store whose texts those are
  // What that store's commits changed since its last save (all of them, bookkeeping too): what
  // the passes that no save tells of (the cloud mirror's text, the last save at close) go by,
  // and what a save adds to what it is told.
  store::StoreChange unsaved_;
  QMetaObject::Connection textsWatch_;
  // The texts are the store's from now on, and its commits are followed.
  void followTexts(const store::InMemoryPosStore& store);
  void forgetTexts();
  // What a pass over the store must encode anew: `since` and what its commits named since the
  // last save, or everything when the texts are not the store's.
  store::StoreChange changeSinceTexts(const store::InMemoryPosStore& store,
                                      const store::StoreChange* since) const;
  // The store's snapshot text from the kept texts, which then stand for the store as it is now.
  SnapshotText passOver(const store::InMemoryPosStore& store, const store::StoreChange& change);
  QPointer<const store::InMemoryPosStore> filling_;
  std::size_t fillNext_ = 0;
  std::uint64_t fillRun_ = 0;
  void fillSlice(std::uint64_t run);
  // The check of the texts the first save took from the text read, while it runs on the pool;
  // its findings mend the kept texts on this thread.
  struct Checking;
  std::shared_ptr<Checking> checking_;
  void startCheck(std::unique_ptr<LoadedTextCheck> check);
  void finishCheck(std::shared_ptr<Checking> run);
  void stopCheck();
  // The store that the last load or follow of a follower gave: what the next follow starts from.
  QPointer<const store::InMemoryPosStore> followed_;
  // The system's id of the thread decoding a loaded text, 0 while none does.
  std::shared_ptr<std::atomic<long>> decodingThread_;
  // Owns the watchers of the storage's futures; with it gone, no answer comes back.
  std::unique_ptr<QObject> context_;
};

}  // namespace persistence
