#include "persistence/local_state_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <condition_variable>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/json_text.h"
#include "core/json_view.h"
#include "core/text.h"
#include "persistence/database_tables.h"
#include "persistence/local_state_storage_internal.h"
#include "persistence/snapshot_step.h"
#include "persistence/steps_file.h"
#include "persistence/storage_files.h"
#include "persistence/store_snapshot_internal.h"

namespace persistence {
namespace {

const QString kProductFolder = QStringLiteral("Quorvel");
// Pages of new files. A save writes a few pages of each table it touches, twice (the log, then
// the main file at the next checkpoint).
constexpr int kPageSize = 16384;
// How long a statement waits for another program's lock: at a read at start, where the caller
// asks again and says why it waits; at a save, which goes into the steps file instead; and for
// the whole writes.
constexpr int kBusyWaitAtReadMs = 1000;
constexpr int kBusyWaitAtSaveMs = 200;
constexpr int kBusyWaitMs = 5000;
// The main file follows the log this long after a save at most (the log holds every save
// meanwhile); saves that come within it share the checkpoint.
constexpr std::chrono::milliseconds kCheckpointDelay(500);
// Saves held in the steps file are tried again this often.
constexpr std::chrono::milliseconds kRetryDelay(500);
// The files SQLite keeps beside a database, and the steps file.
const char* const kCompanions[] = {"-wal", "-shm", "-journal", ".steps"};

std::string readOnlyMessage(const QString& path) {
  return "The local database " + path.toStdString() +
         " is read-only: its owner may not write it, so nothing was saved.";
}

QString readOnlyFolderMessage(const QString& folder) {
  return QStringLiteral("The folder of the local database ") + folder +
         QStringLiteral(
             " may not be written, so its data is shown read-only and nothing is "
             "saved.");
}

bool isBlankUtf8(std::string_view utf8) {
  if (!utf8.empty() && (utf8.front() == '{' || utf8.front() == '[')) return false;
  return core::isBlank(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

bool isBlankBytes(const QByteArray& bytes) {
  return isBlankUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QByteArray withRoom(QByteArray text) {
  text.reserve(text.size() + core::JsonDocument::kPadding);
  return text;
}

// --- What a follower keeps of the snapshot ---

// Whether a follower keeps the records of the list of this key (quotes included).
bool recordsKept(const QByteArray& quotedName) {
  return std::none_of(kFollowedStepLists.begin(), kFollowedStepLists.end(),
                      [&quotedName](std::string_view key) { return quotedName == quotedKey(key); });
}

SnapshotText::Member* memberNamed(SnapshotText& text, std::string_view key) {
  const QByteArray name = quotedKey(key);
  for (SnapshotText::Member& m : text.members()) {
    if (m.key == name) return &m;
  }
  return nullptr;
}

}  // namespace

SnapshotText followedMembers(const SnapshotText& text) {
  const auto own = [](const QByteArray& bytes) {
    return QByteArray(bytes.constData(), bytes.size());
  };
  SnapshotText out;
  for (const SnapshotText::Member& m : text.members()) {
    SnapshotText::Member kept;
    kept.key = own(m.key);
    kept.list = m.list;
    kept.mirrored = m.mirrored;
    kept.idsKept = m.idsKept;
    if (!m.list) {
      kept.value = own(m.value);
    } else if (recordsKept(m.key)) {
      std::vector<SnapshotRecord> records;
      records.reserve(m.records.size());
      for (const SnapshotRecord& r : m.records) records.push_back({r.id, own(r.text)});
      kept.records = RecordChain(std::move(records));
    }
    out.members().push_back(std::move(kept));
  }
  return out;
}

bool applyToFollowedMembers(SnapshotText& members, const SnapshotStep& step) {
  SnapshotStep kept;
  kept.members = step.members;
  for (const SnapshotStep::ListChange& list : step.lists) {
    if (recordsKept(quotedKey(list.key))) {
      kept.lists.push_back(list);
      continue;
    }
    const SnapshotText::Member* m = memberNamed(members, list.key);
    if (m == nullptr || !m->list) return false;
  }
  if (!applyStep(members, kept)) return false;
  // A list written whole whose records are not kept hands them over in the step alone.
  for (const auto& [key, value] : step.members) {
    SnapshotText::Member* m = memberNamed(members, key);
    if (m != nullptr && m->list && !recordsKept(m->key)) m->records = RecordChain();
  }
  return true;
}

namespace {

// What the mirror tables are refilled from for a text written whole: the object it holds, an
// empty one for JSON of another kind (no records), none for text that is no JSON (the rows stay).
std::optional<core::Json> mirroredObjectOf(const QByteArray& utf8) {
  std::optional<core::Json> parsed = _parseSnapshotText(utf8);
  if (!parsed) return std::nullopt;
  if (!parsed->is_object()) return core::Json::object();
  return parsed;
}

// Counts the steps of long statements, so that a wait for the worker can tell a long write
// from a stuck one.
int countProgress(void* counter) {
  ++*static_cast<std::atomic<std::uint64_t>*>(counter);
  return 0;
}

// While a fold writes its rows, what it has written so far is handed to the disk every few
// milliseconds, as background writes the kernel keeps behind the saves' own syncs: a save's sync
// meanwhile then waits for a few megabytes, not for the whole snapshot.
class WritebackPacer {
 public:
  explicit WritebackPacer(const std::vector<QString>& paths) {
    for (const QString& path : paths) {
      const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) fds_.push_back(fd);
    }
    if (fds_.empty()) return;
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!stop_) {
        lock.unlock();
#if defined(__linux__)
        for (const int fd : fds_) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; });
      }
    });
  }
  WritebackPacer(const WritebackPacer&) = delete;
  WritebackPacer& operator=(const WritebackPacer&) = delete;
  ~WritebackPacer() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      wake_.notify_all();
      thread_.join();
    }
    for (const int fd : fds_) ::close(fd);
  }

 private:
  std::vector<int> fds_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// A statement's wait for another program's lock, for one stretch of work.
class BusyWait {
 public:
  BusyWait(SqliteDatabase& db, int ms) : db_(db) { db_.setBusyTimeout(ms); }
  ~BusyWait() { db_.setBusyTimeout(kBusyWaitMs); }
  BusyWait(const BusyWait&) = delete;
  BusyWait& operator=(const BusyWait&) = delete;

 private:
  SqliteDatabase& db_;
};

bool isBusy(const StorageError& e) { return e.busy(); }

// What the primary row and the journal make together: the text with every entry applied, the
// stamps they carry, and what could not be applied.
struct AppliedJournal {
  SnapshotText text;
  StampRows stamps;                  // the stamps table's
  StampRows stepStamps;              // the entries', in order
  std::vector<std::int64_t> failed;  // the numbers of the entries that could not be applied
  std::vector<QByteArray> failedTexts;
  qsizetype appliedBytes = 0;
  bool applied = false;
  bool positional = false;  // an entry of the older form was applied
  StepIndex index;          // the ids of the text's lists, while the entries go in
};

