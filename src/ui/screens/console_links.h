#pragma once

// The two links the operator console shows for every directory record: the restaurant's web
// address ("<root>/r/<code>") and its phone-menu link ("<root>/quorvel?restaurant=<code>&
// tokenHash=<hash>"). Both are derived from the record alone and tolerate any address field
// holding a bare domain, a hash-route link, a restaurant page link or a phone-menu link. A link
// that cannot be built is "-". Pure and cheap: the cards call them on every refresh.

#include <QString>

#include "models/restaurant.h"

namespace ui::console {

// The root used when none of the record's address fields gives one: the service's own site.
QString defaultPublicRoot();

// The text trimmed, then without any trailing "/".
QString trimTrailingSlash(const QString& text);
// Lower-cased and reduced to "0"-"9", "a"-"z" and "-" (may be empty).
QString safeRouteCode(const QString& text);
// A query value of the link (trimmed), else of the query inside its fragment (as written); "".
QString queryValueFromLink(const QString& link, const QString& key);
// The code after the first "/r/" of a path, up to the next "/" or "?"; "".
QString routeCodeFromPath(const QString& path);
// The code a link carries in "restaurant" or "r", or in its "/r/<code>" path or fragment; "".
QString routeCodeFromLink(const QString& link);
// The code of "restaurants/<code>" (never "main"); "".
QString routeCodeFromFirestorePath(const QString& path);
QString publicCodeForRestaurant(const models::AdminRestaurantRecord& record);
// The site root in front of "/r/", "/quorvel" or "/qv-admin_" of a link; "".
QString publicRootFromLink(const QString& link);
// Never empty.
QString publicRootForRestaurant(const models::AdminRestaurantRecord& record);

QString restaurantWebLink(const models::AdminRestaurantRecord& record);
QString quorvelLink(const models::AdminRestaurantRecord& record);

}  // namespace ui::console
