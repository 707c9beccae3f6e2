/*
 * Builds the public addresses of a restaurant and reads tokens, queries and keys back out of them.
 * normalizeAdminRestaurantLinks drives the main path: it finds the code, builds the domain around
 * it, then builds the phone-menu link from that domain and the router link from that one. The
 * cutting steps remove a fragment route, query, "/r/" part or "/quorvel" ending before anything is
 * added, so repeated runs do not pile up parts. Only adminRestaurantTokenFor can write to the
 * settings, and normalizeAdminRestaurantLinks changes the record it is given.
 */
#include "identity/restaurant_links.h"

#include "core/text.h"
#include "identity/identity_constants.h"
#include "identity/restaurant_codes.h"
#include "identity/restaurant_links_internal.h"
#include "identity/uri_reference.h"
#include "identity/wifi_hotspot_signature.h"

namespace identity {
namespace {

const QString kFragmentRoute = QStringLiteral("/#/");
const QString kRouteMark = QStringLiteral("/r/");

QString afterFirst(const QString& text, const QString& separator) {
  const qsizetype at = text.indexOf(separator);
  return at < 0 ? QString() : text.mid(at + separator.size());
}

// The token in a link's query. A link without a scheme whose host has a colon
// ("192.168.1.5:3000/quorvel?token=...", "::1/quorvel?...") is no URI reference, yet its query
// holds the token all the same.
QString linkToken(const QString& link) {
  const QString t = core::trimText(queryValueFromLink(link));
  if (!t.isEmpty()) return t;
  const QString l = core::trimText(link);
  const qsizetype question = l.indexOf(u'?');
  if (question < 0) return QString();
  // The fragment goes first, or "#..." would become part of the last value.
  const QString query = cutAt(l.mid(question + 1), QStringLiteral("#"));
  return core::trimText(queryValueOf(query, QStringLiteral("token")).value_or(QString()));
}

// The token of a record without adopting it into the settings.
QString tokenFor(const QString& link, const QString& fallbackToken, core::SecureRandom& random) {
  QString t = linkToken(link);
  // Each source is tested again after the one before it fails, so a blank or placeholder fallback
  // also leads to a new random token.
  if (isGenericQuorvelToken(t)) t = core::trimText(fallbackToken);
  if (isGenericQuorvelToken(t)) t = newQuorvelToken(random);
  return t;
}

}  // namespace

QString _trimAdminRouteBase(const QString& text) {
  // Trimming comes before this loop because a trailing blank would hide the slashes from it.
  QString out = core::trimText(text);
  while (out.endsWith(u'/')) out.chop(1);
  return out;
}

QString _adminQuorvelRootFor(const QString& domainOrLink) {
  QString t = _trimAdminRouteBase(cutAt(cutAt(domainOrLink, kFragmentRoute), QStringLiteral("?")));
  if (t.contains(kRouteMark)) t = _trimAdminRouteBase(cutAt(t, kRouteMark));
  const QString ending = QStringLiteral("/quorvel");
  // Repeated endings go too, with the slashes between them: "a.example/quorvel/quorvel/" gives
  // "a.example".
  while (t.endsWith(ending)) {
    t.chop(ending.size());
    t = _trimAdminRouteBase(t);
  }
  return t;
}

QString _adminQuorvelQueryWithRestaurant(const QString& query, const QString& code) {
  const QString q = core::trimText(query);
  const QString c = core::trimText(code);
  // A query that already names a restaurant is kept as it is, which stops a second pass from
  // adding the key twice.
  if (c.isEmpty() || q.contains(QStringLiteral("restaurant="))) return q;
  QString out = QStringLiteral("restaurant=") + encodeQueryComponent(c);
  if (!q.isEmpty()) out += u'&' + q;
  return out;
}

QString adminRestaurantQuorvelLink(const QString& domainOrLink, const QString& token) {
  const QString base = _trimAdminRouteBase(cutAt(domainOrLink, kFragmentRoute));
  const QString code = adminRouteCodeFromDomain(base);
  return _adminQuorvelRootFor(base) + QStringLiteral("/quorvel?") +
         _adminQuorvelQueryWithRestaurant(
             QStringLiteral("token=") + encodeQueryComponent(core::trimText(token)), code);
}

// Appends without looking for earlier placeholders, so pass the plain menu link and not a router
// link. The placeholders stay unencoded because the router has to recognise them.
QString adminRestaurantQuorvelRouterLink(const QString& link) {
  return link + (link.contains(u'?') ? u'&' : u'?') + QStringLiteral("mac=$(mac)&ip=$(ip)");
}

namespace {

// Whether the text ends in the route's own segment ("site.example/r"), not in a host named "r".
bool endsInRouteSegment(const QString& text) {
  return text.endsWith(QStringLiteral("/r")) && !text.endsWith(QStringLiteral("//r"));
}

// The part before the restaurant route: a base that already holds the route ("/r/code", or "/r"
// with its trailing slash trimmed) gives the part before it, so that the route is never added
// twice and the result reads the same the next time.
QString beforeRoute(const QString& base) {
  QString out = base;
  if (out.contains(kRouteMark)) out = _trimAdminRouteBase(cutAt(out, kRouteMark));
  while (endsInRouteSegment(out)) out = _trimAdminRouteBase(out.chopped(2));
  return out;
}

}  // namespace

QString adminRestaurantDomain(const QString& domain, const QString& code,
                              const models::PosSettings& settings) {
  QString siteBase = core::trimText(settings.adminDomain);
  if (siteBase.isEmpty()) siteBase = defaultSiteAddress();
  QString base = beforeRoute(_trimAdminRouteBase(cutAt(siteBase, kFragmentRoute)));

  const QString d = core::trimText(domain);
  if (!d.isEmpty() && d != QStringLiteral("-")) {
    const QString d2 = _trimAdminRouteBase(cutAt(cutAt(d, kFragmentRoute), QStringLiteral("?")));
    if (d2.contains(kRouteMark)) {
      base = cutAt(d2, kRouteMark);
    } else if (endsInRouteSegment(d2)) {
      // An address on the default host that carries no code does not override the configured site.
      if (!d2.contains(defaultSiteHost())) base = beforeRoute(d2);
    } else if (!d2.contains(defaultSiteHost()) && d2 != base) {
      base = d2;
    }
  }
  return base + kRouteMark + code;
}

// Anything below "restaurants/" is reduced to two segments: "restaurants/old/menus/1" with the
// code "c1" becomes "restaurants/c1". Other paths come back trimmed.
QString normalizedAdminFirestorePath(const QString& firestorePath, const QString& code) {
  const QString path = core::trimText(firestorePath);
  if (!path.isEmpty() && path != QStringLiteral("restaurants/main") &&
      !path.startsWith(QStringLiteral("restaurants/"))) {
    return path;
  }
  return QStringLiteral("restaurants/") + code;
}

QString adminRestaurantTokenFor(const QString& link, const QString& fallbackToken, bool adopt,
                                models::PosSettings& settings, core::SecureRandom& random) {
  const QString t = tokenFor(link, fallbackToken, random);
  // A real token in the settings is not overwritten, even when the link carries a different one.
  if (adopt && isGenericQuorvelToken(settings.customerMenuToken)) settings.customerMenuToken = t;
  return t;
}

models::AdminRestaurantRecord& normalizeAdminRestaurantLinks(models::AdminRestaurantRecord& record,
                                                             const models::PosSettings& settings,
                                                             core::SecureRandom& random) {
  // The code must be worked out first: it depends on the domain and path that are overwritten
  // below. The token is likewise read from the old menu link before that link is replaced.
  const QString code = adminRestaurantPublicCodeFor(
      record.domain, record.email, record.firestorePath, record.id, record.restaurantName);
  const QString domain = adminRestaurantDomain(record.domain, code, settings);
  const QString link =
      adminRestaurantQuorvelLink(domain, tokenFor(record.customerMenuLink, QString(), random));
  record.domain = domain;
  record.firestorePath = normalizedAdminFirestorePath(record.firestorePath, code);
  record.customerMenuLink = link;
  // Built from the fresh menu link and not from the stored router link, so the placeholders cannot
  // accumulate.
  record.quorvelRouterRedirectLink = adminRestaurantQuorvelRouterLink(link);
  return record;
}

QString _rawAdminQuorvelQuery(const QString& link) {
  const QString l = core::trimText(link);
  const qsizetype route = l.indexOf(QStringLiteral("#/"));
  if (route >= 0) {
    const QString f = l.mid(route + 1);
    if (f.contains(u'?')) return afterFirst(f, QStringLiteral("?"));
  }
  return afterFirst(l, QStringLiteral("?"));
}

QString _normalizeAdminQuorvelLink(const QString& link) {
  const QString l = core::trimText(link);
  if (l.isEmpty()) return QString();
  const QString base = _trimAdminRouteBase(cutAt(cutAt(l, kFragmentRoute), QStringLiteral("?")));
  const QString q =
      _adminQuorvelQueryWithRestaurant(_rawAdminQuorvelQuery(l), adminRouteCodeFromDomain(base));
  return _adminQuorvelRootFor(base) +
         (q.isEmpty() ? QStringLiteral("/quorvel") : QStringLiteral("/quorvel?") + q);
}

QString restaurantPosWebLink(const models::AdminRestaurantRecord& record) {
  QString d = core::trimText(record.domain);
  if (d.isEmpty()) return QString();
  if (d.endsWith(u'/')) d.chop(1);
  if (!d.contains(kFragmentRoute)) return cutAt(d, QStringLiteral("?"));
  const QString base = _trimAdminRouteBase(cutAt(d, kFragmentRoute));
  const QString rest = cutAt(afterFirst(d, kFragmentRoute), QStringLiteral("?"));
  if (rest.startsWith(QStringLiteral("r/"))) return base + u'/' + rest;
  return base + QStringLiteral("/pos");
}

QString queryValue(const QString& link, const QString& key) {
  const QString l = core::trimText(link);
  if (l.isEmpty()) return QString();
  const UriReference uri = UriReference::parse(l);
  if (uri.valid && uri.hasQuery) {
    // A key that is present with an empty value ends the search here; only a missing key moves on
    // to the fragment.
    if (const std::optional<QString> value = queryValueOf(uri.query, key)) return *value;
  }
  QString q;
  if (uri.fragment.contains(u'?')) {
    q = afterFirst(uri.fragment, QStringLiteral("?"));
  } else if (!l.contains(u'=') || l.contains(QStringLiteral("://"))) {
    return QString();
  } else {
    q = l.startsWith(u'?') ? l.mid(1) : l;
  }
  return queryValueOf(q, key).value_or(QString());
}

// An explicit hash wins, so a link can identify its token without containing it.
QString customerMenuTokenHash(const models::AdminRestaurantRecord& record) {
  const QString hash =
      core::trimText(queryValue(record.customerMenuLink, QStringLiteral("tokenHash")));
  if (!hash.isEmpty()) return hash;
  const QString token =
      core::trimText(queryValue(record.customerMenuLink, QStringLiteral("token")));
  if (!token.isEmpty()) return quorvelTokenFingerprint(token);
  return QString();
}

}  // namespace identity