void applyEntry(AppliedJournal& out, std::int64_t seq, const QByteArray& entry,
                const StampRows* stamps) {
  if (applyJournalEntry(out.text, entry, &out.stepStamps, &out.index)) {
    out.applied = true;
    out.appliedBytes += entry.size();
    if (isPositionalEntry(entry)) out.positional = true;
    if (stamps != nullptr) {
      out.stepStamps.rows.insert(out.stepStamps.rows.end(), stamps->rows.begin(),
                                 stamps->rows.end());
    }
    return;
  }
  out.failed.push_back(seq);
  out.failedTexts.push_back(entry);
}

}  // namespace

// --- Names ---

QString _normalizeNamespace(const QString& ns) {
  static const QRegularExpression unsafe(QStringLiteral("[^a-z0-9_.-]+"));
  QString out = core::trimText(ns).toLower();
  if (out.isEmpty()) return out;
  return out.replace(unsafe, QStringLiteral("-"));
}

QString _stateDirectory() {
  QString base;
  if (!qEnvironmentVariableIsEmpty("APPDATA")) {
    base = qEnvironmentVariable("APPDATA");
  } else if (!qEnvironmentVariableIsEmpty("HOME")) {
    base = qEnvironmentVariable("HOME");
  } else {
    base = QDir::currentPath();
  }
  return base + QLatin1Char('/') + kProductFolder;
}

QString localStateFolder() { return _stateDirectory(); }

QString _databaseFileName(const QString& normalizedNamespace) {
  if (normalizedNamespace.isEmpty()) return QStringLiteral("quorvel_pos_local.db");
  return QStringLiteral("quorvel_pos_local_") + normalizedNamespace + QStringLiteral(".db");
}

// --- LocalStateStorage ---

QFuture<std::optional<QByteArray>> LocalStateStorage::readUtf8() {
  return read().then(QtFuture::Launch::Sync, [](const std::optional<QString>& text) {
    return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
  });
}

QFuture<void> LocalStateStorage::writeSnapshot(SnapshotText text, bool) {
  return write(QString::fromUtf8(text.joined()));
}

bool LocalStateStorage::keepsSteps() const { return false; }
QFuture<void> LocalStateStorage::writeStep(SnapshotStep) {
  return QtFuture::makeExceptionalFuture<void>(
      std::make_exception_ptr(StorageError("This storage keeps no steps.")));
}
QFuture<std::optional<QByteArray>> LocalStateStorage::storedText() { return readUtf8(); }
qsizetype LocalStateStorage::storedSize() const { return 0; }
qsizetype LocalStateStorage::largestStep() const { return 512 * 1024 * 1024; }
void LocalStateStorage::protectUnreadableData(const QStringList&, const QString&) {}
void LocalStateStorage::refuseWrites(const QString&) {}
QStringList LocalStateStorage::takeNotices() { return {}; }
StampRows LocalStateStorage::takeStamps() { return {}; }
bool LocalStateStorage::followsAnotherWriter() const { return false; }
QString LocalStateStorage::writersActiveTicketId() const { return QString(); }
QFuture<bool> LocalStateStorage::changedSinceRead() { return QtFuture::makeReadyFuture(false); }
QFuture<void> LocalStateStorage::foldInBackground() { return QtFuture::makeReadyFuture(); }
bool LocalStateStorage::foldPending() const { return false; }
bool LocalStateStorage::compactionDue() const { return false; }
QString LocalStateStorage::keepUnsaved(const QByteArray&) { return QString(); }
bool LocalStateStorage::close(std::chrono::milliseconds) { return true; }
std::uint64_t LocalStateStorage::progress() const { return 0; }
QFuture<std::optional<FollowedSnapshot>> LocalStateStorage::readFollowed() {
  return QtFuture::makeReadyFuture(std::optional<FollowedSnapshot>());
}

// --- IoLocalStateStorage ---

// A fold under way: the journal's entries up to `through` go into the primary row, on the
// folder's thread and connection.
struct IoLocalStateStorage::Fold {
  std::int64_t through = 0;
  qsizetype bytes = 0;  // the bytes of those entries
  QString writtenAt;
  std::vector<std::shared_ptr<QPromise<void>>> waiters;
  std::atomic<bool> stop{false};
  std::mutex connectionMutex;  // guards `connection`
  SqliteDatabase* connection = nullptr;
  // Set by the folder's thread.
  bool written = false;  // the primary row holds the entries
  qsizetype size = 0;    // the text it holds
  std::exception_ptr error;
  bool ended = false;  // taken up by the worker
};

// What a follower read last: the snapshot's members as it keeps them (see FollowedSnapshot) and
// where in the writer's journal it stands.
struct IoLocalStateStorage::Followed {
  SnapshotText members;
  QString rowsStamp;
  std::int64_t lastEntry = 0;
};

template <typename T, typename Work>
QFuture<T> IoLocalStateStorage::post(Work work) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  worker_.post([this, promise, work = std::move(work)]() mutable {
    ++progress_;
    try {
      if constexpr (std::is_void_v<T>) {
        work();
      } else {
        promise->addResult(work());
      }
    } catch (...) {
      promise->setException(std::current_exception());
    }
    ++progress_;
    promise->finish();
  });
  return future;
}

IoLocalStateStorage::IoLocalStateStorage(const QString& ns,
                                         std::shared_ptr<const core::Clock> clock)
    : namespace_(_normalizeNamespace(ns)), clock_(std::move(clock)) {}

IoLocalStateStorage::~IoLocalStateStorage() {
  // Whoever wrote through the storage (the program, a tool, a test) leaves the file for the next
  // run: the worker runs this after every task handed over.
  worker_.post([this] {
    try {
      _close();
    } catch (...) {
      // What could not be folded in is still in the journal, which the next read applies.
    }
  });
}

QString IoLocalStateStorage::databasePath() const {
  return _stateDirectory() + QLatin1Char('/') + _databaseFileName(namespace_);
}

std::unique_ptr<SqliteDatabase> IoLocalStateStorage::_connect(bool readOnly) const {
  auto db = std::make_unique<SqliteDatabase>(databasePath(), readOnly);
  sqlite3_progress_handler(db->handle(), 1000, countProgress,
                           const_cast<std::atomic<std::uint64_t>*>(&progress_));
  if (valueLimit_ > 0) db->setLengthLimit(valueLimit_);
  return db;
}

std::string IoLocalStateStorage::_readOnlyMessage() const {
  return readOnlyFolder_
             ? readOnlyFolderMessage(QFileInfo(databasePath()).absolutePath()).toStdString()
             : readOnlyMessage(databasePath());
}

