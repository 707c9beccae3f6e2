#include "persistence/local_pos_persistence.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QPromise>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "core/json_text.h"
#include "core/json_view.h"
#include "core/text.h"
#include "core/when_finished.h"
#include "persistence/serial_worker.h"
#include "persistence/store_snapshot.h"
#include "persistence/store_snapshot_internal.h"

namespace persistence {
namespace {

using store::InMemoryPosStore;
using StorePtr = std::unique_ptr<InMemoryPosStore>;

const QString kRecoveredStatus =
    QStringLiteral("Recovered local database from the automatic local backup.");
const QString kCleanStartStatus = QStringLiteral(
    "Local data could not be read and no valid automatic backup was available. "
    "Started a clean local session.");
const char* const kNotASnapshot = "Backup file is not a valid POS database.";

bool hasText(const std::optional<QString>& text) { return text && !core::isBlank(*text); }

bool isBusy(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const StorageError& e) {
    return e.busy();
  } catch (...) {
    return false;
  }
}

using core::whenFinished;

// Whether a finished future ended in an error.
bool failed(QFuture<void>& future) {
  try {
    future.waitForFinished();
  } catch (...) {
    return true;
  }
  return false;
}

// The value of a finished future; its error is thrown.
template <typename T>
T resultOf(QFuture<T> future) {
  future.waitForFinished();  // rethrows the stored error
  if (future.resultCount() == 0) {
    throw StorageError("The local database stopped before it answered.");
  }
  return future.result();
}

QString errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// `sentence` after what `status` says, which ends as a sentence first (an error text of SQLite
// has no full stop of its own).
void appendSentence(QString& status, const QString& sentence) {
  status = core::trimText(status);
  if (!status.isEmpty()) {
    const QChar last = status.back();
    if (last != u'.' && last != u'!' && last != u'?') status += QLatin1Char('.');
    status += QLatin1Char(' ');
  }
  status += sentence;
}

// The store of a stored text, or none when it is missing, blank or unreadable.
StorePtr _decodeStore(const std::optional<QString>& text, const store::StoreServices& services,
                      const RecordStamps& stamps = {}) {
  if (!hasText(text)) return nullptr;
  try {
    const std::optional<core::Json> parsed = _parseSnapshotText(text->toUtf8());
    if (!parsed || !parsed->is_object()) return nullptr;
    return storeFromSnapshot(*parsed, services, stamps);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The same for the UTF-8 bytes of a stored text, parsed once into a compact document and read
// record by record. A text that this parser refuses (besides what is not JSON: numbers beyond
// 64 bits, bytes that are not UTF-8) takes the way above, which then decides as it always has.
StorePtr _decodeStoreUtf8(QByteArray& utf8, const store::StoreServices& services,
                          const RecordStamps& stamps) {
  const auto start = std::find_if(utf8.cbegin(), utf8.cend(), [](char c) {
    return c != ' ' && c != '\n' && c != '\r' && c != '\t';
  });
  if (start == utf8.cend() || (*start != '{' && core::isBlank(QString::fromUtf8(utf8)))) {
    return nullptr;
  }
  // Most texts are read piece by piece, which holds no parsed form of the whole text; what that
  // way cannot vouch for is parsed whole below.
  try {
    if (StorePtr store = _storeFromSnapshotPieces(utf8, services, stamps)) return store;
  } catch (const std::exception&) {
  }
  std::unique_ptr<core::JsonDocument> document;
  try {
    document = core::JsonDocument::parse(utf8, kSnapshotDepthLimit);
  } catch (const std::bad_alloc&) {
    document.reset();
  }
  if (!document) return _decodeStore(QString::fromUtf8(utf8), services, stamps);
  const core::JsonView root = document->root();
  if (!root.is_object()) return nullptr;
  try {
    return storeFromSnapshot(root, services, stamps);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Gives the memory that the threads of a large read used for the time being (their parsers'
// buffers, the pieces of the text) back to the system: freed in the arenas of threads that are
// gone or idle, it would otherwise stay in the program's resident size.
void returnFreedMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

// A stored text parsed on the pool.
struct Decoded {
  StorePtr store;                // none when the text could not be read
  std::optional<StepBase> base;  // what its first step is made against
  QByteArray unread;             // the text, when it could not be read
  // A follower's: the numbers of its tickets.
  std::unique_ptr<FollowedTicketNumbers> numbers;
};

// Parses the stored text into a store on the thread pool: a large store costs the UI thread
// nothing. The store is handed to `home`, the thread it is used on. `decoding` names the pool's
// thread while it decodes, so that a wait for the load sees it get on.
QFuture<std::shared_ptr<Decoded>> decodeOnPool(QByteArray bytes, store::StoreServices services,
                                               StampRows stamps, QThread* home, bool following,
                                               QString writersActiveTicket,
                                               std::shared_ptr<std::atomic<long>> decoding) {
  auto promise = std::make_shared<QPromise<std::shared_ptr<Decoded>>>();
  QFuture<std::shared_ptr<Decoded>> future = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes),
                                        services = std::move(services), stamps = std::move(stamps),
                                        home, following, writersActiveTicket, decoding]() mutable {
    decoding->store(currentThreadId());
    struct Done {
      std::atomic<long>& thread;
      ~Done() { thread.store(0); }
    } done{*decoding};
    auto out = std::make_shared<Decoded>();
    try {
      out->store = _decodeStoreUtf8(bytes, services, stampsOfRows(stamps));
      if (out->store) out->store->prepareLookups();
    } catch (...) {
      out->store.reset();
    }
    if (out->store && following) {
      // A program that follows another one never saves; it shows what the other one has
      // open, and takes up what that one commits from here on.
      for (const auto& ticket : out->store->tickets()) {
        if (ticket && !writersActiveTicket.isEmpty() && ticket->id == writersActiveTicket) {
          out->store->carryOver(nullptr, ticket);
          break;
        }
      }
      out->store->prepareFollowing();
      out->numbers =
          std::make_unique<FollowedTicketNumbers>(FollowedTicketNumbers::of(out->store->tickets()));
    } else if (out->store) {
      out->base = stepBaseOf(*out->store);
    } else {
      out->unread = std::move(bytes);
    }
    bytes = QByteArray();
    if (out->store) out->store->moveToThread(home);
    returnFreedMemory();
    promise->addResult(out);
    promise->finish();
  });
  return future;
}

}  // namespace

// One call of load(), from the first read to the result.
struct LoadRun {
  std::shared_ptr<LocalStateStorage> storage;
  store::StoreServices services;
  QObject* owner;
  LocalPosPersistence* persistence;
  QPromise<StorePtr> promise;
  std::optional<QString> primary;  // the stored text, kept only when it could not be read
  StorePtr store;
  bool recovered = false;        // `store` is the automatic backup's
  bool stored = false;           // `store` is what the stored snapshot holds
  QStringList notices;           // what the load says of data it could not read, and where it went
  std::optional<StepBase> base;  // what the first step is made against, for a stored store
  std::unique_ptr<FollowedTicketNumbers> numbers;  // a follower's stored store's

  // A sentence for the status line that is also part of the load's notice.
  void tell(const QString& sentence) {
    if (store) {
      QString status = store->settings().backupStatus;
      appendSentence(status, sentence);
      store->updateBackupStatus(status, store->statusTone());
    }
    notices << sentence;
  }

  void finish() {
    // What the storage had to do on its own (a file moved aside, steps kept aside) is told too.
    for (const QString& notice : storage->takeNotices()) tell(notice);
    persistence->lastLoadNotice_ = notices.join(QLatin1Char(' '));
    persistence->lastLoadStored_ = stored && notices.isEmpty();
    // The store's saves go as steps against the text read; any other store is written whole
    // by its first save.
    if (store && base && !storage->followsAnotherWriter()) {
      persistence->standFor(*store, std::move(*base));
    } else {
      persistence->forget();
    }
    persistence->followed_ = storage->followsAnotherWriter() ? store.get() : nullptr;
    persistence->followedNumbers_ = std::move(numbers);
    promise.addResult(std::move(store));
    promise.finish();
  }

  void fail(std::exception_ptr error) {
    promise.setException(std::move(error));
    promise.finish();
  }

  // The storage failed: the app starts clean, so the database file is first copied aside, and
  // the error then names the copy.
  void failKeepingDatabase(std::exception_ptr error, const std::shared_ptr<LoadRun>& self) {
    // Another program holding the file is no reason to start over: the caller waits and asks
    // again.
    if (isBusy(error)) {
      fail(error);
      return;
    }
    QFuture<QString> rescue;
    try {
      rescue = storage->keepRescueCopy({});
    } catch (...) {
      failProtecting(error, {}, std::current_exception());
      return;
    }
    whenFinished(rescue, owner, [self, error](const QFuture<QString>& done) {
      QString path;
      try {
        path = resultOf(done);
      } catch (...) {
        self->failProtecting(error, {}, std::current_exception());
        return;
      }
      if (path.isEmpty()) {
        self->fail(error);
        return;
      }
      QString message = errorText(error);
      appendSentence(message,
                     QStringLiteral("A copy of the local database was kept in ") + path + u'.');
      self->fail(std::make_exception_ptr(StorageError(message.toStdString())));
    });
  }

  // The copy of data that could not be read failed: nothing may be written over that data until
  // a copy can be made, so the storage refuses writes meanwhile; the load fails with both
  // reasons (`error`: why the data could not be read, when a storage error says so).
  void failProtecting(std::exception_ptr error, const QStringList& unreadable,
                      std::exception_ptr copyError) {
    const QString reason = core::trimText(errorText(copyError));
    storage->protectUnreadableData(unreadable, reason);
    QString message = error ? core::trimText(errorText(error)) : QString();
    appendSentence(message, QStringLiteral("Local data that could not be read could not be copied "
                                           "aside either (") +
                                reason +
                                QStringLiteral("). It is left as it is, and nothing is saved over "
                                               "it until a copy can be made."));
    fail(std::make_exception_ptr(StorageError(message.toStdString())));
  }

  // `store` is the result; the unreadable texts are copied aside first, and its status line
  // says where. Without a copy a clean start fails the load; a recovered store is still the
  // result, but nothing is saved until a copy can be made.
  void finishKeepingTexts(const QStringList& unreadable, const std::shared_ptr<LoadRun>& self) {
    auto failed = [self, unreadable](std::exception_ptr copyError) {
      if (!self->recovered) {
        self->failProtecting(nullptr, unreadable, copyError);
        return;
      }
      const QString reason = core::trimText(errorText(copyError));
      self->storage->protectUnreadableData(unreadable, reason);
      self->tell(QStringLiteral("The unreadable local data could not be copied aside (") + reason +
                 QStringLiteral("), so nothing is saved until a copy can be made."));
      self->finish();
    };
    QFuture<QString> rescue;
    try {
      rescue = storage->keepRescueCopy(unreadable);
    } catch (...) {
      failed(std::current_exception());
      return;
    }
    whenFinished(rescue, owner, [self, failed](const QFuture<QString>& done) {
      QString path;
      try {
        path = resultOf(done);
      } catch (...) {
        failed(std::current_exception());
        return;
      }
      if (!path.isEmpty()) {
        self->tell(QStringLiteral("Unreadable local data was kept in ") + path + QLatin1Char('.'));
      }
      self->finish();
    });
  }

  void onPrimary(QFuture<std::optional<QByteArray>> done, const std::shared_ptr<LoadRun>& self) {
    std::optional<QByteArray> bytes;
    try {
      done.waitForFinished();  // rethrows the stored error
      if (done.resultCount() == 0) {
        throw StorageError("The local database stopped before it answered.");
      }
      bytes = done.takeResult();  // the future keeps no second copy of the text
    } catch (...) {
      failKeepingDatabase(std::current_exception(), self);
      return;
    }
    if (!bytes) {
      readBackup(self);
      return;
    }
    // Parsed, and the first save's texts made, away from the UI thread. The stamps read beside
    // the text belong to it (not to the backup's text, nor to a clean start).
    const bool following = storage->followsAnotherWriter();
    whenFinished(decodeOnPool(std::move(*bytes), services, storage->takeStamps(), owner->thread(),
                              following, following ? storage->writersActiveTicketId() : QString(),
                              persistence->decodingThread_),
                 owner, [self](const QFuture<std::shared_ptr<Decoded>>& decoded) {
                   std::shared_ptr<Decoded> d =
                       decoded.resultCount() > 0 ? decoded.result() : nullptr;
                   if (d && d->store) {
                     self->stored = true;
                     self->store = std::move(d->store);
                     self->base = std::move(d->base);
                     self->numbers = std::move(d->numbers);
                     self->finish();
                     return;
                   }
                   // The store will not be this text: its first save replaces it whole,
                   // keeping it as the backup.
                   if (d) self->primary = QString::fromUtf8(d->unread);
                   self->readBackup(self);
                 });
  }

  void readBackup(const std::shared_ptr<LoadRun>& self) {
    QFuture<std::optional<QString>> backup;
    try {
      backup = storage->readBackup();
    } catch (...) {
      failKeepingDatabase(std::current_exception(), self);
      return;
    }
    whenFinished(backup, owner, [self](const QFuture<std::optional<QString>>& backupDone) {
      self->onBackup(backupDone, self);
    });
  }

  void onBackup(const QFuture<std::optional<QString>>& done, const std::shared_ptr<LoadRun>& self) {
    std::optional<QString> backup;
    try {
      backup = resultOf(done);
    } catch (...) {
      failKeepingDatabase(std::current_exception(), self);
      return;
    }
    // Not written back here: the next save stores this store as the primary and moves the
    // unreadable primary into the backup row.
    if ((store = _decodeStore(backup, services))) {
      recovered = true;
      store->updateBackupStatus(kRecoveredStatus);
      notices << kRecoveredStatus;
      if (hasText(primary)) {
        finishKeepingTexts({*primary}, self);
      } else {
        finish();
      }
      return;
    }
    store = InMemoryPosStore::seeded(services);
    QStringList unreadable;
    if (hasText(primary)) {
      // There was data, but it could not be read; a first start keeps the seeded status.
      store->updateBackupStatus(kCleanStartStatus);
      notices << kCleanStartStatus;
      unreadable << *primary;
    }
    if (hasText(backup)) unreadable << *backup;
    if (unreadable.isEmpty()) {
      finish();
    } else {
      finishKeepingTexts(unreadable, self);
    }
  }
};

LocalPosPersistence::LocalPosPersistence(std::shared_ptr<LocalStateStorage> storage,
                                         store::StoreServices services)
    : storage_(std::move(storage)),
      services_(std::move(services)),
#ifndef NDEBUG
      checkSaves_(true),
#else
      checkSaves_(false),
#endif
      decodingThread_(std::make_shared<std::atomic<long>>(0)),
      context_(std::make_unique<QObject>()) {
}

LocalPosPersistence::~LocalPosPersistence() = default;

QFuture<StorePtr> LocalPosPersistence::follow(InMemoryPosStore& current, bool changedHere) {
  lastFollow_ = FollowFigures{};
  if (changedHere || followed_ != &current) return load();
  auto promise = std::make_shared<QPromise<StorePtr>>();
  promise->start();
  const auto wholeLoad = [this, promise] {
    whenFinished(load(), context_.get(), [promise](QFuture<StorePtr> loaded) {
      try {
        loaded.waitForFinished();  // rethrows the load's error
        if (loaded.resultCount() > 0) promise->addResult(loaded.takeResult());
      } catch (...) {
        promise->setException(std::current_exception());
      }
      promise->finish();
    });
  };
  QPointer<InMemoryPosStore> base(&current);
  whenFinished(storage_->readFollowed(), context_.get(),
               [this, promise, base, wholeLoad](QFuture<std::optional<FollowedSnapshot>> read) {
                 std::optional<FollowedSnapshot> followed;
                 try {
                   read.waitForFinished();
                   if (read.resultCount() > 0) followed = read.takeResult();
                 } catch (...) {
                   promise->setException(std::current_exception());
                   promise->finish();
                   return;
                 }
                 if (!followed || !base || followed_ != base) {
                   wholeLoad();
                   return;
                 }
                 if (!followedNumbers_) {
                   followedNumbers_ = std::make_unique<FollowedTicketNumbers>(
                       FollowedTicketNumbers::of(base->tickets()));
                 }
                 // The writer's commits are taken up in place, and the ticket it has open is shown.
                 const std::optional<FollowedSteps> taken =
                     _followSteps(*base, followed->steps, followed->members, *followedNumbers_,
                                  storage_->writersActiveTicketId(), services_);
                 if (!taken) {
                   wholeLoad();
                   return;
                 }
                 lastFollow_ = FollowFigures{true, followed->steps.size(), taken->recordsRead,
                                             taken->recordsLooked};
                 promise->addResult(StorePtr());
                 promise->finish();
               });
  return promise->future();
}

std::uint64_t LocalPosPersistence::loadProgress() const {
  return storage_->progress() + threadActivity(decodingThread_->load());
}

QFuture<StorePtr> LocalPosPersistence::load() {
  auto run = std::make_shared<LoadRun>();
  run->storage = storage_;
  run->services = services_;
  run->owner = context_.get();
  run->persistence = this;
  run->promise.start();
  QFuture<StorePtr> future = run->promise.future();
  QFuture<std::optional<QByteArray>> primary;
  try {
    primary = storage_->readUtf8();
  } catch (...) {
    run->failKeepingDatabase(std::current_exception(), run);
    return future;
  }
  whenFinished(primary, context_.get(), [run](const QFuture<std::optional<QByteArray>>& done) {
    run->onPrimary(done, run);
  });
  return future;
}

void LocalPosPersistence::setCheckSaves(bool check) {
  checkSaves_ = check;
  if (!check) checkedText_.reset();
}

void LocalPosPersistence::standFor(const InMemoryPosStore& store, StepBase base) {
  QObject::disconnect(watch_);
  stepsOf_ = &store;
  base_ = std::move(base);
  unsaved_ = store::StoreChange();
  watch_ = QObject::connect(&store, &InMemoryPosStore::committed, context_.get(),
                            [this](const store::StoreChange& change) { unsaved_.merge(change); });
  checkedText_.reset();
  if (checkSaves_) checkedText_ = storeSnapshotText(store);
}

void LocalPosPersistence::forget() {
  QObject::disconnect(watch_);
  stepsOf_.clear();
  unsaved_ = store::StoreChange();
  checkedText_.reset();
}

bool LocalPosPersistence::imported(const InMemoryPosStore& store) {
  std::erase_if(importedStores_, [](const QPointer<InMemoryPosStore>& s) { return s.isNull(); });
  return std::any_of(importedStores_.begin(), importedStores_.end(),
                     [&store](const QPointer<InMemoryPosStore>& s) { return s.data() == &store; });
}

QFuture<void> LocalPosPersistence::save(const InMemoryPosStore& store) {
  return save(store, store::StoreChange());
}

QFuture<void> LocalPosPersistence::saveWhole(const InMemoryPosStore& store,
                                             bool replacesOnPurpose) {
  SnapshotText text;
  StepBase base;
  try {
    text = storeSnapshotText(store);
    text.stamps = stampRowsOf(store, store::StoreChange::everything());
    base = stepBaseOf(store);
  } catch (...) {
    return QtFuture::makeExceptionalFuture<void>(std::current_exception());
  }
  standFor(store, std::move(base));
  if (checkSaves_) checkedText_ = text;
  QFuture<void> written = storage_->writeSnapshot(std::move(text), replacesOnPurpose);
  // Should it fail, what the storage holds is not this store: the next save is whole again.
  QPointer<const InMemoryPosStore> saved(&store);
  // An imported store replaces the stored data once; its next saves are steps against what this
  // write stores, unless the write fails and the replacing is still to be done.
  QPointer<InMemoryPosStore> replacing;
  if (replacesOnPurpose) {
    for (auto& s : importedStores_) {
      if (s.data() == &store) replacing = s;
    }
    std::erase_if(importedStores_, [&store](const QPointer<InMemoryPosStore>& s) {
      return s.isNull() || s.data() == &store;
    });
  }
  whenFinished(written, context_.get(), [this, saved, replacing](QFuture<void> done) {
    if (!failed(done)) return;
    if (replacing) importedStores_.push_back(replacing);
    if (stepsOf_ == saved) forget();
  });
  return written;
}

bool LocalPosPersistence::stepHolds(const InMemoryPosStore& store, const SnapshotStep& step) {
  if (!checkedText_) return true;
  SnapshotText full = storeSnapshotText(store);
  const bool applied = applyStep(*checkedText_, step);
  if (applied && checkedText_->joined() == full.joined()) {
    checkedText_ = std::move(full);
    return true;
  }
  // The member that differs, and where.
  QString which = applied ? QStringLiteral("the member list") : QStringLiteral("the step itself");
  if (applied) {
    for (std::size_t m = 0; m < full.members().size() && m < checkedText_->members().size(); ++m) {
      const QByteArray kept = checkedText_->members()[m].valueText();
      const QByteArray fresh = full.members()[m].valueText();
      if (kept == fresh) continue;
      qsizetype at = 0;
      while (at < kept.size() && at < fresh.size() && kept[at] == fresh[at]) ++at;
      which = QString::fromUtf8(full.members()[m].key) +
              QStringLiteral(" from byte %1: stored \"%2\", now \"%3\"")
                  .arg(at)
                  .arg(QString::fromUtf8(kept.mid(std::max<qsizetype>(0, at - 40), 100)))
                  .arg(QString::fromUtf8(fresh.mid(std::max<qsizetype>(0, at - 40), 100)));
      break;
    }
  }
  qWarning(
      "A save's step does not give a full encode of the store (%s): a change went unnamed. The "
      "store is written whole.",
      qPrintable(which));
  return false;
}

QFuture<void> LocalPosPersistence::save(const InMemoryPosStore& store,
                                        const store::StoreChange& since) {
  // A store made from a backup file replaces the stored data on purpose.
  const bool replaces = imported(store);
  if (!stepsStandFor(store) || replaces || since.isEverything() || unsaved_.isEverything()) {
    return saveWhole(store, replaces);
  }
  store::StoreChange change = std::exchange(unsaved_, store::StoreChange());
  change.merge(since);
  const StepBase before = base_;
  SnapshotStep step;
  try {
    step = snapshotStep(store, change, base_);
  } catch (...) {
    forget();
    return QtFuture::makeExceptionalFuture<void>(std::current_exception());
  }
  qsizetype bytes = 0;
  for (const auto& member : step.members) bytes += member.second.size();
  for (const SnapshotStep::ListChange& list : step.lists) {
    for (const SnapshotStep::Put& put : list.puts) bytes += put.text.size();
  }
  if (bytes > storage_->largestStep() || !stepHolds(store, step)) return saveWhole(store, false);
  QFuture<void> written = storage_->writeStep(std::move(step));
  // Should it fail, nothing of it was stored: its change goes with the next save. A step that
  // moved what the steps are made against leaves the next save to be whole.
  QPointer<const InMemoryPosStore> saved(&store);
  const bool baseMoved = !(before == base_);
  whenFinished(written, context_.get(), [this, saved, change, baseMoved](QFuture<void> done) {
    if (!failed(done) || stepsOf_ != saved) return;
    if (baseMoved) {
      forget();
      return;
    }
    unsaved_.merge(change);
    // The check's text went on with the step: it starts again from the store as it is.
    if (checkSaves_ && stepsOf_) checkedText_ = storeSnapshotText(*stepsOf_);
  });
  return written;
}

QFuture<std::optional<QByteArray>> LocalPosPersistence::storedText(const InMemoryPosStore& store) {
  if (!stepsStandFor(store)) {
    // Not what the storage holds (nothing saved of it yet): the store's own text.
    return QtFuture::makeReadyFuture(std::optional<QByteArray>(storeSnapshotText(store).joined()));
  }
  // What was committed since the last save is stored first (its next save then writes little).
  if (!unsaved_.isEmpty()) save(store);
  return storage_->storedText();
}

QFuture<void> LocalPosPersistence::clear() {
  forget();
  return storage_->write(QString());
}

namespace {

// Why a finished save did not store its text; "" when it did, or when this session refuses the
// write by its own rule (nothing of it was meant to be stored).
QString lastSaveFailure(QFuture<void> save) {
  try {
    save.waitForFinished();
  } catch (const WritesRefused&) {
    return QString();
  } catch (const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
  } catch (...) {
    return QStringLiteral("unknown error");
  }
  return QString();
}

}  // namespace

bool LocalPosPersistence::close(const InMemoryPosStore* pending, std::chrono::milliseconds stall,
                                QString* unsavedPath, QString* problem) {
  std::optional<QFuture<void>> last;
  if (pending != nullptr) {
    try {
      last = save(*pending);
    } catch (...) {
      // Refused at once (a follower, a read-only file): there is nothing more to do for it here.
    }
  }
  const auto keepUnsaved = [&] {
    QString path;
    if (pending != nullptr) {
      try {
        path = storage_->keepUnsaved(storeSnapshotText(*pending).joined());
      } catch (...) {
        path.clear();
      }
    }
    if (unsavedPath != nullptr) *unsavedPath = path;
  };
  if (storage_->close(stall)) {
    const QString failure = last && last->isFinished() ? lastSaveFailure(*last) : QString();
    if (failure.isEmpty()) return true;
    // Not on disk (a full disk): what the store holds would be gone with the program.
    if (problem != nullptr) *problem = QStringLiteral("the last save failed (") + failure + u')';
    keepUnsaved();
    return false;
  }
  // The storage is stuck: what the store holds goes into a file of its own.
  if (problem != nullptr) *problem = QStringLiteral("the local database did not answer");
  keepUnsaved();
  // Kept alive, and reachable, until the program ends: its thread is still inside the system.
  static auto* const stuck = new std::vector<std::shared_ptr<LocalStateStorage>>();
  stuck->push_back(storage_);
  return false;
}

StorePtr LocalPosPersistence::importSnapshot(const QString& text) const {
  core::Json parsed;
  try {
    parsed = _parseSnapshotTextOrThrow(text.toUtf8());
  } catch (const std::runtime_error& e) {
    throw SnapshotFormatError(e.what());
  }
  if (!parsed.is_object()) throw SnapshotFormatError(kNotASnapshot);
  const auto& members = parsed.get_ref<const core::Json::object_t&>();
  if (std::none_of(members.begin(), members.end(),
                   [](const auto& member) { return isSnapshotKey(member.first); })) {
    throw SnapshotFormatError(kNotASnapshot);
  }
  StorePtr store = storeFromSnapshot(parsed, services_);
  importedStores_.emplace_back(store.get());
  return store;
}

QString LocalPosPersistence::exportSnapshot(const InMemoryPosStore& store) {
  return core::indentedJson(storeToSnapshot(store));
}

}  // namespace persistence
