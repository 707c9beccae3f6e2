#pragma once

#include <QString>

#include "core/secure_random.h"

namespace store {

// The stored forms of a user's PIN. Only the current form ("local-v3:" salt ":" digest) is
// written; the two older forms and plain text come from earlier data and are only verified.
// Internal to the store: other modules reach PINs only through the store's operations.

// SHA-256 over the domain text, the salt and the PIN, then 1200 chained rounds, sealed with the
// final text: 64 lower-case hexadecimal digits.
QString _repeatedSha256(const QString& salt, const QString& pin);

// "local-v3:" + salt + ":" + the digest of the trimmed PIN.
QString _encodePinV3(const QString& pin, const QString& salt);

// 16 random bytes as 32 lower-case hexadecimal digits.
QString _randomHexBytes(core::SecureRandom& random);

// The two older forms, computed over UTF-16 code units.
QString _encodePinV2(const QString& pin);
QString _encodeLegacyPin(const QString& pin);

// Whether the PIN verifies against a stored value of any form. Digests are compared in constant
// time.
bool _pinMatches(const QString& pin, const QString& stored);

// True for every stored form but the current one.
bool _pinHashNeedsUpgrade(const QString& stored);

}  // namespace store