SqliteDatabase& IoLocalStateStorage::_open() {
  if (database_) return *database_;
  const QString folder = ensureStateDirectory();
  const QString path = databasePath();
  if (!writerLock_ && access_ != Access::follower && isReadOnlyFolder(folder)) {
    // Nothing can be written beside the file (no lock, no log, no new file): what it holds is
    // read as it is and shown, and every write is refused with the reason.
    if (!readOnlyFolder_) _note(readOnlyFolderMessage(folder));
    readOnlyFolder_ = true;
    if (!isRegularFile(path)) {
      throw StorageError(readOnlyFolderMessage(folder).toStdString(), SQLITE_CANTOPEN);
    }
    auto db = _connect(true);
    db->userVersion();  // an unreadable file says so now
    access_ = Access::readOnly;
    database_ = std::move(db);
    return *database_;
  }
  readOnlyFolder_ = false;
  if (!writerLock_ && access_ != Access::follower) {
    writerLock_ = acquireWriterLock(path);
    if (!writerLock_) access_ = Access::follower;
    follower_ = writerLock_ == nullptr;
  }
  if (access_ == Access::follower) {
    // Another program writes this file: it is read as that program leaves it, never written.
    auto db = _connect(true);
    db->userVersion();  // an unreadable file says so now
    database_ = std::move(db);
    return *database_;
  }
  // A file that does not even begin as a database is known as one before SQLite opens it.
  if (!hasDatabaseHeader(path)) {
    throw StorageError("file is not a database (" + path.toStdString() + ")", SQLITE_NOTADB);
  }
  const bool wasEmpty = QFileInfo(path).exists() && QFileInfo(path).size() == 0;
  const bool readOnly = ensurePrivateDatabaseFile(path);
  auto db = _connect(false);
  BusyWait wait(*db, kBusyWaitAtReadMs);
  if (!readOnly) {
    // A new file gets its schema in one exclusive transaction and then counts as version 1; a
    // newer version is simply marked 1, as there is no step between versions yet.
    const int version = db->userVersion();
    if (version == 0) {
      if (wasEmpty && !QFile::exists(path + QStringLiteral("-wal"))) {
        _note(QStringLiteral("The local database file ") + path +
              QStringLiteral(" was empty; a new one was started in its place."));
      }
      db->execute(QStringLiteral("PRAGMA page_size = %1").arg(kPageSize));
      db->transaction(
          [&] {
            createSchema(*db);
            db->setUserVersion(kSchemaVersion);
          },
          "BEGIN EXCLUSIVE");
    } else if (version > kSchemaVersion) {
      db->setUserVersion(kSchemaVersion);
    }
    createSchema(*db);
    // The write-ahead log is switched on by the first write (_beginWriting): a run that writes
    // nothing leaves the file as it found it.
    SqliteStatement mode(db->handle(), QStringLiteral("PRAGMA journal_mode"));
    walSet_ = mode.step() && mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    mode.reset();
    db->execute(QStringLiteral("PRAGMA synchronous = FULL"));
    db->execute(QStringLiteral("PRAGMA journal_size_limit = 67108864"));
    // Checkpoints are made on purpose (_checkpoint), never inside a save's commit.
    db->execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    access_ = Access::writer;
  } else {
    db->userVersion();
    access_ = Access::readOnly;
  }
  database_ = std::move(db);
  return *database_;
}

void IoLocalStateStorage::_beginWriting(SqliteDatabase& db) {
  wrote_ = true;
  if (walSet_) return;
  // Each commit is one append to the write-ahead log, made durable before it counts; a reader
  // (the customer display beside the counter) never holds up a write.
  db.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
  walSet_ = true;
}

void IoLocalStateStorage::_checkWritable(bool replacesOnPurpose) {
  std::optional<QString> refusal;
  {
    std::lock_guard lock(sharedMutex_);
    refusal = refusal_;
  }
  if (refusal) throw WritesRefused(refusal->toStdString());
  if (access_ == Access::follower) {
    throw WritesRefused(
        "Another Quorvel program on this computer is using this local database, so this one "
        "only shows its data and saves nothing.");
  }
  if (access_ == Access::readOnly) throw WritesRefused(_readOnlyMessage());
  if (!protection_) return;
  if (replacesOnPurpose) {
    protection_.reset();
    return;
  }
  try {
    _keepRescueCopy(protection_->texts);
  } catch (const std::exception& e) {
    throw StorageError(
        ("Nothing was saved: local data that could not be read is kept as it is until a copy of "
         "it can be made (" +
         core::trimText(QString::fromUtf8(e.what())) +
         "). Free disk space or fix the folder's permissions, or import a backup or reset the "
         "local database to start over.")
            .toStdString());
  }
  protection_.reset();
}

SqliteDatabase& IoLocalStateStorage::_writable(bool replacesOnPurpose) {
  SqliteDatabase& db = _open();
  _checkWritable(replacesOnPurpose);
  return db;
}

// --- Public calls ---

QFuture<std::optional<QString>> IoLocalStateStorage::read() {
  return post<std::optional<QString>>([this]() -> std::optional<QString> {
    std::optional<QByteArray> bytes = _read(false);
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(*bytes);
  });
}

QFuture<std::optional<QByteArray>> IoLocalStateStorage::readUtf8() {
  return post<std::optional<QByteArray>>([this] { return _read(true); });
}

QFuture<std::optional<QString>> IoLocalStateStorage::readBackup() {
  return post<std::optional<QString>>([this]() -> std::optional<QString> {
    SqliteDatabase& db = _open();
    const std::optional<QByteArray> backup = readSnapshotRow(db, SnapshotRow::backup);
    if (backup && !isBlankBytes(*backup)) return QString::fromUtf8(*backup);
    if (!namespace_.isEmpty()) return std::nullopt;
    return readLegacyBackup();
  });
}

QFuture<void> IoLocalStateStorage::write(const QString& text) {
  {
    std::lock_guard lock(sharedMutex_);
    if (refusal_) {
      return QtFuture::makeExceptionalFuture<void>(
          std::make_exception_ptr(WritesRefused(refusal_->toStdString())));
    }
  }
  return post<void>([this, text] {
    if (core::isBlank(text)) {
      _clear();
      return;
    }
    _writable(false);
    const QByteArray utf8 = text.toUtf8();
    const std::optional<core::Json> object = mirroredObjectOf(utf8);
    _writeWhole(utf8, nullptr, object ? &*object : nullptr, StampRows{}, QString());
  });
}

QFuture<void> IoLocalStateStorage::writeSnapshot(SnapshotText text, bool replacesOnPurpose) {
  {
    std::lock_guard lock(sharedMutex_);
    if (refusal_) {
      return QtFuture::makeExceptionalFuture<void>(
          std::make_exception_ptr(WritesRefused(refusal_->toStdString())));
    }
  }
  return post<void>([this, text = std::move(text), replacesOnPurpose] {
    if (!text.isObject() && isBlankBytes(text.wholeText())) {
      _clear();
      return;
    }
    _writable(replacesOnPurpose);
    if (text.isObject()) {
      _writeWhole(text.joined(), &text, nullptr, text.stamps, text.activeTicketId);
      return;
    }
    const std::optional<core::Json> object = mirroredObjectOf(text.wholeText());
    _writeWhole(text.wholeText(), nullptr, object ? &*object : nullptr, text.stamps,
                text.activeTicketId);
  });
}

QFuture<void> IoLocalStateStorage::writeStep(SnapshotStep step) {
  {
    std::lock_guard lock(sharedMutex_);
    if (refusal_) {
      return QtFuture::makeExceptionalFuture<void>(
          std::make_exception_ptr(WritesRefused(refusal_->toStdString())));
    }
  }
  return post<void>([this, step = std::move(step)]() mutable { _writeStep(std::move(step)); });
}

qsizetype IoLocalStateStorage::largestStep() const {
  // Well within what one value may hold, so that the primary row with its entries applied still
  // fits a row or its pieces.
  const qsizetype limit = valueLimit_ > 0 ? valueLimit_ : 1'000'000'000;
  return limit / 4;
}

