#pragma once

#include <QString>

#include "core/secure_random.h"
#include "models/restaurant.h"
#include "models/settings.h"

// The public links of a restaurant in the operator's directory: its domain ("<base>/r/<code>"),
// its phone-menu link ("<root>/quorvel?restaurant=<code>&token=<token>") and the router form of
// that link, and the reading of values back out of links. Every rewrite here is idempotent: a
// normalised record or link comes back unchanged.
namespace identity {

// The text trimmed, with every trailing "/" removed.
QString _trimAdminRouteBase(const QString& text);
// The root in front of "/quorvel" (and of "/r/<code>") of a domain or link.
QString _adminQuorvelRootFor(const QString& domainOrLink);
// "restaurant=<code>" put in front of the query, unless the code is empty or the query already
// names a restaurant.
QString _adminQuorvelQueryWithRestaurant(const QString& query, const QString& code);
QString _adminRestaurantQuorvelLink(const QString& domainOrLink, const QString& token);
// The link with "mac=$(mac)&ip=$(ip)" appended for the router to fill in.
QString _adminRestaurantQuorvelRouterLink(const QString& link);
// The record's own base (or the settings' site when it has none) with "/r/" and the code.
QString _adminRestaurantDomain(const QString& domain, const QString& code,
                               const models::PosSettings& settings);
// Paths under "restaurants/" (and an empty one) become "restaurants/<code>"; others stay.
QString _normalizedAdminFirestorePath(const QString& firestorePath, const QString& code);
// The link's token, else the fallback, else a new one. With adopt, a placeholder settings token
// is replaced by the result (the caller notifies).
QString _adminRestaurantTokenFor(const QString& link, const QString& fallbackToken, bool adopt,
                                 models::PosSettings& settings, core::SecureRandom& random);
// Rewrites the record's domain, Firestore path, phone-menu link and router link in place; the
// settings' token is left alone.
models::AdminRestaurantRecord& _normalizeAdminRestaurantLinks(models::AdminRestaurantRecord& record,
                                                              const models::PosSettings& settings,
                                                              core::SecureRandom& random);
// The query text of a link, or of the query inside its "#/" fragment.
QString _rawAdminQuorvelQuery(const QString& link);
// The path form of a phone-menu link with the restaurant key in front; "" for an empty link.
QString _normalizeAdminQuorvelLink(const QString& link);

// The restaurant's point-of-sale web address derived from its domain, or "".
QString restaurantPosWebLink(const models::AdminRestaurantRecord& record);
// The decoded value of a query key of a link, of the query in its fragment, or of a bare query
// text ("lang=en"); "" when absent.
QString _queryValue(const QString& link, const QString& key);
// The "tokenHash" of the record's phone-menu link, else the fingerprint of its "token", else "".
QString _customerMenuTokenHash(const models::AdminRestaurantRecord& record);

}  // namespace identity
