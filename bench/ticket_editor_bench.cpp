// UI-thread cost of the counter's main road on a big restaurant: a 1,000-item menu and 10,000
// paid, e-invoiced tickets of a month, made by the store's operations and loaded back from a
// database as the program starts on it, shown in the POS module as the counter shows it (the
// floor with the orders list beside it, 1366 x 768). Each sample runs from the cashier's tap to
// the window drawn again:
//   OpenEditor:  a tap on a table card opens the ticket editor over the floor (goal: 95th
//                percentile at most 8 ms);
//   AddItem:     a tap on an item card adds it to the order and the order panel shows it;
//   BuildEditor: building the editor page, which the floor does once, while idle, after it is
//                first shown (so no tap waits for it).
// Run from a Release build: build/release/bench/ticket_editor_bench
// The figures are the mean per tap (Time) and the min, median, 95th percentile and worst tap in
// ms of the UI thread's own processor time (other programs on the machine do not count), then
// the same in wall time, with the load average.

#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/pos_store_scope.h"
#include "month_of_sales.h"
#include "process_figures.h"
#include "steps.h"
#include "store/pos_store.h"
#include "ui/screens/floor_screen.h"
#include "ui/screens/pos_module_screen.h"
#include "ui/screens/ticket_editor_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/page_stack.h"

namespace {

constexpr int kMenuItems = 1000;
constexpr int kStoredTickets = 10000;
constexpr int kSecondsApart = 259;  // a month

// One tap, or one build: the UI thread's processor time and the wall time it took.
struct Sample {
  double cpuMs;
  double wallMs;
};

template <typename Work>
Sample timed(Work work) {
  QElapsedTimer wall;
  wall.start();
  const double cpu = bench::threadCpuMs();
  work();
  return {bench::threadCpuMs() - cpu, static_cast<double>(wall.nsecsElapsed()) / 1e6};
}

std::unique_ptr<store::InMemoryPosStore> bigStore() {
  bench_sales::Sales sales(core::DateTime::fromFields(2026, 2, 3, 8, 0));
  // Most of the menu in the first category, which the editor opens on: the worst grid.
  sales.addMenu(kMenuItems, [](int i) { return i < 900 ? 0 : 1; });
  sales.sell(kStoredTickets, kSecondsApart, [](int) { return bench_sales::TicketStatus::closed; });
  return sales.reloaded();
}

struct Counter {
  Counter()
      : store(bigStore()),
        scope(*store, app::AppCallbacks{}, app::AppServices{}),
        module(new ui::PosModuleScreen(scope)),
        window(module) {
    window.resize(1366, 768);
    window.show();
    settle();
    floor = window.findChild<ui::FloorScreen*>(QStringLiteral("posFloor"));
  }

  // Idle again: everything laid out, painted and deleted before the next tap.
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  // The tap and everything it starts on the UI thread, up to the window drawn again.
  Sample timedTap(QWidget* target, QPoint at = {}) {
    return timed([&] {
      QTest::mouseClick(target, Qt::LeftButton, {}, at.isNull() ? target->rect().center() : at);
      // Layout, then the paint of what changed: the next frame on screen.
      QApplication::processEvents();
      QApplication::processEvents();
    });
  }

  std::unique_ptr<store::InMemoryPosStore> store;
  app::PosStoreScope scope;
  ui::PosModuleScreen* module;
  ui::PageStack window;
  ui::FloorScreen* floor = nullptr;
};

void report(benchmark::State& state, const std::vector<Sample>& samples, const char* what) {
  if (samples.empty()) return;
  struct Spread {
    double min, median, p95, max;
  };
  auto spread = [&](double Sample::*field) {
    std::vector<double> v;
    for (const Sample& s : samples) v.push_back(s.*field);
    std::sort(v.begin(), v.end());
    return Spread{v.front(), v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)],
                  v.back()};
  };
  const Spread cpu = spread(&Sample::cpuMs);
  const Spread wall = spread(&Sample::wallMs);
  state.counters["min_ms"] = cpu.min;
  state.counters["p50_ms"] = cpu.median;
  state.counters["p95_ms"] = cpu.p95;
  state.counters["max_ms"] = cpu.max;
  state.counters["wall_p95_ms"] = wall.p95;
  std::printf(
      "%s: min %.2f / median %.2f / p95 %.2f / max %.2f ms (wall: %.2f / %.2f / %.2f / %.2f); load "
      "average %s\n",
      what, cpu.min, cpu.median, cpu.p95, cpu.max, wall.min, wall.median, wall.p95, wall.max,
      bench::loadAverageText().constData());
}

