#pragma once

#include <map>
#include <optional>

#include "core/date_time.h"
#include "models/enums.h"
#include "models/ticket.h"
#include "store/pos_store.h"

namespace books {

// The reports' filters of the active branch's tickets: a sale type, a payment type the ticket
// took at least once, and the calendar days it was opened on (each may be left open).
struct SalesFilter {
  std::optional<models::SaleType> saleType;
  std::optional<models::PaymentType> payment;
  std::optional<core::DateTime> from;
  std::optional<core::DateTime> to;

  bool includes(const models::Ticket& ticket) const;
  bool operator==(const SalesFilter&) const = default;
};

// Online and phone-menu tickets, the reports' "Online + WiFi" sales.
bool isOnlineSale(const models::Ticket& ticket);

// What the filters leave of the active branch's tickets (any status), summed.
struct SalesFigures {
  int tickets = 0;  // how many the filters leave
  double gross = 0;
  double tax = 0;
  double discounts = 0;
  int paidOrders = 0;  // of them, those with a payment
  double onlineTotal = 0;
  std::map<models::SaleType, double> saleTypeTotals;  // every type, from 0
  // Every payment of the tickets left, of any type (cash, card, voucher, from 0).
  std::map<models::PaymentType, double> paymentTotals;
};

// Derived anew from the store.
SalesFigures salesFigures(const store::InMemoryPosStore& store, const SalesFilter& filter);
// The tickets the filters leave, in store order; with `onlineOnly`, its online sales.
store::RecordList<models::Ticket> salesTickets(const store::InMemoryPosStore& store,
                                               const SalesFilter& filter, bool onlineOnly);
// The store's receivable tickets, the most recently opened first.
store::RecordList<models::Ticket> receivablesNewestFirst(const store::InMemoryPosStore& store);

}  // namespace books
