/*
 * Derives a restaurant's two public links from the text fields of its directory record. Each link
 * joins a site root and a route code, which are looked up separately: both searches walk the same
 * three link fields in the same order, but they may settle on different ones. The code search
 * looks at the Firestore path first. Inside the searches an empty string means "nothing here, try
 * the next source", while "-" is the finished answer for a link that cannot be built and is also
 * read as an empty field.
 */
#include "ui/screens/console_links.h"

#include <QUrl>

#include "core/text.h"
#include "identity/identity_constants.h"
#include "identity/restaurant_links.h"
#include "identity/uri_reference.h"

namespace ui::console {

namespace {

const QString kRouteMark = QStringLiteral("/r/");
const QString kFragmentRoute = QStringLiteral("/#/");

// Where the link's path begins: after "scheme://host", else at the first "/"; -1 without one.
// The marks below are looked for from there on, so that a host such as "quorvel.app" ("//quorvel"
// inside "https://quorvel.app") is never taken for the "/quorvel" page.
qsizetype pathStart(const QString& text) {
  const qsizetype scheme = text.indexOf(QStringLiteral("://"));
  return text.indexOf(u'/', scheme < 0 ? 0 : scheme + 3);
}

// The text before the first separator in its path, when it holds one (the trailing slash
// trimmed).
QString rootBefore(const QString& text, const QString& separator) {
  const qsizetype from = pathStart(text);
  const qsizetype at = from < 0 ? -1 : text.indexOf(separator, from);
  // Text without the separator comes back unchanged, which lets publicRootFromLink() chain one
  // call per separator.
  if (at < 0) return text;
  return trimTrailingSlash(text.left(at));
}

}  // namespace

QString defaultPublicRoot() { return identity::defaultSiteAddress(); }

QString trimTrailingSlash(const QString& text) {
  QString out = core::trimText(text);
  while (out.endsWith(u'/')) out.chop(1);
  return out;
}

QString safeRouteCode(const QString& text) {
  QString out;
  // Characters outside the set are dropped, not replaced: "Cafe No. 12" becomes "cafeno12".
  // Different names can therefore end in the same code.
  for (const QChar c : core::asciiLower(text)) {
    const char16_t u = c.unicode();
    if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || u == u'-') out += c;
  }
  return out;
}

QString queryValueFromLink(const QString& link, const QString& key) {
  const identity::UriReference uri = identity::UriReference::parse(core::trimText(link));
  if (!uri.valid) return QString();
  if (uri.hasQuery) {
    const QString value =
        core::trimText(identity::queryValueOf(uri.query, key).value_or(QString()));
    // A key that is present but blank in the real query does not end the search; the fragment
    // still gets its turn.
    if (!value.isEmpty()) return value;
  }
  const qsizetype question = uri.fragment.indexOf(u'?');
  // For a fragment "/menu?restaurant=abc" the "?" is at 5 and the query starts at 6. A "?" at the
  // very end has no query behind it.
  if (question >= 0 && question + 1 < uri.fragment.size()) {
    return identity::queryValueOf(uri.fragment.mid(question + 1), key).value_or(QString());
  }
  return QString();
}

QString routeCodeFromPath(const QString& path) {
  const qsizetype at = path.indexOf(kRouteMark);
  if (at < 0) return QString();
  const QString code = core::trimText(identity::cutAt(
      identity::cutAt(path.mid(at + kRouteMark.size()), QStringLiteral("/")), QStringLiteral("?")));
  return code.isEmpty() ? QString() : safeRouteCode(code);
}

