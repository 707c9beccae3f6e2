#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/date_time.h"
#include "persistence/file_dialogs.h"
#include "persistence/serial_worker.h"

namespace persistence {

// A backup folder or file that could not be created, written or read; the message names it.
class BackupFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes and reads backup files (the store snapshot as UTF-8 JSON) where the operator chooses.
class LocalBackupService {
 public:
  virtual ~LocalBackupService() = default;

  // Writes `text` to the path the operator picks, else (no choice) into the default backup
  // folder under `fileName`, replacing a file of that name; the result is the full path
  // written. Fails only when the folder or the file cannot be written.
  virtual QFuture<QString> exportBackup(const QString& fileName, const QString& text) = 0;
  // The text of the file the operator picks, or none (no choice, or the file is gone). Fails
  // when the file cannot be read as UTF-8.
  virtual QFuture<std::optional<QString>> importBackup() = 0;
};

// The desktop form: the platform's file dialogs, a dialog that gives no answer within the
// time-out counting as no choice. Backup files are private to this user (0600), as are the
// folders it creates (0700). Made and used on the UI thread; the results arrive on it.
class IoLocalBackupService final : public LocalBackupService {
 public:
  static constexpr std::chrono::milliseconds kDialogTimeout{120'000};

  explicit IoLocalBackupService(std::shared_ptr<FileDialogs> dialogs,
                                std::chrono::milliseconds dialogTimeout = kDialogTimeout);
  ~IoLocalBackupService() override;

  QFuture<QString> exportBackup(const QString& fileName, const QString& text) override;
  QFuture<std::optional<QString>> importBackup() override;

 private:
  std::shared_ptr<FileDialogs> dialogs_;
  std::chrono::milliseconds dialogTimeout_;
  std::unique_ptr<QObject> context_;  // owns the dialogs' watchers and timers
  SerialWorker worker_;               // the file work, off the UI thread; last, so it ends first
};

// The backup service over the given dialogs; without any, saves go to the default folder and
// imports find nothing.
std::unique_ptr<LocalBackupService> createBackupService(
    std::shared_ptr<FileDialogs> dialogs = nullptr);

// The suggested name of a new backup: "quorvel-backup-2026-08-08T14-03-55.json" for that local
// time.
QString backupFileName(const core::DateTime& localTime);

}  // namespace persistence
