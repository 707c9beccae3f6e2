#pragma once

#include <QByteArray>
#include <QString>

// Secret values inside stored data are kept in a reversible, deterministic form,
//   "protected-v1:" purpose ":" check ":" base64url(value XOR keystream),
// so that the snapshot never holds them in clear and unchanged records encode to unchanged text.
// Values can only be read back with the same domain text, which every installation shares.
namespace codecs {

inline constexpr char kProtectedTag[] = "protected-v1:";

// Purposes in use.
inline constexpr char16_t kSuperAdminPasswordHashPurpose[] = u"super-admin-password-hash";
inline constexpr char16_t kCustomerMenuTokenPurpose[] = u"customer-menu-token";
inline constexpr char16_t kApiKeyPurpose[] = u"api-key";
inline constexpr char16_t kAdminPinResetHashPurpose[] = u"admin-pin-reset-hash";
inline constexpr char16_t kDeviceRefreshTokenPurpose[] = u"device-refresh-token";

// The environment setting that overrides the domain text.
inline constexpr char kSecretProtectionDomainVariable[] = "QUORVEL_SECRET_PROTECTION_DOMAIN";
inline constexpr char kDefaultSecretProtectionDomain[] = "quorvel-local-secret-protection-v01";

// The domain text in use: QUORVEL_SECRET_PROTECTION_DOMAIN when it is 35 characters of a-z, 0-9
// and "-", else the built-in default. Read once; never logged.
const QString& localSecretDomain();

// The value trimmed and protected; a blank or already protected value is returned unchanged.
QString protectLocalSecret(const QString& value, const QString& purpose);
// The secret held by a protected text of this purpose. Anything that does not read back, and a
// value whose check does not match the decoded secret (altered data), is returned as stored.
QString unprotectLocalSecret(const QString& stored, const QString& purpose);

// The same with an explicit domain text (for a changed setting and for tests).
QString protectLocalSecretWith(const QString& domain, const QString& value, const QString& purpose);
QString unprotectLocalSecretWith(const QString& domain, const QString& stored,
                                 const QString& purpose);
QByteArray localSecretMaskWith(const QString& domain, const QString& purpose, const QString& check,
                               qsizetype length);

}  // namespace codecs
