/*
 * Selects the active branch's tickets for the reports, as sums or as a list. salesFigures and
 * salesTickets both decide through SalesFilter::includes and isOnlineSale, so a total and its list
 * follow the same rules for the same filter. receivablesNewestFirst stands apart: it takes no
 * filter and only orders what the store returns.
 */
#include "books/sales_figures.h"

#include <algorithm>

#include "books/account_statement.h"
#include "core/enum_names.h"

namespace books {

using models::PaymentType;
using models::SaleType;

bool SalesFilter::includes(const models::Ticket& ticket) const {
  if (saleType && ticket.saleType != *saleType) return false;
  // none_of is true for an empty list, so a ticket without payments fails whichever payment type
  // is asked for.
  if (payment && std::none_of(ticket.payments.begin(), ticket.payments.end(),
                              [&](const auto& p) { return p->type == *payment; })) {
    return false;
  }
  return dateInRange(ticket.openedAt, from, to);
}

bool isOnlineSale(const models::Ticket& ticket) {
  return ticket.saleType == SaleType::online || ticket.saleType == SaleType::quorvel;
}

SalesFigures salesFigures(const store::InMemoryPosStore& store, const SalesFilter& filter) {
  SalesFigures f;
  // Seeding the maps from the enum tables gives a type without sales an entry of 0 instead of no
  // entry.
  for (const auto& [type, name] : core::EnumInfo<SaleType>::values) f.saleTypeTotals[type] = 0.0;
  for (const auto& [type, name] : core::EnumInfo<PaymentType>::values) f.paymentTotals[type] = 0.0;
  for (const auto& ticket : store.activeBranchTickets()) {
    if (!filter.includes(*ticket)) continue;
    const double total = ticket->total();
    ++f.tickets;
    f.gross += total;
    f.tax += ticket->tax();
    f.discounts += ticket->discount;
    if (!ticket->payments.empty()) ++f.paidOrders;
    f.saleTypeTotals[ticket->saleType] += total;
    // A ticket that qualifies brings every one of its payments, of any type.
    for (const auto& payment : ticket->payments) f.paymentTotals[payment->type] += payment->amount;
    if (isOnlineSale(*ticket)) f.onlineTotal += total;
  }
  return f;
}

store::RecordList<models::Ticket> salesTickets(const store::InMemoryPosStore& store,
                                               const SalesFilter& filter, bool onlineOnly) {
  store::RecordList<models::Ticket> result;
  for (auto& ticket : store.activeBranchTickets()) {
    if (!filter.includes(*ticket) || (onlineOnly && !isOnlineSale(*ticket))) continue;
    result.push_back(std::move(ticket));
  }
  return result;
}

store::RecordList<models::Ticket> receivablesNewestFirst(const store::InMemoryPosStore& store) {
  auto tickets = store.receivableTickets();
  // The comparison is turned round to put later openings first; the stable sort keeps tickets
  // opened at the same instant in store order.
  std::stable_sort(tickets.begin(), tickets.end(),
                   [](const auto& a, const auto& b) { return b->openedAt < a->openedAt; });
  return tickets;
}

}  // namespace books
