// The UI thread's cost of keeping the orders list and the kitchen display up to date on a busy
// store: with 10,000 orders of today in both lists, the time from a status change (or a new
// order) in the store until both screens have refreshed their rows and painted, and the time to
// open both screens. The goal for a change is under 16 ms, one frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/pos_store_scope.h"
#include "store/pos_store.h"
#include "ui/screens/kitchen_screen.h"
#include "ui/screens/orders_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/ticket_table.h"

namespace {

using store::InMemoryPosStore;

constexpr int kTickets = 10'000;
constexpr int kMenuItems = 120;

// The UI thread's own processor time, so that other programs on the machine do not count.
double threadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct BusyDay {
  std::shared_ptr<core::FixedClock> clock =
      std::make_shared<core::FixedClock>(core::DateTime::fromFields(2026, 3, 5, 23, 50));
  std::unique_ptr<InMemoryPosStore> store =
      InMemoryPosStore::seeded({.clock = clock, .ids = nullptr, .random = nullptr});
  std::unique_ptr<app::PosStoreScope> scope;
  std::unique_ptr<ui::OrdersScreen> orders;
  std::unique_ptr<ui::KitchenScreen> kitchen;
  double openMs = 0;

  BusyDay() {
    for (int i = 0; i < kMenuItems; ++i) {
      models::MenuItemFields f;
      f.id = QStringLiteral("menu-%1").arg(i);
      f.categoryId = QStringLiteral("cat-food");
      f.name = QStringLiteral("Dish number %1").arg(i);
      f.nameAr = QStringLiteral("طبق رقم %1").arg(i);
      f.price = 1.25 + i * 0.25;
      f.taxRate = 0.05;
      store->menuItems.push_back(std::make_shared<models::MenuItem>(std::move(f)));
    }
    // Ten thousand orders of one day, every few seconds since midnight, in the store's order.
    const core::DateTime midnight = core::DateTime::fromFields(2026, 3, 5);
    store->tickets.reserve(kTickets + 1000);
    for (int t = 0; t < kTickets; ++t) {
      auto ticket = std::make_shared<models::Ticket>();
      ticket->id = QStringLiteral("ticket-%1").arg(t);
      ticket->number = QString::number(1000 + t);
      ticket->openedAt = midnight.addSeconds(t * 8);
      ticket->branchId = QStringLiteral("branch-main");
      ticket->saleType = t % 4 == 0 ? models::SaleType::quorvel : models::SaleType::quick;
      if (t % 4 == 0) ticket->carPlate = QStringLiteral("T%1").arg(t % 30);
      ticket->status = static_cast<models::TicketStatus>(t % 3);
      ticket->note =
          t % 5 == 0 ? QStringLiteral("Quorvel order - Table 4 - Notes: no onion") : QString();
      for (int l = 0; l < 3; ++l) {
        auto line = std::make_shared<models::TicketLine>();
        line->id = QStringLiteral("line-%1-%2").arg(t).arg(l);
        line->item = store->menuItems[(t * 7 + l * 13) % kMenuItems];
        line->quantity = 1 + (t + l) % 3;
        ticket->lines.push_back(std::move(line));
      }
      if (t % 2 == 0) {
        auto payment = std::make_shared<models::TicketPayment>();
        payment->amount = ticket->total();
        payment->tenderedAmount = payment->amount;
        ticket->payments.push_back(std::move(payment));
      }
      store->tickets.push_back(std::move(ticket));
    }
    store->ticketCounter = 1000 + kTickets;
    scope = std::make_unique<app::PosStoreScope>(*store, app::AppCallbacks{}, app::AppServices{});

    const double start = threadMs();
    orders = std::make_unique<ui::OrdersScreen>(*scope);
    kitchen = std::make_unique<ui::KitchenScreen>(*scope);
    orders->resize(1366, 768);
    kitchen->resize(1366, 768);
    orders->show();
    kitchen->show();
    QApplication::processEvents();
    openMs = threadMs() - start;
    // One change back and forth first: the first paint of a changed row loads what the later
    // ones find ready (glyphs, style caches), and is not what a busy evening costs.
    const auto first = store->tickets.back();
    store->updateTicketStatus(first, models::TicketStatus::ready);
    QApplication::processEvents();
    store->updateTicketStatus(first, models::TicketStatus::open);
    QApplication::processEvents();
  }
};

// Made at first use, gone before the application object.
std::unique_ptr<BusyDay> theDay;
BusyDay& busyDay() {
  if (!theDay) theDay = std::make_unique<BusyDay>();
  return *theDay;
}

// The time of `change` with the screens' refresh of their rows (they follow the store's
// notification at once), and then of everything queued before the next frame: layouts and
// the paints of both screens.
struct Frame {
  double refreshMs;
  double paintMs;
  double total() const { return refreshMs + paintMs; }
};

template <typename Change>
Frame frame(Change change) {
  const double start = threadMs();
  change();
  const double changed = threadMs();
  QApplication::processEvents();
  return {changed - start, threadMs() - changed};
}

void report(benchmark::State& state, std::vector<Frame>& frames, const char* what) {
  auto median = [&](auto value) {
    std::vector<double> v;
    for (const Frame& f : frames) v.push_back(value(f));
    std::sort(v.begin(), v.end());
    return std::pair{v[v.size() / 2], v.back()};
  };
  const auto [total, worst] = median([](const Frame& f) { return f.total(); });
  const auto refresh = median([](const Frame& f) { return f.refreshMs; }).first;
  const auto paint = median([](const Frame& f) { return f.paintMs; }).first;
  state.counters["median_ms"] = total;
  state.counters["worst_ms"] = worst;
  state.counters["refresh_ms"] = refresh;
  state.counters["paint_ms"] = paint;
  std::printf(
      "%s with %d orders in both lists: median %.2f ms (store and rows %.2f, layout and paint "
      "%.2f), worst %.2f ms (goal < 16 ms)\n",
      what, kTickets, total, refresh, paint, worst);
}

void BM_StatusChange(benchmark::State& state) {
  BusyDay& day = busyDay();
  std::vector<Frame> samples;
  int i = 0;
  for (auto _ : state) {
    // Orders on screen and far below it, moved back and forth between open and ready.
    const int index = (i % 2 == 0) ? kTickets - 1 - (i % 7) : (i * 613) % kTickets;
    auto ticket = day.store->tickets[index];
    const auto next = ticket->status == models::TicketStatus::ready ? models::TicketStatus::open
                                                                    : models::TicketStatus::ready;
    const Frame f = frame([&] { day.store->updateTicketStatus(ticket, next); });
    state.SetIterationTime(f.total() / 1000);
    samples.push_back(f);
    ++i;
  }
  report(state, samples, "Status change");
}

void BM_NewOrder(benchmark::State& state) {
  BusyDay& day = busyDay();
  std::vector<Frame> samples;
  for (auto _ : state) {
    day.clock->advanceSeconds(1);
    const Frame f = frame([&] {
      std::vector<models::MenuOrderSelection> cart{{day.store->menuItems[3], 2, nullptr, {}}};
      day.store->createQuorvelOrder({}, QStringLiteral("T4"), {}, {}, QStringLiteral("T4"),
                                    QStringLiteral("no ice"), cart, {}, {});
    });
    state.SetIterationTime(f.total() / 1000);
    samples.push_back(f);
  }
  report(state, samples, "New order");
}

void BM_OpenScreens(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(busyDay().openMs / 1000);
  state.counters["open_ms"] = busyDay().openMs;
  std::printf("Opening the orders list and the kitchen with %d orders: %.1f ms\n", kTickets,
              busyDay().openMs);
}

BENCHMARK(BM_OpenScreens)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusChange)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewOrder)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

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
