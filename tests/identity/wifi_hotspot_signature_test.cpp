/*
 * Pins the hotspot signature and the login page generated for a restaurant. The signature cases
 * move from the normalised payload to fixed results and then to the input changes that do or do
 * not alter them. The page cases first check the two escaping helpers with literal text, then use
 * those helpers to find the target inside a whole page. Each case builds its own inputs, so they
 * can run in any order.
 */
#include "identity/wifi_hotspot_signature.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "identity/router_login_page.h"
#include "identity/router_login_page_internal.h"
#include "support/qstring_print.h"

namespace identity {
namespace {

TEST(HotspotSignature, PayloadNormalisesEachField) {
  // The rules differ by field: the restaurant is trimmed and lower-cased, the token is only
  // trimmed, and the MAC also loses ":" and "-", so " AA:bb-CC " becomes "aabbcc".
  EXPECT_EQ(wifiHotspotSignaturePayload(QStringLiteral(" Al-NOOR "), QStringLiteral(" TokA "),
                                        QStringLiteral(" AA:bb-CC "), QStringLiteral(" 10.0.0.7 "),
                                        QStringLiteral(" 17 ")),
            QStringLiteral("al-noor|TokA|aabbcc|10.0.0.7|17"));
  // Empty fields keep their separators: five fields always give four bars.
  EXPECT_EQ(wifiHotspotSignaturePayload(QString(), QString(), QString(), QString(), QString()),
            QStringLiteral("||||"));
  for (const QString& mac :
       {QStringLiteral("AA:BB:CC:DD:EE:FF"), QStringLiteral("aa-bb-cc-dd-ee-ff"),
        QStringLiteral(" aabbccddeeff ")}) {
    EXPECT_EQ(normalizeHotspotMac(mac), QStringLiteral("aabbccddeeff"));
  }
}

TEST(HotspotSignature, PinnedValuesAndShape) {
  const QString sig = wifiHotspotSignature(
      QStringLiteral("al-noor"), QStringLiteral("Tok123"), QStringLiteral("AA:BB:CC:DD:EE:FF"),
      QStringLiteral("10.0.0.7"), QStringLiteral("1700000000000"));
  // Routers' pages already out there compute these values: they must never change.
  EXPECT_EQ(sig, QStringLiteral("00002mefrpbqc5cn"));
  EXPECT_EQ(wifiHotspotSignature(QStringLiteral("مطعم النور"), QStringLiteral("توكن"),
                                 QStringLiteral("aa-bb"), QStringLiteral("192.168.1.2"),
                                 QStringLiteral("1")),
            QStringLiteral("00008et45l30vas9"));

  // Sixteen characters in all: four zeros, then twelve digits or lower-case letters. \z, unlike $,
  // would not let a trailing newline through.
  const QRegularExpression shape(QStringLiteral("\\A0000[0-9a-z]{12}\\z"));
  // A complete pair followed by half of one: text that is not valid UTF-16 must still give a
  // well-formed signature.
  const QString loneSurrogate = QStringLiteral("\U0001F600") + QChar(char16_t{0xD800});
  for (const QString& token :
       {QString(), QStringLiteral("x"), QString(5000, u'Z'), loneSurrogate}) {
    EXPECT_TRUE(shape
                    .match(wifiHotspotSignature(QStringLiteral("r"), token, QString(), QString(),
                                                QString()))
                    .hasMatch());
  }
}

TEST(HotspotSignature, WhichDifferencesMatter) {
  const auto sig = [](const QString& restaurant, const QString& token, const QString& mac) {
    return wifiHotspotSignature(restaurant, token, mac, QStringLiteral("10.0.0.7"),
                                QStringLiteral("1700000000000"));
  };
  const QString base =
      sig(QStringLiteral("al-noor"), QStringLiteral("Tok"), QStringLiteral("aabbccddeeff"));
  EXPECT_EQ(sig(QStringLiteral("  AL-Noor\t"), QStringLiteral("Tok"),
                QStringLiteral("AA:BB:CC:DD:EE:FF")),
            base);
  EXPECT_EQ(
      sig(QStringLiteral("al-noor"), QStringLiteral(" Tok "), QStringLiteral("aa-bb-cc-dd-ee-ff")),
      base);
  // Unlike the restaurant, the token is case-sensitive, so "Tok" and "tok" must sign differently.
  EXPECT_NE(sig(QStringLiteral("al-noor"), QStringLiteral("tok"), QStringLiteral("aabbccddeeff")),
            base);
  EXPECT_NE(sig(QStringLiteral("al-noor2"), QStringLiteral("Tok"), QStringLiteral("aabbccddeeff")),
            base);
}

TEST(HotspotSignature, TokenFingerprint) {
  EXPECT_EQ(quorvelTokenFingerprint(QStringLiteral(" Tok123 ")),
            QStringLiteral("00002z80k49onbmm"));
  EXPECT_NE(quorvelTokenFingerprint(QStringLiteral("tok123")),
            quorvelTokenFingerprint(QStringLiteral("Tok123")));
  // A token that is blank after trimming has no fingerprint; the result is empty, not the hash of
  // an empty text.
  EXPECT_EQ(quorvelTokenFingerprint(QStringLiteral("  ")), QString());
}

TEST(LoginPage, Escaping) {
  // The CR LF pair comes out as a single escaped \n.
  EXPECT_EQ(_escapeJavaScriptString(QStringLiteral("a\\b'c\r\nd")),
            QStringLiteral("a\\\\b\\'c\\nd"));
  EXPECT_EQ(_escapeJavaScriptString(QStringLiteral("</script><!--&\u2028\u2029")),
            QStringLiteral("\\u003c/script\\u003e\\u003c!--\\u0026\\u2028\\u2029"));
  // The backslash itself is escaped, so text that already looks like an escape reaches the script
  // as those same characters and is not turned into "<".
  EXPECT_EQ(_escapeJavaScriptString(QStringLiteral("\\u003c")), QStringLiteral("\\\\u003c"));
  // Existing entities get no special treatment: "&amp;" becomes "&amp;amp;", so the browser shows
  // exactly the text that was given.
  EXPECT_EQ(_escapeHtmlAttribute(QStringLiteral("a&b<c>d\"e'f&amp;")),
            QStringLiteral("a&amp;b&lt;c&gt;d&quot;e&#39;f&amp;amp;"));
}

models::AdminRestaurantRecord recordWith(const QString& customerMenuLink,
                                         const QString& routerLink) {
  models::AdminRestaurantRecord record;
  record.customerMenuLink = customerMenuLink;
  record.quorvelRouterRedirectLink = routerLink;
  return record;
}

TEST(LoginPage, PageStructureAndTarget) {
  // Both links are set, and the router link must win. Its outer blanks are trimmed, while $(mac)
  // and $(ip) have to come through unchanged.
  const std::optional<QString> page = adminRestaurantLoginHtml(recordWith(
      QStringLiteral("https://a.example/quorvel?token=menu"),
      QStringLiteral(" https://a.example/#/quorvel?restaurant=r1&token=t'1&mac=$(mac)&ip=$(ip) ")));
  ASSERT_TRUE(page.has_value());
  const QString target =
      QStringLiteral("https://a.example/quorvel?restaurant=r1&token=t'1&mac=$(mac)&ip=$(ip)");
  EXPECT_TRUE(page->startsWith(QStringLiteral("<!doctype html>")));
  EXPECT_TRUE(page->contains(QStringLiteral("<meta charset=\"utf-8\">")));
  EXPECT_TRUE(page->contains(
      QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">")));
  EXPECT_TRUE(page->contains(QStringLiteral("<title>Quorvel</title>")));
  EXPECT_EQ(page->count(QStringLiteral("<script>")), 1);
  // The fragment form is rewritten; "&" and "'" are escaped differently in the two places.
  EXPECT_TRUE(page->contains(QStringLiteral("<a id=\"open-quorvel\" href=\"") +
                             _escapeHtmlAttribute(target) + QStringLiteral("\">Open Quorvel</a>")));
  // Written out literally, because the check through the helper would also pass if the helper
  // itself escaped wrongly.
  EXPECT_TRUE(page->contains(QStringLiteral("restaurant=r1&amp;token=t&#39;1&amp;mac=$(mac)")));
  EXPECT_TRUE(page->contains(QStringLiteral("new URL('") + _escapeJavaScriptString(target) +
                             QStringLiteral("', window.location.href)")));
  EXPECT_TRUE(page->contains(QStringLiteral("restaurant=r1\\u0026token=t\\'1\\u0026mac=$(mac)")));
  EXPECT_FALSE(page->contains(QStringLiteral("#/quorvel")));

