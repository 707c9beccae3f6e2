#pragma once

#include <QString>

// Steps of the restaurant links, for restaurant_links.cpp and its tests only.
namespace identity {

// The text trimmed, with every trailing "/" removed.
QString _trimAdminRouteBase(const QString& text);

// The root in front of "/quorvel" (and of "/r/<code>") of a domain or link.
QString _adminQuorvelRootFor(const QString& domainOrLink);

// "restaurant=<code>" put in front of the query, unless the code is empty or the query already
// names a restaurant.
QString _adminQuorvelQueryWithRestaurant(const QString& query, const QString& code);

// The query text of a link, or of the query inside its "#/" fragment.
QString _rawAdminQuorvelQuery(const QString& link);

// The path form of a phone-menu link with the restaurant key in front; "" for an empty link.
QString _normalizeAdminQuorvelLink(const QString& link);

}  // namespace identity
