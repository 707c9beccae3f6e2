// The stored forms of a user's PIN: the current salted form and the two older ones, and their
// check.

#include <QByteArray>
#include <QCryptographicHash>
#include <QStringList>
#include <cstdint>

#include "core/text.h"
#include "store/pin_hash_internal.h"

namespace store {

namespace {

// The texts, salts and round count here are inputs to digests already stored: change one, and the
// stored PINs of the forms built from it no longer match.
constexpr char kDomainText[] = "trelunax-qed-dok-r4";
constexpr char kFinalText[] = "trelunax-qed-dok-r4:vomyt:";
constexpr char16_t kLegacySalt[] = u"trelunax-qed-gabro-dok-r6";
constexpr char16_t kV2Salt[] = u"trelunax-qed-gabro-dok-r8";
constexpr int kRounds = 1200;

const QString& currentPrefix() {
  static const QString prefix = QStringLiteral("local-v3:");
  return prefix;
}

QByteArray sha256(const QByteArray& data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QString paddedHex(std::uint64_t value, int digits) {
  return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

// Equal texts in a time that depends only on their lengths, so that a wrong PIN does not learn
// how much of a stored digest it got right.
bool constantTimeEquals(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  // Each differing pair of code units leaves bits set here that later pairs can't clear, so the
  // loop needs no early exit.
  char16_t difference = 0;
  for (qsizetype i = 0; i < a.size(); ++i) {
    difference |= static_cast<char16_t>(a.at(i).unicode() ^ b.at(i).unicode());
  }
  return difference == 0;
}

}  // namespace

QString _repeatedSha256(const QString& salt, const QString& pin) {
  const QByteArray prefix = QByteArray(kDomainText) + ':' + salt.toUtf8();
  QByteArray digest = sha256(prefix + ':' + pin.toUtf8());
  for (int i = 0; i < kRounds; ++i) {
    // Chains the raw 32-byte digest, not its hex text; the round number makes the input differ
    // from round to round, and the prefix brings the salt into each one.
    digest = sha256(prefix + digest + ':' + QByteArray::number(i));
  }
  return QString::fromLatin1(sha256(QByteArray(kFinalText) + digest).toHex());
}

QString _encodePinV3(const QString& pin, const QString& salt) {
  // The salt must hold no colon, because _pinMatches splits the stored text at colons and accepts
  // exactly three parts.
  return currentPrefix() + salt + u':' + _repeatedSha256(salt, core::trimText(pin));
}

QString _randomHexBytes(core::SecureRandom& random) {
  QString text;
  text.reserve(32);
  // Padding keeps two digits per byte (10 gives "0a"), so the salt is 32 characters long whatever
  // the values.
  for (int i = 0; i < 16; ++i) text += paddedHex(random.bounded(256), 2);
  return text;
}

QString _encodePinV2(const QString& pin) {
  const QString text = QString::fromUtf16(kV2Salt) + u':' + pin;
  std::uint64_t a = 2166136261ULL;
  std::uint64_t b = 5381ULL;
  for (const QChar unit : text) {
    const std::uint64_t u = unit.unicode();
    // Reducing at each step keeps the products far below 64 bits, and both remainders below 2^32,
    // so each fits the eight hex digits it is padded to.
    a = ((a + u) * 257ULL) % 1000000007ULL;
    b = (b * 131ULL + u) % 1000000009ULL;
  }
  return QStringLiteral("local-v2:") + paddedHex(a, 8) + paddedHex(b, 8);
}

QString _encodeLegacyPin(const QString& pin) {
  const QString text = QString::fromUtf16(kLegacySalt) + u':' + pin;
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a 64-bit offset basis
  for (const QChar unit : text) {
    hash ^= unit.unicode();
    // Unsigned overflow wraps modulo 2^64, which the hash relies on.
    hash *= 1099511628211ULL;  // FNV-1a 64-bit prime
  }
  return QStringLiteral("local-v1:") + paddedHex(hash, 16);
}

bool _pinMatches(const QString& pin, const QString& stored) {
  const QString value = core::trimText(stored);
  if (value.startsWith(currentPrefix())) {
    const QStringList parts = value.split(u':');
    // The prefix brings its own colon: "local-v3:ab:cd" splits into "local-v3", "ab" and "cd", so
    // the salt is parts[1].
    if (parts.size() != 3 || parts[1].isEmpty() || parts[2].isEmpty()) return false;
    return constantTimeEquals(value, _encodePinV3(pin, parts[1]));
  }
  if (value.startsWith(QStringLiteral("local-v2:"))) {
    return constantTimeEquals(value, _encodePinV2(pin));
  }
  if (value.startsWith(QStringLiteral("local-v1:"))) {
    return constantTimeEquals(value, _encodeLegacyPin(pin));
  }
  // Text without a known prefix counts as a plain PIN, so this comparison must stay after the
  // prefix checks.
  return constantTimeEquals(value, pin);
}

bool _pinHashNeedsUpgrade(const QString& stored) {
  // Trims as _pinMatches does, so both judge the form from the same text.
  return !core::trimText(stored).startsWith(currentPrefix());
}

}  // namespace store