void IoLocalStateStorage::protectUnreadableData(const QStringList& unreadableTexts,
                                                const QString& reason) {
  post<void>([this, unreadableTexts, reason] {
    protection_ = Protection{unreadableTexts, reason};
  });
}

QFuture<QString> IoLocalStateStorage::keepRescueCopy(const QStringList& unreadableTexts) {
  return post<QString>([this, unreadableTexts] { return _keepRescueCopy(unreadableTexts); });
}

void IoLocalStateStorage::refuseWrites(const QString& reason) {
  std::lock_guard lock(sharedMutex_);
  refusal_ = reason;
}

QStringList IoLocalStateStorage::takeNotices() {
  std::lock_guard lock(sharedMutex_);
  return std::exchange(notices_, {});
}

void IoLocalStateStorage::_note(const QString& sentence) {
  std::lock_guard lock(sharedMutex_);
  notices_ << sentence;
}

StampRows IoLocalStateStorage::takeStamps() {
  std::lock_guard lock(sharedMutex_);
  return std::exchange(readStamps_, {});
}

QString IoLocalStateStorage::writersActiveTicketId() const {
  std::lock_guard lock(const_cast<std::mutex&>(sharedMutex_));
  return readActiveTicketId_;
}

QFuture<bool> IoLocalStateStorage::changedSinceRead() {
  return post<bool>([this] {
    if (!database_) {
      // A follower that found no file yet: there is news once the file is there.
      return follower_ && QFile::exists(databasePath());
    }
    // Another connection's commit moves the figure on (this one's own do not).
    return access_ == Access::follower && database_->pragmaInteger("data_version") != readVersion_;
  });
}

bool IoLocalStateStorage::compactionDue() const {
  const qsizetype bytes = journal_.entryBytes;
  return bytes > 0 && bytes >= std::max(compactionThreshold_, journal_.storedSize.load() / 8);
}

QString IoLocalStateStorage::keepUnsaved(const QByteArray& snapshotText) {
  try {
    const QString path = ensureStateDirectory() + QLatin1Char('/') + _databaseFileName(namespace_);
    QString stamp = clock_->now().toIso8601();
    stamp = stamp.left(stamp.indexOf(QLatin1Char('.'))).replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString stem = path.chopped(3) + QStringLiteral(".unsaved-") + stamp;
    QString target = stem + QStringLiteral(".json");
    for (int n = 2; QFile::exists(target); ++n) {
      target = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
    }
    // Whole or not at all: a copy cut short by a full disk is removed again.
    writeNewPrivateFile(target, [&](QFile& out) { writeAll(out, snapshotText); });
    return target;
  } catch (const std::exception&) {
    return QString();
  }
}

QFuture<void> IoLocalStateStorage::foldInBackground() {
  auto done = std::make_shared<QPromise<void>>();
  QFuture<void> future = done->future();
  done->start();
  worker_.post([this, done] {
    ++progress_;
    try {
      _startFold(done);
    } catch (...) {
      done->setException(std::current_exception());
      done->finish();
    }
  });
  return future;
}

void IoLocalStateStorage::_insideFoldStep(int) {}

bool IoLocalStateStorage::close(std::chrono::milliseconds stall) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  post<void>([this, finished] {
    try {
      _close();
    } catch (...) {
      // The run ends either way; what could not be folded in is still in the journal.
    }
    *finished = true;
  });
  // Wait as long as the worker gets on, and give up only after `stall` without any.
  std::uint64_t seen = progress();
  auto lastStep = std::chrono::steady_clock::now();
  while (!*finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::uint64_t now = progress();
    if (now != seen) {
      seen = now;
      lastStep = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastStep >= stall) {
      return false;
    }
  }
  return true;
}

std::uint64_t IoLocalStateStorage::progress() const {
  // Steps of its statements, its processor time, bytes it reads and writes: a long write of a
  // large store makes few steps. The worker may wait for a fold, whose thread then gets on.
  return progress_ + worker_.activity() + folder_.activity();
}

QFuture<std::optional<QByteArray>> IoLocalStateStorage::storedText() {
  auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
  QFuture<std::optional<QByteArray>> future = promise->future();
  promise->start();
  // After the saves handed over so far, which the worker has then stored (or holds), the text is
  // read on the folder's thread, so that saves meanwhile go on.
  worker_.post([this, promise] {
    std::vector<std::pair<std::int64_t, QByteArray>> held;
    for (const HeldStep& h : held_) held.emplace_back(h.seq, h.entry);
    folder_.post([this, promise, held = std::move(held)] {
      try {
        std::optional<QByteArray> text = _readStoredText();
        if (text && !held.empty()) {
          std::optional<SnapshotText> pieces = SnapshotText::split(*text);
          if (pieces) {
            StepIndex index;
            for (const auto& [seq, entry] : held) {
              applyJournalEntry(*pieces, entry, nullptr, &index);
            }
            text = pieces->joined();
          }
        }
        promise->addResult(std::move(text));
      } catch (...) {
        promise->setException(std::current_exception());
      }
      promise->finish();
    });
  });
  return future;
}

std::optional<QByteArray> IoLocalStateStorage::_readStoredText() {
  if (!QFile::exists(databasePath())) return std::nullopt;
  std::unique_ptr<SqliteDatabase> db = _connect(true);
  std::optional<QByteArray> primary;
  std::vector<JournalRow> rows;
  db->transaction(
      [&] {
        primary = readSnapshotRow(*db, SnapshotRow::primary, core::JsonDocument::kPadding);
        rows = readJournal(*db);
      },
      "BEGIN");
  if (!primary || isBlankBytes(*primary)) return std::nullopt;
  const bool entries =
      std::any_of(rows.begin(), rows.end(), [](const JournalRow& r) { return !r.marker(); });
  if (!entries) return primary;
  std::optional<SnapshotText> pieces = SnapshotText::split(*primary);
  if (!pieces) return primary;
  StepIndex index;
  for (const JournalRow& r : rows) {
    if (!r.marker()) applyJournalEntry(*pieces, r.entry, nullptr, &index);
  }
  return withRoom(pieces->joined());
}

// --- Reading ---

