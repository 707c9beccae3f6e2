/*
 * Derives the texts that name a restaurant in links and records: slugs, hashed codes, random
 * tokens, and codes read back out of paths and links. The codes hash trimmed, lower-cased text, so
 * letter case and outer blanks do not change them. A reader that finds nothing gives an empty
 * text, which lets cloudRestaurantSlug and adminRestaurantPublicCodeFor move on to their next
 * source. restaurantSlug itself never gives an empty text, so emptiness has to be tested before it
 * is called.
 */
#include "identity/restaurant_codes.h"

#include <cstdint>

#include "core/text.h"
#include "identity/identity_constants.h"
#include "identity/restaurant_codes_internal.h"
#include "identity/uri_reference.h"

namespace identity {
namespace {

bool isAsciiLetterOrDigit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

QString base36(std::uint64_t value) { return QString::number(value, 36); }

// FNV-1a and the second multiplicative hash, both over UTF-16 code units and kept to 30 bits.
QString stableCodeOf(const QString& text) {
  std::uint64_t h1 = kFnvOffsetBasis;
  std::uint64_t h2 = kStableCodeSeed;
  for (QChar ch : text) {
    const std::uint64_t unit = ch.unicode();
    // Masking at each step keeps the factors small enough that the 64-bit products never wrap.
    h1 = ((h1 ^ unit) * kFnvPrime) & kHashLowBitsMask;
    h2 = ((h2 + unit) * kStableCodeMultiplier) & kHashLowBitsMask;
  }
  // A 30-bit value takes at most six base-36 digits, so the result is always 12 characters. Only
  // the joined text is padded, not each half: "abc12" and "9zz9zz" give "0abc129zz9zz".
  return (base36(h1) + base36(h2)).rightJustified(12, u'0');
}

// The stable code of a text that is known not to be blank.
QString stableCodeOfNonBlank(const QString& text) {
  return stableCodeOf(identityLower(core::trimText(text)));
}

// Blank pieces are dropped, so leading, trailing and doubled slashes do not count: "/a//b/" gives
// "a" and "b". The pieces kept are not trimmed.
QStringList nonBlankPieces(const QString& text) {
  QStringList pieces;
  for (const QString& piece : text.split(u'/')) {
    if (!core::isBlank(piece)) pieces.append(piece);
  }
  return pieces;
}

// The path segments of a domain or link, else the pieces of its fragment before any "?", each
// list handed to rule until one gives a non-empty answer.
template <typename Rule>
QString fromDomainSegments(const QString& domainOrLink, Rule rule) {
  const UriReference uri = UriReference::parse(core::trimText(domainOrLink));
  const QString fromPath = rule(uri.nonBlankPathSegments());
  if (!fromPath.isEmpty()) return fromPath;
  return rule(nonBlankPieces(cutAt(uri.fragment, QStringLiteral("?"))));
}

}  // namespace

QString identityLower(const QString& text) { return core::asciiLower(text); }

QString restaurantSlug(const QString& text) {
  QString out;
  // A run of other characters becomes one hyphen, written only when a further letter or digit
  // follows, so none stands at either end. "Café No. 5!" gives "caf-no-5", as "é" is not an ASCII
  // letter.
  bool separatorPending = false;
  for (QChar ch : identityLower(text)) {
    const char16_t c = ch.unicode();
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
      if (separatorPending && !out.isEmpty()) out += u'-';
      separatorPending = false;
      out += ch;
    } else {
      separatorPending = true;
    }
  }
  // All texts without an ASCII letter or digit share this one slug.
  return out.isEmpty() ? QStringLiteral("restaurant") : out;
}

QString safeDocumentId(const QString& text) { return restaurantSlug(text); }

QString newQuorvelToken(core::SecureRandom& random) {
  const QString alphabet = QString::fromUtf16(kTokenAlphabet);
  QString token;
  token.reserve(kTokenLength);
  for (int i = 0; i < kTokenLength; ++i) {
    token += alphabet.at(random.bounded(static_cast<std::uint32_t>(alphabet.size())));
  }
  return token;
}

