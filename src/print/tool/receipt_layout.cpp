/*
 * Cuts a print text into lines, sorts each line by its characters alone and cuts column lines at
 * their TABs, sharing no state between calls.
 */
#include "print/tool/receipt_layout.h"

namespace receipt_layout {

namespace {

bool isRuleOf(const QString& line, QChar c) {
  if (line.size() < 8) return false;
  for (QChar ch : line) {
    if (ch != c) return false;
  }
  return true;
}

}  // namespace

QStringList splitLines(const QString& text) {
  QString normalized = text;
  // CR LF has to go first, or each pair would become two line feeds and leave an empty line
  // behind.
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalized.replace(QChar(u'\r'), QChar(u'\n'));
  return normalized.split(QChar(u'\n'));
}

LineKind kindOf(const QString& line) {
  if (isRuleOf(line, u'-')) return LineKind::thinRule;
  if (isRuleOf(line, u'=')) return LineKind::heavyRule;
  if (line.contains(QChar(u'\t'))) return LineKind::columns;
  return LineKind::text;
}

QStringList columnsOf(const QString& line) {
  const qsizetype first = line.indexOf(QChar(u'\t'));
  if (first < 0) return {line};
  const qsizetype second = line.indexOf(QChar(u'\t'), first + 1);
  if (second < 0) return {line.left(first), line.mid(first + 1)};
  // "a TAB b TAB c TAB d" gives "a", "b" and "c TAB d".
  return {line.left(first), line.mid(first + 1, second - first - 1), line.mid(second + 1)};
}

}  // namespace receipt_layout
