#pragma once

#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "core/date_time.h"
#include "models/enums.h"
#include "store/pos_store.h"

namespace books {

// The general journal and the ledger of the active branch, derived anew from the store's tickets,
// purchase bills and drawer movements on every call; nothing here is kept.

struct JournalLine {
  core::DateTime date;
  QString reference;  // "Order " + ticket number, a bill number, or a drawer movement's type
  QString accountCode;
  QString accountName;
  QString memo;
  double debit = 0;   // 0 on a credit line
  double credit = 0;  // 0 on a debit line
};

struct LedgerLine {
  core::DateTime date;
  QString reference;
  QString accountCode;
  QString accountName;
  double debit = 0;
  double credit = 0;
  double balance = 0;  // the running balance of this line's account after it
};

// The tickets of the active branch that the books count as business, in store order: not
// cancelled, with at least one line, of the sale type (any without one). Paid or not.
store::RecordList<models::Ticket> filteredBusinessTickets(const store::InMemoryPosStore& store,
                                                          std::optional<models::SaleType> saleType);
// The store's paid tickets (any status, at least one payment) of the sale type (any without one).
store::RecordList<models::Ticket> filteredPaidTickets(const store::InMemoryPosStore& store,
                                                      std::optional<models::SaleType> saleType);

// Each ticket's total added to its sale type; all six types present, from 0.
std::map<models::SaleType, double> saleTypeTotals(const store::RecordList<models::Ticket>& tickets);
// Each payment added to its type; cash, card and voucher present, from 0.
std::map<models::PaymentType, double> paymentTotals(
    const store::RecordList<models::Ticket>& tickets);

// The journal of the given tickets (the screen passes filteredBusinessTickets) with every bill,
// drawer movement and stock movement of the active branch, newest first. Each posting is a signed
// amount whose size is above 0.001, so debits and credits agree, also within each calendar day: a
// payment made on a later day than its ticket was opened is received against the ticket's
// receivable. Lines of one time stamp keep the order in which they are posted: a ticket's
// payments, its receivable, sale, tax and cost; a bill's purchase, input tax, payable and
// payment; a movement's two sides.
//
// Stock is an asset until it is used: stock bought from the drawer, and stock received without a
// drawer payment (against 5100, where the bill for it meets it), is debited to 1200 at cost; a
// sale's cost (its items' costs) leaves 1200 for 5000 when the store takes the ticket's stock
// off; stock wasted, moved out or counted down goes from 1200 to 5000, counted up the other way.
// So 1200 follows the stock's value at cost while the menu items' costs are what their recipes
// take from stock and no cost changed.
std::vector<JournalLine> journalLines(const store::InMemoryPosStore& store,
                                      const store::RecordList<models::Ticket>& tickets);

// The ledger of a journal, newest first, each line with its account's running balance.
std::vector<LedgerLine> ledgerLines(const std::vector<JournalLine>& journal);

// Assets (1xxx, and 2200, the input tax), costs (5xxx) and expenses (6xxx) grow with debits;
// the other accounts grow with credits.
bool isDebitNormal(const QString& accountCode);

}  // namespace books
