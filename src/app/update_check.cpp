/*
 * Finds out whether a newer version of the program exists and whether it must be installed.
 * CloudAppUpdateService fetches one cloud document, and appUpdateInfoFromVersionDocument() reads
 * its fields leniently and compares the versions with the installed one. Missing version fields
 * fall back to the installed version, so an incomplete document does not ask for an update by
 * itself. Without a cloud or a document the result is an empty optional.
 */
#include "app/update_check.h"

#include <QRegularExpression>
#include <QUrl>

#include "core/text.h"

namespace app {

namespace {

QString textOr(const cloud::Value& value, const QString& fallback = QString()) {
  if (value.isNull()) return fallback;
  const QString text = core::trimText(value.textForm());
  // Blank text counts as missing, like null.
  return text.isEmpty() ? fallback : text;
}

// Accepts a real boolean or the texts "true", "1" and "yes" in any case; other values count as
// false.
bool flag(const cloud::Value& value) {
  if (value.isBool()) return value.toBool();
  const QString text = core::trimText(value.textForm()).toLower();
  return text == QLatin1String("true") || text == QLatin1String("1") ||
         text == QLatin1String("yes");
}

QString canonicalPlatformKey(const QString& platform) {
  const QString key = core::trimText(platform).toLower();
  if (key == QLatin1String("iphone") || key == QLatin1String("ipad") ||
      key == QLatin1String("apple"))
    return QStringLiteral("ios");
  return key;
}

std::vector<qint64> versionParts(const QString& version) {
  QString text = core::trimText(version).toLower();
  if (text.startsWith(QLatin1Char('v'))) text.remove(0, 1);
  static const QRegularExpression separators(QStringLiteral("[^0-9]+"));
  std::vector<qint64> parts;
  for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
    bool ok = false;
    const qint64 n = piece.toLongLong(&ok);
    // Pieces hold digits only, so the conversion fails just on overflow, and the part then counts
    // as 0. "v2.10.3" gives 2, 10, 3.
    parts.push_back(ok ? n : 0);
  }
  return parts;
}

}  // namespace

QFuture<std::optional<AppUpdateInfo>> NoCloudUpdateService::checkAppUpdate() {
  return QtFuture::makeReadyFuture(std::optional<AppUpdateInfo>());
}

QString installedAppVersion() { return QStringLiteral(QV_APP_VERSION); }

int compareAppVersions(const QString& a, const QString& b) {
  const auto pa = versionParts(a);
  const auto pb = versionParts(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    // Missing parts count as 0, so "1.2" equals "1.2.0". Parts are compared as numbers, which puts
    // "1.10" above "1.9".
    const qint64 x = i < pa.size() ? pa[i] : 0;
    const qint64 y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

QString acceptedDownloadUrl(const QString& link, const QString& allowedLink) {
  const QUrl allowed(core::trimText(allowedLink));
  const QUrl url(core::trimText(link));
  // A link from the document must use https, carry no user name or password and have the host of
  // the allowed link. Otherwise the allowed link is returned instead, and when that one has no
  // host, no other link is accepted.
  const bool safe =
      url.isValid() && url.scheme() == QLatin1String("https") && !allowed.host().isEmpty() &&
      url.host().compare(allowed.host(), Qt::CaseInsensitive) == 0 && url.userInfo().isEmpty();
  return safe ? url.toString() : core::trimText(allowedLink);
}

AppUpdateInfo appUpdateInfoFromVersionDocument(const cloud::ValueMap& document,
                                               const QString& installed, const QString& platform,
                                               const QString& defaultDownloadUrl) {
  const cloud::Value* section = document.find(canonicalPlatformKey(platform));
  if (!section) section = document.find(platform);
  if (!section && platform == QLatin1String("ios")) section = document.find(QStringLiteral("iOS"));
  // Without a section for the platform, or when it is not a map, the fields are read from the top
  // level of the document.
  const cloud::ValueMap& fields = section && section->isMap() ? section->toMap() : document;

  AppUpdateInfo info;
  info.installedVersion = installed;
  info.latestVersion = textOr(fields[QStringLiteral("latestVersion")], installed);
  info.minimumRequiredVersion = textOr(fields[QStringLiteral("minimumRequiredVersion")], installed);
  info.downloadUrl = acceptedDownloadUrl(
      textOr(fields[QStringLiteral("downloadUrl")], defaultDownloadUrl), defaultDownloadUrl);
  info.releaseNotes = textOr(fields[QStringLiteral("releaseNotes")]);
  const bool force = flag(fields[QStringLiteral("forceUpdate")]);
  info.updateAvailable = compareAppVersions(installed, info.latestVersion) < 0;
  // Force counts only when there is something newer. With 1.4 installed, latest 1.5 and minimum
  // 1.2, the update is available but required only with forceUpdate; with minimum 1.5 it is
  // required either way.
  info.updateRequired = compareAppVersions(installed, info.minimumRequiredVersion) < 0 ||
                        (force && info.updateAvailable);
  return info;
}

QFuture<std::optional<AppUpdateInfo>> CloudAppUpdateService::checkAppUpdate() {
  // Must come before backend_ is used: main passes a null backend when no cloud project is set.
  if (!canCheckAppUpdates()) return QtFuture::makeReadyFuture(std::optional<AppUpdateInfo>());
  // Copied so that the continuation does not capture this and can still run after the service is
  // gone.
  const QString link = defaultDownloadUrl_;
  return backend_->defaultApp()
      .documents()
      .get(QStringLiteral("system/appVersions"))
      .then([link](const cloud::DocumentSnapshot& doc) -> std::optional<AppUpdateInfo> {
        if (!doc.exists) return std::nullopt;
        return appUpdateInfoFromVersionDocument(doc.data, installedAppVersion(),
                                                QStringLiteral("windows"), link);
      });
}

}  // namespace app
