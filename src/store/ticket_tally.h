#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

#include "core/text.h"
#include "models/ticket.h"

// How many stored tickets of each branch hold a payment and how many are prepared for the
// e-invoice, kept as the commits name the tickets they change, so that the database card counts
// them without walking every ticket. The store changes a ticket in place: what each one counted
// for is remembered, and taken back when it changes.
namespace store {

class TicketTally {
 public:
  using List = std::vector<std::shared_ptr<const models::Ticket>>;
  struct Counts {
    int paid = 0;
    int invoiceReady = 0;
  };

  Counts of(const List& tickets, const QString& branchId) const {
    if (!valid_) rebuild(tickets);
    return counts_.value(branchId);
  }
  // The ticket of this id changed: `ticket` is it as it is now, null when it is not stored.
  void named(const QString& id, const models::Ticket* ticket) {
    if (!valid_) return;
    if (const auto was = marks_.constFind(id); was != marks_.cend()) {
      count(*was, -1);
      marks_.erase(was);
    }
    if (ticket) take(id, *ticket);
  }
  // The tickets changed as a whole (a load, a list rewritten).
  void changed() { valid_ = false; }

 private:
  struct Mark {
    QString branchId;
    bool paid = false;
    bool invoiceReady = false;
  };
  void take(const QString& id, const models::Ticket& ticket) const {
    const Mark mark{ticket.branchId, !ticket.payments.empty(), !core::isBlank(ticket.invoiceUuid)};
    if (!mark.paid && !mark.invoiceReady) return;
    marks_.insert(id, mark);
    count(mark, 1);
  }
  void count(const Mark& mark, int sign) const {
    Counts& c = counts_[mark.branchId];
    if (mark.paid) c.paid += sign;
    if (mark.invoiceReady) c.invoiceReady += sign;
  }
  void rebuild(const List& tickets) const {
    marks_.clear();
    counts_.clear();
    for (const auto& ticket : tickets) {
      if (ticket && !marks_.contains(ticket->id)) take(ticket->id, *ticket);
    }
    valid_ = true;
  }

  mutable QHash<QString, Mark> marks_;
  mutable QHash<QString, Counts> counts_;
  mutable bool valid_ = false;
};

}  // namespace store
