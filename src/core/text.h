#pragma once

#include <QString>

namespace core {

// True for the characters that trimming drops: Unicode white space, and U+FEFF (the byte-order
// mark), which QString::trimmed keeps.
bool isTrimmable(char16_t c);

// The text without leading and trailing white space (as above).
QString trimText(const QString& text);
QString trimLeft(const QString& text);
QString trimRight(const QString& text);
inline bool isBlank(const QString& text) { return trimText(text).isEmpty(); }

// At most maxUnits UTF-16 code units of the text; a surrogate pair at the cut is left out whole.
QString cutText(const QString& text, int maxUnits);

// Cuts a text to maxUnits and appends "..." when anything was cut.
QString cutWithEllipsis(const QString& text, int maxUnits);

// ASCII-only lower-casing (A-Z): for keys and codes that must not depend on the locale.
QString asciiLower(const QString& text);

// Replaces CR, LF and TAB with a blank: for values put into line- or column-shaped texts.
QString singleLine(const QString& text);

}  // namespace core
