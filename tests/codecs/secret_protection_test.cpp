/*
 * Checks how a secret setting is turned into stored text and read back. Protecting trims the
 * value, derives a check from it, masks its UTF-8 bytes with a keystream and joins tag, purpose,
 * check and base64url data with colons. Unprotecting returns the value only when purpose, check
 * and domain text all agree; otherwise it hands the stored text back unchanged instead of failing.
 * The fixed texts hold only for the built-in domain text, so the tests that compare with them need
 * the domain variable to be unset.
 */
#include "codecs/secret_protection.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "codecs/secret_protection_internal.h"
#include "models/operational.h"

using namespace codecs;

namespace {

const QString kApiKey = QString::fromUtf16(kApiKeyPurpose);
const QString kMenuToken = QString::fromUtf16(kCustomerMenuTokenPurpose);

// Expected texts computed outside this program from the stated algorithm and the built-in
// domain text, so that the stored form cannot drift.
struct Vector {
  // Read with fromUtf8, so characters outside ASCII are spelled as byte escapes and do not depend
  // on the encoding of the source file.
  const char* value;
  const char16_t* purpose;
  // Four parts between colons: the tag, the purpose, a check of 16 hex digits and the base64url
  // data with its padding.
  const char* stored;
};
// Fixed texts are possible because the result depends only on domain text, purpose and value:
// protecting the same value twice gives the same text.
const Vector kVectors[] = {
    {"abc", kApiKeyPurpose, "protected-v1:api-key:6aecd005b93ff0f3:AKPU"},
    {"x", kCustomerMenuTokenPurpose, "protected-v1:customer-menu-token:f62dd8803dd5970b:TA=="},
    {"quorvel", kCustomerMenuTokenPurpose,
     "protected-v1:customer-menu-token:d302322348d66dbf:QVQbyPVj9A=="},
    {"operator-hash-\xc3\xbc-\xe6\x97\xa5\xe6\x9c\xac", kSuperAdminPasswordHashPurpose,
     "protected-v1:super-admin-password-hash:182098817fdc5700:Dxy04ATcu3q7QAr1zP5Lel5OfSJLUrs="},
    // 64 bytes: two keystream blocks.
    {"tok-zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", kCustomerMenuTokenPurpose,
     "protected-v1:customer-menu-token:8a2bdddd42e99606:BK1oXTG5WrKU4lKw_D-2ScbUkeiqA0lwFrUvt9De"
     "iyhYsa_5NHApp9jbi4H8Df732t33D4y8aNC3oFQdOdiNFw=="},
    // 106 bytes: four blocks, and "_" and "-" of the URL alphabet.
    {"local-v3:00000000000000000000000000000000:"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     kAdminPinResetHashPurpose,
     "protected-v1:admin-pin-reset-hash:883973fbf2826866:WHcHa_IiZpiH0_TCD-RbfLWaAr8YXmNWG4i5mHgI2"
     "6F6AZIRqxUHywpcjg4d3mimJbKVvjCzMsqWGYYt1f7hCN0D5emcM98THzp_9dxbJwmEasPaCZjI4LUj0iQU87ZwJluy"
     "KmSuXYGbow=="},
};

}  // namespace

TEST(SecretProtection, DomainTextIsTheBuiltInOneByDefault) {
  // The default can only be observed while the environment does not override it, so a set variable
  // stops this test here rather than giving a confusing mismatch below.
  ASSERT_TRUE(qEnvironmentVariableIsEmpty(kSecretProtectionDomainVariable));
  EXPECT_EQ(localSecretDomain(), QString::fromLatin1(kDefaultSecretProtectionDomain));
  EXPECT_EQ(localSecretDomain().size(), 35);
}

// Both directions are checked against the same fixed text. A round trip alone would still pass if
// writer and reader changed together, and values already stored would then no longer read back.
TEST(SecretProtection, StoredFormMatchesKnownTextsAndReadsBack) {
  for (const Vector& v : kVectors) {
    const QString value = QString::fromUtf8(v.value);
    const QString purpose = QString::fromUtf16(v.purpose);
    SCOPED_TRACE(v.stored);
    EXPECT_EQ(protectLocalSecret(value, purpose), QString::fromLatin1(v.stored));
    EXPECT_EQ(unprotectLocalSecret(QString::fromLatin1(v.stored), purpose), value);
  }
}

TEST(SecretProtection, ProtectingLeavesBlankAndProtectedValuesAlone) {
  EXPECT_EQ(protectLocalSecret(QString(), kApiKey), QString());
  EXPECT_EQ(protectLocalSecret(QStringLiteral("  \t"), kApiKey), QStringLiteral("  \t"));
  const QString once = protectLocalSecret(QStringLiteral("secret"), kApiKey);
  EXPECT_EQ(protectLocalSecret(once, kApiKey), once);
  // The value was protected for the API key but is offered here under the menu token's purpose,
  // with blanks around it. It still stays as it is, so the test for "already protected" looks past
  // blanks and ignores the purpose.
  EXPECT_EQ(protectLocalSecret(QStringLiteral(" ") + once + QStringLiteral(" "), kMenuToken),
            QStringLiteral(" ") + once + QStringLiteral(" "));
  // Even a text that only looks protected is not protected again.
  EXPECT_EQ(protectLocalSecret(QStringLiteral("protected-v1:junk"), kApiKey),
            QStringLiteral("protected-v1:junk"));
}

