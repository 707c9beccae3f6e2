/*
 * Looks after the files that stand beside the SQLite database: it makes the folder and database
 * file private, takes the lock of the writing program, reads and retires the older JSON state
 * files, and writes rescue copies. New files with content go through writeNewPrivateFile, which
 * creates, fills, flushes and syncs in that order, with writeAll as the checked write inside a
 * fill callback. The legacy functions build their paths on ensureStateDirectory, so even a read
 * may create that folder. Failures mostly surface as StorageError, while an absent legacy file is
 * an empty optional and a lock held elsewhere a null pointer. The table of held locks is the state
 * that calls share, under a mutex.
 */
#include "persistence/storage_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <map>
#include <mutex>

#include "core/json_text.h"
#include "core/text.h"
#include "persistence/local_state_storage_internal.h"
#include "persistence/sqlite_database.h"
#include "persistence/store_snapshot_internal.h"

namespace persistence {
namespace {

// Each name must end in ".json": setLegacyFilesAside cuts exactly those five characters to build
// the new name.
const QString kLegacyPrimary = QStringLiteral("app_state.json");
const QString kLegacyTemporary = QStringLiteral("app_state.tmp.json");
const QString kLegacyBackup = QStringLiteral("app_state.backup.json");

// Mode 0700; without the execute bit the owner could not reach the files inside.
constexpr QFile::Permissions kPrivateStateFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// A legacy text that a load could read: JSON, an object, within the depth limit.
bool isReadableSnapshot(const QString& text) {
  const std::optional<core::Json> parsed = _parseSnapshotText(text.toUtf8());
  return parsed && parsed->is_object();
}

// An empty result means the file could not be read. An empty file still gives a 32-byte digest, so
// the two cannot be confused.
QByteArray fileDigest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return {};
  return hash.result();
}

class WriterLock {
 public:
  explicit WriterLock(int fd) : fd_(fd) {}
  // Closing the descriptor is what lets the flock go; -1 stands for a lock that was never taken.
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  int fd_;
};

// The local time as it stands in file names: no colons, no fraction.
QString fileTimeStamp(const core::Clock& clock) {
  // The part from the dot on is cut first, then colons become dashes: T12:30:45.123 gives
  // T12-30-45. Without a dot, indexOf gives -1 and left(-1) keeps the whole text.
  QString stamp = clock.now().toIso8601();
  return stamp.left(stamp.indexOf(QLatin1Char('.'))).replace(QLatin1Char(':'), QLatin1Char('-'));
}

}  // namespace

bool isRegularFile(const QString& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a file counts as one; a missing path gives false.
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isReadOnlyFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  // Any failure of access counts as read-only, a missing folder included.
  if (::access(path.constData(), W_OK) != 0) return true;
  struct stat st {};
  return ::stat(path.constData(), &st) == 0 && st.st_uid == ::geteuid() && !(st.st_mode & S_IWUSR);
}

QString ensureStateDirectory() {
  const QString path = _stateDirectory();
  const QFileInfo info(path);
  if (info.isDir()) return path;
  const QString parent = info.absolutePath();
  // mkdir also fails when another program made the folder in the meantime. A fresh QFileInfo looks
  // again, since `info` may hold the earlier answer.
  if (!QDir().mkpath(parent) ||
      (!QDir(parent).mkdir(info.fileName(), kPrivateStateFolder) && !QFileInfo(path).isDir())) {
    throw StorageError("Could not create the folder " + path.toStdString());
  }
  return path;
}

bool ensurePrivateDatabaseFile(const QString& path) {
  QFile file(path);
  if (!file.exists()) {
    // NewOnly makes this fail rather than touch a file that appeared since the check. A failure is
    // not reported here: false only says that no read-only file was found.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) file.close();
    return false;
  }
  const QFile::Permissions permissions = file.permissions();
  // Returns before any mode change, so a read-only file keeps its mode as it is.
  if (!(permissions & QFile::WriteOwner)) return true;
  constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  // Qt reports the user's bits as the owner's too; only the bits of the mode itself count.
  constexpr QFile::Permissions kUser = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
  // Mode 0644 becomes 0600: the group and other bits go, and the owner's own stay.
  if (permissions & kOthers) file.setPermissions(permissions & ~kOthers & ~kUser);
  return false;
}

bool hasDatabaseHeader(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return true;  // none yet
  if (!S_ISREG(st.st_mode)) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return true;  // SQLite will say why
  const QByteArray head = file.read(16);
  // The signature is 15 characters and a zero byte; the explicit 16 makes that zero count. A file
  // of 1 to 15 bytes is neither empty nor equal, so it is refused.
  return head.isEmpty() || head == QByteArray("SQLite format 3\0", 16);
}

