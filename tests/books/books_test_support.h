#pragma once

#include <QFile>
#include <QStringList>
#include <string>
#include <vector>

#include "books/account_statement.h"
#include "books/book_texts.h"
#include "books/journal.h"
#include "core/amount.h"

namespace books_test {

inline QString dateAndTime(const core::DateTime& t) {
  const core::DateTime local = t.toLocal();
  return books::formatDate(local) + u' ' + QString::number(local.hour()).rightJustified(2, u'0') +
         u':' + QString::number(local.minute()).rightJustified(2, u'0');
}

// One tab-separated row per line, as the fixtures hold them.
inline std::vector<std::string> rows(const std::vector<books::JournalLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    out.push_back(QStringList{dateAndTime(l.date), l.reference,
                              l.accountCode + u' ' + l.accountName, l.memo,
                              core::amountText(l.debit), core::amountText(l.credit)}
                      .join(u'\t')
                      .toStdString());
  }
  return out;
}
inline std::vector<std::string> rows(const std::vector<books::LedgerLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    out.push_back(QStringList{dateAndTime(l.date), l.reference,
                              l.accountCode + u' ' + l.accountName, core::amountText(l.debit),
                              core::amountText(l.credit), core::amountText(l.balance)}
                      .join(u'\t')
                      .toStdString());
  }
  return out;
}
inline std::vector<std::string> rows(const std::vector<books::AccountStatementEntry>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    out.push_back(QStringList{dateAndTime(l.date), l.reference, l.description,
                              core::amountText(l.debit), core::amountText(l.credit),
                              core::amountText(l.balance)}
                      .join(u'\t')
                      .toStdString());
  }
  return out;
}

// The rows of a fixture file, without its comment lines.
inline std::vector<std::string> fixtureRows(const QString& name) {
  QFile file(QStringLiteral(QV_FIXTURES_DIR "/books/") + name);
  std::vector<std::string> out;
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    out.push_back(line.toStdString());
  }
  return out;
}

template <typename Line>
double sumOf(const std::vector<Line>& lines, double Line::*field) {
  double sum = 0;
  for (const auto& l : lines) sum += l.*field;
  return sum;
}

}  // namespace books_test
