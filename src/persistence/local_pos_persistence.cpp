#include "persistence/local_pos_persistence.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QPromise>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "codecs/ticket_codec.h"
#include "core/json_text.h"
#include "core/json_view.h"
#include "core/text.h"
#include "core/when_finished.h"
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

void appendSentence(QString& status, const QString& sentence) {
  status = core::trimText(status);
  if (!status.isEmpty()) status += QLatin1Char(' ');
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
                          ReadElements* read, const RecordStamps& stamps) {
  const auto start = std::find_if(utf8.cbegin(), utf8.cend(), [](char c) {
    return c != ' ' && c != '\n' && c != '\r' && c != '\t';
  });
  if (start == utf8.cend() || (*start != '{' && core::isBlank(QString::fromUtf8(utf8)))) {
    return nullptr;
  }
  // Most texts are read piece by piece, which holds no parsed form of the whole text; what that
  // way cannot vouch for is parsed whole below.
  try {
    if (StorePtr store = _storeFromSnapshotPieces(utf8, services, read, stamps)) return store;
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

#ifndef NDEBUG
// The check of the debug build: the text a save hands over equals a full encode of the store.
// Any difference is a record whose kept text missed a change (an operation that did not name
// what it changed), which a release build would store: it is logged, and the full encode is
// written instead. False then.
bool checkAgainstFullEncode(const InMemoryPosStore& store, SnapshotText& text) {
  SnapshotText full = SnapshotText::of(storeToSnapshot(store));
  if (text.joined() == full.joined()) return true;
  // The member, and the record of a list, that differs.
  QString which = QStringLiteral("the member list");
  for (std::size_t m = 0; m < full.members().size() && m < text.members().size(); ++m) {
    const SnapshotText::Member& kept = text.members()[m];
    const SnapshotText::Member& fresh = full.members()[m];
    if (kept.valueText() == fresh.valueText()) continue;
    which = QString::fromUtf8(fresh.key);
    for (std::size_t r = 0; r < fresh.records.size(); ++r) {
      if (r >= kept.records.size() || kept.records[r].text != fresh.records[r].text) {
        const QByteArray& a = fresh.records[r].text;
        const QByteArray b = r < kept.records.size() ? kept.records[r].text : QByteArray();
        qsizetype at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
        which += QStringLiteral(", element %1 from byte %2: kept \"%3\", now \"%4\"")
                     .arg(r)
                     .arg(at)
                     .arg(QString::fromUtf8(b.mid(std::max<qsizetype>(0, at - 40), 100)))
                     .arg(QString::fromUtf8(a.mid(std::max<qsizetype>(0, at - 40), 100)));
        break;
      }
    }
    break;
  }
  qWarning(
      "The snapshot text of a save differs from a full encode of the store (%s): a kept "
      "text missed a change. The full encode is written.",
      qPrintable(which));
  full.activeTicketId = std::move(text.activeTicketId);
  full.stamps = std::move(text.stamps);
  text = std::move(full);
  return false;
}
#endif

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
  StorePtr store;                          // none when the text could not be read
  std::unique_ptr<RecordTextCache> texts;  // the texts its first save writes
  std::unique_ptr<LoadedTextCheck> check;  // the check of those it took from the text read
  QByteArray unread;                       // the text, when it could not be read
};

// Parses the stored text into a store and makes every text of its first save, on the thread
// pool: a large store costs the UI thread nothing. The store is handed to `home`, the thread it
// is used on.
// `decoding` names the pool's thread while it decodes, so that a wait for the load sees it get on.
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
    ReadElements read;
    try {
      out->store =
          _decodeStoreUtf8(bytes, services, following ? nullptr : &read, stampsOfRows(stamps));
      if (out->store) out->store->prepareLookups();
    } catch (...) {
      out->store.reset();
    }
    if (out->store && following) {
      // A program that follows another one never saves; it shows what the other one has
      // open.
      for (const auto& ticket : out->store->tickets()) {
        if (ticket && !writersActiveTicket.isEmpty() && ticket->id == writersActiveTicket) {
          out->store->carryOver(nullptr, ticket);
          break;
        }
      }
      out->store->moveToThread(home);
    } else if (out->store) {
      bytes = QByteArray();
      try {
        // The tickets' texts are taken from the text read (checked once the store is in use).
        out->texts = std::make_unique<RecordTextCache>();
        out->check = out->texts->fillAll(*out->store, read, false);
      } catch (...) {
        out->check.reset();
        out->texts.reset();  // the UI thread makes them then
      }
      read = ReadElements();
      out->store->moveToThread(home);
      returnFreedMemory();
    } else {
      out->unread = std::move(bytes);
    }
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
  bool recovered = false;  // `store` is the automatic backup's
  bool stored = false;     // `store` is what the stored snapshot holds
  QStringList notices;     // what the load says of data it could not read, and where it went
  std::unique_ptr<RecordTextCache> texts;  // the first save's texts, when made with the store
  std::unique_ptr<LoadedTextCheck> check;  // the check of those taken from the text read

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
    if (texts) {
      if (texts->last()) storage->shareLoadedText(*texts->last());
      persistence->texts_ = std::move(texts);
      persistence->followTexts(*store);
      persistence->startCheck(std::move(check));
    } else if (store && !storage->followsAnotherWriter()) {
      persistence->fillTexts(*store);
    }
    persistence->followed_ = storage->followsAnotherWriter() ? store.get() : nullptr;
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
      self->fail(std::make_exception_ptr(StorageError(
          (errorText(error) + QStringLiteral(" A copy of the local database was kept in ") + path +
           QLatin1Char('.'))
              .toStdString())));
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
                     self->texts = std::move(d->texts);
                     self->check = std::move(d->check);
                     self->finish();
                     return;
                   }
                   if (d) {
                     self->primary = QString::fromUtf8(d->unread);
                     // The store will not be this text: the next save replaces it whole,
                     // keeping it as the backup.
                     self->storage->wholeWriteNext();
                   }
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
      texts_(std::make_unique<RecordTextCache>()),
      decodingThread_(std::make_shared<std::atomic<long>>(0)),
      context_(std::make_unique<QObject>()) {}

