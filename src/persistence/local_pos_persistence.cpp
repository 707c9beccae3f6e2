#include "persistence/local_pos_persistence.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QStringList>
#include <exception>
#include <utility>

#include "core/json_text.h"
#include "core/text.h"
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

// Runs `callback` with the finished future on `owner`'s thread, on a later turn of its event
// loop. A watcher (not QFuture::then with a context) is used so that an owner destroyed first
// simply drops the callback.
template <typename T, typename Callback>
void whenFinished(const QFuture<T>& future, QObject* owner, Callback callback) {
  auto* watcher = new QFutureWatcher<T>(owner);
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                   [watcher, callback = std::move(callback)]() mutable {
                     watcher->deleteLater();
                     callback(watcher->future());
                   });
  watcher->setFuture(future);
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

void appendSentence(QString& status, const QString& sentence) {
  status = core::trimText(status);
  if (!status.isEmpty()) status += QLatin1Char(' ');
  status += sentence;
}

// The store of a stored text, or none when it is missing, blank or unreadable.
StorePtr _decodeStore(const std::optional<QString>& text, const store::StoreServices& services) {
  if (!hasText(text)) return nullptr;
  try {
    const std::optional<core::Json> parsed = _parseSnapshotText(text->toUtf8());
    if (!parsed || !parsed->is_object()) return nullptr;
    return storeFromSnapshot(*parsed, services);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// One call of load(), from the first read to the result.
struct LoadRun {
  std::shared_ptr<LocalStateStorage> storage;
  store::StoreServices services;
  QObject* owner;
  QPromise<StorePtr> promise;
  std::optional<QString> primary;
  StorePtr store;

  void finish() {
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
    QFuture<QString> rescue;
    try {
      rescue = storage->keepRescueCopy({});
    } catch (...) {
      fail(error);
      return;
    }
    whenFinished(rescue, owner, [self, error](const QFuture<QString>& done) {
      QString path;
      try {
        path = resultOf(done);
      } catch (...) {
        // The original error is the one to report.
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

  // `store` is the result; the unreadable texts are copied aside first, and its status line
  // says where.
  void finishKeepingTexts(const QStringList& unreadable, const std::shared_ptr<LoadRun>& self) {
    auto note = [self](const QString& sentence) {
      appendSentence(self->store->settings.backupStatus, sentence);
    };
    QFuture<QString> rescue;
    try {
      rescue = storage->keepRescueCopy(unreadable);
    } catch (...) {
      note(QStringLiteral("Unreadable local data could not be copied aside: ") +
           errorText(std::current_exception()));
      finish();
      return;
    }
    whenFinished(rescue, owner, [self, note](const QFuture<QString>& done) {
      try {
        const QString path = resultOf(done);
        if (!path.isEmpty()) {
          note(QStringLiteral("Unreadable local data was kept in ") + path + QLatin1Char('.'));
        }
      } catch (...) {
        // Still start: the data stays in the database until the second save after this one.
        note(QStringLiteral("Unreadable local data could not be copied aside: ") +
             errorText(std::current_exception()));
      }
      self->finish();
    });
  }

  void onPrimary(const QFuture<std::optional<QString>>& done,
                 const std::shared_ptr<LoadRun>& self) {
    try {
      primary = resultOf(done);
    } catch (...) {
      failKeepingDatabase(std::current_exception(), self);
      return;
    }
    if ((store = _decodeStore(primary, services))) {
      finish();
      return;
    }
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
      store->settings.backupStatus = kRecoveredStatus;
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
      store->settings.backupStatus = kCleanStartStatus;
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

}  // namespace

LocalPosPersistence::LocalPosPersistence(std::shared_ptr<LocalStateStorage> storage,
                                         store::StoreServices services)
    : storage_(std::move(storage)),
      services_(std::move(services)),
      context_(std::make_unique<QObject>()) {}

LocalPosPersistence::~LocalPosPersistence() = default;

QFuture<StorePtr> LocalPosPersistence::load() {
  auto run = std::make_shared<LoadRun>();
  run->storage = storage_;
  run->services = services_;
  run->owner = context_.get();
  run->promise.start();
  QFuture<StorePtr> future = run->promise.future();
  QFuture<std::optional<QString>> primary;
  try {
    primary = storage_->read();
  } catch (...) {
    run->failKeepingDatabase(std::current_exception(), run);
    return future;
  }
  whenFinished(primary, context_.get(),
               [run](const QFuture<std::optional<QString>>& done) { run->onPrimary(done, run); });
  return future;
}

QFuture<void> LocalPosPersistence::save(const InMemoryPosStore& store) {
  QByteArray text;
  std::shared_ptr<const core::Json> snapshot;
  try {
    auto built = std::make_shared<core::Json>(storeToSnapshot(store));
    text = core::writeJsonUtf8(*built);
    snapshot = std::move(built);
  } catch (...) {
    return QtFuture::makeExceptionalFuture<void>(std::current_exception());
  }
  // The object goes along, so the storage need not read the text again (and frees it there).
  return storage_->write(std::move(text), std::move(snapshot));
}

QFuture<void> LocalPosPersistence::clear() { return storage_->write(QString()); }

StorePtr LocalPosPersistence::importSnapshot(const QString& text) const {
  core::Json parsed;
  try {
    const QByteArray utf8 = text.toUtf8();
    parsed = core::Json::parse(utf8.constBegin(), utf8.constEnd());
  } catch (const core::Json::exception& e) {
    throw SnapshotFormatError(e.what());
  }
  if (!parsed.is_object()) throw SnapshotFormatError(kNotASnapshot);
  return storeFromSnapshot(parsed, services_);
}

QString LocalPosPersistence::exportSnapshot(const InMemoryPosStore& store) {
  return core::indentedJson(storeToSnapshot(store));
}

}  // namespace persistence