void syncFolderOf(const QString& path) {
  const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the folder is best effort: neither this failure nor one of fsync reaches the caller.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void writeAll(QFile& out, const QByteArray& bytes) {
  // QFile buffers, so a full count here does not yet mean the system took the bytes; the flush in
  // writeNewPrivateFile finds late errors.
  if (out.write(bytes) != bytes.size()) {
    throw StorageError("Could not write " + out.fileName().toStdString() + ": " +
                       out.errorString().toStdString());
  }
}

void writeNewPrivateFile(const QString& path, const std::function<void(QFile&)>& fill) {
  QFile out(path);
  // This throw stands outside the try block, so a file that already exists under the name is not
  // removed by the cleanup below.
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) {
    throw StorageError("Could not create " + path.toStdString() + ": " +
                       out.errorString().toStdString());
  }
  try {
    fill(out);
    // flush must come first: fsync covers only what has left QFile's own buffer.
    if (!out.flush() || ::fsync(out.handle()) != 0 || out.error() != QFile::NoError) {
      throw StorageError("Could not write " + path.toStdString() + ": " +
                         out.errorString().toStdString());
    }
  } catch (...) {
    out.close();
    out.remove();  // a half-written copy would only mislead
    throw;
  }
  out.close();
  syncFolderOf(path);
}

void copyToNewPrivateFile(const QString& from, const QString& to) {
  // A pipe or a device would be read for ever: only a file's bytes are copied.
  if (!isRegularFile(from)) {
    throw StorageError("Could not copy " + from.toStdString() + ": it is not a file");
  }
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) {
    throw StorageError("Could not read " + from.toStdString() + ": " +
                       in.errorString().toStdString());
  }
  writeNewPrivateFile(to, [&](QFile& out) {
    // Copies in pieces of 1 MiB, so memory use does not grow with the file. A read error leaves
    // the loop and throws below, inside the callback, which makes writeNewPrivateFile remove the
    // partial copy.
    while (!in.atEnd()) {
      const QByteArray chunk = in.read(1 << 20);
      if (chunk.isEmpty() && in.error() != QFile::NoError) break;
      writeAll(out, chunk);
    }
    if (in.error() != QFile::NoError) {
      throw StorageError("Could not copy " + from.toStdString() + " to " + to.toStdString());
    }
  });
}

std::shared_ptr<void> acquireWriterLock(const QString& databasePath) {
  static std::mutex mutex;
  // Weak pointers let the lock end with its last holder. The key is the path as spelled, so
  // callers must name one database the same way to share its lock.
  static std::map<QString, std::weak_ptr<WriterLock>> held;
  std::lock_guard guard(mutex);
  // A second open of the lock file would conflict with this program's own flock, so the existing
  // lock is shared. The mutex stays held until the new entry is stored, which keeps two threads
  // from both trying.
  if (auto existing = held[databasePath].lock()) return existing;
  const QByteArray path = QFile::encodeName(databasePath + QStringLiteral(".lock"));
  // O_CLOEXEC keeps a started child program from inheriting the descriptor and with it the lock.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    // No lock file can be made (a folder that cannot be written): nothing can be written there
    // either, which the database will say in its own words.
    auto none = std::make_shared<WriterLock>(-1);
    // A non-null pointer without a descriptor: callers can tell this case from the null that means
    // the lock was refused.
    held[databasePath] = none;
    return none;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto lock = std::make_shared<WriterLock>(fd);
  held[databasePath] = lock;
  return lock;
}

std::optional<QString> readLegacyFile(const QString& name) {
  QFile file(ensureStateDirectory() + QLatin1Char('/') + name);
  if (!file.exists()) return std::nullopt;
  // Checked before opening, because opening a pipe could wait for a writer.
  if (!isRegularFile(file.fileName())) {
    throw StorageError(file.fileName().toStdString() + " is not a file");
  }
  if (!file.open(QIODevice::ReadOnly)) {
    throw StorageError("Could not read " + file.fileName().toStdString() + ": " +
                       file.errorString().toStdString());
  }
  const QByteArray bytes = file.readAll();
  // Stateless makes a character cut off at the end of the bytes an error instead of input still to
  // be completed.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    throw StorageError(file.fileName().toStdString() + " is not valid UTF-8 text");
  }
  return text;
}

// An unreadable main file is still the answer when the copy is no better, so that the load keeps
// it aside.
std::optional<QString> readLegacyPrimary() {
  std::optional<QString> main;
  std::exception_ptr mainError;
  try {
    // The error is kept, not thrown, so that the temporary copy gets its chance first.
    main = readLegacyFile(kLegacyPrimary);
  } catch (const StorageError&) {
    mainError = std::current_exception();
  }
  if (!mainError && main && !core::isBlank(*main) && isReadableSnapshot(*main)) return main;
  std::optional<QString> temporary;
  try {
    temporary = readLegacyFile(kLegacyTemporary);
  } catch (const StorageError&) {
    // With the temporary copy failing too, a main text that is at least not blank is still
    // returned; otherwise this second error goes to the caller.
    if (mainError || !main || core::isBlank(*main)) throw;
    return main;
  }
  const bool mainMissing = !mainError && (!main || core::isBlank(*main));
  // A missing or blank main file yields whatever the temporary read gave, even nothing. A main
  // file that is there but unreadable gives way only to a readable copy; failing that, its error
  // is thrown again or its text returned.
  if (mainMissing || (temporary && isReadableSnapshot(*temporary))) return temporary;
  if (mainError) std::rethrow_exception(mainError);
  return main;
}