QFuture<StorePtr> LocalPosPersistence::follow(const InMemoryPosStore& current, bool changedHere) {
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
  QPointer<const InMemoryPosStore> base(&current);
  whenFinished(
      storage_->readFollowed(), context_.get(),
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
        StorePtr next;
        if (followed && base && followed_ == base) {
          try {
            next = _storeFollowingText(followed->next, followed->previous, *base, services_);
          } catch (...) {
            next.reset();
          }
        }
        followed_ = nullptr;
        if (!next) {
          wholeLoad();
          return;
        }
        // A follower shows what the writer has open: most likely one of the latest
        // tickets. The store's lookups are made once something asks (the display
        // asks nothing).
        const QString active = storage_->writersActiveTicketId();
        if (!active.isEmpty()) {
          const auto& tickets = next->tickets();
          const auto found = std::find_if(tickets.rbegin(), tickets.rend(),
                                          [&](const auto& t) { return t && t->id == active; });
          if (found != tickets.rend()) next->carryOver(nullptr, *found);
        }
        followed_ = next.get();
        promise->addResult(std::move(next));
        promise->finish();
      });
  return promise->future();
}

std::uint64_t LocalPosPersistence::loadProgress() const {
  return storage_->progress() + threadActivity(decodingThread_->load());
}

// A check of the texts taken from a loaded text, running on the pool.
struct LocalPosPersistence::Checking {
  std::shared_ptr<const LoadedTextCheck> check;
  const RecordTextCache* cache = nullptr;  // the texts it was made for
  std::atomic<bool> stop{false};
  std::promise<std::vector<LoadedTextCheck::Finding>> promise;
  std::shared_future<std::vector<LoadedTextCheck::Finding>> done = promise.get_future().share();
  std::mutex mutex;
  QObject* owner = nullptr;  // whom the findings go to; null once it is gone
};

LocalPosPersistence::~LocalPosPersistence() { stopCheck(); }

void LocalPosPersistence::stopCheck() {
  if (!checking_) return;
  std::lock_guard lock(checking_->mutex);
  checking_->owner = nullptr;
  checking_->stop = true;
  checking_.reset();
}

void LocalPosPersistence::startCheck(std::unique_ptr<LoadedTextCheck> check) {
  stopCheck();
  if (!check) return;
  auto run = std::make_shared<Checking>();
  run->check = std::move(check);
  run->cache = texts_.get();
  run->owner = context_.get();
  checking_ = run;
  QThreadPool::globalInstance()->start([this, run] {
    std::vector<LoadedTextCheck::Finding> findings;
    try {
      // On half the machine at most: beside the UI thread and the server, not over them.
      findings = run->check->run(run->stop, std::max(1u, std::thread::hardware_concurrency() / 2));
    } catch (...) {
      // Nothing found can be vouched for: every text taken is made again.
      findings = run->check->noneVouchedFor();
    }
    returnFreedMemory();
    run->promise.set_value(std::move(findings));
    std::lock_guard lock(run->mutex);
    if (run->owner != nullptr) {
      QMetaObject::invokeMethod(
          run->owner, [this, run] { finishCheck(run); }, Qt::QueuedConnection);
    }
  });
}

void LocalPosPersistence::finishCheck(std::shared_ptr<Checking> run) {
  if (checking_ != run) return;
  checking_.reset();
  const std::vector<LoadedTextCheck::Finding>& findings = run->done.get();
  if (texts_.get() != run->cache) return;
  // Texts that could not be made apart from the store are made again from it, in slices.
  if (texts_->takeFindings(findings) && !textsOf_.isNull()) fillTexts(*textsOf_);
}

