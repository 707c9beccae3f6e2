/*
 * Turns the address the program was launched with into a route name, the screen to open, the
 * restaurant slug and the guard of restaurant links. cleanBrowserRouteName() reduces addresses,
 * fragments and paths to one spelling, and the route tests and slug lookups build on it. The
 * launch location outranks the name a caller passes. Nothing is cached: the answers are worked out
 * again on each call, and the guard takes the store and the state of the cloud lookup as
 * arguments.
 */
#include "app/routes.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

#include "core/text.h"
#include "identity/restaurant_codes.h"
#include "store/pos_store.h"

namespace app {
namespace {

const QString kRoot = QStringLiteral("/");

QString customerDisplayRoute() { return QString::fromUtf16(kCustomerDisplayRoute); }
QString quorvelRoute() { return QString::fromUtf16(kQuorvelRoute); }

bool isBlankOrRoot(const QString& route) { return core::isBlank(route) || route == kRoot; }

// The non-blank segments of a route (the kept segments are not trimmed).
QStringList keptSegments(const QString& route) {
  QStringList kept;
  // Leading, doubled and trailing slashes split into empty pieces, which are dropped: "/r//shop/"
  // gives "r" and "shop".
  for (const QString& segment : route.split(QLatin1Char('/'))) {
    if (!core::isBlank(segment)) kept << segment;
  }
  return kept;
}

// Percent-decoding as a query string is decoded: "+" is a blank.
QString decodeQueryValue(QString encoded) {
  // The plus signs are replaced before decoding, so that an encoded plus survives: "a+b%2Bc"
  // becomes "a b+c".
  encoded.replace(QLatin1Char('+'), QStringLiteral("%20"));
  return QUrl::fromPercentEncoding(encoded.toUtf8());
}

std::optional<QString> queryValue(const QUrlQuery& query, const QString& key) {
  if (!query.hasQueryItem(key)) return std::nullopt;
  // Taken fully encoded because QUrlQuery does not read "+" as a blank; decodeQueryValue() does. A
  // key without a value gives an empty string, not nullopt.
  return decodeQueryValue(query.queryItemValue(key, QUrl::FullyEncoded));
}

bool hasScheme(const QString& text) {
  // Anchored at the start, so a colon later in a path does not count: "/r/a:b" has no scheme.
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
  return scheme.match(text).hasMatch();
}

}  // namespace

// ------------------------------------------------------------------------------ launch location

LaunchLocation::LaunchLocation(QUrl url)
    : url_(std::move(url)), fullText_(url_.toString(QUrl::FullyEncoded)) {}

LaunchLocation LaunchLocation::fromText(const QString& text) {
  const QString trimmed = core::trimText(text);
  if (trimmed.isEmpty()) return LaunchLocation();
  if (hasScheme(trimmed)) {
    QUrl url(trimmed);
    // Text that looks like an address but that QUrl rejects goes on to be read as a path.
    if (url.isValid() && !url.scheme().isEmpty()) return LaunchLocation(url);
  }
  const QString path = trimmed.startsWith(QLatin1Char('/')) ? trimmed : QLatin1Char('/') + trimmed;
  QUrl url(QStringLiteral("file://") + path);
  if (!url.isValid()) return LaunchLocation();
  return LaunchLocation(url);
}

LaunchLocation LaunchLocation::fromArguments(const QStringList& arguments,
                                             const QString& workingDir) {
  if (!arguments.isEmpty() && !core::isBlank(arguments.first())) {
    return fromText(arguments.first());
  }
  // fromLocalFile() escapes "#" and "?" in a directory name, so they cannot start a fragment or a
  // query.
  return LaunchLocation(QUrl::fromLocalFile(workingDir));
}

std::optional<QString> LaunchLocation::queryParameter(const QString& key) const {
  return queryValue(QUrlQuery(url_), key);
}

// ------------------------------------------------------------------------------ route names

QString cleanBrowserRouteName(const QString& input) {
  QString text = core::trimText(input);
  if (text.isEmpty()) text = kRoot;

  if (hasScheme(text)) {
    const QUrl url(text);
    if (url.isValid() && !url.scheme().isEmpty()) {
      const QString fragment = url.fragment(QUrl::FullyEncoded);
      if (!core::isBlank(fragment)) return cleanBrowserRouteName(fragment);
      text = url.path(QUrl::FullyEncoded);
      if (core::isBlank(text)) text = kRoot;
    }
  }

  // "#/" is looked for before a plain "#", so "/a#b#/terms" gives "/terms". The slash after the
  // hash is kept as the start of the route.
  const int hashRoute = text.indexOf(QStringLiteral("#/"));
  if (hashRoute >= 0) {
    text = text.mid(hashRoute + 1);
  } else if (const int hash = text.indexOf(QLatin1Char('#')); hash >= 0) {
    text = text.mid(hash + 1);
  }

  // The query is cut only after the fragment was taken; the other way round "/?x=1#/terms" would
  // lose its route and end as "/".
  const int question = text.indexOf(QLatin1Char('?'));
  if (question >= 0) text = text.left(question);
  text = core::trimText(text);
  if (text.isEmpty()) return kRoot;
  if (!text.startsWith(QLatin1Char('/'))) text.prepend(QLatin1Char('/'));

  const QStringList segments = keptSegments(text);
  // These two match at any depth but case-sensitively: "/a/quorvel/b" becomes "/quorvel".
  if (segments.contains(QStringLiteral("customer-display"))) return customerDisplayRoute();
  if (segments.contains(QStringLiteral("quorvel"))) return quorvelRoute();
  if (segments.size() >= 2 && segments.first() == QLatin1String("r")) {
    // The slug stays percent-encoded and in its own case here; restaurantSlugFromRouteName()
    // decodes and lower-cases it.
    return QStringLiteral("/r/") + segments.at(1);
  }
  // Other routes keep a trailing slash, which is why screenForRouteName() lists both "/terms" and
  // "/terms/".
  return text;
}

std::optional<QString> normalizeRestaurantSlugParameter(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  // Decoding comes before trimming, so encoded blanks at the ends go too: "%20Shop%20" becomes
  // "shop".
  const QString slug = core::trimText(QUrl::fromPercentEncoding(value->toUtf8())).toLower();
  if (slug.isEmpty()) return std::nullopt;
  return slug;
}

std::optional<QString> restaurantSlugFromRouteName(const QString& name) {
  // Cleaning first lets a name carry more segments or a query: "/r/My%20Shop/orders?x=1" gives "my
  // shop".
  const QStringList segments = keptSegments(cleanBrowserRouteName(name));
  if (segments.size() < 2 || segments.first() != QLatin1String("r")) return std::nullopt;
  const QString slug = core::trimText(QUrl::fromPercentEncoding(segments.at(1).toUtf8())).toLower();
  if (slug.isEmpty()) return std::nullopt;
  return slug;
}

QString Routes::currentBrowserRouteName() const {
  const QString full = launch_.fullText();
  const int hashRoute = full.indexOf(QStringLiteral("#/"));
  if (hashRoute >= 0) return cleanBrowserRouteName(full.mid(hashRoute + 1));
  const QString fragment = launch_.fragment();
  if (!core::isBlank(fragment)) return cleanBrowserRouteName(fragment);
  const QString path = launch_.path();
  if (!isBlankOrRoot(path)) return cleanBrowserRouteName(path);
  return kRoot;
}

QString Routes::effectiveBrowserRouteName(const std::optional<QString>& requested) const {
  const QString full = launch_.fullText().toLower();
  if (full.contains(customerDisplayRoute())) return customerDisplayRoute();
  if (full.contains(quorvelRoute())) return quorvelRoute();
  const QString current = currentBrowserRouteName();
  if (!isBlankOrRoot(current)) return current;
  // The requested name counts only when the launch address leads to "/": launched with "/terms", a
  // request for "/pos" still gives "/terms".
  if (requested && !core::isBlank(*requested)) return cleanBrowserRouteName(*requested);
  return current;
}

// True for whatever name is asked about once the program was launched on this route, so such a run
// stays on the customer display. isQuorvelRoute() works the same way.
bool Routes::isCustomerDisplayRoute(const QString& name) const {
  return cleanBrowserRouteName(name) == customerDisplayRoute() ||
         currentBrowserRouteName() == customerDisplayRoute();
}

bool Routes::isQuorvelRoute(const QString& name) const {
  return cleanBrowserRouteName(name) == quorvelRoute() ||
         currentBrowserRouteName() == quorvelRoute();
}

bool Routes::isRestaurantPosRoute(const QString& name) const {
  // Needed because both tests also look at the launch route: "/r/shop" is not a counter route in a
  // run launched on "/quorvel".
  if (isQuorvelRoute(name) || isCustomerDisplayRoute(name)) return false;
  return restaurantSlugFromRouteName(name).has_value();
}

RouteScreen Routes::screenForRouteName(const QString& name) const {
  auto is = [&name](std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (name == QLatin1String(n)) return true;
    }
    return false;
  };
  // The tests that also read the launch location come before the table. The table compares the
  // name exactly, so it expects a cleaned one: "/terms?country=ksa" matches no entry and ends at
  // posApp, as unknown names do.
  if (isCustomerDisplayRoute(name)) return RouteScreen::customerDisplay;
  if (isQuorvelRoute(name)) return RouteScreen::quorvelPortal;
  if (isRestaurantPosRoute(name)) return RouteScreen::posApp;
  if (is({"/", "", "/ar", "/ar/"})) return RouteScreen::posApp;
  if (is({"/terms", "/terms/"})) return RouteScreen::legalTerms;
  if (is({"/privacy", "/privacy/"})) return RouteScreen::legalPrivacy;
  if (is({"/refund-policy", "/refund-policy/"})) return RouteScreen::legalRefundPolicy;
  // The subscription policy is part of the refund-policy document.
  if (is({"/subscription-policy", "/subscription-policy/"})) return RouteScreen::legalRefundPolicy;
  if (is({"/pos", "/app"})) return RouteScreen::posApp;
  if (is({"/customer-display", "/customer-display/"})) return RouteScreen::customerDisplay;
  // An empty console route means that no name opens the console. The entries above win over a
  // console route of the same name.
  if (!consoleRoute_.isEmpty() && name == consoleRoute_) return RouteScreen::superAdminPanel;
  if (is({"/quorvel"})) return RouteScreen::quorvelPortal;
  return RouteScreen::posApp;
}