TEST(SecretProtection, BlanksAroundAValueAreNotKept) {
  const QString stored = protectLocalSecret(QStringLiteral("  abc \n"), kApiKey);
  EXPECT_EQ(stored, QStringLiteral("protected-v1:api-key:6aecd005b93ff0f3:AKPU"));
  EXPECT_EQ(unprotectLocalSecret(stored, kApiKey), QStringLiteral("abc"));
  // Blanks around a stored text do not stop it from reading back.
  EXPECT_EQ(unprotectLocalSecret(QStringLiteral("  ") + stored + QStringLiteral(" "), kApiKey),
            QStringLiteral("abc"));
}

TEST(SecretProtection, DataPartLengthFollowsBase64Url) {
  // Section 3 is everything after the third colon. The base64url alphabet has no colon, so this is
  // the whole data part: 3 bytes fill 4 characters, while 1 byte gives 2 characters and "==".
  const auto dataPart = [](const QString& stored) { return stored.section(u':', 3); };
  EXPECT_EQ(dataPart(protectLocalSecret(QStringLiteral("abc"), kApiKey)).size(), 4);
  const QString one = dataPart(protectLocalSecret(QStringLiteral("x"), kApiKey));
  EXPECT_EQ(one.size(), 4);
  EXPECT_TRUE(one.endsWith(QStringLiteral("==")));
}

TEST(SecretProtection, WhatDoesNotReadBackIsKeptAsStored) {
  const QString good = QStringLiteral("protected-v1:api-key:6aecd005b93ff0f3:AKPU");
  // Each row breaks one thing about a text that would otherwise read back, or is a plain value
  // that was never protected. The stored text must come back exactly, blanks included.
  struct Case {
    const char* name;
    QString stored;
    QString purpose;
  } cases[] = {
      {"plain value", QStringLiteral("plain-key"), kApiKey},
      {"plain value with blanks", QStringLiteral("  plain "), kApiKey},
      {"other purpose", good, kMenuToken},
      {"purpose compared exactly", good, QStringLiteral("API-KEY")},
      {"empty purpose", QStringLiteral("protected-v1::6aecd005b93ff0f3:AKPU"), QString()},
      {"tag only", QStringLiteral("protected-v1:"), kApiKey},
      {"no second colon", QStringLiteral("protected-v1:api-key:6ag20751c790r3d8OQVQ"), kApiKey},
      {"empty check", QStringLiteral("protected-v1:api-key::AKPU"), kApiKey},
      {"not base64url", QStringLiteral("protected-v1:api-key:6aecd005b93ff0f3:AK+U"), kApiKey},
      {"not base64 at all", QStringLiteral("protected-v1:api-key:6aecd005b93ff0f3:$$$$"), kApiKey},
      // Altered data that still decodes to text ("abb"): the recomputed check tells it apart.
      {"altered data", QStringLiteral("protected-v1:api-key:6aecd005b93ff0f3:AKPV"), kApiKey},
      {"altered check", QStringLiteral("protected-v1:api-key:6a0047f0a271af7f:AKPU"), kApiKey},
      // Decodes to the single byte 0xFF.
      {"not UTF-8", QStringLiteral("protected-v1:api-key:6aecd005b93ff0f3:ng=="), kApiKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unprotectLocalSecret(c.stored, c.purpose), c.stored);
  }
  // A text that did not read back is written again as it is.
  EXPECT_EQ(protectLocalSecret(cases[10].stored, kApiKey), cases[10].stored);
}

TEST(SecretProtection, AnotherDomainTextCannotReadTheValue) {
  // As long as the built-in domain text, 35 characters, so the difference below comes from the
  // content and not from the length.
  const QString other = QStringLiteral("other-installation-domain-text-xyz1");
  const QString stored = protectLocalSecretWith(other, QStringLiteral("abc"), kApiKey);
  EXPECT_NE(stored, protectLocalSecret(QStringLiteral("abc"), kApiKey));
  EXPECT_EQ(unprotectLocalSecretWith(other, stored, kApiKey), QStringLiteral("abc"));
  // With the wrong domain text the caller gets the stored form itself, not an empty value or an
  // error.
  EXPECT_EQ(unprotectLocalSecret(stored, kApiKey), stored);
}

TEST(SecretProtection, KeystreamIsHashBlocksInOrder) {
  const QString check = QStringLiteral("0123456789abcdef");
  // Each block hashes domain, purpose, check and a block number written as a decimal digit.
  // Changing a separator or the numbering would make stored values unreadable.
  const QByteArray prefix =
      QByteArray(kDefaultSecretProtectionDomain) + ":api-key:" + check.toLatin1() + ':';
  const QByteArray expected = QCryptographicHash::hash(prefix + '0', QCryptographicHash::Sha256) +
                              QCryptographicHash::hash(prefix + '1', QCryptographicHash::Sha256);
  // The lengths sit on the edges of a 32-byte SHA-256 block: none, exactly one, one byte into the
  // second, and exactly two.
  EXPECT_EQ(_localSecretMask(kApiKey, check, 0), QByteArray());
  EXPECT_EQ(_localSecretMask(kApiKey, check, 32), expected.left(32));
  EXPECT_EQ(_localSecretMask(kApiKey, check, 33), expected.left(33));
  EXPECT_EQ(_localSecretMask(kApiKey, check, 64), expected);
}

TEST(SecretProtection, Sha256Hex) {
  EXPECT_EQ(models::sha256Hex(QByteArray("abc")),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}
