/*
 * Saves backup text to a file the operator picks, or to a default folder, and reads such a file
 * back. Both operations ask a file dialog first and hand its answer to whenChosen, which passes on
 * exactly one path, empty for no choice. That callback posts the disk work to worker_, and the job
 * there finishes a shared promise whose future the caller already holds. Failures reach the caller
 * as exceptions inside the future, whether they arise before the dialog opens or in the file job.
 * The timers and watchers of open dialogs belong to context_, so they end with the service.
 */
#include "persistence/backup_service.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryFile>
#include <QTimer>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/text.h"
#include "persistence/backup_service_internal.h"
#include "persistence/storage_files.h"

namespace persistence {
namespace {

// Mode 0700. It applies to the folders made here; those that already exist keep their own mode.
constexpr QFile::Permissions kPrivateFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

std::string stdText(const QString& text) { return text.toStdString(); }

// The trimmed value of an environment variable; "" when unset.
QString envPath(const char* name) { return core::trimText(qEnvironmentVariable(name)); }

// Creates the folder and each missing parent, every new level private to this user.
void makeFolders(const QString& path) {
  const QString target = QFileInfo(path).absoluteFilePath();
  if (QFileInfo(target).isDir()) return;
  QStringList missing;
  // Climbs until a level exists, collecting the missing ones outermost first. With only /home/a
  // present, /home/a/Documents/B gives /home/a/Documents, then /home/a/Documents/B, so each mkdir
  // finds its parent.
  for (QString level = target; !QFileInfo::exists(level);) {
    missing.prepend(level);
    const QString parent = QFileInfo(level).absolutePath();
    // The root is its own parent; without this stop a root that does not exist would loop forever.
    if (parent == level) break;
    level = parent;
  }
  for (const QString& level : missing) {
    // mkdir also returns false when the folder is already there, for instance made by another
    // process since the climb, so only a level that still is no folder counts as a failure.
    if (!QDir().mkdir(level, kPrivateFolder) && !QFileInfo(level).isDir()) {
      throw BackupFileError("Could not create the folder " + stdText(level));
    }
  }
  // Catches a path that exists but is a plain file: the climb stops at once there and leaves
  // nothing to create.
  if (!QFileInfo(target).isDir()) {
    throw BackupFileError("Could not create the folder " + stdText(target));
  }
}

// Writes the whole file through a private temporary file beside it, renamed over the target
// once it is on the disk: an existing backup is never left half-written, and the text is never
// readable by others, not even for a moment.
void writeBackupFile(const QString& path, const QString& text) {
  const QFileInfo target(path);
  makeFolders(target.absolutePath());
  // The temporary file must sit in the target's own folder, because a rename replaces a file in
  // one step only within one file system.
  QTemporaryFile out(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                     QStringLiteral(".XXXXXX"));
  if (!out.open()) {
    throw BackupFileError("Could not write " + stdText(path) + ": " + stdText(out.errorString()));
  }
  const QByteArray bytes = text.toUtf8();
  // The order matters: permissions are narrowed before any text is written, and flush hands Qt's
  // buffer to the system before fsync forces it to disk. Renaming without the fsync could leave an
  // empty or partial backup after a power cut.
  if (!out.setPermissions(kPrivateFile) || out.write(bytes) != bytes.size() || !out.flush() ||
      ::fsync(out.handle()) != 0) {
    throw BackupFileError("Could not write " + stdText(path) + ": " + stdText(out.errorString()));
  }
  out.close();
  std::error_code error;
  // Replaces an existing target, which QFile::rename refuses to do. The error_code form lets a
  // failure be reported as BackupFileError like the others.
  std::filesystem::rename(std::filesystem::path(QFile::encodeName(out.fileName()).toStdString()),
                          std::filesystem::path(QFile::encodeName(path).toStdString()), error);
  if (error) {
    throw BackupFileError("Could not write " + stdText(path) + ": " + error.message());
  }
  // Reached only after the rename, when the temporary name is gone. On each earlier throw
  // auto-removal is still on, so the destructor deletes the temporary file.
  out.setAutoRemove(false);
}

// The file's text, or none when it is not there.
std::optional<QString> readBackupFile(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) {
    if (!file.exists()) return std::nullopt;  // gone since the dialog
    throw BackupFileError("Could not read " + stdText(path) + ": " + stdText(file.errorString()));
  }
  const QByteArray bytes = file.readAll();
  // readAll returns whatever it got before a failure, so only this check tells a cut-off read from
  // a complete one.
  if (file.error() != QFileDevice::NoError) {
    throw BackupFileError("Could not read " + stdText(path) + ": " + stdText(file.errorString()));
  }
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw BackupFileError(stdText(path) + " is not UTF-8 text");
  return text;
}

// Runs `callback` once on `owner`'s thread with the dialog's choice: the trimmed path, or ""
// when it gave none, failed, or did not answer within `timeout`. A dialog that answers after the
// time-out is ignored.
template <typename Callback>
void whenChosen(QFuture<std::optional<QString>> choice, QObject* owner,
                std::chrono::milliseconds timeout, Callback callback) {
  // Shared by the timer's and the watcher's handlers. Both run on the owner's thread, so a plain
  // flag is enough to let the first answer win. The flag is tested before the timer is touched,
  // since a late answer may come after the timer was deleted.
  struct Pending {
    Callback callback;
    bool answered = false;
    QTimer* timer = nullptr;
    void answer(const QString& path) {
      if (answered) return;
      answered = true;
      timer->stop();
      timer->deleteLater();
      callback(path);
    }
  };
  auto pending = std::make_shared<Pending>(Pending{std::move(callback)});
  pending->timer = new QTimer(owner);
  pending->timer->setSingleShot(true);
  QObject::connect(pending->timer, &QTimer::timeout, pending->timer,
                   [pending] { pending->answer(QString()); });
  pending->timer->start(timeout);

  auto* watcher = new QFutureWatcher<std::optional<QString>>(owner);
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, pending] {
    watcher->deleteLater();
    QString path;
    try {
      QFuture<std::optional<QString>> done = watcher->future();
      // Rethrows an exception stored in the future. A cancelled dialog future finishes without a
      // result, hence the count test before result() is called.
      done.waitForFinished();
      if (done.resultCount() > 0 && done.result()) path = core::trimText(*done.result());
    } catch (...) {
      // A dialog that failed is no choice.
    }
    pending->answer(path);
  });
  // Set after the connection, so the finished signal of an already completed future is not missed.
  watcher->setFuture(std::move(choice));
}

}  // namespace

