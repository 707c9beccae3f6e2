/*
 * Trims, cuts and normalises UTF-16 strings without changing the caller's text. The trimming
 * functions share one character test, and the left trim runs before the right one, so a wholly
 * blank text is already empty when the second step sees it.
 */
#include "core/text.h"

namespace core {

bool isTrimmable(char16_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

QString trimText(const QString& text) { return trimRight(trimLeft(text)); }

QString trimLeft(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && isTrimmable(text.at(i).unicode())) ++i;
  return i == 0 ? text : text.mid(i);
}

QString trimRight(const QString& text) {
  qsizetype n = text.size();
  while (n > 0 && isTrimmable(text.at(n - 1).unicode())) --n;
  return n == text.size() ? text : text.left(n);
}

QString cutText(const QString& text, int maxUnits) {
  if (maxUnits <= 0) return QString();
  if (text.size() <= maxUnits) return text;
  qsizetype n = maxUnits;
  // Reading at(n) is in range because the text is longer than maxUnits here. With a limit of 3,
  // "ab" followed by a surrogate pair is cut to "ab".
  if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate()) --n;
  return text.left(n);
}

QString cutWithEllipsis(const QString& text, int maxUnits) {
  if (text.size() <= maxUnits) return text;
  // The dots come on top of the limit: 12 units cut to 10 give 13.
  return cutText(text, maxUnits) + QStringLiteral("...");
}

QString asciiLower(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (c.unicode() >= u'A' && c.unicode() <= u'Z') c = QChar(c.unicode() + 32);
  }
  return out;
}

QString singleLine(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
  }
  return out;
}

}  // namespace core