std::optional<QByteArray> IoLocalStateStorage::_read(bool padded) {
  SqliteDatabase* opened = nullptr;
  try {
    opened = &_open();
  } catch (const StorageError& e) {
    if (follower_ && !QFile::exists(databasePath())) return std::nullopt;  // nothing written yet
    if (!e.unreadableFile() || follower_) throw;
    // Not a database at all: the file goes aside whole and a new one takes its place, so that
    // this session's saves land somewhere.
    database_.reset();
    const QString kept = _moveAsideUnreadableFile(databasePath());
    _note(QStringLiteral("The local database file could not be read as a database. It was kept "
                         "in ") +
          kept + QStringLiteral(", and a new one was started."));
    opened = &_open();
  }
  SqliteDatabase& db = *opened;
  BusyWait wait(db, kBusyWaitAtReadMs);
  const bool writer = access_ == Access::writer;
  followed_.reset();

  std::optional<QByteArray> primary;
  std::vector<JournalRow> rows;
  StampRows stamps;
  QString rowsStamp;
  QString activeTicket;
  // The rows as one moment of the file.
  db.transaction(
      [&] {
        readVersion_ = db.pragmaInteger("data_version");
        rowsStamp = snapshotRowsStamp(db);
        primary = readSnapshotRow(db, SnapshotRow::primary, core::JsonDocument::kPadding);
        rows = readJournal(db);
        stamps = readStamps(db);
        activeTicket = readActiveTicket(db);
      },
      "BEGIN");
  // A row left by a run that ended without closing is what the next write compares with.
  writtenActiveTicketId_ = activeTicket;
  {
    std::lock_guard lock(sharedMutex_);
    readActiveTicketId_ = activeTicket;
  }

  // The saves of the journal, and those held beside it when the last run ended before they went
  // in (numbered on from the journal's).
  std::int64_t lastSeq = 0;
  std::vector<const JournalRow*> entries;
  for (const JournalRow& r : rows) {
    lastSeq = std::max(lastSeq, r.seq);
    if (!r.marker()) entries.push_back(&r);
  }
  StepsFileContents steps;
  if (writer && isRegularFile(stepsFilePath())) {
    QFile file(stepsFilePath());
    if (file.open(QIODevice::ReadOnly)) steps = readStepsFile(file.readAll());
    std::erase_if(steps.records, [lastSeq](const StepsRecord& r) { return r.seq <= lastSeq; });
  }
  journal_.lastSeq = lastSeq;
  for (const StepsRecord& r : steps.records) journal_.lastSeq = std::max(journal_.lastSeq, r.seq);
  journal_.entryBytes = 0;
  journal_.storedSize = primary ? primary->size() : 0;
  stepsApply_ = true;

  if (!primary || isBlankBytes(*primary)) {
    // Steps without the snapshot they belong to cannot be applied; they are kept all the same.
    std::vector<QByteArray> unread = steps.unreadable;
    for (const JournalRow* r : entries) unread.push_back(r->entry);
    for (const StepsRecord& r : steps.records) unread.push_back(r.entry);
    if (!unread.empty()) _keepStepsAside(unread);
    if (writer && !protection_) {
      if (!entries.empty()) db.transaction([&] { clearJournal(db); });
      if (isRegularFile(stepsFilePath())) StepsFile(stepsFilePath()).remove();
    }
    {
      std::lock_guard lock(sharedMutex_);
      readStamps_ = std::move(stamps);
    }
    if (!namespace_.isEmpty() || !writer) return std::nullopt;
    // The state files of the storage before the database are taken over once, and set aside.
    std::optional<QString> legacy = readLegacyPrimary();
    if (!legacy || core::isBlank(*legacy)) return std::nullopt;
    if (!refusal_) {
      const QByteArray utf8 = legacy->toUtf8();
      const std::optional<core::Json> object = mirroredObjectOf(utf8);
      _writeWhole(utf8, nullptr, object ? &*object : nullptr, StampRows{}, QString());
      // The legacy backup becomes the backup row: the files themselves are never read again.
      const std::optional<QString> legacyBackup = readLegacyBackup();
      if (legacyBackup && !core::isBlank(*legacyBackup)) {
        const QString now = clock_->now().toIso8601();
        db.transaction([&] {
          writeSnapshotRow(db, SnapshotRow::backup, legacyBackup->toUtf8(), now, db.lengthLimit());
        });
      }
      const QStringList aside = setLegacyFilesAside(*clock_);
      _note(QStringLiteral("The data of the older local files was taken over into the local "
                           "database; the files were kept as ") +
            aside.join(QStringLiteral(", ")) + QLatin1Char('.'));
    }
    return padded ? withRoom(legacy->toUtf8()) : legacy->toUtf8();
  }

  if (writer && namespace_.isEmpty() && !protection_ && !refusal_) {
    // Legacy files beside a database that holds data were taken over by an earlier run that
    // left them in place: they go aside too, so that a damaged database never brings them back.
    const QStringList aside = setLegacyFilesAside(*clock_);
    if (!aside.isEmpty()) {
      _note(QStringLiteral("The older local files, whose data the local database already holds, "
                           "were kept as ") +
            aside.join(QStringLiteral(", ")) + QLatin1Char('.'));
    }
  }

  const auto finishFollower = [&](const SnapshotText& text, std::int64_t last) {
    if (access_ != Access::follower) return;
    followed_ = std::make_unique<Followed>();
    followed_->members = followedMembers(text);
    followed_->rowsStamp = rowsStamp;
    followed_->lastEntry = last;
  };

  if (entries.empty() && steps.records.empty() && steps.unreadable.empty()) {
    {
      std::lock_guard lock(sharedMutex_);
      readStamps_ = std::move(stamps);
    }
    if (access_ == Access::follower) {
      std::optional<SnapshotText> pieces = SnapshotText::split(*primary);
      if (pieces) finishFollower(*pieces, lastSeq);
      return primary;
    }
    // A text of another form (written by hand, by another tool) takes no steps: the first save
    // writes the store whole. Told apart by the worker's next task, while the caller decodes.
    worker_.post([this, text = *primary] { stepsApply_ = SnapshotText::split(text).has_value(); });
    return primary;
  }
  std::optional<SnapshotText> pieces = SnapshotText::split(*primary);
  stepsApply_ = pieces.has_value();

  AppliedJournal applied;
  applied.stamps = std::move(stamps);
  if (!pieces) {
    // Not a snapshot of records: its steps cannot be applied, and are kept aside.
    for (const JournalRow* r : entries) {
      applied.failed.push_back(r->seq);
      applied.failedTexts.push_back(r->entry);
    }
    for (const StepsRecord& r : steps.records) applied.failedTexts.push_back(r.entry);
    steps.records.clear();
  } else {
    applied.text = std::move(*pieces);
    for (const JournalRow* r : entries) applyEntry(applied, r->seq, r->entry, nullptr);
    std::erase_if(steps.records, [&](const StepsRecord& r) {
      const std::size_t before = applied.failedTexts.size();
      applyEntry(applied, 0, r.entry, &r.stamps);
      if (applied.failedTexts.size() != before) {
        applied.failed.pop_back();  // not in the journal
        return true;
      }
      return false;
    });
  }
  for (const QByteArray& text : steps.unreadable) applied.failedTexts.push_back(text);
  if (!applied.failedTexts.empty()) _keepStepsAside(applied.failedTexts);
  journal_.entryBytes = applied.appliedBytes;
  applied.stamps.merge(std::move(applied.stepStamps));
  {
    std::lock_guard lock(sharedMutex_);
    readStamps_ = applied.stamps;
  }

  const bool stepsFileLeft = writer && isRegularFile(stepsFilePath());
  if (writer && !protection_ && !refusal_ &&
      (!applied.failed.empty() || !steps.records.empty() || stepsFileLeft)) {
    // The journal is made to hold just what was read: the steps kept aside leave it, those held
    // beside it go in (with their mirror rows), and the steps file goes.
    _beginWriting(db);
    const QString now = clock_->now().toIso8601();
    db.transaction([&] {
      deleteJournalRows(db, applied.failed);
      bool positional = false;
      for (const StepsRecord& r : steps.records) {
        insertJournalRow(db, r.seq, r.writtenAt.isEmpty() ? now : r.writtenAt, r.entry);
        if (std::optional<SnapshotStep> step = readJournalEntry(r.entry)) {
          writeMirrorRows(db, *step, r.writtenAt.isEmpty() ? now : r.writtenAt);
          writeStamps(db, step->stamps);
        } else {
          positional = true;
          writeStamps(db, r.stamps);
        }
      }
      // Steps of the older form name no records: the mirror rows are made from the text.
      if (positional && applied.text.isObject()) refillMirrorTables(db, applied.text, now);
    });
    _checkpoint();
    if (stepsFileLeft) StepsFile(stepsFilePath()).remove();
  }
  const std::int64_t last = journal_.lastSeq;
  if (!applied.applied) {
    finishFollower(applied.text, last);
    return primary;
  }
  QByteArray joined = applied.text.joined();
  finishFollower(applied.text, last);
  return padded ? withRoom(std::move(joined)) : joined;
}

