#pragma once

#include <QString>
#include <memory>

#include "models/restaurant.h"
#include "models/ticket.h"

namespace store {

class InMemoryPosStore;

// The e-invoices of the store's tickets: each fully paid or closed ticket gets its invoice once,
// numbered and hash-chained per branch, and is locked. A part of InMemoryPosStore, which makes it
// and reaches it.
class EInvoiceChain {
 public:
  // Gives the ticket its e-invoice record when it has none yet and the settings issue them. Does
  // not notify: the calling operation does.
  void ensureEInvoicePrepared(models::Ticket& ticket);
  // 1 + the highest sequence among the branch's tickets (1 for a branch without invoices).
  int nextInvoiceSequenceForBranch(const QString& branchId) const;
  // The hash of the branch's latest invoice other than this ticket, or 64 zeros.
  QString previousInvoiceHashForBranch(const QString& branchId, const QString& ticketId) const;
  // The location whose address and tax number back up the seller's fields, or null.
  std::shared_ptr<models::BusinessLocation> locationForTicket(const models::Ticket& ticket) const;

 private:
  friend class InMemoryPosStore;
  explicit EInvoiceChain(InMemoryPosStore& store) : store_(store) {}

  InMemoryPosStore& store_;
};

}  // namespace store
