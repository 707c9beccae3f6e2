// The UI thread's cost of the accounting and reports screens on a busy year (10,000 tickets,
// 1,000 purchase bills, ~55,000 journal lines): opening each screen, and the refresh after a
// store change until the screen has laid out and painted, with the overview and with the whole
// journal shown. The goal is under 100 ms for each.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/pos_store_scope.h"
#include "busy_year.h"
#include "steps.h"
#include "ui/screens/accounting_screen.h"
#include "ui/screens/reports_screen.h"
#include "ui/theme/theme.h"

namespace {

using bench_books::BusyYear;

// The UI thread's own processor time, so that other programs on the machine do not count.
double threadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Books {
  BusyYear year;
  app::PosStoreScope scope{*year.store, app::AppCallbacks{}, app::AppServices{}};
};

// Made at first use, gone before the application object.
std::unique_ptr<Books> theBooks;
Books& yearBooks() {
  if (!theBooks) theBooks = std::make_unique<Books>();
  return *theBooks;
}

template <typename Screen>
double openScreen(std::unique_ptr<Screen>& screen) {
  const double start = threadMs();
  screen = std::make_unique<Screen>(yearBooks().scope);
  screen->resize(1366, 768);
  screen->show();
  QApplication::processEvents();
  return threadMs() - start;
}

// A drawer movement (it changes the figures, the journal and the statement), with the refresh
// that follows the notification and the layout and paint queued after it.
double change(int i) {
  const double start = threadMs();
  bench::must(yearBooks().year.store->addExpense(QStringLiteral("Gas"), 1 + i % 3));
  QApplication::processEvents();
  return threadMs() - start;
}

void report(benchmark::State& state, std::vector<double>& samples, const char* what) {
  std::sort(samples.begin(), samples.end());
  const double median = samples[samples.size() / 2];
  state.counters["median_ms"] = median;
  state.counters["worst_ms"] = samples.back();
  std::printf("%s: median %.2f ms, worst %.2f ms (goal < 100 ms)\n", what, median, samples.back());
}

void BM_OpenAccountingScreen(benchmark::State& state) {
  std::vector<double> samples;
  for (auto _ : state) {
    std::unique_ptr<ui::AccountingScreen> screen;
    const double ms = openScreen(screen);
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
  }
  report(state, samples, "Opening the accounting screen (overview)");
}
BENCHMARK(BM_OpenAccountingScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

template <typename Prepare>
void changeWith(benchmark::State& state, const char* what, Prepare prepare) {
  std::unique_ptr<ui::AccountingScreen> screen;
  openScreen(screen);
  prepare(*screen);
  QApplication::processEvents();
  change(0);  // the first paint of new rows loads what the later ones find ready
  std::vector<double> samples;
  int i = 1;
  for (auto _ : state) {
    const double ms = change(i++);
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
  }
  report(state, samples, what);
}

void BM_AccountingChangeOverview(benchmark::State& state) {
  changeWith(state, "A change with the accounting overview shown", [](ui::AccountingScreen&) {});
}
BENCHMARK(BM_AccountingChangeOverview)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The journal and ledger views: every line is derived and compared again on each change.
void BM_AccountingChangeJournal(benchmark::State& state) {
  changeWith(state, "A change with the whole journal shown", [](ui::AccountingScreen& screen) {
    if (auto* chip = screen.findChild<QAbstractButton*>(QStringLiteral("journal"))) chip->click();
  });
}
BENCHMARK(BM_AccountingChangeJournal)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_AccountingChangeLedger(benchmark::State& state) {
  changeWith(state, "A change with the whole ledger shown", [](ui::AccountingScreen& screen) {
    if (auto* chip = screen.findChild<QAbstractButton*>(QStringLiteral("ledger"))) chip->click();
  });
}
BENCHMARK(BM_AccountingChangeLedger)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_OpenReportsScreen(benchmark::State& state) {
  std::vector<double> samples;
  for (auto _ : state) {
    std::unique_ptr<ui::ReportsScreen> screen;
    const double ms = openScreen(screen);
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
  }
  report(state, samples, "Opening the reports screen");
}
BENCHMARK(BM_OpenReportsScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ReportsChange(benchmark::State& state) {
  std::unique_ptr<ui::ReportsScreen> screen;
  openScreen(screen);
  change(0);
  std::vector<double> samples;
  int i = 1;
  for (auto _ : state) {
    const double ms = change(i++);
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
  }
  report(state, samples, "A change with the reports screen shown");
}
BENCHMARK(BM_ReportsChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::applyLightTheme(app);
  yearBooks();  // the year is made before anything is timed
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  theBooks.reset();
  return 0;
}
