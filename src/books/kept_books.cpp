#include "books/kept_books.h"

namespace books {

namespace {

template <typename Row>
class FrozenList final : public KeptList<Row> {
 public:
  explicit FrozenList(std::vector<Row> rows) : rows_(std::move(rows)) {}
  int rowCount() const override { return static_cast<int>(rows_.size()); }
  Row row(int index) const override { return rows_[static_cast<std::size_t>(index)]; }

 private:
  std::vector<Row> rows_;
};

class FrozenStatement final : public KeptStatement {
 public:
  explicit FrozenStatement(std::vector<AccountStatementEntry> rows) : rows_(std::move(rows)) {}
  int rowCount() const override { return static_cast<int>(rows_.size()); }
  AccountStatementEntry row(int index) const override {
    return rows_[static_cast<std::size_t>(index)];
  }
  void setRange(const std::optional<core::DateTime>&,
                const std::optional<core::DateTime>&) override {}

 private:
  std::vector<AccountStatementEntry> rows_;
};

}  // namespace

class KeptBooks::State {
 public:
  explicit State(const store::InMemoryPosStore& s) : store(s) {}
  const store::InMemoryPosStore& store;
};

KeptBooks::KeptBooks(const store::InMemoryPosStore& store, QObject* parent)
    : QObject(parent), state_(std::make_unique<State>(store)) {}

KeptBooks::~KeptBooks() = default;

void KeptBooks::follow(const store::StoreChange&) {}

AccountingFigures KeptBooks::accountingFigures(std::optional<models::SaleType>) const { return {}; }
double KeptBooks::cashExpected() const { return 0; }
double KeptBooks::accountsReceivable() const { return 0; }
double KeptBooks::operatingExpenses() const { return 0; }
std::vector<AccountingAccount> KeptBooks::accounts() const { return {}; }
std::vector<ProfitLossBucket> KeptBooks::profitLossBuckets(models::ProfitLossRange) const {
  return {};
}
SalesFigures KeptBooks::salesFigures(const SalesFilter&) const { return {}; }

std::shared_ptr<KeptList<JournalLine>> KeptBooks::journal(std::optional<models::SaleType> type) {
  return std::make_shared<FrozenList<JournalLine>>(journalLines(state_->store, type));
}
std::shared_ptr<KeptList<LedgerLine>> KeptBooks::ledger(std::optional<models::SaleType> type) {
  return std::make_shared<FrozenList<LedgerLine>>(ledgerLines(journalLines(state_->store, type)));
}
std::shared_ptr<KeptStatement> KeptBooks::statement(const std::optional<core::DateTime>& from,
                                                    const std::optional<core::DateTime>& to) {
  return std::make_shared<FrozenStatement>(accountStatement(state_->store, from, to));
}
std::shared_ptr<KeptList<TicketRef>> KeptBooks::salesTickets(const SalesFilter& filter,
                                                             bool onlineOnly) {
  const auto t = books::salesTickets(state_->store, filter, onlineOnly);
  return std::make_shared<FrozenList<TicketRef>>(std::vector<TicketRef>(t.begin(), t.end()));
}
std::shared_ptr<KeptList<TicketRef>> KeptBooks::receivables() {
  const auto t = receivablesNewestFirst(state_->store);
  return std::make_shared<FrozenList<TicketRef>>(std::vector<TicketRef>(t.begin(), t.end()));
}
std::shared_ptr<KeptList<StockMovementRef>> KeptBooks::stockMovements() {
  const auto m = state_->store.activeBranchStockMovements();
  return std::make_shared<FrozenList<StockMovementRef>>(
      std::vector<StockMovementRef>(m.begin(), m.end()));
}

std::uint64_t KeptBooks::recordsVisited() const { return 0; }
int KeptBooks::derivations() const { return 1; }

}  // namespace books
