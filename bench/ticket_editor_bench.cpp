// UI-thread cost of the counter's main road on a big restaurant: a 1,000-item menu and 10,000
// stored tickets. Each sample runs from the cashier's tap to the window drawn again:
//   OpenEditor:  a tap on a table card opens the ticket editor page over the floor;
//   AddItem:     a tap on an item card adds it to the order and the order panel shows it;
//   BuildEditor: building the editor page, which the floor does once, while idle, after it is
//                first shown (so no tap waits for it).
// Run from a Release build: build/release/bench/ticket_editor_bench
// The figures are the mean per tap (Time) and the median, 95th percentile and worst tap in ms.

#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/pos_store_scope.h"
#include "store/pos_store.h"
#include "ui/screens/floor_screen.h"
#include "ui/screens/ticket_editor_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/page_stack.h"

namespace {

constexpr int kMenuItems = 1000;
constexpr int kStoredTickets = 10000;
constexpr int kTables = 24;

std::shared_ptr<models::MenuCategory> category(const QString& id, const QString& name) {
  auto c = std::make_shared<models::MenuCategory>();
  c->id = id;
  c->name = name;
  c->color = 0xFF2563EB;
  c->fixedPrice = true;
  return c;
}

std::unique_ptr<store::InMemoryPosStore> bigStore() {
  store::StoreContents contents;
  // Most of the menu in the first category, which the editor opens on: the worst grid.
  contents.categories = {category(QStringLiteral("cat-main"), QStringLiteral("Mains")),
                         category(QStringLiteral("cat-drinks"), QStringLiteral("Drinks"))};
  for (int i = 0; i < kMenuItems; ++i) {
    contents.menuItems.push_back(std::make_shared<models::MenuItem>(models::MenuItemFields{
        .id = QStringLiteral("menu-%1").arg(i),
        .categoryId = i < 900 ? QStringLiteral("cat-main") : QStringLiteral("cat-drinks"),
        .name = QStringLiteral("Dish number %1").arg(i),
        .nameAr = QStringLiteral("طبق %1").arg(i),
        .description = QStringLiteral("House recipe with seasonal sides"),
        .price = 1.0 + (i % 40) * 0.25,
        .cost = 0.5,
        .taxRate = 0.05}));
  }
  auto location = std::make_shared<models::BusinessLocation>();
  location->id = QStringLiteral("loc1");
  location->name = QStringLiteral("Main Location");
  location->branchId = QStringLiteral("branch-main");
  contents.locations = {location};
  for (int i = 0; i < kTables; ++i) {
    auto table = std::make_shared<models::DiningTable>();
    table->id = QStringLiteral("table-%1").arg(i);
    table->name = QStringLiteral("T%1").arg(i + 1);
    table->section = i < 12 ? QStringLiteral("Hall") : QStringLiteral("Terrace");
    table->seats = 4;
    table->locationId = QStringLiteral("loc1");
    table->branchId = QStringLiteral("branch-main");
    contents.tables.push_back(table);
  }
  auto user = std::make_shared<models::AppUser>();
  user->id = QStringLiteral("user-1");
  user->name = QStringLiteral("Cashier");
  contents.users = {user};
  auto store = std::make_unique<store::InMemoryPosStore>(std::move(contents));
  store->currentUser = store->users.front();

  // A month of closed, paid tickets of three lines each.
  for (int i = 0; i < kStoredTickets; ++i) {
    auto ticket = std::make_shared<models::Ticket>();
    ticket->id = QStringLiteral("ticket-%1").arg(i);
    ticket->number = QString::number(1000 + i);
    ticket->openedAt = store->now();
    ticket->openedBy = user;
    ticket->branchId = QStringLiteral("branch-main");
    ticket->saleType = models::SaleType::quick;
    ticket->status = models::TicketStatus::closed;
    for (int l = 0; l < 3; ++l) {
      auto line = std::make_shared<models::TicketLine>();
      line->id = QStringLiteral("line-%1-%2").arg(i).arg(l);
      line->item = store->menuItems[static_cast<std::size_t>((i * 3 + l) % kMenuItems)];
      ticket->lines.push_back(line);
    }
    auto payment = std::make_shared<models::TicketPayment>();
    payment->id = QStringLiteral("pay-%1").arg(i);
    payment->amount = ticket->total();
    payment->tenderedAmount = payment->amount;
    ticket->payments.push_back(payment);
    store->tickets.push_back(ticket);
  }
  store->ticketCounter = 1000 + kStoredTickets;
  return store;
}

struct Counter {
  Counter()
      : store(bigStore()),
        scope(*store, app::AppCallbacks{}, app::AppServices{}),
        floor(new ui::FloorScreen(scope)),
        window(floor) {
    window.resize(1366, 768);
    window.show();
    settle();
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
  ui::FloorScreen* floor;
  ui::PageStack window;
};

void report(benchmark::State& state, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return;
  state.counters["p50_ms"] = samples[samples.size() / 2];
  state.counters["p95_ms"] = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
  state.counters["max_ms"] = samples.back();
}

Counter& counter() {
  static Counter c;
  return c;
}

void BM_OpenEditor(benchmark::State& state) {
  Counter& c = counter();
  std::vector<double> samples;
  int table = 0;
  for (auto _ : state) {
    QWidget* card =
        c.window.findChild<QWidget*>(QStringLiteral("tableCard-table-%1").arg(table++ % kTables));
    const double ms = c.timedTap(card);
    if (!c.floor->editor()) state.SkipWithError("the editor did not open");
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
    c.store->closeActiveTicketEditor();
    Counter::settle();
  }
  report(state, std::move(samples));
}

void BM_AddItem(benchmark::State& state) {
  Counter& c = counter();
  // An order already on the table, so that the line taken off again never empties it.
  c.store->openTicket(QStringLiteral("table-0"));
  c.store->addItem(c.store->menuItems.back());
  Counter::settle();
  auto* grid = c.window.findChild<QListView*>(QStringLiteral("menuItemGrid"));
  const QModelIndex first = grid->model()->index(0, 0);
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
  report(state, std::move(samples));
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
  report(state, std::move(samples));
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
