#pragma once

#include <QString>
#include <optional>

#include "core/date_time.h"

namespace books {

// The books' dates and amounts as the accounting and report tables show them.

// "2025-03-07": the local calendar date.
QString formatDate(const core::DateTime& time);

// The currency code, a space and the amount with three decimals ("OMR 10.500", "OMR -2.000").
QString moneyText(const QString& currency, double amount);

// A date typed into a form, read as year-month-day with an optional time of day ("2025-03-07",
// "2025-3-7", "2025-03-07 14:30", "2025-03-07T14:30:05"), in local time.
struct TypedDate {
  std::optional<core::DateTime> date;  // none for blank text, text that is no date, or a refusal
  QString refusal;  // kNoSuchDateRefusal for a date the calendar does not have, else ""
};
// 31 February, month 13 or 25 o'clock are refused rather than carried into another day.
TypedDate readTypedDate(const QString& text);
extern const QString kNoSuchDateRefusal;

}  // namespace books