bool Routes::onConsoleRoute() const {
  return !consoleRoute_.isEmpty() && currentBrowserRouteName() == consoleRoute_;
}

// ------------------------------------------------------------------------------ slugs

std::optional<QString> Routes::restaurantSlugFromBrowserParameter() const {
  // A blank value falls through to the next key: "?restaurant=&r=shop" gives "shop".
  for (const char* key : {"restaurant", "r"}) {
    if (auto slug =
            normalizeRestaurantSlugParameter(launch_.queryParameter(QString::fromLatin1(key)))) {
      return slug;
    }
  }
  // In "#/quorvel?r=shop" the question mark belongs to the fragment, so the query of the address
  // does not hold it.
  const QString fragment = launch_.fragment();
  const int question = fragment.indexOf(QLatin1Char('?'));
  if (question >= 0) {
    const QUrlQuery query(fragment.mid(question + 1));
    for (const char* key : {"restaurant", "r"}) {
      if (auto slug =
              normalizeRestaurantSlugParameter(queryValue(query, QString::fromLatin1(key)))) {
        return slug;
      }
    }
  }
  return std::nullopt;
}

std::optional<QString> Routes::restaurantSlugFromBrowserLocation() const {
  // A parameter beats the path: "/r/a?r=b" gives "b". The last step finds slugs that stand in the
  // fragment, such as "#/r/shop".
  if (auto slug = restaurantSlugFromBrowserParameter()) return slug;
  if (auto slug = restaurantSlugFromRouteName(launch_.path())) return slug;
  return restaurantSlugFromRouteName(effectiveBrowserRouteName());
}