bool isGenericQuorvelToken(const QString& text) {
  const QString trimmed = core::trimText(text);
  // The placeholder is compared exactly, letter case included.
  return trimmed.isEmpty() || trimmed == QString::fromUtf16(kPlaceholderToken);
}

QString queryValueFromLink(const QString& link) {
  const UriReference uri = UriReference::parse(core::trimText(link));
  if (!uri.valid) return QString();
  const QString key = QStringLiteral("token");
  if (uri.hasQuery) {
    const std::optional<QString> value = queryValueOf(uri.query, key);
    if (value && !core::isBlank(*value)) return core::trimText(*value);
  }
  // A link may carry its token inside the fragment: in "/r/cafe?token=ab1" the "?" is at 7 and the
  // query starts at 8. This is reached also when the ordinary query has a blank token.
  const qsizetype question = uri.fragment.indexOf(u'?');
  if (question >= 0 && question + 1 < uri.fragment.size()) {
    return queryValueOf(uri.fragment.mid(question + 1), key).value_or(QString());
  }
  return QString();
}

QString longStableCode(const QString& text, const core::Clock& clock) {
  const QString trimmed = core::trimText(text);
  // A blank text is replaced by the current time, so its code differs from call to call; a
  // repeatable code needs a text that is not blank.
  if (trimmed.isEmpty()) return stableCodeOf(QString::number(clock.now().microsecondsSinceEpoch()));
  return stableCodeOf(identityLower(trimmed));
}

// Three 12-character codes make 36 characters, of which 30 are kept: the first two codes whole and
// half of the third. The suffixes make the three differ and keep the hashed text from being blank.
QString _obfuscatedRoutePrefix(const QString& text) {
  const QString joined = stableCodeOfNonBlank(text + QStringLiteral("|a")) +
                         stableCodeOfNonBlank(text + QStringLiteral("|b")) +
                         stableCodeOfNonBlank(text + QStringLiteral("|c"));
  return joined.left(30);
}

// The order of the parts is hashed with them, so changing it changes the codes. Empty parts are
// left out: id "R7", no email and name "Blue Fox" give "r7|blue fox|blue-fox". The slug is never
// empty, so neither is the base. The result has 30 characters, a hyphen and 12 more.
QString restaurantPublicCode(const QString& email, const QString& id, const QString& name) {
  QStringList parts;
  for (const QString& part :
       {identityLower(core::trimText(id)), identityLower(core::trimText(email)),
        identityLower(core::trimText(name)), restaurantSlug(name)}) {
    if (!part.isEmpty()) parts.append(part);
  }
  const QString base = parts.join(u'|');
  return _obfuscatedRoutePrefix(base) + u'-' +
         stableCodeOfNonBlank(base + QStringLiteral("|route"));
}

QString _mixedRouteSecretWithName(const QString& name, const QString& token) {
  QString letters;
  for (QChar ch : identityLower(name)) {
    if (isAsciiLetterOrDigit(ch.unicode())) letters += ch;
  }
  const QString t = identityLower(token);
  bool tokenHasLetterOrDigit = false;
  for (QChar ch : t)
    tokenHasLetterOrDigit = tokenHasLetterOrDigit || isAsciiLetterOrDigit(ch.unicode());
  // Nothing could ever be appended: give up rather than loop forever.
  if (!tokenHasLetterOrDigit && letters.isEmpty()) return QString();

  QString out;
  // Each step takes the next token character, starting over at the token's end, and steps 2, 8, 14
  // and so on add a letter of the name. With name "Fox" and token "ab1", step 2 adds "1" (code 49)
  // and then letter (49 + 2) % 3 = 0, giving "ab1f".
  for (qsizetype i = 0; out.size() < 30; ++i) {
    // An empty token contributes nothing and counts as code 0 for picking letters of the name.
    const char16_t c = t.isEmpty() ? 0 : t.at(i % t.size()).unicode();
    if (isAsciiLetterOrDigit(c)) out += QChar(c);
    // The size is tested again because the token character just added may have been the 30th.
    if (!letters.isEmpty() && i % 6 == 2 && out.size() < 30) {
      out += letters.at((c + i) % letters.size());
    }
  }
  return out;
}

