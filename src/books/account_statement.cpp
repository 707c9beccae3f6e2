/*
 * Gathers ticket payments and drawer movements into one list, sorts it by time and runs a balance
 * through it. The date range is applied only after that, because cutting earlier lines first would
 * lose the balance they bring forward. The statement and dateInRange both take their bounds from
 * daySpan, so they agree on where a day begins and ends.
 */
#include "books/account_statement.h"

#include <algorithm>

#include "core/enum_names.h"

namespace books {

using models::CashMovementType;

core::DateTime startOfDay(const core::DateTime& time) {
  const core::DateTime local = time.toLocal();
  return core::DateTime::fromFields(local.year(), local.month(), local.day());
}

DaySpan daySpan(const std::optional<core::DateTime>& from,
                const std::optional<core::DateTime>& to) {
  DaySpan span;
  if (from) span.first = startOfDay(*from);
  if (to) {
    const core::DateTime local = to->toLocal();
    // The bound is exclusive, so the last day counts up to its final instant. On 31 January this
    // asks for day 32 and relies on fromFields carrying it into 1 February.
    span.afterLast = core::DateTime::fromFields(local.year(), local.month(), local.day() + 1);
  }
  return span;
}

bool dateInRange(const core::DateTime& date, const std::optional<core::DateTime>& from,
                 const std::optional<core::DateTime>& to) {
  return daySpan(from, to).contains(date);
}

std::vector<AccountStatementEntry> accountStatement(const store::InMemoryPosStore& store,
                                                    const std::optional<core::DateTime>& from,
                                                    const std::optional<core::DateTime>& to) {
  std::vector<AccountStatementEntry> lines;
  for (const auto& ticket : store.paidTickets()) {
    const QString reference = QStringLiteral("Order ") + ticket->number;
    const QString sale = models::saleTypeLabel(ticket->saleType) + QStringLiteral(" sale - ");
    for (const auto& payment : ticket->payments) {
      lines.push_back({payment->paidAt, reference, sale + core::enumName(payment->type), 0.0,
                       payment->amount, 0.0});
    }
  }
  for (const auto& movement : store.activeBranchCashMovements()) {
    if (movement->amount == 0 || movement->type == CashMovementType::drawerOpen) continue;
    // Closing takes the counted cash out of the drawer, so it is a debit like cashOut; opening and
    // cashIn are credits.
    const bool out =
        movement->type == CashMovementType::cashOut || movement->type == CashMovementType::closing;
    lines.push_back({movement->createdAt, core::enumName(movement->type), movement->note,
                     out ? movement->amount : 0.0, out ? 0.0 : movement->amount, 0.0});
  }
  // Lines of the same instant keep their order: payments before drawer movements.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.date < b.date; });

  const DaySpan bounds = daySpan(from, to);
  std::vector<AccountStatementEntry> shown;
  double balance = 0.0;
  for (auto& line : lines) {
    // Added before the range test: with 10 received on Monday and 4 paid out on Tuesday, a
    // statement from Tuesday shows one line with balance 6.
    balance += line.credit - line.debit;
    if (!bounds.contains(line.date)) continue;
    line.balance = balance;
    shown.push_back(std::move(line));
  }
  // Reversed last, since the balance has to run oldest first.
  std::reverse(shown.begin(), shown.end());
  return shown;
}

}  // namespace books
