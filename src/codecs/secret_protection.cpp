/*
 * Turns a secret into a tagged text and back by XOR with a SHA-256 keystream. Protecting derives a
 * check from domain, purpose and value, seeds the mask with it and stores it; reading rebuilds the
 * mask from the stored check, then recomputes the check to confirm the result. The functions with
 * an explicit domain do the work, and the short forms pass the process-wide one.
 */
#include "codecs/secret_protection.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QtGlobal>

#include "codecs/secret_protection_internal.h"
#include "core/text.h"
#include "models/operational.h"

namespace codecs {
namespace {

// Sixteen hex digits, the first 64 bits of the hash. Changing this makes values already stored
// fail their check.
constexpr qsizetype kCheckDigits = 16;
// The length of the built-in domain text, which an override must match.
constexpr qsizetype kDomainLength = 35;

// The allowed characters leave out ":", so a domain cannot run into the separators of the hashed
// input.
bool isDomainText(const QString& text) {
  if (text.size() != kDomainLength) return false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-')) return false;
  }
  return true;
}

QString checkOf(const QString& domain, const QString& purpose, const QString& value) {
  const QByteArray input = domain.toUtf8() + ':' + purpose.toUtf8() + ':' + value.toUtf8();
  return models::sha256Hex(input).left(kCheckDigits);
}

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding;

}  // namespace

const QString& localSecretDomain() {
  static const QString domain = [] {
    const QString configured = qEnvironmentVariable(kSecretProtectionDomainVariable);
    if (isDomainText(configured)) return configured;
    if (!configured.isEmpty()) {
      // The value itself is part of the secret and stays out of the log.
      qWarning("%s is not 35 characters of a-z, 0-9 and '-'; the built-in text is used.",
               kSecretProtectionDomainVariable);
    }
    return QString::fromLatin1(kDefaultSecretProtectionDomain);
  }();
  return domain;
}

// Each block gives 32 bytes, so a length of 40 takes blocks 0 and 1 and cuts the 64 bytes to 40.
QByteArray localSecretMaskWith(const QString& domain, const QString& purpose, const QString& check,
                               qsizetype length) {
  QByteArray mask;
  if (length <= 0) return mask;
  const QByteArray prefix = domain.toUtf8() + ':' + purpose.toUtf8() + ':' + check.toUtf8() + ':';
  for (qint64 block = 0; mask.size() < length; ++block) {
    mask +=
        QCryptographicHash::hash(prefix + QByteArray::number(block), QCryptographicHash::Sha256);
  }
  mask.truncate(length);
  return mask;
}

QByteArray _localSecretMask(const QString& purpose, const QString& check, qsizetype length) {
  return localSecretMaskWith(localSecretDomain(), purpose, check, length);
}

QString protectLocalSecretWith(const QString& domain, const QString& value,
                               const QString& purpose) {
  const QString trimmed = core::trimText(value);
  if (trimmed.isEmpty()) return value;
  if (trimmed.startsWith(QLatin1String(kProtectedTag))) return value;

  // The check covers the trimmed text, so outer spaces are not restored on reading.
  const QString check = checkOf(domain, purpose, trimmed);
  QByteArray data = trimmed.toUtf8();
  // The size is counted in UTF-8 bytes, not characters: "é" needs two mask bytes.
  const QByteArray mask = localSecretMaskWith(domain, purpose, check, data.size());
  for (qsizetype i = 0; i < data.size(); ++i) data[i] = static_cast<char>(data[i] ^ mask[i]);
  return QLatin1String(kProtectedTag) + purpose + u':' + check + u':' +
         QString::fromLatin1(data.toBase64(kBase64Url));
}

QString unprotectLocalSecretWith(const QString& domain, const QString& stored,
                                 const QString& purpose) {
  const QString trimmed = core::trimText(stored);
  if (!trimmed.startsWith(QLatin1String(kProtectedTag))) return stored;
  // sizeof counts the closing zero, hence 13 characters are skipped. For "api-key:" with a
  // 16-digit check, first is 7 and second is 24.
  const QString rest = trimmed.mid(qsizetype(sizeof(kProtectedTag) - 1));

  const qsizetype first = rest.indexOf(u':');
  if (first <= 0) return stored;
  const qsizetype second = rest.indexOf(u':', first + 1);
  if (second < 0 || second == first + 1) return stored;
  // A text protected for another purpose is left as stored.
  if (rest.left(first) != purpose) return stored;
  const QString check = rest.mid(first + 1, second - first - 1);

  const auto decoded = QByteArray::fromBase64Encoding(
      rest.mid(second + 1).toLatin1(), kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
  // toLatin1 turns anything outside Latin-1 into "?", which base64url rejects as well.
  if (!decoded) return stored;
  QByteArray data = decoded.decoded;
  const QByteArray mask = localSecretMaskWith(domain, purpose, check, data.size());
  // XOR with the same mask undoes the protection.
  for (qsizetype i = 0; i < data.size(); ++i) data[i] = static_cast<char>(data[i] ^ mask[i]);

  // Strict UTF-8; a leading U+FEFF is part of the text.
  QStringDecoder utf8(QStringDecoder::Utf8,
                      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QString secret = utf8.decode(data);
  if (utf8.hasError()) return stored;
  // An altered value must not pass for a secret: it stays in its stored form.
  if (checkOf(domain, purpose, secret) != check) return stored;
  return secret;
}

QString protectLocalSecret(const QString& value, const QString& purpose) {
  return protectLocalSecretWith(localSecretDomain(), value, purpose);
}

QString unprotectLocalSecret(const QString& stored, const QString& purpose) {
  return unprotectLocalSecretWith(localSecretDomain(), stored, purpose);
}

}  // namespace codecs
