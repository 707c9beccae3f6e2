/*
 * Checks how a restaurant's links are taken apart and rebuilt, first piece by piece (root, query,
 * domain, Firestore path, token) and then through normalizeAdminRestaurantLinks, which rewrites a
 * whole record in place. The code and the domain chosen for a record flow into its path, its
 * phone-menu link and its router link, so the expected strings of the tests depend on each other.
 * Two tests run the normaliser twice and demand that the second pass changes nothing. The settings
 * supply the default site, and the token function may also write to them.
 */
#include "identity/restaurant_links.h"

#include <gtest/gtest.h>

#include "core/secure_random.h"
#include "identity/identity_constants.h"
#include "identity/restaurant_codes.h"
#include "identity/restaurant_links_internal.h"
#include "identity/wifi_hotspot_signature.h"
#include "support/qstring_print.h"

namespace identity {
namespace {

// Has the 30-1-12 shape of a stored code, so the functions under test keep it instead of computing
// another.
const QString kStoredCode = QString(30, u'k') + QStringLiteral("-0123456789ab");

// The root is what remains once the route, the query and the fragment are cut off. Repeated
// "/quorvel" segments all go, and "/r/b" inside a query value is not mistaken for a route. A route
// must be a whole segment, so "/quorvels" and "/ quorvel" stay, while a blank left at the end by
// the cut is trimmed.
TEST(AdminLinks, RootOfALink) {
  const struct {
    QString input;
    QString root;
  } cases[] = {
      {QStringLiteral("site.example/quorvel/quorvel/"), QStringLiteral("site.example")},
      {QStringLiteral(" https://site.example/r/al-noor/ "), QStringLiteral("https://site.example")},
      {QStringLiteral("site.example/#/r/al-noor"), QStringLiteral("site.example")},
      {QStringLiteral("site.example/quorvel?token=a/r/b"), QStringLiteral("site.example")},
      {QStringLiteral("site.example /quorvel"), QStringLiteral("site.example")},
      {QStringLiteral("site.example/ quorvel"), QStringLiteral("site.example/ quorvel")},
      {QStringLiteral("site.example/quorvels"), QStringLiteral("site.example/quorvels")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_adminQuorvelRootFor(c.input), c.root) << c.input.toStdString();
  EXPECT_EQ(_trimAdminRouteBase(QStringLiteral("  a.example/// ")), QStringLiteral("a.example"));
}

// The restaurant goes in front of the existing query, and both parts are trimmed.
TEST(AdminLinks, QueryWithRestaurant) {
  EXPECT_EQ(_adminQuorvelQueryWithRestaurant(QStringLiteral(" token=t "), QStringLiteral(" c ")),
            QStringLiteral("restaurant=c&token=t"));
  // An empty query leaves no stray "&", and the code is form-encoded: "a b&c" becomes "a+b%26c",
  // so its "&" cannot start a new parameter.
  EXPECT_EQ(_adminQuorvelQueryWithRestaurant(QString(), QStringLiteral("a b&c")),
            QStringLiteral("restaurant=a+b%26c"));
  EXPECT_EQ(_adminQuorvelQueryWithRestaurant(QStringLiteral("token=t"), QString()),
            QStringLiteral("token=t"));
  // A restaurant already named in the query wins over the argument; adding a second one would make
  // the link grow with each pass.
  EXPECT_EQ(_adminQuorvelQueryWithRestaurant(QStringLiteral("restaurant=own&token=t"),
                                             QStringLiteral("other")),
            QStringLiteral("restaurant=own&token=t"));
}

// The link is built on the root of the domain, with the code from its "/r/" path and the trimmed,
// encoded token. A code that sits in the fragment is not carried over, as the second check pins.
TEST(AdminLinks, PhoneMenuAndRouterLinks) {
  EXPECT_EQ(adminRestaurantQuorvelLink(QStringLiteral("site.example/r/al-noor"),
                                       QStringLiteral(" Tok 1 ")),
            QStringLiteral("site.example/quorvel?restaurant=al-noor&token=Tok+1"));
  EXPECT_EQ(
      adminRestaurantQuorvelLink(QStringLiteral("site.example/#/r/al-noor"), QStringLiteral("t")),
      QStringLiteral("site.example/quorvel?token=t"));
  EXPECT_EQ(
      adminRestaurantQuorvelLink(QStringLiteral("https://site.example/"), QStringLiteral("رمز")),
      QStringLiteral("https://site.example/quorvel?token=%D8%B1%D9%85%D8%B2"));
  // The placeholders join with "&" or "?" depending on whether the link already has a query. They
  // stay unencoded; escaping "$(" would change the placeholder text.
  EXPECT_EQ(adminRestaurantQuorvelRouterLink(QStringLiteral("a.example/quorvel?token=t")),
            QStringLiteral("a.example/quorvel?token=t&mac=$(mac)&ip=$(ip)"));
  EXPECT_EQ(adminRestaurantQuorvelRouterLink(QStringLiteral("a.example/quorvel")),
            QStringLiteral("a.example/quorvel?mac=$(mac)&ip=$(ip)"));
}

// A blank domain or "-" means that the restaurant has no site of its own, so it goes under the
// settings' site, or under the built-in one if that is blank too. A domain of its own is kept,
// with any old route, query or fragment replaced by "/r/" and the code.
TEST(AdminLinks, RestaurantDomain) {
  models::PosSettings settings;
  settings.adminDomain = QStringLiteral(" https://service.example/ ");
  models::PosSettings blankSite;
  blankSite.adminDomain = QStringLiteral("  ");
  // Upper case on purpose: the results show that the code is inserted as given, not slugged.
  const QString code = QStringLiteral("CODE");
  const struct {
    const models::PosSettings* settings;
    QString domain;
    QString result;
  } cases[] = {
      {&settings, QString(), QStringLiteral("https://service.example/r/CODE")},
      {&settings, QStringLiteral(" - "), QStringLiteral("https://service.example/r/CODE")},
      {&blankSite, QString(), QStringLiteral("https://quorvel.app/r/CODE")},
      {&settings, QStringLiteral("myplace.example"), QStringLiteral("myplace.example/r/CODE")},
      {&settings, QStringLiteral("myplace.example/r/CODE"),
       QStringLiteral("myplace.example/r/CODE")},
      {&settings, QStringLiteral("myplace.example/r/old?x=1"),
       QStringLiteral("myplace.example/r/CODE")},
      {&settings, QStringLiteral("https://own.example/#/r/old"),
       QStringLiteral("https://own.example/r/CODE")},
      // A link on the service's own site lives under the settings' site.
      {&settings, QStringLiteral("https://quorvel.app/menu"),
       QStringLiteral("https://service.example/r/CODE")},
      {&settings, QStringLiteral("https://service.example///"),
       QStringLiteral("https://service.example/r/CODE")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adminRestaurantDomain(c.domain, code, *c.settings), c.result)
        << c.domain.toStdString();
  }
}

// Any path under "restaurants" is rewritten to the current code, and a blank one is filled in the
// same way. A path in another collection is only trimmed, so such a record keeps pointing at its
// document.
TEST(AdminLinks, FirestorePath) {
  EXPECT_EQ(normalizedAdminFirestorePath(QStringLiteral("restaurants/main"), kStoredCode),
            QStringLiteral("restaurants/") + kStoredCode);
  EXPECT_EQ(normalizedAdminFirestorePath(QStringLiteral(" restaurants/old-code "), kStoredCode),
            QStringLiteral("restaurants/") + kStoredCode);
  EXPECT_EQ(normalizedAdminFirestorePath(QString(), QStringLiteral("c")),
            QStringLiteral("restaurants/c"));
  EXPECT_EQ(normalizedAdminFirestorePath(QStringLiteral(" clients/abc "), QStringLiteral("c")),
            QStringLiteral("clients/abc"));
}

// The token comes from the link if that one is real, then from the fallback, and is drawn fresh if
// both are generic. The flag allows the chosen token to be written into the settings, but only
// over the placeholder.
TEST(AdminLinks, TokenOfARecord) {
  models::PosSettings settings;
  core::SequenceRandom random({1});
  // The fake answers 1 for each draw, which is "b" in the alphabet, so a fresh token is 28 times
  // "b".
  const QString fresh = QString(28, u'b');
  EXPECT_EQ(adminRestaurantTokenFor(QStringLiteral("a.example/quorvel?token=own"),
                                    QStringLiteral("fb"), true, settings, random),
            QStringLiteral("own"));
  EXPECT_EQ(settings.customerMenuToken, QStringLiteral("own"));  // the placeholder is adopted
  EXPECT_EQ(adminRestaurantTokenFor(QStringLiteral("a.example/quorvel?token=quorvel"),
                                    QStringLiteral(" fb "), true, settings, random),
            QStringLiteral("fb"));
  EXPECT_EQ(settings.customerMenuToken, QStringLiteral("own"));  // a real token is kept
  EXPECT_EQ(adminRestaurantTokenFor(QStringLiteral("a.example/quorvel"), QStringLiteral("quorvel"),
                                    false, settings, random),
            fresh);

  // With the flag off the settings keep their default placeholder, even though the call has to
  // draw a fresh token.
  models::PosSettings untouched;
  adminRestaurantTokenFor(QString(), QString(), false, untouched, random);
  EXPECT_EQ(untouched.customerMenuToken, QStringLiteral("quorvel"));
}

TEST(AdminLinks, NormalisingARecordIsIdempotent) {
  models::PosSettings settings;
  settings.adminDomain = QStringLiteral("https://service.example/");
  // Real randomness matters here: a second pass that drew a new token would show a different link,
  // while a fake that repeats one value would hide it.
  core::SystemSecureRandom random;

  // The rows cover a record with nothing set, a placeholder token that must be replaced, a path in
  // another collection, a domain with a stored code, and a host outside ASCII.
  const struct {
    QString domain;
    QString firestorePath;
    QString customerMenuLink;
  } cases[] = {
      {QString(), QString(), QString()},
      {QStringLiteral("-"), QStringLiteral("restaurants/main"),
       QStringLiteral("https://x.example/quorvel?token=quorvel")},
      {QStringLiteral("https://myplace.example"), QStringLiteral("clients/abc"),
       QStringLiteral("https://myplace.example/#/quorvel?token=Tok9")},
      {QStringLiteral("https://own.example/r/") + kStoredCode, QStringLiteral("restaurants/old"),
       QStringLiteral("https://own.example/quorvel?restaurant=own&token=T+1")},
      {QStringLiteral("مطعم.example"), QString(), QString()},
  };
  for (const auto& c : cases) {
    models::AdminRestaurantRecord record;
    record.id = QStringLiteral("rest-1");
    record.restaurantName = QStringLiteral("Al Noor");
    record.email = QStringLiteral("owner@noor.example");
    record.domain = c.domain;
    record.firestorePath = c.firestorePath;
    record.customerMenuLink = c.customerMenuLink;

    models::AdminRestaurantRecord& same = normalizeAdminRestaurantLinks(record, settings, random);
    // The returned reference is the record passed in, not a copy, so callers may use either.
    EXPECT_EQ(&same, &record);
    // A copy by value, taken between the two passes; a reference would follow the second pass and
    // make the comparisons below meaningless.
    const models::AdminRestaurantRecord once = record;
    normalizeAdminRestaurantLinks(record, settings, random);
    EXPECT_EQ(record.domain, once.domain);
    EXPECT_EQ(record.firestorePath, once.firestorePath);
    EXPECT_EQ(record.customerMenuLink, once.customerMenuLink) << c.domain.toStdString();
    EXPECT_EQ(record.quorvelRouterRedirectLink, once.quorvelRouterRedirectLink);
    // Appending with "&" is right because the phone-menu link already has a query: it carries at
    // least the token.
    EXPECT_EQ(record.quorvelRouterRedirectLink,
              record.customerMenuLink + QStringLiteral("&mac=$(mac)&ip=$(ip)"));
    EXPECT_FALSE(isGenericQuorvelToken(queryValueFromLink(record.customerMenuLink)));
    // The finished link must also pass unchanged through the link normaliser on its own, so the
    // two agree on one form.
    EXPECT_EQ(_normalizeAdminQuorvelLink(record.customerMenuLink), record.customerMenuLink);
  }
  EXPECT_EQ(settings.customerMenuToken, QStringLiteral("quorvel"));  // never adopted here
}

// Whatever a record held, normalising it once more changes nothing: no new phone-menu token, no
// domain or link that moves again. Domains and links are built from pieces, with and without a
// scheme, an address with a port, a bare IPv6 address, the service's own host and its route.
TEST(AdminLinks, NormalisingIsIdempotentForGeneratedDomainsAndLinks) {
  core::SystemSecureRandom random;
  // A blank base, one with a trailing slash, and one without a scheme that itself ends in "/r",
  // the same text as the route that is added to it.
  const QStringList siteBases = {QString(), QStringLiteral("https://service.example/"),
                                 QStringLiteral("site.example/r")};
  const QStringList schemes = {QString(), QStringLiteral("https://"), QStringLiteral("http://")};
  const QStringList hosts = {QStringLiteral("192.168.1.5:3000"), QStringLiteral("::1"),
                             QStringLiteral("[::1]:8080"),       QStringLiteral("site.example"),
                             QStringLiteral("quorvel.app"),      defaultSiteHost(),
                             QStringLiteral("مطعم.example")};
  const QStringList paths = {QString(),
                             QStringLiteral("/"),
                             QStringLiteral("/r"),
                             QStringLiteral("/r/"),
                             QStringLiteral("/r/al-noor"),
                             QStringLiteral("/r/") + kStoredCode,
                             QStringLiteral("/#/r/x"),
                             QStringLiteral("/quorvel"),
                             QStringLiteral("/quorvel?token=T1"),
                             QStringLiteral("?a=b")};
  const QStringList links = {QString(), QStringLiteral("x/quorvel?token=T2"),
                             QStringLiteral("192.168.1.5:3000/quorvel?token=T3"),
                             QStringLiteral("https://x.example/#/quorvel?token=T4")};
  int checked = 0;
  for (const QString& siteBase : siteBases) {
    models::PosSettings settings;
    // One settings object serves all combinations of a site base, so a write to it by one record
    // would carry over into the next ones.
    settings.adminDomain = siteBase;
    for (const QString& scheme : schemes) {
      for (const QString& host : hosts) {
        for (const QString& path : paths) {
          for (const QString& link : links) {
            models::AdminRestaurantRecord record;
            record.id = QStringLiteral("rest-1");
            record.restaurantName = QStringLiteral("Al Noor");
            record.domain = scheme + host + path;
            record.customerMenuLink = link;
            normalizeAdminRestaurantLinks(record, settings, random);
            const models::AdminRestaurantRecord once = record;
            normalizeAdminRestaurantLinks(record, settings, random);
            const std::string what =
                (siteBase + u' ' + scheme + host + path + u' ' + link).toStdString();
            // ASSERT ends the test at the first combination that moves; with EXPECT one broken
            // rule could print thousands of failures.
            ASSERT_EQ(record.domain, once.domain) << what;
            ASSERT_EQ(record.firestorePath, once.firestorePath) << what;
            ASSERT_EQ(record.customerMenuLink, once.customerMenuLink) << what;
            ASSERT_EQ(record.quorvelRouterRedirectLink, once.quorvelRouterRedirectLink) << what;
            ++checked;
          }
        }
      }
    }
  }
  // The lists multiply to 3 * 3 * 7 * 10 * 4 = 2520 combinations. The bound leaves room to edit
  // them but fails if one becomes empty and the loops check nothing.
  EXPECT_GT(checked, 1000);
}

TEST(AdminLinks, NormalisedRecordFields) {
  models::PosSettings settings;
  settings.adminDomain = QStringLiteral("https://service.example");
  // Each draw gives 2, the letter "c", hence the 28 times "c" in the expected token.
  core::SequenceRandom random({2});
  models::AdminRestaurantRecord record;
  record.id = QStringLiteral("al-noor");
  record.restaurantName = QStringLiteral("Al Noor");
  record.domain = QStringLiteral(" - ");
  record.firestorePath = QStringLiteral("restaurants/main");
  normalizeAdminRestaurantLinks(record, settings, random);
  // The code that restaurantPublicCode gives for a blank e-mail, the id "al-noor" and the name "Al
  // Noor". It is computed because "main" in the path lacks the shape of a stored code.
  const QString code = QStringLiteral("3883rhe5b6012e9aok4ruw9e2o8wdj-0fs8x1ziv82n");
  EXPECT_EQ(record.domain, QStringLiteral("https://service.example/r/") + code);
  EXPECT_EQ(record.firestorePath, QStringLiteral("restaurants/") + code);
  EXPECT_EQ(record.customerMenuLink, QStringLiteral("https://service.example/quorvel?restaurant=") +
                                         code + QStringLiteral("&token=") + QString(28, u'c'));

  // A stored code in the path wins over the computed one, and the domain takes it.
  record.firestorePath = QStringLiteral("restaurants/") + kStoredCode;
  record.domain = QStringLiteral("https://own.example/r/other");
  normalizeAdminRestaurantLinks(record, settings, random);
  EXPECT_EQ(record.domain, QStringLiteral("https://own.example/r/") + kStoredCode);
  // The phone-menu link moves with the domain: its host and its restaurant are both new, not those
  // of the link made by the first pass.
  EXPECT_EQ(record.customerMenuLink, QStringLiteral("https://own.example/quorvel?restaurant=") +
                                         kStoredCode + QStringLiteral("&token=") +
                                         QString(28, u'c'));
}

// A fragment route becomes a path route, and a code in "/r/" moves into the query unless the query
// names a restaurant itself. Values already encoded stay as they are, so "a%20b" does not turn
// into "a+b" and the router placeholders survive. A blank link stays blank, and a lone "?" is
// dropped.
TEST(AdminLinks, NormalisedPhoneMenuLink) {
  const struct {
    QString link;
    QString normalised;
  } cases[] = {
      {QString(), QString()},
      {QStringLiteral("   "), QString()},
      {QStringLiteral("site.example/#/quorvel?token=abc"),
       QStringLiteral("site.example/quorvel?token=abc")},
      {QStringLiteral("site.example/r/al-noor/quorvel?token=t"),
       QStringLiteral("site.example/quorvel?restaurant=al-noor&token=t")},
      {QStringLiteral("site.example/r/al-noor?restaurant=own"),
       QStringLiteral("site.example/quorvel?restaurant=own")},
      {QStringLiteral("site.example/quorvel"), QStringLiteral("site.example/quorvel")},
      {QStringLiteral("site.example/quorvel?"), QStringLiteral("site.example/quorvel")},
      {QStringLiteral("https://s.example/quorvel?token=a%20b&mac=$(mac)&ip=$(ip)"),
       QStringLiteral("https://s.example/quorvel?token=a%20b&mac=$(mac)&ip=$(ip)")},
  };
  for (const auto& c : cases) {
    const QString once = _normalizeAdminQuorvelLink(c.link);
    EXPECT_EQ(once, c.normalised) << c.link.toStdString();
    EXPECT_EQ(_normalizeAdminQuorvelLink(once), once);
  }
  // A query inside the fragment is preferred to the one before it, so "x=1" is ignored here.
  EXPECT_EQ(_rawAdminQuorvelQuery(QStringLiteral("a?x=1#/q?y=2")), QStringLiteral("y=2"));
  // Without a "?" in the fragment the query runs to the end of the text, fragment included.
  EXPECT_EQ(_rawAdminQuorvelQuery(QStringLiteral("a?x=1#/q")), QStringLiteral("x=1#/q"));
  EXPECT_EQ(_rawAdminQuorvelQuery(QStringLiteral("a/b")), QString());
}

// Gives the address of a restaurant's page: a route in the fragment moves into the path, while the
// query and the trailing slashes go. The phone-menu route "/quorvel" is replaced by "/pos", and a
// blank domain gives no link.
TEST(AdminLinks, PosWebLink) {
  const struct {
    QString domain;
    QString link;
  } cases[] = {
      {QStringLiteral("site.example/#/r/al-noor?lang=en"),
       QStringLiteral("site.example/r/al-noor")},
      {QStringLiteral("site.example/#/quorvel"), QStringLiteral("site.example/pos")},
      {QStringLiteral("site.example/r/al-noor/"), QStringLiteral("site.example/r/al-noor")},
      {QStringLiteral("site.example/r/al-noor?x=1"), QStringLiteral("site.example/r/al-noor")},
      {QStringLiteral("site.example///#/r/x/"), QStringLiteral("site.example/r/x")},
      {QStringLiteral("  "), QString()},
  };
  for (const auto& c : cases) {
    models::AdminRestaurantRecord record;
    record.domain = c.domain;
    EXPECT_EQ(restaurantPosWebLink(record), c.link) << c.domain.toStdString();
  }
}

// Accepts a bare query, one that starts with "?", or a full link. A key that is present but empty
// ends the search: "?lang=&x=1#/p?lang=ar" gives an empty string, not "ar". That differs from
// queryValueFromLink, which goes on to the fragment when the token is blank.
TEST(AdminLinks, QueryValue) {
  const struct {
    QString link;
    QString key;
    QString value;
  } cases[] = {
      {QStringLiteral("lang=en"), QStringLiteral("lang"), QStringLiteral("en")},
      {QStringLiteral("?lang=en&x=%D8%B9"), QStringLiteral("x"), QStringLiteral("ع")},
      {QStringLiteral("site.example/x=1"), QStringLiteral("lang"), QString()},
      {QStringLiteral("https://a.example/q?x=1"), QStringLiteral("lang"), QString()},
      {QStringLiteral("https://a.example/q?lang=&x=1#/p?lang=ar"), QStringLiteral("lang"),
       QString()},
      {QStringLiteral("https://a.example/#/p?lang=ar"), QStringLiteral("lang"),
       QStringLiteral("ar")},
      {QStringLiteral("https://a.example/q?lang=a+b"), QStringLiteral("lang"),
       QStringLiteral("a b")},
      {QString(), QStringLiteral("lang"), QString()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(queryValue(c.link, c.key), c.value) << c.link.toStdString();
  }
}

// A hash given in the link is trimmed and used as it is, even with a token beside it.
TEST(AdminLinks, TokenHashPrefersTheLinksHash) {
  models::AdminRestaurantRecord record;
  record.customerMenuLink =
      QStringLiteral("https://a.example/quorvel?token=Tok123&tokenHash=%20h1%20");
  EXPECT_EQ(customerMenuTokenHash(record), QStringLiteral("h1"));
  // "tokenHash=+" decodes to a blank and counts as absent, so the hash is computed from the token,
  // trimmed first: "%20Tok123" and "Tok123" must give the same fingerprint.
  record.customerMenuLink = QStringLiteral("https://a.example/quorvel?token=%20Tok123&tokenHash=+");
  EXPECT_EQ(customerMenuTokenHash(record), quorvelTokenFingerprint(QStringLiteral("Tok123")));
  // Pins the value itself; the check above would still pass if the fingerprint function changed,
  // since both sides would change together.
  EXPECT_EQ(customerMenuTokenHash(record), QStringLiteral("00002z80k49onbmm"));
  // A blank token gives an empty hash, not the fingerprint of an empty text.
  record.customerMenuLink = QStringLiteral("https://a.example/quorvel?token=+");
  EXPECT_EQ(customerMenuTokenHash(record), QString());
}

}  // namespace
}  // namespace identity
