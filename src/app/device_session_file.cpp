/*
 * Keeps one device session in a JSON file with an in-memory copy in front of it. The first load
 * reads the disk and later ones answer from memory; save and clear change memory before they touch
 * the file, so this object's answers stay consistent even when the disk fails.
 */
#include "app/device_session_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

#include "codecs/secret_protection.h"
#include "core/json.h"
#include "core/json_text.h"
#include "core/lenient.h"
#include "core/text.h"
#include "persistence/local_state_storage.h"

namespace app {

namespace {

constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kPrivateFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// save and load must pass the same purpose, as the token is protected and unprotected under it.
const QString& purpose() {
  static const QString p = QString::fromUtf16(codecs::kDeviceRefreshTokenPurpose);
  return p;
}

bool ensureFolder(const QString& path) {
  if (QFileInfo(path).isDir()) return true;
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) return false;
  // Parents are made by mkpath with default permissions; just the last folder is created private.
  // mkdir also returns false when the folder exists, so the second check accepts one that appeared
  // in between. A folder that was already there keeps its permissions.
  return QDir(info.absolutePath()).mkdir(info.fileName(), kPrivateFolder) ||
         QFileInfo(path).isDir();
}

}  // namespace

QString DeviceSessionFile::pathFor(const QString& persistenceNamespace) {
  static const QRegularExpression unsafe(QStringLiteral("[^a-z0-9_.-]+"));
  // Each run of other characters becomes one dash: " Main Street #2 " gives "main-street-2".
  // Slashes go too, so the result stays a single file name inside the state folder.
  QString ns = core::trimText(persistenceNamespace).toLower().replace(unsafe, QStringLiteral("-"));
  const QString name =
      ns.isEmpty() ? QStringLiteral("quorvel_device_session.json")
                   : QStringLiteral("quorvel_device_session_") + ns + QStringLiteral(".json");
  return persistence::localStateFolder() + QLatin1Char('/') + name;
}

std::optional<cloud::KeptDeviceSession> DeviceSessionFile::load() {
  if (loaded_) return session_;
  // Set before reading, so a missing or unreadable file is not tried again; later calls return the
  // empty session_ until save fills it.
  loaded_ = true;
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const std::optional<core::Json> json = core::parseJson(file.readAll());
  if (!json || !json->is_object()) return std::nullopt;
  cloud::KeptDeviceSession s;
  s.uid = core::trimText(core::lenient::asString(core::lenient::field(*json, "uid")));
  s.refreshToken = codecs::unprotectLocalSecret(
      core::lenient::asString(core::lenient::field(*json, "refreshToken")), purpose());
  // A session needs both parts, so half of one counts as none.
  if (s.uid.isEmpty() || core::isBlank(s.refreshToken)) return std::nullopt;
  session_ = s;
  return session_;
}

void DeviceSessionFile::save(const cloud::KeptDeviceSession& session) {
  session_ = session;
  loaded_ = true;
  if (!ensureFolder(QFileInfo(path_).absolutePath())) return;
  const core::Json json = {
      {"uid", core::toStd(session.uid)},
      {"refreshToken", core::toStd(codecs::protectLocalSecret(session.refreshToken, purpose()))}};
  // Written beside and moved over the old one, private before the secret goes in.
  const QString temporary = path_ + QStringLiteral(".tmp");
  // A leftover temporary file would keep its old permissions through a truncating open; removing
  // it makes the open create a new one.
  QFile::remove(temporary);
  QFile file(temporary);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  file.setPermissions(kPrivateFile);
  const QByteArray text = core::writeJsonUtf8(json);
  // The flush pushes Qt's buffer out, so a write error shows here, before the old file is
  // replaced.
  const bool written = file.write(text) == text.size() && file.flush();
  file.close();
  // A failed write skips the rename and leaves the previous session file in place. QFile::rename
  // would refuse an existing target, which is why std::rename is used.
  if (!written || std::rename(QFile::encodeName(temporary).constData(),
                              QFile::encodeName(path_).constData()) != 0) {
    QFile::remove(temporary);
  }
}

void DeviceSessionFile::clear() {
  session_.reset();
  loaded_ = true;
  QFile::remove(path_);
}

}  // namespace app