std::optional<FollowedSnapshot> IoLocalStateStorage::_readFollowed() {
  if (access_ != Access::follower || !database_ || !followed_) return std::nullopt;
  SqliteDatabase& db = *database_;
  std::vector<JournalRow> rows;
  bool whole = false;
  QString activeTicket;
  db.transaction(
      [&] {
        readVersion_ = db.pragmaInteger("data_version");
        // The writer folded its journal into the snapshot (or wrote it whole): read it again.
        if (snapshotRowsStamp(db) != followed_->rowsStamp) {
          whole = true;
          return;
        }
        activeTicket = readActiveTicket(db);
        rows = readJournal(db, followed_->lastEntry);
      },
      "BEGIN");
  if (whole) return std::nullopt;
  {
    std::lock_guard lock(sharedMutex_);
    readActiveTicketId_ = activeTicket;
  }
  FollowedSnapshot out;
  out.members = followed_->members;  // kept only once every entry applies
  std::int64_t last = followed_->lastEntry;
  for (const JournalRow& r : rows) {
    // A marker: the entries up to it are in a snapshot this one has not read. An entry of the
    // older form names no records.
    std::optional<SnapshotStep> step =
        r.marker() ? std::nullopt : readJournalEntry(QByteArrayView(r.entry));
    if (!step || !applyToFollowedMembers(out.members, *step)) {
      followed_.reset();
      return std::nullopt;
    }
    out.steps.push_back(std::move(*step));
    last = r.seq;
  }
  followed_->members = out.members;
  followed_->lastEntry = last;
  return out;
}

QFuture<std::optional<FollowedSnapshot>> IoLocalStateStorage::readFollowed() {
  return post<std::optional<FollowedSnapshot>>([this] { return _readFollowed(); });
}

// --- Writing ---

void IoLocalStateStorage::_writeWhole(const QByteArray& text, const SnapshotText* pieces,
                                      const core::Json* object, const StampRows& stamps,
                                      const QString& activeTicketId) {
  SqliteDatabase& db = *database_;
  _callOffFold();
  const std::lock_guard turn(writeTurn_);
  _beginWriting(db);
  const QString now = clock_->now().toIso8601();
  const qsizetype limit = db.lengthLimit();
  db.transaction([&] {
    // The old primary is read under the write lock, so no other write can slip in between and
    // leave two saves holding the same text as their backup.
    keepPrimaryAsBackup(db, now);
    writeSnapshotRow(db, SnapshotRow::primary, text, now, limit);
    // Every save so far is in this text: the journal keeps only the mark of how far it goes.
    foldJournalThrough(db, journal_.lastSeq, now);
    if (pieces != nullptr) {
      refillMirrorTables(db, *pieces, now);
    } else if (object != nullptr) {
      refillMirrorTables(db, *object, now);
    }
    writeStamps(db, stamps);
    if (activeTicketId != writtenActiveTicketId_) writeActiveTicket(db, activeTicketId);
  });
  writtenActiveTicketId_ = activeTicketId;
  // The saves held beside the database are in the text too.
  held_.clear();
  if (stepsFile_) {
    stepsFile_->remove();
    stepsFile_.reset();
  } else if (isRegularFile(stepsFilePath())) {
    StepsFile(stepsFilePath()).remove();
  }
  journal_.entryBytes = 0;
  journal_.storedSize = text.size();
  stepsApply_ = pieces != nullptr || SnapshotText::split(text).has_value();
  _checkpoint();
}

void IoLocalStateStorage::_clear() {
  SqliteDatabase& db = _open();
  if (access_ == Access::follower) _checkWritable(true);
  if (access_ == Access::readOnly) throw WritesRefused(_readOnlyMessage());
  _callOffFold();
  const std::lock_guard turn(writeTurn_);
  // A reset: what was kept of the data that goes, goes with it.
  held_.clear();
  if (stepsFile_) stepsFile_.reset();
  if (isRegularFile(stepsFilePath())) StepsFile(stepsFilePath()).remove();
  _beginWriting(db);
  db.transaction([&] {
    deleteSnapshotRows(db);
    clearJournal(db);
    if (tableExists(db, QStringLiteral("pos_record_stamps"))) {
      db.execute(QStringLiteral("DELETE FROM pos_record_stamps"));
    }
    clearMirrorTables(db);
  });
  _checkpoint();
  journal_.entryBytes = 0;
  journal_.storedSize = 0;
  stepsApply_ = true;
  protection_.reset();  // a reset on purpose: nothing unreadable is left to keep
  // The legacy files belong to the storage of the empty namespace only.
  if (namespace_.isEmpty()) deleteLegacyFiles();
}

void IoLocalStateStorage::_writeStep(SnapshotStep step) {
  _writable(false);
  if (!stepsApply_) {
    throw StorageError("The stored snapshot takes no steps: the store is to be written whole.");
  }
  if (!step.changesText() && step.stamps.empty() && step.activeTicketId == writtenActiveTicketId_) {
    return;  // nothing to store
  }
  const std::int64_t seq = ++journal_.lastSeq;
  const QString now = clock_->now().toIso8601();
  const QByteArray entry = journalEntry(step);
  _storeEntry(seq, now, entry, step);
}

void IoLocalStateStorage::_storeEntry(std::int64_t seq, const QString& writtenAt,
                                      const QByteArray& entry, const SnapshotStep& step) {
  SqliteDatabase& db = *database_;
  const auto hold = [&] {
    if (!stepsFile_) stepsFile_ = std::make_unique<StepsFile>(stepsFilePath());
    stepsFile_->append(stepsRecord(seq, writtenAt, entry));
    wrote_ = true;
    ++progress_;
    held_.push_back(HeldStep{seq, writtenAt, entry, step});
    journal_.entryBytes += entry.size();
    _scheduleRetry();
  };
  // Saves stay in order: while some are held, the next one follows them.
  if (!held_.empty() && !_moveHeldSteps()) {
    hold();
    return;
  }
  std::unique_lock turn(writeTurn_, std::try_to_lock);
  if (!turn.owns_lock()) {
    hold();  // a fold's transaction holds the database
    return;
  }
  try {
    _beginWriting(db);
    const BusyWait wait(db, kBusyWaitAtSaveMs);
    db.transaction([&] {
      insertJournalRow(db, seq, writtenAt, entry);
      // A reader of the mirror tables is never more than one save behind.
      writeMirrorRows(db, step, writtenAt);
      writeStamps(db, step.stamps);
      if (step.activeTicketId != writtenActiveTicketId_) {
        writeActiveTicket(db, step.activeTicketId);
      }
    });
  } catch (const StorageError& e) {
    if (!isBusy(e)) throw;
    turn.unlock();
    hold();  // another program holds the database
    return;
  }
  writtenActiveTicketId_ = step.activeTicketId;
  journal_.entryBytes += entry.size();
  _scheduleCheckpoint();
}

