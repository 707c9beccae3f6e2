#pragma once

#include <QHash>
#include <QString>
#include <memory>

#include "models/restaurant.h"
#include "models/ticket.h"
#include "store/record_index.h"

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

  // The end of each branch's chain, kept so that a payment does not walk every stored ticket:
  // tickets appended since the last look are folded in, any other change of the list starts
  // again from all tickets, and so does a head whose sequence or hash is no longer what it was.
  struct BranchChain {
    int highest = 0;                       // highest sequence of the branch's tickets
    std::shared_ptr<models::Ticket> head;  // latest with a sequence and a hash
    int headSequence = 0;
    QString headHash;
  };
  const BranchChain& chainFor(const QString& branchId) const;
  void fold(const std::shared_ptr<models::Ticket>& ticket) const;
  void rebuildChains() const;
  // After `ticket` got its invoice: take it into its branch's chain.
  void noteIssued(const models::Ticket& ticket);

  InMemoryPosStore& store_;
  mutable QHash<QString, BranchChain> chains_;
  mutable ListShape<models::Ticket> shape_;
  mutable bool dirty_ = true;
};

}  // namespace store
