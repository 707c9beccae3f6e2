#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "core/date_time.h"
#include "store/pos_store.h"

namespace books {

// The money statement of the active branch: every payment taken on a ticket and every drawer
// movement that moves money, with a running balance.
struct AccountStatementEntry {
  core::DateTime date;
  QString reference;    // "Order " + ticket number, or the drawer movement's type ("cashOut")
  QString description;  // "Table sale - cash", or the movement's note
  double debit = 0;     // money out
  double credit = 0;    // money in
  double balance = 0;   // after this line, counting every earlier line of the branch
};

// The entries dated within the calendar days from `from` to `to` (each may be left open), newest
// first. The balance runs over all lines, shown or not, so the first line shown carries the
// balance brought forward. Opening the drawer moves no money and makes no line.
std::vector<AccountStatementEntry> accountStatement(const store::InMemoryPosStore& store,
                                                    const std::optional<core::DateTime>& from,
                                                    const std::optional<core::DateTime>& to);

// Whether `date` falls on or after the local calendar day of `from` and on or before that of
// `to`; their times of day do not count.
bool dateInRange(const core::DateTime& date, const std::optional<core::DateTime>& from,
                 const std::optional<core::DateTime>& to);

// Local midnight at the start of the time's calendar day.
core::DateTime startOfDay(const core::DateTime& time);

// The calendar days from `from` to `to` as instants: the start of `from`'s day and the start of
// the day after `to`'s (none for a bound left open).
struct DaySpan {
  std::optional<core::DateTime> first;
  std::optional<core::DateTime> afterLast;
  bool contains(const core::DateTime& date) const {
    return (!first || !(date < *first)) && (!afterLast || date < *afterLast);
  }
};
DaySpan daySpan(const std::optional<core::DateTime>& from, const std::optional<core::DateTime>& to);

}  // namespace books
