// The UI thread's cost of keeping the orders list and the kitchen display up to date on a busy
// store: 10,000 paid, e-invoiced orders of today in both lists, made by the store's operations
// and loaded back from a database as the program starts on it. Timed from a status change (or a
// guest's new order, with its prints queued and their results coming back) until both screens
// have followed it and painted; and the opening of both screens. Goals: a new order at most
// 4 ms, a status change at most 2 ms, for both screens together.
//
// Run from a Release build: build/release/bench/ticket_lists_bench
// Times are the UI thread's own processor time (other programs on the machine do not count):
// min, median, 95th percentile and max per change, with the load average.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/pos_store_scope.h"
#include "month_of_sales.h"
#include "process_figures.h"
#include "steps.h"
#include "store/pos_store.h"
#include "ui/screens/kitchen_screen.h"
#include "ui/screens/orders_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/store_watch.h"
#include "ui/widgets/ticket_table.h"

namespace {

using store::InMemoryPosStore;

constexpr int kTickets = 10'000;
constexpr int kMenuItems = 120;
constexpr int kSecondsApart = 8;  // ten thousand orders since midnight

// Answers every job as printed on the next turn of the event loop, as the printing process
// answers later: each answer is a notification of its own.
class AnsweringPrinter final : public store::PrintJobDispatchService {
 public:
  void print(const models::PrintJob&, Done done) override {
    QTimer::singleShot(0, [done = std::move(done)] {
      done({.success = true, .message = QStringLiteral("Kitchen")});
    });
  }
};

models::TicketStatus statusOf(int t) {
  // A third still cooking, a third ready, a third served and closed.
  return t % 3 == 0 ? models::TicketStatus::closed
                    : (t % 3 == 1 ? models::TicketStatus::ready : models::TicketStatus::open);
}

struct BusyDay {
  std::shared_ptr<core::FixedClock> clock;
  std::unique_ptr<InMemoryPosStore> store;
  std::unique_ptr<app::PosStoreScope> scope;
  std::unique_ptr<ui::OrdersScreen> orders;
  std::unique_ptr<ui::KitchenScreen> kitchen;
  double openMs = 0;

  BusyDay() {
    bench_sales::Sales sales(core::DateTime::fromFields(2026, 3, 5));
    sales.addMenu(kMenuItems, [](int i) { return i % 3; });
    sales.sell(kTickets, kSecondsApart, statusOf);
    clock = sales.clock;
    store = sales.reloaded();
    store->setPrintDispatch(std::make_shared<AnsweringPrinter>());
    scope = std::make_unique<app::PosStoreScope>(*store, app::AppCallbacks{}, app::AppServices{});
    // The store's first guest order after a load builds what later ones find ready (its indexes
    // of the loaded orders); that is the store's cost, not the screens', and is said apart.
    {
      clock->advanceSeconds(kSecondsApart);
      const double before = bench::threadCpuMs();
      guestOrder(0);
      std::printf("The store's first guest order after the load, before any screen: %.1f ms\n",
                  bench::threadCpuMs() - before);
      QApplication::processEvents();
    }

    const double start = bench::threadCpuMs();
    orders = std::make_unique<ui::OrdersScreen>(*scope);
    kitchen = std::make_unique<ui::KitchenScreen>(*scope);
    orders->resize(1366, 768);
    kitchen->resize(1366, 768);
    orders->show();
    kitchen->show();
    QApplication::processEvents();
    openMs = bench::threadCpuMs() - start;
    // One change back and forth first: the first paint of a changed row loads what the later
    // ones find ready (glyphs, style caches), and is not what a busy evening costs.
    const auto first = store->tickets().back();
    const auto was = first->status;
    bench::must(store->updateTicketStatus(first, models::TicketStatus::ready));
    QApplication::processEvents();
    bench::must(store->updateTicketStatus(first, was));
    QApplication::processEvents();
  }

  // The screens' refreshes that the last commit left waiting, now.
  void follow() {
    for (QWidget* screen :
         {static_cast<QWidget*>(orders.get()), static_cast<QWidget*>(kitchen.get())}) {
      for (ui::StoreWatcher* watcher : screen->findChildren<ui::StoreWatcher*>()) watcher->flush();
    }
  }

