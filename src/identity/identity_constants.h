#pragma once

#include <QString>
#include <cstdint>

#include "models/settings.h"

// Fixed values of the restaurant identity texts. Codes, signatures and fingerprints made with them
// are stored in records, links and public documents and checked by routers' login pages, so none
// of them may ever change. The router login page's script is generated from these same values.
namespace identity {

// Lower-casing of every identity text (slugs, stable codes, public codes, the signature's
// restaurant field, MAC addresses) is ASCII-only: "A"-"Z" become "a"-"z" and every other code unit
// is kept. A Unicode lower-casing would follow the case tables of whichever Qt or browser runs it
// (and browsers' final-sigma rule), so a code or signature could differ between a device, a later
// version and a router's page; the ASCII form gives the same text everywhere. The login page's
// script spells out the same rule instead of calling toLowerCase(). See identityLower().

// The base-36 hashes: 32-bit FNV-1a plus a second multiplicative hash, both kept to 30 bits.
inline constexpr std::uint64_t kHashLowBitsMask = 0x3FFFFFFF;
inline constexpr std::uint64_t kFnvOffsetBasis = 2166136261u;
inline constexpr std::uint64_t kFnvPrime = 16777619u;

// Second hash of the stable code.
inline constexpr std::uint32_t kStableCodeSeed = 0x2545F491u;
inline constexpr std::uint32_t kStableCodeMultiplier = 0x9E3779B1u;

// Second accumulator of the hotspot signature.
inline constexpr std::uint32_t kHotspotSignatureSeed = 0x1B873593u;
inline constexpr std::uint32_t kHotspotSignatureMultiplier = 0x5BD1E995u;

// The other four fields of a token fingerprint's payload, already in their normalised forms.
inline constexpr const char16_t* kFingerprintRestaurant = u"quorvel-token-fingerprint";
inline constexpr const char16_t* kFingerprintMac = u"000000000000";
inline constexpr const char16_t* kFingerprintIp = u"0.0.0.0";
inline constexpr const char16_t* kFingerprintTimestamp = u"0";

// The service's own site: the base of restaurants' addresses when the settings name none (the
// settings' own default names the same site), and the host that marks a link as one on it.
inline constexpr const char16_t* kDefaultSiteAddress = models::kDefaultAdminDomain;
inline constexpr const char16_t* kDefaultSiteHost = u"quorvel.app";

// Placeholder settings token that means "no token", and the token alphabet.
inline constexpr const char16_t* kPlaceholderToken = models::kGenericCustomerMenuToken;
inline constexpr const char16_t* kTokenAlphabet =
    u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr int kTokenLength = 28;

inline QString defaultSiteAddress() { return QString::fromUtf16(kDefaultSiteAddress); }
inline QString defaultSiteHost() { return QString::fromUtf16(kDefaultSiteHost); }

}  // namespace identity
