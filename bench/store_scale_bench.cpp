// The counter's operations and a guest's posted order on an empty store and on one of 100,000
// stored tickets: opening a table, adding an item, paying in full (e-invoice issued and chained),
// closing, and an order posted to the local API's order route; then the same counter cycle on an
// installation linked to the cloud, whose every change is noted in the upload queue. Each target
// is printed with its figure and the empty store's figure it is compared with.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "http/local_api.h"
#include "steps.h"
#include "store/pos_store.h"
#include "store_contents.h"

namespace {

using store::InMemoryPosStore;

constexpr int kMenuItems = 200;
constexpr int kTables = 20;
constexpr int kBigStore = 100000;
constexpr int kBatches = 31;
constexpr int kBatchSize = 40;

std::unique_ptr<InMemoryPosStore> makeStore(int tickets) {
  // The tables through the store's operation; the menu (the posted order names items by id) and
  // the stored tickets put into a store made over them.
  auto setUp = InMemoryPosStore::seeded();
  setUp->updateSettings([](models::PosSettings& s) { s.quorvelPortalConnected = true; });
  for (int i = 0; i < kTables; ++i) {
    setUp->addTable(setUp->selectedLocationId(), QStringLiteral("T%1").arg(i), 4,
                    QStringLiteral("Hall"));
  }
  store::StoreContents contents = bench::contentsOf(std::move(setUp));
  for (int i = 0; i < kMenuItems; ++i) {
    models::MenuItemFields f;
    f.id = QStringLiteral("menu-%1").arg(i);
    f.categoryId = contents.categories.front()->id;
    f.name = QStringLiteral("Item %1").arg(i);
    f.price = 1.25 + i * 0.5;
    f.taxRate = 0.05;
    contents.menuItems.push_back(std::make_shared<models::MenuItem>(std::move(f)));
  }
  const core::DateTime start = core::DateTime::fromFields(2026, 1, 1, 9, 0, 0);
  contents.tickets.reserve(static_cast<std::size_t>(tickets));
  for (int t = 0; t < tickets; ++t) {
    auto ticket = std::make_shared<models::Ticket>();
    ticket->id = QStringLiteral("ticket-%1-%2-%3").arg(1767250800000000LL + t).arg(1000 + t).arg(t);
    ticket->number = QString::number(1000 + t);
    ticket->openedAt = start.addSeconds(t * 37);
    ticket->branchId = QStringLiteral("branch-main");
    ticket->saleType = t % 2 == 0 ? models::SaleType::table : models::SaleType::quorvel;
    if (t % 2 == 0) ticket->tableId = contents.tables[static_cast<std::size_t>(t % kTables)]->id;
    ticket->status = models::TicketStatus::closed;
    for (int l = 0; l < 3; ++l) {
      auto line = std::make_shared<models::TicketLine>();
      line->id = QStringLiteral("line-%1-%2").arg(t).arg(l);
      line->item = contents.menuItems[static_cast<std::size_t>((t * 7 + l * 13) % kMenuItems)];
      line->quantity = 1 + (t + l) % 3;
      ticket->lines.push_back(std::move(line));
    }
    auto payment = std::make_shared<models::TicketPayment>();
    payment->id = QStringLiteral("pay-%1").arg(t);
    payment->amount = ticket->total();
    payment->tenderedAmount = payment->amount;
    payment->paidAt = ticket->openedAt.addSeconds(900);
    ticket->payments.push_back(std::move(payment));
    // An issued, chained e-invoice, as every paid ticket of a store gets one.
    ticket->invoiceUuid = QStringLiteral("uuid-%1").arg(t);
    ticket->invoiceSequence = t + 1;
    ticket->invoiceHash = QStringLiteral("%1").arg(t, 64, 16, QLatin1Char('0'));
    ticket->invoiceLocked = true;
    contents.tickets.push_back(std::move(ticket));
  }
  contents.ticketCounter = 1000 + tickets;
  return bench::storeOf(std::move(contents));
}

struct Figures {
  double open = 0, addItem = 0, pay = 0, close = 0, order = 0;  // microseconds per operation
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One cycle of the counter on a table, `count` times; each phase timed apart.
void counterCycles(InMemoryPosStore& store, int count, int& tableTurn, double* us) {
  QElapsedTimer timer;
  for (int i = 0; i < count; ++i) {
    const QString tableId = store.tables()[static_cast<std::size_t>(tableTurn++ % kTables)]->id;
    timer.start();
    auto ticket = store.openTicket(tableId);
    us[0] += timer.nsecsElapsed() / 1e3;
    timer.start();
    bench::must(store.addItem(store.menuItems()[static_cast<std::size_t>(i % kMenuItems)]));
    us[1] += timer.nsecsElapsed() / 1e3;
    timer.start();
    bench::must(store.addPayment(models::PaymentType::cash, ticket->total()));
    us[2] += timer.nsecsElapsed() / 1e3;
    timer.start();
    bench::must(store.updateTicketStatus(ticket, models::TicketStatus::closed));
    us[3] += timer.nsecsElapsed() / 1e3;
  }
}

// One store under test with its local API and its figures so far.
struct Subject {
  explicit Subject(int tickets) : store(makeStore(tickets)), api(*store) {}
  std::unique_ptr<InMemoryPosStore> store;
  http::LocalApi api;
  int tableTurn = 0;
  std::vector<double> open, add, pay, close, order;
};

const core::Json& orderBody() {
  static const core::Json body = core::Json::parse(
      R"({"customerRef":"A 1234","carColorHex":"#112233","items":[)"
      R"({"menuItemId":"menu-17","quantity":2},{"menuItemId":"menu-150","quantity":1}]})");
  return body;
}

void batch(Subject& s, bool record) {
  double us[4] = {};
  counterCycles(*s.store, kBatchSize, s.tableTurn, us);
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < kBatchSize; ++i)
    s.api.createOrder(orderBody(), QStringLiteral("10.0.0.5"), {});
  const double order = timer.nsecsElapsed() / 1e3 / kBatchSize;
  if (!record) return;
  s.open.push_back(us[0] / kBatchSize);
  s.add.push_back(us[1] / kBatchSize);
  s.pay.push_back(us[2] / kBatchSize);
  s.close.push_back(us[3] / kBatchSize);
  s.order.push_back(order);
}

Figures figures(const Subject& s) {
  return {median(s.open), median(s.add), median(s.pay), median(s.close), median(s.order)};
}

void report(const char* what, double empty, double big) {
  const double ratio = big / empty;
  std::printf("%-44s %8.1f us at 100,000 vs %8.1f us empty: %.2fx (target <= 1.5x) %s\n", what, big,
              empty, ratio, ratio <= 1.5 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Subject emptyStore(0);
  Subject bigStore(kBigStore);
  // The first batch builds the indexes; then the two stores take turns, so that both meet the
  // same load of the machine.
  batch(emptyStore, false);
  batch(bigStore, false);
  for (int b = 0; b < kBatches; ++b) {
    batch(emptyStore, true);
    batch(bigStore, true);
  }
  const Figures empty = figures(emptyStore);
  const Figures big = figures(bigStore);
  std::printf("Store operations, median of %d batches of %d\n", kBatches, kBatchSize);
  report("open a table ticket", empty.open, big.open);
  report("add an item", empty.addItem, big.addItem);
  report("pay in full (e-invoice issued)", empty.pay, big.pay);
  report("close the ticket", empty.close, big.close);
  report("posted order (order route body to ticket)", empty.order, big.order);
  const double emptyOps = empty.open + empty.addItem + empty.pay + empty.close;
  const double bigOps = big.open + big.addItem + big.pay + big.close;
  report("whole counter cycle", emptyOps, bigOps);

  // An installation linked to the cloud (offline first): each commit also goes through the app
  // state's listener, which notes what it changed in the upload queue. The queue is uploaded
  // after each batch, as the debounced upload would, outside the timing.
  for (Subject* s : {&emptyStore, &bigStore}) {
    InMemoryPosStore* store = s->store.get();
    QObject::connect(store, &InMemoryPosStore::committed, store,
                     [store](const store::StoreChange& change) {
                       if (!change.pendingSyncSkip()) store->markLocalChangePending(change);
                     });
    store->updateSettings([](models::PosSettings& settings) {
      settings.databaseMode = models::DatabaseMode::hybridOfflineFirst;
    });
    // Anything queued so far goes up first, outside the timing.
    QStringList ids;
    for (const auto& change : store->pendingSyncChanges()) ids << change->id;
    store->markSyncedChanges(ids);
    store->markOnlineSyncSuccess(QString());
  }
  std::vector<double> emptyCycle, bigCycle;
  std::size_t queued = 0;
  for (int b = 0; b < kBatches; ++b) {
    for (Subject* s : {&emptyStore, &bigStore}) {
      double us[4] = {};
      counterCycles(*s->store, kBatchSize, s->tableTurn, us);
      (s == &emptyStore ? emptyCycle : bigCycle)
          .push_back((us[0] + us[1] + us[2] + us[3]) / kBatchSize);
      queued = std::max(queued, s->store->pendingSyncChanges().size());
      QStringList ids;
      for (const auto& change : s->store->pendingSyncChanges()) ids << change->id;
      s->store->markSyncedChanges(ids);
    }
  }
  const auto spread = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return std::array<double, 3>{v.front(), v[v.size() / 2], v.back()};
  };
  const auto e = spread(emptyCycle);
  const auto g = spread(bigCycle);
  std::printf("Hybrid mode (each change noted in the upload queue), %d batches of %d cycles\n",
              kBatches, kBatchSize);
  std::printf("  counter cycle at 100,000: min %.1f / median %.1f / max %.1f us\n", g[0], g[1],
              g[2]);
  std::printf("  counter cycle empty:      min %.1f / median %.1f / max %.1f us\n", e[0], e[1],
              e[2]);
  std::printf("  at most %zu changes queued between uploads\n", queued);
  report("a counter cycle in hybrid mode", e[1], g[1]);
  return 0;
}
