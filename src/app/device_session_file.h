#pragma once

#include <QString>
#include <optional>

#include "cloud/device_account.h"

namespace app {

// The device account's kept session as a private file of the data folder (0600, in a folder
// made 0700), the refresh token in the protected form of stored secrets. It is no part of the
// store: never in the snapshot, a backup or the cloud copy. A file that cannot be read counts as
// none; one that cannot be written leaves the account for this run only.
class DeviceSessionFile final : public cloud::DeviceSessionStore {
 public:
  explicit DeviceSessionFile(QString path) : path_(std::move(path)) {}

  // "quorvel_device_session.json", or "quorvel_device_session_<namespace>.json" for a
  // restaurant's own data, in the state folder: one device account per restaurant.
  static QString pathFor(const QString& persistenceNamespace);

  std::optional<cloud::KeptDeviceSession> load() override;
  void save(const cloud::KeptDeviceSession& session) override;
  void clear() override;

  const QString& path() const { return path_; }

 private:
  QString path_;
  bool loaded_ = false;
  std::optional<cloud::KeptDeviceSession> session_;
};

}  // namespace app
