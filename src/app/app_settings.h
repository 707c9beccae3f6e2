#pragma once

#include <QString>
#include <QtGlobal>

#include "cloud/cloud_options.h"

namespace app {

// Values that other installations build in, read once at start from QUORVEL_* environment
// variables; each falls back to the default chosen when the program was built. None of them is
// ever logged or shown.
struct AppSettings {
  // The access token of the operator console's hidden route: 16 characters of letters, digits,
  // "-" and "!". Empty when the configured value is not such a token: the route is then off.
  QString consoleAccessToken;
  // The cloud project and its endpoints: the one table of cloud settings.
  cloud::CloudOptions cloud;
  // The port of the local HTTP server (3000 unless moved, e.g. by tests).
  quint16 localServerPort = 3000;
  // The installer's download link; the update check accepts only https links on its host.
  QString updateDownloadUrl;

  // The hidden route of the operator console, or "" when it is off.
  QString consoleRouteName() const;

  static AppSettings fromEnvironment();
};

// True for 16 characters of A-Z, a-z, 0-9, "-" and "!".
bool isValidConsoleAccessToken(const QString& token);

}  // namespace app
