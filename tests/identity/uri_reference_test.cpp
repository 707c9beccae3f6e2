/*
 * Pins how addresses are split into parts, refused when malformed, and how their components are
 * decoded, encoded and looked up. The cases share no state: each feeds literal text to a function
 * and compares the result. Splitting works on the raw text, and decoding is a separate, later
 * step.
 */
#include "identity/uri_reference.h"

#include <gtest/gtest.h>

#include "support/qstring_print.h"

namespace identity {
namespace {

TEST(UriReference, SplitsAndRefuses) {
  const UriReference full = UriReference::parse(
      QStringLiteral("https://user@Host.example:8080/a/%20/b%2Fc?x=1&y#/frag?z=2"));
  ASSERT_TRUE(full.valid);
  EXPECT_EQ(full.scheme, QStringLiteral("https"));
  EXPECT_EQ(full.host, QStringLiteral("Host.example"));
  EXPECT_EQ(full.path, QStringLiteral("/a/%20/b%2Fc"));
  EXPECT_EQ(full.query, QStringLiteral("x=1&y"));
  // The first "#" ends the query, so the later "?" is plain fragment text.
  EXPECT_EQ(full.fragment, QStringLiteral("/frag?z=2"));
  // Segments are split before decoding, so an escaped "/" stays inside its segment.
  EXPECT_EQ(full.nonBlankPathSegments(), QStringList({QStringLiteral("a"), QStringLiteral("b/c")}));

  const UriReference relative = UriReference::parse(QStringLiteral("myplace.com/r/abc"));
  ASSERT_TRUE(relative.valid);
  EXPECT_TRUE(relative.scheme.isEmpty());
  // Without a scheme nothing is taken for a host; the whole text is the path.
  EXPECT_EQ(relative.path, QStringLiteral("myplace.com/r/abc"));
  EXPECT_FALSE(relative.hasQuery);

  for (const QString& bad : {QStringLiteral("://host/x"), QStringLiteral("1http://host"),
                             QStringLiteral("a b:c"), QStringLiteral("http://host:8o/x"),
                             QStringLiteral("http://[zz]/x"), QStringLiteral("http://[::1/x")}) {
    EXPECT_FALSE(UriReference::parse(bad).valid) << bad.toStdString();
    // A refused address can still be asked for its segments and gives none.
    EXPECT_TRUE(UriReference::parse(bad).nonBlankPathSegments().isEmpty());
  }
  EXPECT_TRUE(UriReference::parse(QStringLiteral("http://[::1]:80/x")).valid);
}

TEST(UriReference, DecodingAndEncoding) {
  // Broken escapes stay as written: neither "%zz" nor the cut-off "%4" is dropped.
  EXPECT_EQ(decodeQueryComponent(QStringLiteral("a+b%2B%zz%4")), QStringLiteral("a b+%zz%4"));
  EXPECT_EQ(decodePathComponent(QStringLiteral("a+b")), QStringLiteral("a+b"));
  // A decoded byte-order mark is part of the value.
  EXPECT_EQ(decodeQueryComponent(QStringLiteral("%EF%BB%BFx")), QStringLiteral("\uFEFFx"));
  EXPECT_EQ(decodeQueryComponent(QStringLiteral("مطعم%20%D8%B9")), QStringLiteral("مطعم ع"));
  EXPECT_EQ(encodeQueryComponent(QStringLiteral("a b&c=d/ع~._-*")),
            QStringLiteral("a+b%26c%3Dd%2F%D8%B9~._-%2A"));
  for (const QString& text : {QStringLiteral("a b+c%"), QStringLiteral("\uFEFF\u2028رمز")}) {
    EXPECT_EQ(decodeQueryComponent(encodeQueryComponent(text)), text);
  }

  // The first of several equal keys wins.
  EXPECT_EQ(queryValueOf(QStringLiteral("a=1&b&a=2&c%20d=%20"), QStringLiteral("a")),
            QStringLiteral("1"));
  // A key without "=" is present with an empty value, unlike an absent key, which gives no value.
  EXPECT_EQ(queryValueOf(QStringLiteral("a=1&b"), QStringLiteral("b")), QString());
  EXPECT_EQ(queryValueOf(QStringLiteral("c+d=+"), QStringLiteral("c d")), QStringLiteral(" "));
  EXPECT_FALSE(queryValueOf(QStringLiteral("a=1"), QStringLiteral("A")).has_value());
}

}  // namespace
}  // namespace identity