QString routeCodeFromLink(const QString& link) {
  const QString l = core::trimText(link);
  if (l.isEmpty() || l == QStringLiteral("-")) return QString();
  // Query values go before the path, and "restaurant" before "r", so a link that carries several
  // codes gives the first in that order.
  QString value = queryValueFromLink(l, QStringLiteral("restaurant"));
  if (value.isEmpty()) value = queryValueFromLink(l, QStringLiteral("r"));
  if (!value.isEmpty()) return safeRouteCode(value);
  const QString beforeFragment =
      identity::cutAt(identity::cutAt(l, kFragmentRoute), QStringLiteral("?"));
  if (!beforeFragment.isEmpty()) {
    const QString code = routeCodeFromPath(beforeFragment);
    if (!code.isEmpty()) return code;
  }
  const qsizetype hash = l.indexOf(QStringLiteral("#/"));
  // Skips the "#" but keeps the slash: "#/r/abc" becomes "/r/abc", and the route mark needs that
  // leading slash to match.
  if (hash >= 0) return routeCodeFromPath(l.mid(hash + 1));
  return QString();
}

QString routeCodeFromFirestorePath(const QString& path) {
  QStringList segments;
  // Blank segments are dropped, so "/restaurants/abc/" and "restaurants/abc" both give "abc".
  for (const QString& segment : core::trimText(path).split(u'/')) {
    if (!core::isBlank(segment)) segments << segment;
  }
  if (segments.size() < 2 || segments.front() != QStringLiteral("restaurants")) return QString();
  const QString code = core::trimText(segments.at(1));
  if (code.isEmpty() || code == QStringLiteral("main")) return QString();
  return safeRouteCode(code);
}

QString publicCodeForRestaurant(const models::AdminRestaurantRecord& record) {
  QString code = routeCodeFromFirestorePath(record.firestorePath);
  for (const QString* link :
       {&record.domain, &record.customerMenuLink, &record.quorvelRouterRedirectLink}) {
    // Tested before each link is read, so the first source with a code wins; the test after the
    // loop covers the last link.
    if (!code.isEmpty()) return code;
    code = routeCodeFromLink(*link);
  }
  if (!code.isEmpty()) return code;
  // Last resort: the name is used only when the id is blank. The result is empty when no character
  // survives the reduction, and both links then show "-".
  return safeRouteCode(core::isBlank(record.id) ? record.restaurantName : record.id);
}

QString publicRootFromLink(const QString& link) {
  const QString l = core::trimText(link);
  if (l.isEmpty() || l == QStringLiteral("-")) return QString();
  // Fragment and query are cut before the page marks are looked for. "host/r/abc?x=1" becomes
  // "host/r/abc" and then "host"; a bare "host" passes through all steps unchanged, with no scheme
  // added.
  QString root =
      trimTrailingSlash(identity::cutAt(identity::cutAt(l, kFragmentRoute), QStringLiteral("?")));
  root = rootBefore(root, kRouteMark);
  root = rootBefore(root, QStringLiteral("/quorvel"));
  return rootBefore(root, QStringLiteral("/qv-admin_"));
}

QString publicRootForRestaurant(const models::AdminRestaurantRecord& record) {
  for (const QString* link :
       {&record.domain, &record.customerMenuLink, &record.quorvelRouterRedirectLink}) {
    const QString root = publicRootFromLink(*link);
    if (!root.isEmpty()) return root;
  }
  return defaultPublicRoot();
}

QString restaurantWebLink(const models::AdminRestaurantRecord& record) {
  const QString root = publicRootForRestaurant(record);
  const QString code = publicCodeForRestaurant(record);
  if (root.isEmpty() || code.isEmpty()) return QStringLiteral("-");
  // The code holds only digits, "a" to "z" and "-" by now, and percent-encoding leaves these as
  // they are.
  return root + kRouteMark + QString::fromLatin1(QUrl::toPercentEncoding(code));
}

QString quorvelLink(const models::AdminRestaurantRecord& record) {
  const QString root = publicRootForRestaurant(record);
  const QString code = publicCodeForRestaurant(record);
  const QString hash = identity::customerMenuTokenHash(record);
  // The token hash is needed here as well, so a record can have a web link and still show "-" for
  // this one.
  if (root.isEmpty() || code.isEmpty() || hash.isEmpty()) return QStringLiteral("-");
  return root + QStringLiteral("/quorvel?restaurant=") + identity::encodeQueryComponent(code) +
         QStringLiteral("&tokenHash=") + identity::encodeQueryComponent(hash);
}

}  // namespace ui::console