void LocalPosPersistence::finishCheckNow() {
  if (checking_) finishCheck(checking_);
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

QFuture<void> LocalPosPersistence::save(const InMemoryPosStore& store) {
  return save(store, store::StoreChange());
}

void LocalPosPersistence::followTexts(const InMemoryPosStore& store) {
  if (textsOf_ == &store) return;
  QObject::disconnect(textsWatch_);
  textsOf_ = &store;
  unsaved_ = store::StoreChange();
  textsWatch_ =
      QObject::connect(&store, &InMemoryPosStore::committed, context_.get(),
                       [this](const store::StoreChange& change) { unsaved_.merge(change); });
}

void LocalPosPersistence::forgetTexts() {
  QObject::disconnect(textsWatch_);
  textsOf_.clear();
  unsaved_ = store::StoreChange();
}

store::StoreChange LocalPosPersistence::changeSinceTexts(const InMemoryPosStore& store,
                                                         const store::StoreChange* since) const {
  // Texts made for another store (or for none) stand for nothing of this one.
  if (textsOf_ != &store) return store::StoreChange::everything();
  store::StoreChange change = unsaved_;
  if (since != nullptr) change.merge(*since);
  return change;
}

SnapshotText LocalPosPersistence::passOver(const InMemoryPosStore& store,
                                           const store::StoreChange& change) {
  SnapshotText text;
  try {
    text = storeSnapshotText(store, texts_.get(), &change);
  } catch (...) {
    // Its lists are left half made: the next pass makes everything anew.
    forgetTexts();
    throw;
  }
  followTexts(store);
  return text;
}

QFuture<void> LocalPosPersistence::save(const InMemoryPosStore& store,
                                        const store::StoreChange& since) {
#ifndef NDEBUG
  // The check below compares with a full encode: the texts taken on trust are checked first.
  finishCheckNow();
#endif
  const store::StoreChange change = changeSinceTexts(store, &since);
  SnapshotText text;
  try {
    text = passOver(store, change);
    text.stamps = stampRowsOf(store, change);
  } catch (...) {
    return QtFuture::makeExceptionalFuture<void>(std::current_exception());
  }
  unsaved_ = store::StoreChange();
#ifndef NDEBUG
  if (!checkAgainstFullEncode(store, text)) {
    // The kept texts missed a change: the next save makes them all anew.
    stopCheck();
    texts_ = std::make_unique<RecordTextCache>();
    forgetTexts();
  }
#endif
  // A store made from a backup file replaces the stored data on purpose.
  std::erase_if(importedStores_, [](const QPointer<InMemoryPosStore>& s) { return s.isNull(); });
  const bool imported =
      std::any_of(importedStores_.begin(), importedStores_.end(),
                  [&store](const QPointer<InMemoryPosStore>& s) { return s.data() == &store; });
  return storage_->writeSnapshot(std::move(text), imported);
}

SnapshotText LocalPosPersistence::snapshotText(const InMemoryPosStore& store) {
  // What was committed since the last save stays for the next one (its stamps are written then).
  return passOver(store, changeSinceTexts(store, nullptr));
}

void LocalPosPersistence::fillTexts(const InMemoryPosStore& store) {
  if (textsOf_ != &store) {
    // Made for this store from now on; its commits name what changes after.
    stopCheck();
    texts_ = std::make_unique<RecordTextCache>();
    followTexts(store);
  }
  filling_ = &store;
  fillNext_ = 0;
  const std::uint64_t run = ++fillRun_;
  QTimer::singleShot(0, context_.get(), [this, run] { fillSlice(run); });
}

void LocalPosPersistence::fillSlice(std::uint64_t run) {
  if (run != fillRun_ || filling_.isNull()) return;
  // 7 ms of work, so that the slice with its last ticket stays within 8 ms.
  if (texts_->fill(*filling_, fillNext_, std::chrono::milliseconds(7))) {
    filling_.clear();
    return;
  }
  QTimer::singleShot(0, context_.get(), [this, run] { fillSlice(run); });
}

QFuture<void> LocalPosPersistence::clear() { return storage_->write(QString()); }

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
  filling_.clear();
  SnapshotText text;
  bool haveText = false;
  std::optional<QFuture<void>> last;
  if (pending != nullptr) {
    try {
      const store::StoreChange change = changeSinceTexts(*pending, nullptr);
      text = passOver(*pending, change);
      haveText = true;
      SnapshotText written = text;
      written.stamps = stampRowsOf(*pending, change);
      last = storage_->writeSnapshot(std::move(written), false);
    } catch (...) {
      // Refused at once (a follower, a read-only file): there is nothing more to do for it here.
    }
  }
  const auto keepUnsaved = [&] {
    if (!haveText && pending != nullptr) text = storeSnapshotText(*pending);
    const QString path = pending != nullptr ? storage_->keepUnsaved(text.joined()) : QString();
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
