/*
 * Pins the text that the slug, token and code functions give for fixed inputs, so a changed rule
 * shows up as a changed string. Three kinds of value appear: slugs made from names, 28-character
 * tokens drawn at random, and 43-character codes made of a 30-character prefix, a hyphen and a
 * 12-digit stable part. The later tests check which source wins when a record offers a code or
 * slug in its path, its domain or its name. Fake clocks and draw sequences serve where exact
 * values matter, the system's random source where shape and difference are enough.
 */
#include "identity/restaurant_codes.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "core/clock.h"
#include "core/secure_random.h"
#include "identity/restaurant_codes_internal.h"
#include "support/qstring_print.h"

namespace identity {
namespace {

// True only if the whole text matches. The non-capturing group keeps an alternation in the pattern
// inside both anchors, and \z, unlike $, does not let a trailing newline pass.
bool matches(const QString& pattern, const QString& text) {
  return QRegularExpression(QStringLiteral("\\A(?:") + pattern + QStringLiteral(")\\z"))
      .match(text)
      .hasMatch();
}

// Each run of characters outside a-z and 0-9 becomes one hyphen, and hyphens at the ends go: in
// "Café Al-Noor!" the "é" and the blank after it collapse together, giving "caf-al-noor". Text
// with nothing left gives "restaurant", never an empty slug.
TEST(RestaurantSlug, FollowsTheSlugRule) {
  const struct {
    QString input;
    QString slug;
  } cases[] = {
      {QStringLiteral("  Café Al-Noor! "), QStringLiteral("caf-al-noor")},
      {QStringLiteral("Main Street Grill"), QStringLiteral("main-street-grill")},
      {QStringLiteral("!!!"), QStringLiteral("restaurant")},
      {QString(), QStringLiteral("restaurant")},
      {QStringLiteral("   "), QStringLiteral("restaurant")},
      {QStringLiteral("-!-"), QStringLiteral("restaurant")},
      {QStringLiteral("A--B"), QStringLiteral("a-b")},
      {QStringLiteral("Ünïcode 7"), QStringLiteral("n-code-7")},
      {QStringLiteral("مطعم النور"), QStringLiteral("restaurant")},
      {QStringLiteral("مطعم 24 Grill"), QStringLiteral("24-grill")},
      // Lower-casing is ASCII-only: the Kelvin sign is not a "k", and a dotted capital I is no "i".
      {QStringLiteral("\u212A\u0130stanbul"), QStringLiteral("stanbul")},
      {QStringLiteral("x\U0001F600y"), QStringLiteral("x-y")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restaurantSlug(c.input), c.slug) << c.input.toStdString();
    // Both functions are held to the same table, so a change to one that the other does not share
    // fails here.
    EXPECT_EQ(safeDocumentId(c.input), c.slug) << c.input.toStdString();
    EXPECT_TRUE(matches(QStringLiteral("[a-z0-9]+(-[a-z0-9]+)*"), c.slug));
  }
}

TEST(QuorvelToken, DrawsTwentyEightCharactersOfTheAlphabet) {
  // The draws index an alphabet ordered a-z, A-Z, 0-9: 0 and 25 are "a" and "z", 26 and 51 are "A"
  // and "Z", 52 and 61 are "0" and "9". Reordering the alphabet would break the expected text.
  core::SequenceRandom fixed({0, 25, 26, 51, 52, 61, 62, 100});
  const QString token = newQuorvelToken(fixed);
  EXPECT_EQ(token.size(), 28);
  // Draws are taken in order; the fake reduces out-of-range values modulo the bound (62).
  EXPECT_TRUE(token.startsWith(QStringLiteral("azAZ09a")));
  // Index 38 is 12 places past "A" at 26, which is "M".
  EXPECT_EQ(token.at(7), QChar(u'M'));  // 100 % 62 = 38

  core::SystemSecureRandom system;
  QSet<QString> seen;
  for (int i = 0; i < 20; ++i) {
    const QString t = newQuorvelToken(system);
    EXPECT_TRUE(matches(QStringLiteral("[a-zA-Z0-9]{28}"), t)) << t.toStdString();
    seen.insert(t);
  }
  // With 62 choices for each of 28 characters a chance repeat is negligible, so a smaller set
  // means that the draws are not independent.
  EXPECT_EQ(seen.size(), 20);
}

// A token is generic when it is blank or is the lower-case placeholder once the ends are trimmed,
// a leading U+FEFF included. Case counts and inner blanks are not removed, so "Quorvel" and "q
// uorvel" pass as real tokens.
TEST(QuorvelToken, GenericTokens) {
  for (const QString& generic : {QString(), QStringLiteral("   "), QStringLiteral("quorvel"),
                                 QStringLiteral(" quorvel\t"), QStringLiteral("\uFEFFquorvel")}) {
    EXPECT_TRUE(isGenericQuorvelToken(generic)) << generic.toStdString();
  }
  for (const QString& other : {QStringLiteral("Quorvel"), QStringLiteral("quorvel1"),
                               QStringLiteral("q uorvel"), QStringLiteral("abc")}) {
    EXPECT_FALSE(isGenericQuorvelToken(other)) << other.toStdString();
  }
}

// A "+" must turn into a blank before the percent escapes are decoded: "%20Tok%2B1+x%20" gives
// "Tok+1 x", whereas the other order would lose the real plus sign. A link needs no scheme, the
// key must match exactly, the first of two tokens wins, and a link that does not parse, such as
// one with a port that is no number, gives an empty string.
TEST(QuorvelToken, ReadsTheTokenOutOfALink) {
  const struct {
    QString link;
    QString token;
  } cases[] = {
      {QStringLiteral("https://site.example/quorvel?restaurant=a&token=%20Tok%2B1+x%20"),
       QStringLiteral("Tok+1 x")},
      {QStringLiteral(" site.example/quorvel?token=abc "), QStringLiteral("abc")},
      {QStringLiteral("site.example/#/quorvel?token=xyz"), QStringLiteral("xyz")},
      // A blank query value falls through to the fragment, whose value is not trimmed.
      {QStringLiteral("site.example/quorvel?token=%20#/q?token=+frag+"), QStringLiteral(" frag ")},
      {QStringLiteral("site.example/#/quorvel?token="), QString()},
      {QStringLiteral("site.example/#/quorvel?"), QString()},
      {QStringLiteral("site.example/quorvel?tokens=abc"), QString()},
      {QStringLiteral("site.example/quorvel?token=first&token=second"), QStringLiteral("first")},
      {QStringLiteral("site.example/quorvel?token=%D8%B1%D9%85%D8%B2"), QStringLiteral("رمز")},
      {QStringLiteral("://bad/quorvel?token=abc"), QString()},  // does not parse
      {QStringLiteral("http://host:port/quorvel?token=abc"), QString()},
      {QString(), QString()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(queryValueFromLink(c.link), c.token) << c.link.toStdString();
}

TEST(StableCode, IsTwelveBase36DigitsIgnoringCaseAndBlanks) {
  core::FixedClock clock(core::DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'123'456));
  // Stored codes are compared by text, so the value itself is pinned.
  EXPECT_EQ(longStableCode(QStringLiteral("abc"), clock), QStringLiteral("7aigazfyel5z"));
  // Trimming and lower-casing come before the hash, so both spellings must give the same pinned
  // value.
  EXPECT_EQ(longStableCode(QStringLiteral(" ABC "), clock), QStringLiteral("7aigazfyel5z"));
  // The length stays at twelve for one character, for 2,000 characters and for text outside ASCII.
  for (const QString& text : {QStringLiteral("x"), QStringLiteral("مطعم"), QStringLiteral("a|b|c"),
                              QString(2000, u'z')}) {
    EXPECT_TRUE(matches(QStringLiteral("[0-9a-z]{12}"), longStableCode(text, clock)));
  }
  EXPECT_NE(longStableCode(QStringLiteral("abd"), clock),
            longStableCode(QStringLiteral("abc"), clock));
}

// A blank text is replaced by the clock's microseconds written in decimal, so its code equals that
// of the text "1700000000000000" and changes one microsecond later. Only codes of text that is not
// blank can be computed again later.
TEST(StableCode, BlankTextHashesTheClock) {
  core::FixedClock clock(core::DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000));
  const QString first = longStableCode(QString(), clock);
  EXPECT_EQ(longStableCode(QStringLiteral("  "), clock), first);
  EXPECT_EQ(first, longStableCode(QStringLiteral("1700000000000000"), clock));
  clock.advanceMicroseconds(1);
  EXPECT_NE(longStableCode(QString(), clock), first);
}

TEST(PublicCode, IsStableAndHasThePublicShape) {
  const QString code =
      restaurantPublicCode(QString(), QStringLiteral("al-noor"), QStringLiteral("Al Noor"));
  // Base "al-noor|al noor|al-noor".
  EXPECT_EQ(code, QStringLiteral("3883rhe5b6012e9aok4ruw9e2o8wdj-0fs8x1ziv82n"));
  // Case and outer blanks do not reach the base: these arguments differ from the ones above only
  // in those, and the code must come out the same. An e-mail address, as in the next check, does
  // change it.
  EXPECT_EQ(restaurantPublicCode(QStringLiteral("  "), QStringLiteral(" AL-NOOR "),
                                 QStringLiteral(" Al Noor")),
            code);
  EXPECT_NE(restaurantPublicCode(QStringLiteral("owner@noor.example"), QStringLiteral("al-noor"),
                                 QStringLiteral("Al Noor")),
            code);
  // Nothing but a blank name still gives a code (the slug "restaurant" is the base).
  const QString blank = restaurantPublicCode(QString(), QString(), QStringLiteral("  "));
  // 30 characters of prefix, one hyphen and 12 digits make 43.
  EXPECT_EQ(blank.size(), 43);
  EXPECT_TRUE(looksLikePublicRestaurantCode(blank));
  // The prefix has a fixed length, even for a text of three characters.
  EXPECT_EQ(_obfuscatedRoutePrefix(QStringLiteral("abc")).size(), 30);
}

TEST(RouteCode, MixedSecretTakesTokenAndNameLetters) {
  // i = 0, 1, 2 append "a", "b", "c", then at i = 2 the name's unit (code of "c" = 99 + 2) % 3.
  EXPECT_EQ(_mixedRouteSecretWithName(QStringLiteral("XyZ"), QStringLiteral("abc")).left(4),
            QStringLiteral("abcz"));
  // Upper case, the accent, the blank and the hyphen must all be gone from the result, since it
  // becomes part of a route.
  const QString mixed =
      _mixedRouteSecretWithName(QStringLiteral("Café Noor"), QStringLiteral("AbC-1"));
  EXPECT_TRUE(matches(QStringLiteral("[a-z0-9]{30}"), mixed)) << mixed.toStdString();
  // A name with no usable letters adds nothing, so the token alone has to fill the thirty places.
  EXPECT_TRUE(matches(QStringLiteral("[a-z0-9]{30}"),
                      _mixedRouteSecretWithName(QStringLiteral("مطعم"), QStringLiteral("k9"))));
  // Inputs that can never fill 30 characters end instead of looping.
  EXPECT_EQ(_mixedRouteSecretWithName(QStringLiteral("!!"), QStringLiteral("--")), QString());
  EXPECT_EQ(_mixedRouteSecretWithName(QString(), QString()), QString());
  // The reverse case: with an empty token, two letters of a name are enough to fill the thirty
  // places.
  EXPECT_TRUE(matches(QStringLiteral("[a-z]{30}"),
                      _mixedRouteSecretWithName(QStringLiteral("ab"), QString())));
}

// The clock stands still in the loop, so the five codes of one name can differ only through their
// random draws. An Arabic or empty name must still give a code of the full shape.
TEST(RouteCode, NewCodesPassTheShapeTestAndDiffer) {
  core::FixedClock clock(core::DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000));
  core::SystemSecureRandom random;
  QSet<QString> seen;
  for (const QString& name : {QStringLiteral("Al Noor"), QStringLiteral("مطعم"), QString()}) {
    for (int i = 0; i < 5; ++i) {
      const QString code = newRestaurantRouteCode(name, random, clock);
      EXPECT_TRUE(looksLikePublicRestaurantCode(code)) << code.toStdString();
      EXPECT_EQ(code.size(), 43);
      seen.insert(code);
    }
  }
  EXPECT_EQ(seen.size(), 15);

