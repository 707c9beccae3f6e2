#pragma once

#include <QString>

// The signature a restaurant's router login page stamps on a guest's phone-menu link, and the
// keyless token fingerprint made with the same routine. The login page's script computes the same
// values (router_login_page.cpp); both must agree for every input.
namespace identity {

// Trimmed, lower-cased, every ":" and "-" removed.
QString normalizeHotspotMac(const QString& mac);

// restaurant|token|mac|ip|timestamp, each field normalised.
QString wifiHotspotSignaturePayload(const QString& restaurant, const QString& token,
                                    const QString& mac, const QString& ip,
                                    const QString& timestamp);

// 16 lower-case base-36 digits, padded on the left with "0".
QString wifiHotspotSignature(const QString& restaurant, const QString& token, const QString& mac,
                             const QString& ip, const QString& timestamp);

// The signature of the trimmed token with fixed other fields; "" for a blank token, which has
// nothing to hide.
QString quorvelTokenFingerprint(const QString& token);

}  // namespace identity
