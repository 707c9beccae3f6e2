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

// One row of the fixed chart of accounts.
struct AccountingAccount {
  QString code;
  QString name;
  QString type;  // "Asset", "Liability", "Income" or "Expense"
  double balance = 0;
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
// cancelled, with at least one line, of the sale type (any without one). Paid or not. The
// journal books their sales.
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

// The journal of the active branch, newest first: its tickets of the sale type (all without one)
// with every bill, vendor, drawer movement and stock movement of the branch. Each posting is a
// signed amount whose size is above 0.001, so debits and credits agree, also within each calendar
// day and each reference: a payment made on a later day than its ticket was opened is received
// against the ticket's receivable. Lines of one time stamp keep the order in which they are
// posted: a ticket's payments, its receivable, sale, tax and cost; a bill's purchase, expense,
// input tax and payable; a movement's two sides, then its stock.
//
// Stock is an asset until it is used, and 1200 is the stock screen's value at cost at every
// moment: stock comes in at what it cost (from the drawer against 1000, on credit against 5100,
// where the bill for it meets it, the stock an item was added with against 3000) and goes out at
// what it stood at when it went (a sale's recipe stock, waste, a count, a transfer, against 5000);
// a new price that revalues the stock already there is booked against 5000 when it was given. A
// dish with no stock behind it books no cost. Each line is valued by what was recorded when its
// record was made, so a later record never changes an earlier line. Bills book the stock
// received that they meet to 5100 and the rest to 6000; their payments are booked one by one,
// when each was made. A vendor's opening balance and the drawer's till count are booked against
// 3000. A cancelled ticket's payments are owed back to the guest (1100).
std::vector<JournalLine> journalLines(const store::InMemoryPosStore& store,
                                      std::optional<models::SaleType> saleType = std::nullopt);

// The chart of accounts: its twelve rows in their fixed order, each with the balance the ledger
// of the whole journal (no sale-type filter) gives its account. From a journal already derived
// with no filter, or anew.
std::vector<AccountingAccount> accountingAccounts(const store::InMemoryPosStore& store);
std::vector<AccountingAccount> accountingAccounts(const store::InMemoryPosStore& store,
                                                  const std::vector<JournalLine>& journal);

// The ledger of a journal, newest first, each line with its account's running balance.
std::vector<LedgerLine> ledgerLines(const std::vector<JournalLine>& journal);

// Assets (1xxx, and 2200, the input tax), costs (5xxx) and expenses (6xxx) grow with debits;
// the other accounts grow with credits.
bool isDebitNormal(const QString& accountCode);

}  // namespace books
