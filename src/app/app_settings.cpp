/*
 * Turns environment text into one settings value: texts and the port fall back to build defaults,
 * the console token must also pass a format check before it can form a route name, and the cloud
 * table reads its own variables.
 */
#include "app/app_settings.h"

#include "core/text.h"

// The build's defaults, from the CMake cache (see the root CMakeLists.txt).
#include "app/app_build_settings.h"

namespace app {
namespace {

// The variable's trimmed value; unset or blank takes the build's default.
QString setting(const char* name, const char* buildDefault) {
  const QString value = core::trimText(qEnvironmentVariable(name));
  return value.isEmpty() ? QString::fromUtf8(buildDefault) : value;
}

quint16 portSetting(const char* name, int buildDefault) {
  bool ok = false;
  const int port = core::trimText(qEnvironmentVariable(name)).toInt(&ok);
  // The range is checked before narrowing: 70000 parses as an int but would wrap to port 4464.
  if (ok && port > 0 && port <= 65535) return static_cast<quint16>(port);
  return static_cast<quint16>(buildDefault);
}

}  // namespace

bool isValidConsoleAccessToken(const QString& token) {
  if (token.size() != 16) return false;
  for (const QChar c : token) {
    const char16_t u = c.unicode();
    // Spelled-out ranges refuse letters outside ASCII, such as "é".
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                    u == '-' || u == '!';
    if (!ok) return false;
  }
  return true;
}

QString AppSettings::consoleRouteName() const {
  // Without this, the bare prefix would become a route.
  if (consoleAccessToken.isEmpty()) return QString();
  return QStringLiteral("/qv-admin_") + consoleAccessToken;
}

AppSettings AppSettings::fromEnvironment() {
  AppSettings s;
  const QString token = setting("QUORVEL_CONSOLE_ACCESS_TOKEN", QV_DEFAULT_CONSOLE_ACCESS_TOKEN);
  // A malformed token is dropped, not replaced by the default, which stands in only for a blank
  // one.
  if (isValidConsoleAccessToken(token)) s.consoleAccessToken = token;
  s.cloud = cloud::CloudOptions::fromEnvironment();
  s.updateDownloadUrl = setting("QUORVEL_UPDATE_DOWNLOAD_URL", QV_DEFAULT_UPDATE_DOWNLOAD_URL);
  s.localServerPort = portSetting("QUORVEL_LOCAL_SERVER_PORT", QV_DEFAULT_LOCAL_SERVER_PORT);
  return s;
}

}  // namespace app