bool IoLocalStateStorage::_moveHeldSteps() {
  if (held_.empty()) return true;
  if (!database_ || access_ != Access::writer) return false;
  std::unique_lock turn(writeTurn_, std::try_to_lock);
  if (!turn.owns_lock()) return false;
  SqliteDatabase& db = *database_;
  try {
    _beginWriting(db);
    const BusyWait wait(db, kBusyWaitAtSaveMs);
    db.transaction([&] {
      for (const HeldStep& h : held_) {
        insertJournalRow(db, h.seq, h.writtenAt, h.entry);
        writeMirrorRows(db, h.step, h.writtenAt);
        writeStamps(db, h.step.stamps);
      }
      const QString& active = held_.back().step.activeTicketId;
      if (active != writtenActiveTicketId_) writeActiveTicket(db, active);
    });
  } catch (const StorageError&) {
    return false;  // still in the steps file; tried again
  }
  writtenActiveTicketId_ = held_.back().step.activeTicketId;
  held_.clear();
  if (stepsFile_) stepsFile_->remove();
  stepsFile_.reset();
  _scheduleCheckpoint();
  return true;
}

void IoLocalStateStorage::_scheduleRetry() {
  if (retryDue_) return;
  retryDue_ = true;
  worker_.postAfter(kRetryDelay, [this] {
    retryDue_ = false;
    if (!database_ || fold_) return;  // the end of a fold moves them
    if (!_moveHeldSteps()) _scheduleRetry();
  });
}

void IoLocalStateStorage::_scheduleCheckpoint() {
  if (checkpointDue_) return;
  checkpointDue_ = true;
  worker_.postAfter(kCheckpointDelay, [this] {
    checkpointDue_ = false;
    _checkpoint();
  });
}

// The main file follows the log, so that a copy of it alone, taken between two saves, is never
// far behind what was confirmed. A passive checkpoint waits for nobody: a reader still on an
// older moment of the file keeps the pages after it in the log, and the next checkpoint takes them
// up. While a fold runs, its thread checkpoints its own writes and the worker's with them.
void IoLocalStateStorage::_checkpoint() {
  if (!database_ || access_ != Access::writer || !walSet_ || fold_) return;
  sqlite3_wal_checkpoint_v2(database_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                            nullptr);
}

// --- Folds ---

namespace {

// The primary row with the journal's entries up to `through` applied: read on `db` in one moment
// of the file, the text made before anything is written.
struct FoldText {
  QByteArray text;
};

std::optional<FoldText> foldText(SqliteDatabase& db, std::int64_t through) {
  std::optional<QByteArray> primary;
  std::vector<JournalRow> rows;
  db.transaction(
      [&] {
        primary = readSnapshotRow(db, SnapshotRow::primary, core::JsonDocument::kPadding);
        rows = readJournal(db);
      },
      "BEGIN");
  if (!primary) return std::nullopt;
  std::optional<SnapshotText> pieces = SnapshotText::split(*primary);
  if (!pieces) return std::nullopt;
  FoldText out;
  StepIndex index;
  for (const JournalRow& r : rows) {
    if (r.seq > through || r.marker()) continue;
    // An entry that the read at start could apply applies here too; one that does not is left
    // in the journal for the next start to keep aside.
    if (!applyJournalEntry(*pieces, r.entry, nullptr, &index)) return std::nullopt;
  }
  out.text = pieces->joined();
  return out;
}

}  // namespace

void IoLocalStateStorage::_startFold(std::shared_ptr<QPromise<void>> done) {
  if (fold_) {
    fold_->waiters.push_back(std::move(done));
    return;
  }
  bool refusing = false;
  {
    std::lock_guard lock(sharedMutex_);
    refusing = refusal_.has_value();
  }
  // A session that refuses writes folds nothing; saves held beside the database go in first.
  if (!database_ || access_ != Access::writer || protection_ || refusing ||
      journal_.entryBytes == 0 || !_moveHeldSteps()) {
    done->finish();
    return;
  }
  auto fold = std::make_shared<Fold>();
  fold->through = journal_.lastSeq;
  fold->bytes = journal_.entryBytes;
  fold->writtenAt = clock_->now().toIso8601();
  fold->waiters.push_back(std::move(done));
  _beginWriting(*database_);
  fold_ = fold;
  folder_.post([this, fold] {
    _runFold(fold);
    worker_.post([this, fold] { _foldEnded(fold); });
  });
}