  // A guest's order of two of one item, from table 4.
  void guestOrder(int i) {
    const auto& item = store->menuItems()[static_cast<std::size_t>(i % kMenuItems)];
    std::vector<models::MenuOrderSelection> cart{
        {item, 2, item->sizeOptions.empty() ? nullptr : item->sizeOptions.front(), {}}};
    store->createQuorvelOrder({}, QStringLiteral("4"), {}, {}, {}, QStringLiteral("no ice"), cart,
                              {}, {});
  }
};

// Made at first use, gone before the application object.
std::unique_ptr<BusyDay> theDay;
BusyDay& busyDay() {
  if (!theDay) theDay = std::make_unique<BusyDay>();
  return *theDay;
}

// The time of `change` with the screens' following of it (their refresh, which waits for the next
// turn of the event loop, run at once here so that it is told apart), and then of everything
// queued before the next frame: the prints' answers, layouts and the paints of both screens.
struct Frame {
  double refreshMs;
  double paintMs;
  double total() const { return refreshMs + paintMs; }
};

template <typename Change>
Frame frame(Change change) {
  const double start = bench::threadCpuMs();
  change();
  busyDay().follow();
  const double changed = bench::threadCpuMs();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  return {changed - start, bench::threadCpuMs() - changed};
}

void report(benchmark::State& state, std::vector<Frame>& frames, const char* what, double goal) {
  auto sorted = [&](auto value) {
    std::vector<double> v;
    for (const Frame& f : frames) v.push_back(value(f));
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::vector<double> total = sorted([](const Frame& f) { return f.total(); });
  const double refresh = sorted([](const Frame& f) { return f.refreshMs; })[frames.size() / 2];
  const double paint = sorted([](const Frame& f) { return f.paintMs; })[frames.size() / 2];
  const double min = total.front(), median = total[total.size() / 2],
               p95 = total[std::min(total.size() - 1, total.size() * 95 / 100)], max = total.back();
  state.counters["min_ms"] = min;
  state.counters["median_ms"] = median;
  state.counters["p95_ms"] = p95;
  state.counters["max_ms"] = max;
  state.counters["refresh_ms"] = refresh;
  state.counters["paint_ms"] = paint;
  std::printf(
      "%s with %d orders in both lists: min %.2f / median %.2f / p95 %.2f / max %.2f ms (median: "
      "store and rows %.2f, layout and paint %.2f; goal <= %.0f ms); load average %s\n",
      what, kTickets, min, median, p95, max, refresh, paint, goal,
      bench::loadAverageText().constData());
}

void BM_StatusChange(benchmark::State& state) {
  BusyDay& day = busyDay();
  std::vector<Frame> samples;
  int i = 0;
  for (auto _ : state) {
    // Orders on screen and far below it, still cooking or ready, moved back and forth.
    int index = (i % 2 == 0) ? kTickets - 1 - (i % 7) : (i * 613) % kTickets;
    while (statusOf(index) == models::TicketStatus::closed) --index;
    auto ticket = day.store->tickets()[static_cast<std::size_t>(index)];
    const auto next = ticket->status == models::TicketStatus::ready ? models::TicketStatus::open
                                                                    : models::TicketStatus::ready;
    const Frame f = frame([&] { bench::must(day.store->updateTicketStatus(ticket, next)); });
    state.SetIterationTime(f.total() / 1000);
    samples.push_back(f);
    ++i;
  }
  report(state, samples, "Status change", 2);
}

void BM_NewOrder(benchmark::State& state) {
  BusyDay& day = busyDay();
  std::vector<Frame> samples;
  int i = 0;
  for (auto _ : state) {
    day.clock->advanceSeconds(kSecondsApart);
    const Frame f = frame([&] { day.guestOrder(i++); });
    state.SetIterationTime(f.total() / 1000);
    samples.push_back(f);
  }
  report(state, samples, "New guest order", 4);
}

void BM_OpenScreens(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(busyDay().openMs / 1000);
  state.counters["open_ms"] = busyDay().openMs;
  std::printf("Opening the orders list and the kitchen with %d orders: %.1f ms\n", kTickets,
              busyDay().openMs);
}

BENCHMARK(BM_OpenScreens)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusChange)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewOrder)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::applyLightTheme(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  theDay.reset();
  return 0;
}
