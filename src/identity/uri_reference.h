#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace identity {

// The parts of a URI reference as written (RFC 3986, appendix B), before any decoding. A text
// without a scheme, such as "myplace.com/r/abc", is a relative reference whose path is the text.
struct UriReference {
  bool valid = false;  // false: nothing else is filled
  QString scheme;      // "" for a relative reference
  bool hasAuthority = false;
  QString authority;
  QString host;  // the authority without user information and port
  QString path;
  bool hasQuery = false;
  QString query;
  QString fragment;

  // Refuses a scheme that is empty or holds characters a scheme may not, a port that is not
  // digits, and a bracketed host that is not an IP literal; everything else is accepted as written.
  static UriReference parse(const QString& text);

  // The decoded path segments whose trimmed text is not empty, themselves untrimmed.
  QStringList nonBlankPathSegments() const;
};

// Percent-decoding of a path segment; escapes that are not two hex digits stay as written.
QString decodePathComponent(const QString& text);
// Form decoding of a query component: "+" is a blank, then percent-decoding.
QString decodeQueryComponent(const QString& text);
// Form encoding: letters, digits and "-._~" stay, a blank becomes "+", every other UTF-8 byte
// becomes "%XX".
QString encodeQueryComponent(const QString& text);

// The decoded value of the first pair of a query text ("a=1&b=2") whose decoded key is key; a pair
// without "=" has the empty value. None when no pair has that key.
std::optional<QString> queryValueOf(const QString& query, const QString& key);

// The text before the first occurrence of separator, or the whole text when it has none.
QString cutAt(const QString& text, const QString& separator);

}  // namespace identity