void IoLocalStateStorage::_runFold(const std::shared_ptr<Fold>& fold) {
  try {
    if (fold->stop) return;
    // A connection of its own: the worker's stays free for the saves meanwhile. Its commits are
    // made durable by the worker's next one (synchronous FULL syncs the whole log) or by its own
    // checkpoint, so that its transactions hold the database only while they write.
    std::unique_ptr<SqliteDatabase> db = _connect(false);
    db->execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
    db->execute(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    {
      std::lock_guard lock(fold->connectionMutex);
      fold->connection = db.get();
    }
    struct Unregister {
      Fold& fold;
      ~Unregister() {
        std::lock_guard lock(fold.connectionMutex);
        fold.connection = nullptr;
      }
    } unregister{*fold};
    std::optional<FoldText> made = foldText(*db, fold->through);
    if (!made) throw StorageError("The journal could not be folded into the snapshot.");
    if (fold->stop) return;
    const qsizetype limit = db->lengthLimit();
    const WritebackPacer pacer({databasePath() + QStringLiteral("-wal"), databasePath()});
    const auto checkpoint = [&] {
      sqlite3_wal_checkpoint_v2(db->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    };
    {
      const std::lock_guard turn(writeTurn_);
      if (fold->stop) return;
      db->transaction([&] {
        keepPrimaryAsBackup(*db, fold->writtenAt);
        _insideFoldStep(1);
      });
    }
    checkpoint();
    {
      const std::lock_guard turn(writeTurn_);
      if (fold->stop) return;
      db->transaction([&] {
        writeSnapshotRow(*db, SnapshotRow::primary, made->text, fold->writtenAt, limit);
        foldJournalThrough(*db, fold->through, fold->writtenAt);
        _insideFoldStep(2);
      });
      fold->written = true;
      fold->size = made->text.size();
    }
    made.reset();
    checkpoint();
  } catch (...) {
    if (!fold->stop) fold->error = std::current_exception();
  }
}

void IoLocalStateStorage::_foldEnded(const std::shared_ptr<Fold>& fold) {
  if (fold->ended) return;
  fold->ended = true;
  if (fold_ == fold) fold_.reset();
  if (fold->written) {
    journal_.entryBytes -= fold->bytes;
    journal_.storedSize = fold->size;
  }
  try {
    if (!_moveHeldSteps()) _scheduleRetry();
  } catch (...) {
  }
  _scheduleCheckpoint();
  for (const auto& waiter : fold->waiters) {
    if (fold->error) waiter->setException(fold->error);
    waiter->finish();
  }
}

void IoLocalStateStorage::_callOffFold() {
  const std::shared_ptr<Fold> fold = fold_;
  if (!fold) return;
  fold->stop = true;
  {
    std::lock_guard lock(fold->connectionMutex);
    if (fold->connection != nullptr) fold->connection->interrupt();
  }
  // The folder's thread ends the fold's statement and lets its connection go.
  std::promise<void> idle;
  folder_.post([&idle] { idle.set_value(); });
  idle.get_future().wait();
  _foldEnded(fold);
}

void IoLocalStateStorage::_foldHere() {
  SqliteDatabase& db = *database_;
  const std::int64_t through = journal_.lastSeq;
  std::optional<FoldText> made = foldText(db, through);
  if (!made) return;
  const QString now = clock_->now().toIso8601();
  const qsizetype limit = db.lengthLimit();
  const std::lock_guard turn(writeTurn_);
  db.transaction([&] {
    keepPrimaryAsBackup(db, now);
    writeSnapshotRow(db, SnapshotRow::primary, made->text, now, limit);
    foldJournalThrough(db, through, now);
  });
  journal_.entryBytes = 0;
  journal_.storedSize = made->text.size();
}

void IoLocalStateStorage::_close() {
  bool refusing = false;
  {
    std::lock_guard lock(sharedMutex_);
    refusing = refusal_.has_value();
  }
  // A storage that only read (a second look at the file while its writer runs) leaves it be.
  if (database_ && access_ == Access::writer && !refusing && wrote_) {
    SqliteDatabase& db = *database_;
    _callOffFold();
    try {
      _moveHeldSteps();
      // A small store is left in its plain form; a large one with its journal, which the next
      // start reads and a fold at its first quiet time takes in.
      if (held_.empty() && !protection_ && journal_.entryBytes > 0 &&
          journal_.storedSize <= foldAtCloseLimit_) {
        _foldHere();
      }
    } catch (const std::exception&) {
      // What could not be folded in is still in the journal.
    }
    try {
      if (walSet_) {
        sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                  nullptr);
      }
      if (tableExists(db, QStringLiteral("app_state_session"))) dropSessionTable(db);
      if (tableExists(db, QStringLiteral("app_state_journal")) && !journalHoldsEntries(db) &&
          held_.empty()) {
        db.execute(QStringLiteral("DROP TABLE app_state_journal"));
      }
      // At rest the file is a plain database: no log beside it.
      if (walSet_ && held_.empty()) db.execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
    } catch (const StorageError&) {
      // A reader holds the file (it keeps its log), or the disk refused: the next start finds
      // the same data either way.
    }
  }
  stepsFile_.reset();  // a file still holding saves stays for the next start
  held_.clear();
  database_.reset();
  followed_.reset();
  access_ = Access::closed;
  walSet_ = false;
  wrote_ = false;
  writerLock_.reset();
}

// --- Rescue files ---

void IoLocalStateStorage::_keepStepsAside(const std::vector<QByteArray>& texts) {
  QStringList list;
  for (const QByteArray& t : texts) list << QString::fromUtf8(t);
  const QString count = QString::number(list.size());
  try {
    const QString kept = _keepRescueTexts(list);
    _note(count +
          QStringLiteral(" saved step(s) of the local database could not be read; they "
                         "were kept in ") +
          kept + QLatin1Char('.'));
  } catch (const std::exception& e) {
    // Nothing is written over them until they are kept.
    protection_ = Protection{list, core::trimText(QString::fromUtf8(e.what()))};
    _note(count +
          QStringLiteral(" saved step(s) of the local database could not be read, nor "
                         "copied aside (") +
          protection_->reason + QStringLiteral("); nothing is saved until a copy can be made."));
  }
}

QString IoLocalStateStorage::_keepRescueTexts(const QStringList& texts) {
  const QString path = ensureStateDirectory() + QLatin1Char('/') + _databaseFileName(namespace_);
  return writeRescueTexts(path, newRescueBase(path, *clock_), texts);
}

QString IoLocalStateStorage::_moveAsideUnreadableFile(const QString& path) {
  const QString same = sameRescueFile(path, path, QStringLiteral(".db"));
  if (!same.isEmpty()) {
    // The same bytes were moved aside before (and came back somehow): one copy is enough.
    QFile::remove(path);
    for (const char* suffix : kCompanions) QFile::remove(path + QLatin1String(suffix));
    return same;
  }
  const QString target = newRescueBase(path, *clock_) + QStringLiteral(".db");
  if (!QFile::rename(path, target)) {
    throw StorageError("Could not move " + path.toStdString() + " aside to " +
                       target.toStdString());
  }
  QFile::setPermissions(target, kPrivateFile);
  for (const char* suffix : kCompanions) {
    const QString companion = path + QLatin1String(suffix);
    if (QFile::exists(companion)) QFile::rename(companion, target + QLatin1String(suffix));
  }
  syncFolderOf(target);
  return target;
}

QString IoLocalStateStorage::_keepRescueCopy(const QStringList& unreadableTexts) {
  const QString path = ensureStateDirectory() + QLatin1Char('/') + _databaseFileName(namespace_);
  const bool haveDatabase = QFile::exists(path);
  if (!haveDatabase && unreadableTexts.isEmpty()) return QString();

  const QString base = newRescueBase(path, *clock_);
  QString result;
  if (haveDatabase) {
    result = base + QStringLiteral(".db");
    bool copied = false;
    if (database_) {
      // A consistent copy of what the database holds, its write-ahead log included.
      try {
        writeNewPrivateFile(result, [](QFile&) {});
        SqliteStatement into(database_->handle(), QStringLiteral("VACUUM INTO ?"));
        into.bind(1, result).run();
        copied = true;
      } catch (const StorageError&) {
        QFile::remove(result);
      }
    }
    if (!copied) {
      copyToNewPrivateFile(path, result);
      // Whatever belongs to the file goes with it.
      for (const char* suffix : {"-journal", "-wal"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFile::exists(companion))
          copyToNewPrivateFile(companion, result + QLatin1String(suffix));
      }
    }
    // Saves kept beside the database belong to what it holds.
    if (const QString steps = path + QStringLiteral(".steps"); isRegularFile(steps)) {
      copyToNewPrivateFile(steps, result + QStringLiteral(".steps"));
    }
    result = keepOnce(path, result, QStringLiteral(".db"));
  }
  if (!unreadableTexts.isEmpty()) {
    const QString kept = writeRescueTexts(path, base, unreadableTexts);
    if (result.isEmpty()) result = kept;
  }
  return result;
}

std::unique_ptr<IoLocalStateStorage> createLocalStateStorage(
    const QString& ns, std::shared_ptr<const core::Clock> clock) {
  return std::make_unique<IoLocalStateStorage>(ns, std::move(clock));
}

}  // namespace persistence
