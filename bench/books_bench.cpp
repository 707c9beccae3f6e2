// The books of a busy year: 10,000 tickets and 1,000 purchase bills with their drawer movements,
// made by the store's own operations. The accounting screen derives its journal, ledger and
// profit and loss again on every change it shows, so each derivation is timed on its own and all
// of them together as one rebuild.
#include <benchmark/benchmark.h>

#include <memory>

#include "books/account_statement.h"
#include "books/accounting_figures.h"
#include "books/journal.h"
#include "books/profit_loss.h"
#include "busy_year.h"

namespace {

using bench_books::BusyYear;

BusyYear& year() {
  static BusyYear y;
  return y;
}

void BM_Journal(benchmark::State& state) {
  const auto& st = *year().store;
  for (auto _ : state) benchmark::DoNotOptimize(books::journalLines(st));
  state.counters["lines"] = static_cast<double>(books::journalLines(st, std::nullopt).size());
}
BENCHMARK(BM_Journal)->Unit(benchmark::kMillisecond);

void BM_Ledger(benchmark::State& state) {
  const auto& st = *year().store;
  const auto journal = books::journalLines(st, std::nullopt);
  for (auto _ : state) benchmark::DoNotOptimize(books::ledgerLines(journal));
}
BENCHMARK(BM_Ledger)->Unit(benchmark::kMillisecond);

void BM_ProfitLossYear(benchmark::State& state) {
  const auto& st = *year().store;
  for (auto _ : state) {
    benchmark::DoNotOptimize(books::profitLossBuckets(st, models::ProfitLossRange::oneYear));
  }
}
BENCHMARK(BM_ProfitLossYear)->Unit(benchmark::kMillisecond);

void BM_AccountStatement(benchmark::State& state) {
  const auto& st = *year().store;
  for (auto _ : state) {
    benchmark::DoNotOptimize(books::accountStatement(st, std::nullopt, std::nullopt));
  }
}
BENCHMARK(BM_AccountStatement)->Unit(benchmark::kMillisecond);

// The chart of accounts, the ledger's balances, which the overview shows.
void BM_ChartOfAccounts(benchmark::State& state) {
  const auto& st = *year().store;
  for (auto _ : state) benchmark::DoNotOptimize(books::accountingAccounts(st));
}
BENCHMARK(BM_ChartOfAccounts)->Unit(benchmark::kMillisecond);

// What the accounting screen derives after each change: its figures, the journal and ledger,
// and the year's profit and loss.
void BM_AccountingScreenRebuild(benchmark::State& state) {
  const auto& st = *year().store;
  for (auto _ : state) {
    benchmark::DoNotOptimize(books::accountingFigures(st, std::nullopt));
    const auto journal = books::journalLines(st, std::nullopt);
    benchmark::DoNotOptimize(books::ledgerLines(journal));
    benchmark::DoNotOptimize(books::profitLossBuckets(st, models::ProfitLossRange::oneYear));
    benchmark::DoNotOptimize(books::accountingAccounts(st, journal));
  }
}
BENCHMARK(BM_AccountingScreenRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
