/*
 * Computes a short keyed text from restaurant, token, device and time, and reuses it to
 * fingerprint a token. The fields are normalised and joined before hashing, so letter case and
 * separators in a MAC do not change the result.
 */
#include "identity/wifi_hotspot_signature.h"

#include <cstdint>

#include "core/text.h"
#include "identity/identity_constants.h"
#include "identity/restaurant_codes.h"

namespace identity {

QString normalizeHotspotMac(const QString& mac) {
  QString out = identityLower(core::trimText(mac));
  out.remove(u':');
  out.remove(u'-');
  return out;
}

QString wifiHotspotSignaturePayload(const QString& restaurant, const QString& token,
                                    const QString& mac, const QString& ip,
                                    const QString& timestamp) {
  // Empty fields keep their place between the bars, and the order must match the login page's
  // script.
  return QStringList{identityLower(core::trimText(restaurant)), core::trimText(token),
                     normalizeHotspotMac(mac), core::trimText(ip), core::trimText(timestamp)}
      .join(u'|');
}

QString wifiHotspotSignature(const QString& restaurant, const QString& token, const QString& mac,
                             const QString& ip, const QString& timestamp) {
  std::uint64_t first = kFnvOffsetBasis;
  std::uint64_t second = kHotspotSignatureSeed;
  for (QChar ch : wifiHotspotSignaturePayload(restaurant, token, mac, ip, timestamp)) {
    const std::uint64_t unit = ch.unicode();
    first = ((first ^ unit) * kFnvPrime) & kHashLowBitsMask;
    second = ((second + unit) * kHotspotSignatureMultiplier) & kHashLowBitsMask;
  }
  // Accumulators of 30 bits need at most six base-36 digits each, so the joined text fits and is
  // padded to exactly 16.
  return (QString::number(first, 36) + QString::number(second, 36)).rightJustified(16, u'0');
}

QString quorvelTokenFingerprint(const QString& token) {
  const QString trimmed = core::trimText(token);
  if (trimmed.isEmpty()) return QString();
  // The other fields are constants, so the fingerprint depends on the trimmed token alone.
  return wifiHotspotSignature(
      QString::fromUtf16(kFingerprintRestaurant), trimmed, QString::fromUtf16(kFingerprintMac),
      QString::fromUtf16(kFingerprintIp), QString::fromUtf16(kFingerprintTimestamp));
}

}  // namespace identity