  // A blank router link falls back to the phone-menu link.
  const std::optional<QString> fallback = adminRestaurantLoginHtml(
      recordWith(QStringLiteral("https://a.example/quorvel?token=menu"), QStringLiteral("  ")));
  ASSERT_TRUE(fallback.has_value());
  EXPECT_TRUE(fallback->contains(QStringLiteral("href=\"https://a.example/quorvel?token=menu\"")));
}

TEST(LoginPage, OnlyWebAddressesGetAPage) {
  // Refused in turn: no link, no scheme, three schemes other than http and https, an empty host, a
  // link without its scheme, and a port that is not a number.
  for (const QString& link :
       {QString(), QStringLiteral("a.example/quorvel?token=t"),
        QStringLiteral("javascript:alert(1)//quorvel?token=t"), QStringLiteral("data:text/html,hi"),
        QStringLiteral("file:///etc/quorvel"), QStringLiteral("https:///quorvel?token=t"),
        QStringLiteral("//a.example/quorvel"), QStringLiteral("https://a.example:port/quorvel")}) {
    EXPECT_FALSE(adminRestaurantLoginHtml(recordWith(QString(), link)).has_value())
        << link.toStdString();
  }
  // The scheme is matched without regard to case, and the path need not be "/quorvel". These links
  // arrive through the menu field, so the fallback is used as well.
  for (const QString& link : {QStringLiteral("http://10.0.0.2:3000/quorvel?token=t"),
                              QStringLiteral("HTTPS://A.example/r/x")}) {
    EXPECT_TRUE(adminRestaurantLoginHtml(recordWith(link, QString())).has_value())
        << link.toStdString();
  }
}

TEST(LoginPage, MarkupInTheTargetStaysText) {
  const std::optional<QString> page = adminRestaurantLoginHtml(recordWith(
      QString(),
      QStringLiteral("https://a.example/quorvel?token=</script><script>alert(1)</script>\"x")));
  ASSERT_TRUE(page.has_value());
  // The one closing tag is the page's own; a second would mean the target had ended the script
  // block.
  EXPECT_EQ(page->count(QStringLiteral("</script>")), 1);
  EXPECT_EQ(page->count(QStringLiteral("<script")), 1);
  // A raw double quote would end the href attribute in the middle of the address.
  EXPECT_FALSE(page->contains(QStringLiteral("\"x\"")));
}

}  // namespace
}  // namespace identity
