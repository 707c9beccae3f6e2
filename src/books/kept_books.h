#pragma once

// The books of the active branch kept with each change of the store, at the cost of the records
// the change names: the accounting and reports screens read their figures and tables here
// instead of deriving them from the whole history on every change.
//
// Every commit of the store says which records it added, modified or removed (StoreChange).
// The kept books post those records again, exactly as the books derive them anew (journal.h,
// account_statement.h, profit_loss.h, accounting_figures.h, sales_figures.h): each record's
// part is kept (its journal lines, its share of every sum, its rows), and a change takes the old
// part out and puts the new one in. A ticket's lines take the stock its recipes used from the
// kept stock books, which follow each item's movements in the order they were made; a bill's,
// the stock received before it was entered. What a commit cannot say record by record (a load,
// an import, another branch chosen, a movement made out of order) is derived again in full.
//
// Figures are read at any time and cost nothing that grows with the history. Lists are kept
// while someone holds them (a table model), and tell their observer of each row that changed.
//
//   books::KeptBooks kept(store);          // follows every commit from now on
//   kept.accounts();                       // the chart of accounts
//   auto journal = kept.journal(std::nullopt);

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "books/account_statement.h"
#include "books/accounting_figures.h"
#include "books/journal.h"
#include "books/kept_rows.h"
#include "books/profit_loss.h"
#include "books/sales_figures.h"
#include "models/enums.h"
#include "store/pos_store.h"

namespace books {

using TicketRef = std::shared_ptr<const models::Ticket>;
using StockMovementRef = std::shared_ptr<const models::StockMovement>;

// The account statement between two calendar days (either may be left open), newest first; the
// days can be changed without deriving anything again.
class KeptStatement : public KeptList<AccountStatementEntry> {
 public:
  virtual void setRange(const std::optional<core::DateTime>& from,
                        const std::optional<core::DateTime>& to) = 0;
};

class KeptBooks : public QObject {
  Q_OBJECT

 public:
  // Derives the books of the store once, then follows its commits. The store outlives it.
  explicit KeptBooks(const store::InMemoryPosStore& store, QObject* parent = nullptr);
  ~KeptBooks() override;

  // --- Figures ---
  AccountingFigures accountingFigures(std::optional<models::SaleType> saleType) const;
  double cashExpected() const;
  double accountsReceivable() const;
  double operatingExpenses() const;
  // The chart of accounts, its twelve rows in their order.
  std::vector<AccountingAccount> accounts() const;
  std::vector<ProfitLossBucket> profitLossBuckets(models::ProfitLossRange range) const;
  SalesFigures salesFigures(const SalesFilter& filter) const;

  // --- Lists, kept while held ---
  // The journal and the ledger with a sale-type filter (none: every type).
  std::shared_ptr<KeptList<JournalLine>> journal(std::optional<models::SaleType> saleType);
  std::shared_ptr<KeptList<LedgerLine>> ledger(std::optional<models::SaleType> saleType);
  std::shared_ptr<KeptStatement> statement(const std::optional<core::DateTime>& from,
                                           const std::optional<core::DateTime>& to);
  // The tickets the reports' filters leave, in store order (with `onlineOnly`, the online ones).
  std::shared_ptr<KeptList<TicketRef>> salesTickets(const SalesFilter& filter, bool onlineOnly);
  // The receivable tickets, the most recently opened first.
  std::shared_ptr<KeptList<TicketRef>> receivables();
  // The active branch's stock movements, newest first.
  std::shared_ptr<KeptList<StockMovementRef>> stockMovements();

  // --- What it did, for tests and benchmarks ---
  // Records read since it was made (a derivation in full reads every one).
  std::uint64_t recordsVisited() const;
  // Derivations in full since it was made (the first one included).
  int derivations() const;

 private:
  class State;
  void follow(const store::StoreChange& change);

  std::unique_ptr<State> state_;
};

}  // namespace books