// Null dialogs are replaced here, so the other methods use dialogs_ without a check.
IoLocalBackupService::IoLocalBackupService(std::shared_ptr<FileDialogs> dialogs,
                                           std::chrono::milliseconds dialogTimeout)
    : dialogs_(dialogs ? std::move(dialogs) : std::make_shared<NoFileDialogs>()),
      dialogTimeout_(dialogTimeout),
      context_(std::make_unique<QObject>()) {}

// Members go in reverse order: worker_ first, then context_ with the pending timers and watchers.
// Their callbacks hold `this`, and deleting them with context_ keeps them from running later.
IoLocalBackupService::~IoLocalBackupService() = default;

QFuture<QString> IoLocalBackupService::exportBackup(const QString& fileName, const QString& text) {
  QString directory;
  QFuture<std::optional<QString>> choice;
  try {
    // The default folder is created even if the operator then picks another place, because the
    // dialog starts in it.
    directory = _backupDirectory();
    choice = dialogs_->chooseSavePath(directory, fileName, backupFileFilters());
  } catch (...) {
    return QtFuture::makeExceptionalFuture<QString>(std::current_exception());
  }
  // QPromise can only be moved, so a shared pointer lets the dialog callback and the file job both
  // hold it.
  auto promise = std::make_shared<QPromise<QString>>();
  QFuture<QString> future = promise->future();
  promise->start();
  whenChosen(std::move(choice), context_.get(), dialogTimeout_,
             [this, promise, directory, fileName, text](const QString& chosen) {
               // No choice still saves: into the default folder under the suggested name.
               const QString target = chosen.isEmpty() ? _joinPath(directory, fileName) : chosen;
               worker_.post([promise, target, text] {
                 try {
                   writeBackupFile(target, text);
                   promise->addResult(target);
                 } catch (...) {
                   promise->setException(std::current_exception());
                 }
                 promise->finish();
               });
             });
  return future;
}

