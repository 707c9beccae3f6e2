/*
 * Picks the IPv4 address under which other devices can probably reach this computer and builds the
 * menu URLs from it. A refresh reads the interface addresses, filters and ranks them, and caches
 * the best one; the URL methods only read that cache.
 */
#include "http/lan_address.h"

#include <QNetworkInterface>
#include <algorithm>
#include <exception>

#include "http/lan_address_internal.h"

namespace http {

QStringList SystemNetworkAddressSource::interfaceAddressTexts() const {
  QStringList texts;
  const auto interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& iface : interfaces) {
    const auto entries = iface.addressEntries();
    for (const QNetworkAddressEntry& entry : entries) texts.append(entry.ip().toString());
  }
  return texts;
}

bool _isUsableIpv4(const QString& text) {
  const QStringList parts = text.split(u'.');
  if (parts.size() != 4) return false;
  int first = -1;
  for (const QString& part : parts) {
    // ASCII digits only: toInt alone would take "+1" or " 1".
    if (part.isEmpty() ||
        !std::all_of(part.begin(), part.end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; }))
      return false;
    bool ok = false;
    const int value = part.toInt(&ok);
    if (!ok || value > 255) return false;
    if (first < 0) first = value;
  }
  return first != 0 && first != 127;
}

int _privateAddressScore(const QString& text) {
  if (text.startsWith(QLatin1String("192.168."))) return 4;
  if (text.startsWith(QLatin1String("10."))) return 3;
  const QStringList parts = text.split(u'.');
  if (parts.size() == 4 && parts[0] == QLatin1String("172")) {
    bool ok = false;
    int second = parts[1].toInt(&ok);
    if (!ok) second = 0;
    if (second >= 16 && second <= 31) return 3;
  }
  if (text.startsWith(QLatin1String("169.254."))) return 0;
  return 1;
}

void LocalServerHost::refreshQuorvelLocalServerHost() {
  QStringList usable;
  try {
    const QStringList all = source_.interfaceAddressTexts();
    for (const QString& a : all) {
      if (_isUsableIpv4(a)) usable.append(a);
    }
  } catch (const std::exception&) {
    return;  // the previous host stays
  }
  // Without a usable address the cached host stays, as it does after an exception.
  if (usable.isEmpty()) return;
  // The sort is stable, so among equal scores the address listed first wins.
  std::stable_sort(usable.begin(), usable.end(), [](const QString& a, const QString& b) {
    return _privateAddressScore(a) > _privateAddressScore(b);
  });
  cachedHost_ = usable.first();
}

QString LocalServerHost::localServerHost() const {
  return cachedHost_.isEmpty() ? QStringLiteral("127.0.0.1") : cachedHost_;
}

QString LocalServerHost::quorvelLocalMenuUrl() const {
  return QStringLiteral("http://") + localServerHost() + u':' + QString::number(port_) +
         QStringLiteral("/menu");
}

QString LocalServerHost::quorvelLocalRouterMenuUrl() const {
  const QString menu = quorvelLocalMenuUrl();
  if (menu.isEmpty()) return QString();
  // The $(mac) and $(ip) marks are left in the URL literally; nothing here fills them in.
  return menu + QStringLiteral("?mac=$(mac)&ip=$(ip)");
}

}  // namespace http
