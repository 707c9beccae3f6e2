/*
 * Splits a link into its raw parts and converts single components between their encoded and plain
 * forms. parse walks the text once from left to right, moving one position past scheme, authority,
 * path and query, and leaves all parts encoded. Decoding happens later and piece by piece, after
 * splitting at "/", "&" or "=", so an escaped separator stays data. Malformed escapes are kept as
 * text, while a malformed scheme or authority makes the whole reference invalid.
 */
#include "identity/uri_reference.h"

#include <QByteArray>
#include <QStringDecoder>

#include "core/text.h"

namespace identity {
namespace {

bool isAsciiAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool isValidScheme(QStringView scheme) {
  if (scheme.isEmpty() || !isAsciiAlpha(scheme.front().unicode())) return false;
  for (QChar ch : scheme) {
    const char16_t c = ch.unicode();
    if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.') return false;
  }
  return true;
}

// Splits "user@host:port" and checks the port and an IP literal; false when they are malformed.
bool splitAuthority(const QString& authority, QString* host) {
  // The last "@" is used, so user information may itself contain one.
  const qsizetype at = authority.lastIndexOf(u'@');
  const QString hostPort = at < 0 ? authority : authority.mid(at + 1);
  QString portText;
  if (hostPort.startsWith(u'[')) {
    // Colons inside the brackets belong to the address. "[::1]:80" gives the host "[::1]",
    // brackets included, and the port "80".
    const qsizetype close = hostPort.indexOf(u']');
    if (close < 0) return false;
    for (QChar ch : QStringView(hostPort).mid(1, close - 1)) {
      const char16_t c = ch.unicode();
      if (hexValue(c) < 0 && c != u':' && c != u'.') return false;
    }
    *host = hostPort.left(close + 1);
    const QString rest = hostPort.mid(close + 1);
    if (!rest.isEmpty()) {
      if (!rest.startsWith(u':')) return false;
      portText = rest.mid(1);
    }
  } else {
    if (hostPort.contains(u'[') || hostPort.contains(u']')) return false;
    // Everything after the first colon must be a port, so "a:1:2" fails on its second colon.
    const qsizetype colon = hostPort.indexOf(u':');
    *host = colon < 0 ? hostPort : hostPort.left(colon);
    if (colon >= 0) portText = hostPort.mid(colon + 1);
  }
  // An empty port passes, and the number's range is not checked.
  for (QChar ch : portText) {
    if (!isAsciiDigit(ch.unicode())) return false;
  }
  return true;
}

// Decodes every run of "%XX" escapes as UTF-8 and leaves all other code units as they are, so a
// text that already holds non-ASCII characters keeps them unchanged.
QString percentDecode(const QString& text, bool plusIsBlank) {
  QString out;
  out.reserve(text.size());
  // Bytes are gathered before decoding because one character can span several escapes: "%C3%A9" is
  // a single "é".
  QByteArray run;
  // A decoded byte-order mark is data here, so the decoder must keep it.
  QStringDecoder utf8(QStringDecoder::Utf8,
                      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const auto flush = [&] {
    if (!run.isEmpty()) {
      out += utf8.decode(run);
      run.clear();
    }
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    // Both digits must lie inside the text, so a trailing "%4" stays as written.
    if (c == u'%' && i + 2 < text.size()) {
      const int hi = hexValue(text.at(i + 1).unicode());
      const int lo = hexValue(text.at(i + 2).unicode());
      if (hi >= 0 && lo >= 0) {
        run.append(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    // Pending bytes are written out before the plain character, which keeps the order of the text.
    flush();
    // Only a literal "+" becomes a blank; "%2B" went through the byte run and remains a plus sign.
    out += (plusIsBlank && c == u'+') ? QChar(u' ') : QChar(c);
  }
  flush();
  return out;
}

}  // namespace

UriReference UriReference::parse(const QString& text) {
  UriReference uri;
  qsizetype pos = 0;
  const qsizetype end = text.size();

  // A ":" before any "/", "?" or "#" ends a scheme.
  for (qsizetype i = 0; i < end; ++i) {
    const char16_t c = text.at(i).unicode();
    if (c == u'/' || c == u'?' || c == u'#') break;
    if (c == u':') {
      if (!isValidScheme(QStringView(text).left(i))) return uri;
      uri.scheme = text.left(i);
      pos = i + 1;
      break;
    }
  }

  if (text.mid(pos, 2) == QStringLiteral("//")) {
    qsizetype stop = pos + 2;
    while (stop < end && text.at(stop) != u'/' && text.at(stop) != u'?' && text.at(stop) != u'#') {
      ++stop;
    }
    uri.hasAuthority = true;
    uri.authority = text.mid(pos + 2, stop - pos - 2);
    // A new object is returned because the scheme and authority are already filled in, and an
    // invalid result must hold nothing.
    if (!splitAuthority(uri.authority, &uri.host)) return UriReference();
    pos = stop;
  }

  qsizetype stop = pos;
  while (stop < end && text.at(stop) != u'?' && text.at(stop) != u'#') ++stop;
  uri.path = text.mid(pos, stop - pos);
  pos = stop;

  if (pos < end && text.at(pos) == u'?') {
    stop = pos + 1;
    while (stop < end && text.at(stop) != u'#') ++stop;
    // Tells "a?" with an empty query from "a" without one, which the query text alone cannot show.
    uri.hasQuery = true;
    uri.query = text.mid(pos + 1, stop - pos - 1);
    pos = stop;
  }
  if (pos < end && text.at(pos) == u'#') uri.fragment = text.mid(pos + 1);
  uri.valid = true;
  return uri;
}

QStringList UriReference::nonBlankPathSegments() const {
  QStringList segments;
  if (!valid) return segments;
  // Splitting comes before decoding, so "/r/a%2Fb" gives "r" and "a/b", not three segments.
  for (const QString& raw : path.split(u'/')) {
    const QString segment = decodePathComponent(raw);
    if (!core::isBlank(segment)) segments.append(segment);
  }
  return segments;
}

QString decodePathComponent(const QString& text) { return percentDecode(text, false); }

QString decodeQueryComponent(const QString& text) { return percentDecode(text, true); }

QString encodeQueryComponent(const QString& text) {
  static const char kHex[] = "0123456789ABCDEF";
  QString out;
  for (const char byte : text.toUtf8()) {
    // A plain char may be negative for bytes from 0x80 up, which would break the table index
    // below.
    const auto b = static_cast<unsigned char>(byte);
    if (isAsciiAlpha(b) || isAsciiDigit(b) || b == '-' || b == '.' || b == '_' || b == '~') {
      out += QChar(b);
    } else if (b == ' ') {
      out += u'+';
    } else {
      out += u'%';
      out += QChar(kHex[b >> 4]);
      out += QChar(kHex[b & 0x0F]);
    }
  }
  return out;
}

// Only the first "=" divides a pair, so "b=1=2" has the value "1=2". A key without a value gives
// an empty string, distinct from the none of a missing key.
std::optional<QString> queryValueOf(const QString& query, const QString& key) {
  for (const QString& pair : query.split(u'&')) {
    if (pair.isEmpty()) continue;
    const qsizetype eq = pair.indexOf(u'=');
    const QString name = eq < 0 ? pair : pair.left(eq);
    if (decodeQueryComponent(name) != key) continue;
    return eq < 0 ? QString() : decodeQueryComponent(pair.mid(eq + 1));
  }
  return std::nullopt;
}

QString cutAt(const QString& text, const QString& separator) {
  const qsizetype at = text.indexOf(separator);
  // Returning the whole text when nothing is found lets callers chain several cuts without checks.
  return at < 0 ? text : text.left(at);
}

}  // namespace identity
