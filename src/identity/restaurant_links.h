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

QString adminRestaurantQuorvelLink(const QString& domainOrLink, const QString& token);
// The link with "mac=$(mac)&ip=$(ip)" appended for the router to fill in.
QString adminRestaurantQuorvelRouterLink(const QString& link);
// The record's own base (or the settings' site when it has none) with "/r/" and the code.
QString adminRestaurantDomain(const QString& domain, const QString& code,
                              const models::PosSettings& settings);
// Paths under "restaurants/" (and an empty one) become "restaurants/<code>"; others stay.
QString normalizedAdminFirestorePath(const QString& firestorePath, const QString& code);
// The link's token, else the fallback, else a new one. With adopt, a placeholder settings token
// is replaced by the result (the caller notifies).
QString adminRestaurantTokenFor(const QString& link, const QString& fallbackToken, bool adopt,
                                models::PosSettings& settings, core::SecureRandom& random);
// Rewrites the record's domain, Firestore path, phone-menu link and router link in place; the
// settings' token is left alone.
models::AdminRestaurantRecord& normalizeAdminRestaurantLinks(models::AdminRestaurantRecord& record,
                                                             const models::PosSettings& settings,
                                                             core::SecureRandom& random);

// The restaurant's point-of-sale web address derived from its domain, or "".
QString restaurantPosWebLink(const models::AdminRestaurantRecord& record);
// The decoded value of a query key of a link, of the query in its fragment, or of a bare query
// text ("lang=en"); "" when absent.
QString queryValue(const QString& link, const QString& key);
// The "tokenHash" of the record's phone-menu link, else the fingerprint of its "token", else "".
QString customerMenuTokenHash(const models::AdminRestaurantRecord& record);

}  // namespace identity