QFuture<std::optional<QString>> IoLocalBackupService::importBackup() {
  QFuture<std::optional<QString>> choice;
  try {
    choice = dialogs_->chooseOpenPath(_backupDirectory(), backupFileFilters());
  } catch (...) {
    return QtFuture::makeExceptionalFuture<std::optional<QString>>(std::current_exception());
  }
  auto promise = std::make_shared<QPromise<std::optional<QString>>>();
  QFuture<std::optional<QString>> future = promise->future();
  promise->start();
  whenChosen(std::move(choice), context_.get(), dialogTimeout_,
             [this, promise](const QString& chosen) {
               worker_.post([promise, chosen] {
                 try {
                   // No choice still adds one result, an empty optional, so the caller can read
                   // result() in that case too.
                   promise->addResult(chosen.isEmpty() ? std::nullopt : readBackupFile(chosen));
                 } catch (...) {
                   promise->setException(std::current_exception());
                 }
                 promise->finish();
               });
             });
  return future;
}

std::unique_ptr<LocalBackupService> createBackupService(std::shared_ptr<FileDialogs> dialogs) {
  return std::make_unique<IoLocalBackupService>(std::move(dialogs));
}

QString backupFileName(const core::DateTime& localTime) {
  QString stamp = localTime.toLocal().toIso8601();
  // A stamp of 2026-08-08T14:03:55.120 loses its fraction, then its colons, which Windows forbids
  // in file names. Two backups within one second therefore get the same name.
  const qsizetype dot = stamp.indexOf(QLatin1Char('.'));
  if (dot >= 0) stamp.truncate(dot);
  stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
  return QStringLiteral("quorvel-backup-") + stamp + QStringLiteral(".json");
}

QString _defaultBackupDirectoryPath() {
  if (const QString base = envPath("USERPROFILE"); !base.isEmpty()) {
    return _joinPath(_joinPath(base, QStringLiteral("Downloads")),
                     QStringLiteral("Quorvel Backups"));
  }
  if (const QString base = envPath("APPDATA"); !base.isEmpty()) {
    return _joinPath(_joinPath(base, QStringLiteral("Quorvel")), QStringLiteral("Backups"));
  }
  if (const QString base = envPath("HOME"); !base.isEmpty()) {
    return _joinPath(_joinPath(base, QStringLiteral("Documents")),
                     QStringLiteral("Quorvel Backups"));
  }
  // Qt gives "" for a temporary folder that does not exist yet; it is made like the others.
  QString temp = QDir::tempPath();
  if (temp.isEmpty()) temp = QDir::cleanPath(qEnvironmentVariable("TMPDIR"));
  return _joinPath(temp, QStringLiteral("Quorvel Backups"));
}

QString _backupDirectory() {
  const QString path = _defaultBackupDirectoryPath();
  makeFolders(path);
  return path;
}

QString _joinPath(const QString& base, const QString& name) {
  if (base.endsWith(QLatin1Char('/'))) return base + name;
#ifdef Q_OS_WIN
  // Only Windows treats a backslash as a separator; elsewhere it is an ordinary character of a
  // name and still needs the slash.
  if (base.endsWith(QLatin1Char('\\'))) return base + name;
#endif
  return base + QLatin1Char('/') + name;
}

}  // namespace persistence
