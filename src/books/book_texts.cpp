/*
 * Writes the books' dates and amounts as text and reads typed dates back, working in local time
 * both ways so that the calendar day stays the same.
 */
#include "books/book_texts.h"

#include <QDate>
#include <QRegularExpression>

#include "core/amount.h"
#include "core/text.h"

namespace books {

const QString kNoSuchDateRefusal = QStringLiteral("Enter a date that exists on the calendar.");

QString formatDate(const core::DateTime& time) {
  const core::DateTime local = time.toLocal();
  return QString::number(local.year()) + u'-' +
         QString::number(local.month()).rightJustified(2, u'0') + u'-' +
         QString::number(local.day()).rightJustified(2, u'0');
}

QString moneyText(const QString& currency, double amount) {
  return currency + u' ' + core::amountText(amount);
}

TypedDate readTypedDate(const QString& text) {
  static const QRegularExpression shape(
      QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?)?$)"));
  const auto m = shape.match(core::trimText(text));
  if (!m.hasMatch()) return {};
  // Time parts left out capture nothing and count as 0, so "2025-3-7" means midnight.
  auto field = [&m](int i) { return m.captured(i).isEmpty() ? 0 : m.captured(i).toInt(); };
  const int year = field(1);
  const int month = field(2);
  const int day = field(3);
  const int hour = field(4);
  const int minute = field(5);
  const int second = field(6);
  // Checked before the date is built, as the pattern only counts digits: 2025-02-29 matches it but
  // is refused here, while 2024-02-29 passes.
  if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59) {
    return {std::nullopt, kNoSuchDateRefusal};
  }
  return {core::DateTime::fromFields(year, month, day, hour, minute, second), QString()};
}

}  // namespace books
