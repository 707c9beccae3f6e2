#pragma once

#include <QFile>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

#include "books/account_statement.h"
#include "books/book_texts.h"
#include "books/journal.h"
#include "core/amount.h"

namespace books_test {

// The whole journal of the active branch, as the chart of accounts reads it.
inline std::vector<books::JournalLine> wholeJournal(const store::InMemoryPosStore& st) {
  return books::journalLines(st);
}

// The chart of accounts as the accounting screen shows it.
inline std::vector<books::AccountingAccount> chartOf(const store::InMemoryPosStore& st) {
  return books::accountingAccounts(st);
}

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

// An account's balance in the ledger as it stood at `time`: its newest line up to then.
inline double ledgerBalanceAt(const std::vector<books::LedgerLine>& ledger, const QString& code,
                              const core::DateTime& time) {
  for (const auto& l : ledger) {
    if (l.accountCode == code && !(time < l.date)) return l.balance;
  }
  return 0;
}

// The journal's income statement from `from` to just before `to`: income less costs and expenses.
inline double journalIncome(const std::vector<books::JournalLine>& journal,
                            const core::DateTime& from, const core::DateTime& to) {
  double income = 0;
  for (const auto& l : journal) {
    if (l.date < from || !(l.date < to)) continue;
    if (l.accountCode.startsWith(u'4')) income += l.credit - l.debit;
    if (l.accountCode.startsWith(u'5') || l.accountCode.startsWith(u'6')) {
      income -= l.debit - l.credit;
    }
  }
  return income;
}

// The first instant of the months a profit-and-loss range covers, and of the month after them.
inline std::pair<core::DateTime, core::DateTime> profitLossSpan(const core::DateTime& now,
                                                                int months) {
  const core::DateTime local = now.toLocal();
  const int last = local.year() * 12 + local.month() - 1;
  auto monthStart = [](int index) {
    return core::DateTime::fromFields(index / 12, index % 12 + 1, 1);
  };
  return {monthStart(last - months + 1), monthStart(last + 1)};
}

// "reference: code D amount" or "reference: code C amount", in journal order.
inline std::vector<std::string> referencedPostings(const std::vector<books::JournalLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    const bool debit = l.debit != 0 || l.credit == 0;
    out.push_back((l.reference + QStringLiteral(": ") + l.accountCode +
                   QString::fromUtf8(debit ? " D " : " C ") +
                   core::amountText(debit ? l.debit : l.credit))
                      .toStdString());
  }
  return out;
}

}  // namespace books_test