std::optional<QString> readLegacyBackup() { return readLegacyFile(kLegacyBackup); }

QStringList setLegacyFilesAside(const core::Clock& clock) {
  const QString dir = ensureStateDirectory();
  // Taken once, so the files moved by one call carry the same time.
  const QString stamp = fileTimeStamp(clock);
  QStringList moved;
  for (const QString& name : {kLegacyPrimary, kLegacyTemporary, kLegacyBackup}) {
    const QString from = dir + QLatin1Char('/') + name;
    if (!QFile::exists(from)) continue;
    // app_state.json -> app_state.taken-over-<time>.json
    const QString stem =
        dir + QLatin1Char('/') + name.chopped(5) + QStringLiteral(".taken-over-") + stamp;
    QString to = stem + QStringLiteral(".json");
    for (int n = 2; QFile::exists(to); ++n) {
      to = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
    }
    if (!QFile::rename(from, to)) {
      // Files renamed before the failure stay renamed; a later call finds just the remaining ones.
      throw StorageError("Could not set " + from.toStdString() + " aside");
    }
    moved << to;
  }
  // The renamed files share one folder, so one sync covers them.
  if (!moved.isEmpty()) syncFolderOf(moved.front());
  return moved;
}

void deleteLegacyFiles() {
  const QString dir = ensureStateDirectory();
  for (const QString& name : {kLegacyPrimary, kLegacyBackup, kLegacyTemporary}) {
    QFile file(dir + QLatin1Char('/') + name);
    // Files already gone are skipped, so a call repeated after a failure carries on with the rest.
    if (file.exists() && !file.remove()) {
      throw StorageError("Could not delete " + file.fileName().toStdString() + ": " +
                         file.errorString().toStdString());
    }
  }
}

QString newRescueBase(const QString& databasePath, const core::Clock& clock) {
  // The path must end in a three-character suffix such as ".db": state.db gives
  // state.rescue-<time>.
  const QString stem = databasePath.chopped(3) + QStringLiteral(".rescue-") + fileTimeStamp(clock);
  QString base = stem;
  // A base counts as taken when any file of a rescue set uses it, so files of different rescues
  // never mix under one base. Nothing is reserved: the name is free only at the time of the check.
  for (int n = 2; QFile::exists(base + QStringLiteral(".db")) ||
                  QFile::exists(base + QStringLiteral(".db-journal")) ||
                  QFile::exists(base + QStringLiteral(".db-wal")) ||
                  QFile::exists(base + QStringLiteral(".json")) ||
                  QFile::exists(base + QStringLiteral(".steps"));
       ++n) {
    base = stem + QLatin1Char('-') + QString::number(n);
  }
  return base;
}

QString sameRescueFile(const QString& databasePath, const QString& path, const QString& suffix) {
  const QFileInfo info(path);
  const QFileInfo db(databasePath);
  const QString prefix = db.fileName().chopped(3) + QStringLiteral(".rescue-");
  QByteArray digest;
  const QFileInfoList candidates =
      QDir(db.absolutePath())
          .entryInfoList({prefix + QLatin1Char('*') + suffix}, QDir::Files | QDir::Hidden);
  for (const QFileInfo& other : candidates) {
    // `path` usually lies in the same folder and matches the pattern itself, so it is skipped.
    // Comparing sizes first avoids hashing files that cannot be equal.
    if (other.absoluteFilePath() == info.absoluteFilePath() || other.size() != info.size()) {
      continue;
    }
    // Hashed at the first candidate of equal size, then reused for the others.
    if (digest.isEmpty()) digest = fileDigest(path);
    // An unreadable `path` has an empty digest, which must not match another unreadable file's.
    if (!digest.isEmpty() && fileDigest(other.absoluteFilePath()) == digest) {
      return other.absoluteFilePath();
    }
  }
  return {};
}

// `path` must be completely written before this call. Go on with the returned name, since the file
// at `path` may be gone.
QString keepOnce(const QString& databasePath, const QString& path, const QString& suffix) {
  const QString same = sameRescueFile(databasePath, path, suffix);
  if (same.isEmpty()) return path;
  QFile::remove(path);
  return same;
}

QString writeRescueTexts(const QString& databasePath, const QString& base,
                         const QStringList& texts) {
  const QString path = base + QStringLiteral(".json");
  core::Json list = core::Json::array();
  // Order counts: the same texts in another order make different bytes, and so a second file.
  for (const QString& t : texts) list.push_back(core::jsonText(t));
  // Throws when "<base>.json" exists, so `base` should come fresh from newRescueBase.
  writeNewPrivateFile(path, [&](QFile& out) { writeAll(out, core::writeJsonUtf8(list)); });
  return keepOnce(databasePath, path, QStringLiteral(".json"));
}

}  // namespace persistence
