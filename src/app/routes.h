#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace store {
class InMemoryPosStore;
}

namespace app {

// Where the program was started from, as an address: on the desktop the first command-line
// argument when one is given (a route such as "/customer-display", "/quorvel?r=CODE",
// "/r/<slug>", "/terms?country=ksa", or a full address), else the working directory as a file:
// address. It does not change while the program runs.
class LaunchLocation {
 public:
  LaunchLocation() : LaunchLocation(QUrl(QStringLiteral("file:///"))) {}
  explicit LaunchLocation(QUrl url);

  // From the program's arguments (without the program name) and its working directory.
  static LaunchLocation fromArguments(const QStringList& arguments, const QString& workingDir);
  // An argument read as a launch location: a full address stays as it is; anything else is a
  // path (with its query and fragment) on this PC.
  static LaunchLocation fromText(const QString& text);

  const QUrl& url() const { return url_; }
  // The whole address, percent-encoded.
  QString fullText() const { return fullText_; }
  QString path() const { return url_.path(QUrl::FullyEncoded); }
  QString fragment() const { return url_.fragment(QUrl::FullyEncoded); }
  // A query parameter, decoded; none when the key is not there.
  std::optional<QString> queryParameter(const QString& key) const;

 private:
  QUrl url_;
  QString fullText_;
};

// The screen a route name opens.
enum class RouteScreen {
  customerDisplay,
  quorvelPortal,
  posApp,
  legalTerms,
  legalPrivacy,
  legalRefundPolicy,
  superAdminPanel,
};

// What a restaurant link shows while the store does not hold that restaurant yet.
enum class RouteGuard {
  screen,                     // the route's own screen
  onlineProfileNotConnected,  // no cloud: the link cannot be served
  profileNotFound,            // the cloud has no such restaurant
  loadingProfile,             // waiting for the cloud's answer
};

inline constexpr auto kQuorvelRoute = u"/quorvel";
inline constexpr auto kCustomerDisplayRoute = u"/customer-display";

// A route name cleaned of addresses, fragments, queries and blank segments; "/" when nothing is
// left. "customer-display" and "quorvel" segments win over everything else, and "/r/<slug>/..."
// keeps only the slug.
QString cleanBrowserRouteName(const QString& text);
// The percent-decoded, trimmed, lower-cased value; none when it is absent or empty.
std::optional<QString> normalizeRestaurantSlugParameter(const std::optional<QString>& value);
// The slug of a "/r/<slug>" route, decoded, trimmed and lower-cased.
std::optional<QString> restaurantSlugFromRouteName(const QString& name);

// The route rules over one launch location. They keep no state.
class Routes {
 public:
  Routes(LaunchLocation launch, QString consoleRouteName)
      : launch_(std::move(launch)), consoleRoute_(std::move(consoleRouteName)) {}

  const LaunchLocation& launch() const { return launch_; }
  const QString& consoleRouteName() const { return consoleRoute_; }

  // The cleaned route of the launch location, or "/".
  QString currentBrowserRouteName() const;
  // The route the app shows: a customer-display or phone-menu launch wins, then any launch
  // route other than "/", then the requested name.
  QString effectiveBrowserRouteName(const std::optional<QString>& requested = std::nullopt) const;

  bool isCustomerDisplayRoute(const QString& name) const;
  bool isQuorvelRoute(const QString& name) const;
  bool isRestaurantPosRoute(const QString& name) const;
  RouteScreen screenForRouteName(const QString& name) const;
  // Launched on the operator console's hidden route (reads the launch location only).
  bool onConsoleRoute() const;

  std::optional<QString> restaurantSlugFromBrowserParameter() const;
  std::optional<QString> restaurantSlugFromBrowserLocation() const;
  // "" or "restaurant-" followed by the slug.
  QString currentPersistenceNamespace() const;

  // The guard of restaurant links: whether the route's own screen can be shown yet.
  RouteGuard guardRestaurantRoute(store::InMemoryPosStore& store, bool cloudAvailable,
                                  const std::optional<QString>& loadedRestaurantSlug,
                                  const std::optional<QString>& missingRestaurantSlug) const;

 private:
  LaunchLocation launch_;
  QString consoleRoute_;
};

// The store's own restaurant (its current directory record) has this slug.
bool storeMatchesRestaurantSlug(store::InMemoryPosStore& store, const QString& slug);

}  // namespace app
