#pragma once

#include <QString>
#include <QStringList>

#include "core/clock.h"
#include "core/secure_random.h"
#include "models/restaurant.h"

// How a restaurant is named in links, routes and cloud documents: slugs, route codes, public
// codes and phone-menu tokens. Everything here is a pure function of its arguments except where a
// random source or a clock is passed in.
namespace identity {

// The one lower-casing of identity texts: ASCII only (see identity_constants.h for why).
QString identityLower(const QString& text);

// "a"-"z", "0"-"9" and single inner "-"; never empty ("restaurant" when nothing survives).
QString restaurantSlug(const QString& text);
// The cloud's document id of a name: the same rule as the slug.
QString safeDocumentId(const QString& text);

// 28 letters and digits drawn from the secure random source.
QString newQuorvelToken(core::SecureRandom& random);
// True for a blank token and for the placeholder "quorvel" (surrounding blanks ignored).
bool isGenericQuorvelToken(const QString& text);
// The "token" of a link's query, else of the query inside its fragment, else "".
QString queryValueFromLink(const QString& link);

// 12 base-36 digits, the same for every device and case of the text; a blank text hashes the
// clock's current microseconds instead, so it differs from call to call.
QString longStableCode(const QString& text, const core::Clock& clock);
// The stable unguessable code of a restaurant: 30 digits, "-", 12 digits.
QString restaurantPublicCode(const QString& email, const QString& id, const QString& name);
// A fresh public code for a new restaurant; every call gives a different one.
QString newRestaurantRouteCode(const QString& name, core::SecureRandom& random,
                               const core::Clock& clock);
// Two ASCII letter-or-digit parts joined by one "-": at least 24, then exactly 12.
bool looksLikePublicRestaurantCode(const QString& text);

// The slug of the segment after a leading "restaurants", or "".
QString adminRouteCodeFromFirestorePath(const QString& firestorePath);
// The slug of the segment after "r" in a link's path, else in its fragment, or "".
QString adminRouteCodeFromDomain(const QString& domainOrLink);
// A code kept in the record's path or domain when it has the public shape, else the computed one.
QString adminRestaurantPublicCodeFor(const QString& domain, const QString& email,
                                     const QString& firestorePath, const QString& id,
                                     const QString& name);

// Cloud side: the slug of the last segment of a Firestore path, or "".
QString slugFromFirestorePath(const QString& firestorePath);
// The slug of the segment after "r" (else of the last segment) of a link's path or fragment.
QString slugFromDomain(const QString& domainOrLink);
// The record's document id in the cloud: from its path, its domain or its name; never empty.
QString cloudRestaurantSlug(const models::AdminRestaurantRecord& record);

}  // namespace identity