QString Routes::currentPersistenceNamespace() const {
  const auto slug = restaurantSlugFromBrowserLocation();
  // The slug is already decoded and lower-cased, so "/r/Shop" and "/r/shop" use the same
  // namespace.
  return slug ? QStringLiteral("restaurant-") + *slug : QString();
}

// ------------------------------------------------------------------------------ the guard

bool storeMatchesRestaurantSlug(store::InMemoryPosStore& store, const QString& slug) {
  const auto record = store.currentAdminRestaurantRecord();
  if (!record) return false;
  return identity::cloudRestaurantSlug(*record).toLower() == slug.toLower();
}

RouteGuard Routes::guardRestaurantRoute(store::InMemoryPosStore& store, bool cloudAvailable,
                                        const std::optional<QString>& loadedRestaurantSlug,
                                        const std::optional<QString>& missingRestaurantSlug) const {
  const auto slug = restaurantSlugFromBrowserLocation();
  // The store holds another restaurant, or none. The slug is lower-case and compared exactly with
  // missingRestaurantSlug, so callers must pass that, and loadedRestaurantSlug, in lower case too.
  if (slug && !storeMatchesRestaurantSlug(store, *slug)) {
    if (!cloudAvailable) return RouteGuard::onlineProfileNotConnected;
    if (missingRestaurantSlug == slug) return RouteGuard::profileNotFound;
    return RouteGuard::loadingProfile;
  }
  const QString route = effectiveBrowserRouteName();
  // From here on a given slug matches the store. On this route the cloud's answer that the
  // restaurant is missing still wins over the local record.
  if (slug && route == quorvelRoute() && missingRestaurantSlug == slug) {
    return RouteGuard::profileNotFound;
  }
  if (!slug) return RouteGuard::screen;
  // A matching store is not enough on this route while there is a cloud: it waits until that slug
  // was loaded. Without a cloud the store's data is shown.
  if (route == quorvelRoute() && loadedRestaurantSlug != slug && cloudAvailable) {
    return RouteGuard::loadingProfile;
  }
  return RouteGuard::screen;
}

}  // namespace app