QString newRestaurantRouteCode(const QString& name, core::SecureRandom& random,
                               const core::Clock& clock) {
  // The same token feeds both halves, so two calls with one name give different codes.
  const QString t = identityLower(newQuorvelToken(random));
  const QString seed = identityLower(core::trimText(name)) + u'|' + t + u'|' +
                       QString::number(clock.now().microsecondsSinceEpoch());
  return _mixedRouteSecretWithName(name, t) + u'-' + stableCodeOfNonBlank(seed);
}

// Tests the shape only, not whether a restaurant has the code. A slug such as "blue-fox-cafe"
// fails, as it splits into three parts.
bool looksLikePublicRestaurantCode(const QString& text) {
  const QStringList parts = core::trimText(text).split(u'-');
  if (parts.size() != 2 || parts[0].size() < 24 || parts[1].size() != 12) return false;
  for (const QString& part : parts) {
    for (QChar ch : part) {
      if (!isAsciiLetterOrDigit(ch.unicode())) return false;
    }
  }
  return true;
}

QString adminRouteCodeFromFirestorePath(const QString& firestorePath) {
  const QStringList segments = nonBlankPieces(core::trimText(firestorePath));
  if (segments.size() < 2 || segments[0] != QStringLiteral("restaurants")) return QString();
  // Deeper segments are ignored: "restaurants/Blue Fox/orders/5" gives "blue-fox".
  return restaurantSlug(segments[1]);
}

QString adminRouteCodeFromDomain(const QString& domainOrLink) {
  return fromDomainSegments(domainOrLink, _adminRouteCodeFromSegments);
}

QString _adminRouteCodeFromSegments(const QStringList& segments) {
  // Only the first "r" counts, and with nothing after it there is no code.
  const qsizetype r = segments.indexOf(QStringLiteral("r"));
  if (r < 0 || r + 1 >= segments.size()) return QString();
  return restaurantSlug(segments[r + 1]);
}

QString adminRestaurantPublicCodeFor(const QString& domain, const QString& email,
                                     const QString& firestorePath, const QString& id,
                                     const QString& name) {
  const QString fromPath = adminRouteCodeFromFirestorePath(firestorePath);
  // The slug step leaves a lower-case code with its single hyphen unchanged, so a code held in the
  // path or domain is returned as it stands, even after the name or email has changed.
  if (looksLikePublicRestaurantCode(fromPath)) return fromPath;
  const QString fromDomain = adminRouteCodeFromDomain(domain);
  if (looksLikePublicRestaurantCode(fromDomain)) return fromDomain;
  return restaurantPublicCode(email, id, name);
}

QString slugFromFirestorePath(const QString& firestorePath) {
  const QStringList segments = nonBlankPieces(core::trimText(firestorePath));
  // Takes the last piece whatever collection it is in, unlike adminRouteCodeFromFirestorePath.
  return segments.isEmpty() ? QString() : restaurantSlug(segments.last());
}

QString slugFromDomain(const QString& domainOrLink) {
  return fromDomainSegments(domainOrLink, _slugFromSegments);
}

QString _slugFromSegments(const QStringList& segments) {
  if (segments.isEmpty()) return QString();
  const qsizetype r = segments.indexOf(QStringLiteral("r"));
  if (r >= 0 && r + 1 < segments.size()) return restaurantSlug(segments[r + 1]);
  // Without a usable "r" the last segment serves, where _adminRouteCodeFromSegments gives nothing.
  return restaurantSlug(segments.last());
}

QString cloudRestaurantSlug(const models::AdminRestaurantRecord& record) {
  QString slug = slugFromFirestorePath(record.firestorePath);
  if (slug.isEmpty()) slug = slugFromDomain(record.domain);
  // The last resort always gives a text, so the returned slug is never empty.
  if (slug.isEmpty()) slug = restaurantSlug(record.restaurantName);
  return slug;
}

}  // namespace identity