  // With the same draws, only the clock makes two codes differ.
  core::SequenceRandom a({7, 3, 11});
  // A second source with the same sequence is needed because the first call uses up draws; sharing
  // one source would let the draws differ as well as the clock.
  core::SequenceRandom b({7, 3, 11});
  const QString first = newRestaurantRouteCode(QStringLiteral("Al Noor"), a, clock);
  clock.advanceMicroseconds(1);
  const QString second = newRestaurantRouteCode(QStringLiteral("Al Noor"), b, clock);
  // The first 31 characters are the prefix and its hyphen. They depend on the name and the draws,
  // so the clock shows only in the last twelve.
  EXPECT_EQ(first.left(31), second.left(31));
  EXPECT_NE(first, second);
}

// The shape is at least 24 letters or digits, a hyphen, then exactly twelve more, after trimming
// and regardless of case. The rows sit on the edges: 23 against 24 before the hyphen, and 11 or 13
// instead of 12 after it. An "é" as the 24th character does not count, and ordinary slugs must
// fail.
TEST(RouteCode, ShapeTest) {
  const QString prefix24 = QString(24, u'a');
  const struct {
    QString text;
    bool looks;
  } cases[] = {
      {prefix24 + QStringLiteral("-0123456789ab"), true},
      {QStringLiteral(" ") + prefix24 + QStringLiteral("-0123456789AB "), true},
      {QString(23, u'a') + QStringLiteral("-0123456789ab"), false},
      {prefix24 + QStringLiteral("-0123456789a"), false},
      {prefix24 + QStringLiteral("-0123456789abc"), false},
      {prefix24 + QStringLiteral("-0123456789a_"), false},
      {prefix24 + QStringLiteral("-0123-56789ab"), false},
      {QString(23, u'a') + QStringLiteral("\u00E9-0123456789ab"), false},
      {QStringLiteral("main-street-grill"), false},
      {QStringLiteral("main"), false},
      {QString(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looksLikePublicRestaurantCode(c.text), c.looks) << c.text.toStdString();
  }
}

// Only a path under "restaurants", spelled in lower case, yields a code, and that code is slugged.
// In a domain the code is the segment after "r", looked for in the path first and then in the
// fragment: "site.example/r/?x=1#/r/frag" has nothing after the first "r", so "frag" is taken.
TEST(RouteCode, FromFirestorePathAndDomain) {
  const struct {
    QString path;
    QString code;
  } paths[] = {
      {QStringLiteral("restaurants/main"), QStringLiteral("main")},
      {QStringLiteral("restaurants/Demo Place/orders"), QStringLiteral("demo-place")},
      {QStringLiteral(" /restaurants//x/ "), QStringLiteral("x")},
      {QStringLiteral("clients/abc"), QString()},
      {QStringLiteral("restaurants"), QString()},
      {QStringLiteral("Restaurants/abc"), QString()},
      {QString(), QString()},
  };
  for (const auto& c : paths) {
    EXPECT_EQ(adminRouteCodeFromFirestorePath(c.path), c.code) << c.path.toStdString();
  }

  const struct {
    QString domain;
    QString code;
  } domains[] = {
      {QStringLiteral("site.example/r/Al-Noor"), QStringLiteral("al-noor")},
      {QStringLiteral("site.example/#/r/al-noor?lang=en"), QStringLiteral("al-noor")},
      {QStringLiteral("https://site.example/r/Al%20Noor/menu"), QStringLiteral("al-noor")},
      // Blank segments are dropped before the search, so "r" follows the first "r".
      {QStringLiteral("https://site.example/x/r/%20/r/b"), QStringLiteral("r")},
      {QStringLiteral("site.example/quorvel"), QString()},
      {QStringLiteral("site.example/r"), QString()},
      {QStringLiteral("site.example/r/?x=1#/r/frag"), QStringLiteral("frag")},
      {QStringLiteral("://site.example/r/abc"), QString()},
      {QString(), QString()},
  };
  for (const auto& c : domains) {
    EXPECT_EQ(adminRouteCodeFromDomain(c.domain), c.code) << c.domain.toStdString();
  }
}

TEST(RouteCode, PublicCodeOfARecordKeepsAStoredCode) {
  // The two codes have different letters and digits, so a result shows which source it came from.
  const QString stored = QString(30, u'k') + QStringLiteral("-0123456789ab");
  const QString other = QString(26, u'm') + QStringLiteral("-ba9876543210");
  const QString computed = restaurantPublicCode(QStringLiteral("e@x.example"),
                                                QStringLiteral("id-1"), QStringLiteral("Noor"));
  // Holds e-mail, id and name at the values used for the computed code above, so only the domain
  // and the path decide the result.
  const auto codeFor = [](const QString& domain, const QString& path) {
    return adminRestaurantPublicCodeFor(domain, QStringLiteral("e@x.example"), path,
                                        QStringLiteral("id-1"), QStringLiteral("Noor"));
  };
  EXPECT_EQ(
      codeFor(QStringLiteral("site.example/r/") + other, QStringLiteral("restaurants/") + stored),
      stored);
  EXPECT_EQ(codeFor(QStringLiteral("site.example/r/") + other, QStringLiteral("restaurants/main")),
            other);
  EXPECT_EQ(codeFor(QStringLiteral("site.example/#/r/") + other, QString()), other);
  // "main" is a valid slug in both places but lacks the shape of a stored code, so neither is kept
  // and the code is computed.
  EXPECT_EQ(codeFor(QStringLiteral("site.example/r/main"), QStringLiteral("restaurants/main")),
            computed);
  // A prefix of 23 or a stable part of 11 is not a stored code.
  EXPECT_EQ(codeFor(QStringLiteral("site.example/r/") + QString(23, u'k') + "-0123456789ab",
                    QStringLiteral("restaurants/") + QString(30, u'k') + "-0123456789a"),
            computed);
}

TEST(CloudSlug, PathThenDomainThenName) {
  const struct {
    QString path;
    QString domain;
    QString name;
    QString slug;
  } cases[] = {
      {QStringLiteral("restaurants/main"), QStringLiteral("site.example/r/x"), QString(),
       QStringLiteral("main")},
      {QStringLiteral("clients/abc"), QString(), QString(), QStringLiteral("abc")},
      {QStringLiteral("restaurants"), QString(), QString(), QStringLiteral("restaurants")},
      {QStringLiteral(" / "), QStringLiteral("site.example/r/Al-Noor"), QString(),
       QStringLiteral("al-noor")},
      {QString(), QStringLiteral("site.example/r"), QStringLiteral("Name"), QStringLiteral("r")},
      {QString(), QStringLiteral("myplace.com"), QString(), QStringLiteral("myplace-com")},
      {QString(), QStringLiteral("site.example"), QString(), QStringLiteral("site-example")},
      {QString(), QStringLiteral("https://site.example"), QStringLiteral("Al Noor"),
       QStringLiteral("al-noor")},
      {QString(), QStringLiteral("https://site.example/#/r/Frag?x"), QString(),
       QStringLiteral("frag")},
      {QString(), QStringLiteral("!!!"), QStringLiteral("Other"), QStringLiteral("restaurant")},
      {QString(), QString(), QString(), QStringLiteral("restaurant")},
  };
  for (const auto& c : cases) {
    models::AdminRestaurantRecord record;
    record.firestorePath = c.path;
    record.domain = c.domain;
    record.restaurantName = c.name;
    EXPECT_EQ(cloudRestaurantSlug(record), c.slug)
        << c.path.toStdString() << " " << c.domain.toStdString();
  }
  // The helpers answer with an empty string, not with "restaurant"; that is what lets the next
  // source be tried.
  EXPECT_EQ(slugFromDomain(QStringLiteral("https://site.example")), QString());
  EXPECT_EQ(slugFromFirestorePath(QStringLiteral("  ")), QString());
}

}  // namespace
}  // namespace identity