// Made at the first benchmark and gone before the application: its widgets must not outlive it.
std::unique_ptr<Counter>& counterHeld() {
  static std::unique_ptr<Counter> c;
  return c;
}

Counter& counter() {
  auto& c = counterHeld();
  if (!c) c = std::make_unique<Counter>();
  return *c;
}

void BM_OpenEditor(benchmark::State& state) {
  Counter& c = counter();
  std::vector<Sample> samples;
  std::size_t table = 0;
  for (auto _ : state) {
    const auto& tables = c.store->tables();
    QWidget* card = c.window.findChild<QWidget*>(QStringLiteral("tableCard-") +
                                                 tables[table++ % tables.size()]->id);
    if (!card) {
      state.SkipWithError("no table card");
      break;
    }
    const Sample sample = c.timedTap(card);
    if (!c.floor->editor()) state.SkipWithError("the editor did not open");
    state.SetIterationTime(sample.cpuMs / 1000);
    samples.push_back(sample);
    c.store->closeActiveTicketEditor();
    Counter::settle();
  }
  report(state, samples, "Opening the ticket editor (goal: p95 <= 8 ms)");
}

void BM_AddItem(benchmark::State& state) {
  Counter& c = counter();
  // An order already on the table, so that the line taken off again never empties it.
  c.store->openTicket(c.store->tables().front()->id);
  bench::must(c.store->addItem(c.store->menuItems().back()));
  Counter::settle();
  auto* grid = c.window.findChild<QListView*>(QStringLiteral("menuItemGrid"));
  const QModelIndex first = grid->model()->index(1, 0);  // one without sizes
  const auto ticket = c.store->activeTicket();
  std::vector<Sample> samples;
  for (auto _ : state) {
    const Sample sample = c.timedTap(grid->viewport(), grid->visualRect(first).center());
    if (ticket->lines.size() != 2) state.SkipWithError("the item was not added");
    state.SetIterationTime(sample.cpuMs / 1000);
    samples.push_back(sample);
    bench::must(c.store->changeQuantity(ticket->lines.back(), -ticket->lines.back()->quantity));
    Counter::settle();
  }
  report(state, samples, "Adding an item");
  c.store->closeActiveTicketEditor();
  Counter::settle();
}

void BM_BuildEditor(benchmark::State& state) {
  Counter& c = counter();
  // An order to show. The floor opens its own editor for it before the timing; the editor timed
  // here is a page of its own over the module, which is hidden meanwhile.
  c.store->selectTicket(c.store->tickets().back());
  Counter::settle();
  std::vector<Sample> samples;
  for (auto _ : state) {
    ui::TicketEditorScreen* editor = nullptr;
    const Sample sample = timed([&] {
      editor = new ui::TicketEditorScreen(c.scope, {}, &c.window);
      c.window.pushPage(editor);
      QApplication::processEvents();
      QApplication::processEvents();
    });
    state.SetIterationTime(sample.cpuMs / 1000);
    samples.push_back(sample);
    c.window.popPage(editor);
    Counter::settle();
  }
  c.store->closeActiveTicketEditor();
  Counter::settle();
  report(state, samples, "Building the editor");
}

BENCHMARK(BM_OpenEditor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_AddItem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);
BENCHMARK(BM_BuildEditor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::applyLightTheme(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  counterHeld().reset();
  return 0;
}
