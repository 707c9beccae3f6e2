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
// ms (wall time of the UI thread), with the load average.

#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/pos_store_scope.h"
#include "month_of_sales.h"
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

QByteArray loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return "?";
  return file.readAll().split(' ').mid(0, 3).join(' ');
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
  double timedTap(QWidget* target, QPoint at = {}) {
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(target, Qt::LeftButton, {}, at.isNull() ? target->rect().center() : at);
    // Layout, then the paint of what changed: the next frame on screen.
    QApplication::processEvents();
    QApplication::processEvents();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
  }

  std::unique_ptr<store::InMemoryPosStore> store;
  app::PosStoreScope scope;
  ui::PosModuleScreen* module;
  ui::PageStack window;
  ui::FloorScreen* floor = nullptr;
};

void report(benchmark::State& state, std::vector<double> samples, const char* what) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return;
  const double p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
  state.counters["min_ms"] = samples.front();
  state.counters["p50_ms"] = samples[samples.size() / 2];
  state.counters["p95_ms"] = p95;
  state.counters["max_ms"] = samples.back();
  std::printf("%s: min %.2f / median %.2f / p95 %.2f / max %.2f ms; load average %s\n", what,
              samples.front(), samples[samples.size() / 2], p95, samples.back(),
              loadAverage().constData());
}

Counter& counter() {
  static Counter c;
  return c;
}

void BM_OpenEditor(benchmark::State& state) {
  Counter& c = counter();
  std::vector<double> samples;
  std::size_t table = 0;
  for (auto _ : state) {
    const auto& tables = c.store->tables;
    QWidget* card = c.window.findChild<QWidget*>(QStringLiteral("tableCard-") +
                                                 tables[table++ % tables.size()]->id);
    if (!card) {
      state.SkipWithError("no table card");
      break;
    }
    const double ms = c.timedTap(card);
    if (!c.floor->editor()) state.SkipWithError("the editor did not open");
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
    c.store->closeActiveTicketEditor();
    Counter::settle();
  }
  report(state, std::move(samples), "Opening the ticket editor (goal: p95 <= 8 ms)");
}

void BM_AddItem(benchmark::State& state) {
  Counter& c = counter();
  // An order already on the table, so that the line taken off again never empties it.
  c.store->openTicket(c.store->tables.front()->id);
  c.store->addItem(c.store->menuItems.back());
  Counter::settle();
  auto* grid = c.window.findChild<QListView*>(QStringLiteral("menuItemGrid"));
  const QModelIndex first = grid->model()->index(1, 0);  // one without sizes
  const auto ticket = c.store->activeTicket;
  std::vector<double> samples;
  for (auto _ : state) {
    const double ms = c.timedTap(grid->viewport(), grid->visualRect(first).center());
    if (ticket->lines.size() != 2) state.SkipWithError("the item was not added");
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
    c.store->changeQuantity(ticket->lines.back(), -ticket->lines.back()->quantity);
    Counter::settle();
  }
  report(state, std::move(samples), "Adding an item");
  c.store->closeActiveTicketEditor();
  Counter::settle();
}

void BM_BuildEditor(benchmark::State& state) {
  Counter& c = counter();
  // An order to show, set without a notification so that the floor's own editor stays shut.
  c.store->activeTicket = c.store->tickets.back();
  std::vector<double> samples;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    auto* editor = new ui::TicketEditorScreen(c.scope, {}, &c.window);
    c.window.pushPage(editor);
    QApplication::processEvents();
    QApplication::processEvents();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
    c.window.popPage(editor);
    Counter::settle();
  }
  c.store->activeTicket.reset();
  report(state, std::move(samples), "Building the editor");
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
  return 0;
}
