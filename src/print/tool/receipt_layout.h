#pragma once

#include <QString>
#include <QStringList>

// How the printing tool reads the lines of a print text.
namespace receipt_layout {

enum class LineKind { text, thinRule, heavyRule, columns };

// The text split at line feeds, after CR LF pairs and lone CRs have become line feeds.
QStringList splitLines(const QString& text);

// 8 or more "-" and nothing else is a thin rule, 8 or more "=" a heavy one; a line holding a TAB
// is three columns; anything else is plain text.
LineKind kindOf(const QString& line);

// The line split at its first two TABs: up to three parts, the last keeping any further TABs.
QStringList columnsOf(const QString& line);

}  // namespace receipt_layout
