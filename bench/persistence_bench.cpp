// Save and load of large stores through the local database. For each size: the UI thread's part
// of a save (the snapshot text), the worker's part of a save after one ticket changed, the floor
// of SQLite alone storing the primary and backup rows of the same bytes with the same settings, a
// whole load, and the memory each of them adds at its peak. Each target is printed with its
// figure and what it is compared with.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "persistence/local_pos_persistence.h"
#include "persistence/local_state_storage.h"
#include "persistence/store_snapshot.h"
#include "persistence/store_snapshot_internal.h"
#include "process_figures.h"
#include "steps.h"
#include "store/pos_store.h"
#include "store/store_change.h"
#include "store_contents.h"

namespace {

using bench::memoryMiB;
using bench::msSince;
using bench::threadCpuMs;
using store::InMemoryPosStore;

constexpr int kMenuItems = 200;
constexpr int kLinesPerTicket = 5;
constexpr int kRuns = 5;
constexpr int kChangeRuns = 40;

std::unique_ptr<InMemoryPosStore> makeStore(int tickets) {
  store::StoreContents contents = bench::seededContents();
  const core::DateTime start = core::DateTime::fromFields(2026, 1, 1, 9, 0, 0);
  for (int i = 0; i < kMenuItems; ++i) {
    models::MenuItemFields f;
    f.id = QStringLiteral("menu-%1").arg(i);
    f.categoryId = contents.categories[i % contents.categories.size()]->id;
    f.name = QStringLiteral("Item %1").arg(i);
    f.nameAr = QStringLiteral("صنف %1").arg(i);
    f.description = QStringLiteral("A dish of the house, number %1").arg(i);
    f.price = 1.25 + i * 0.5;
    f.cost = 0.4 + i * 0.1;
    f.taxRate = 0.05;
    contents.menuItems.push_back(std::make_shared<models::MenuItem>(std::move(f)));
  }
  contents.tickets.reserve(tickets);
  for (int t = 0; t < tickets; ++t) {
    auto ticket = std::make_shared<models::Ticket>();
    ticket->id = QStringLiteral("ticket-%1-%2-%3").arg(1767250800000000LL + t).arg(1000 + t).arg(t);
    ticket->number = QString::number(1000 + t);
    ticket->openedAt = start.addSeconds(t * 37);
    ticket->branchId = QStringLiteral("branch-main");
    ticket->saleType = t % 3 == 0 ? models::SaleType::quick : models::SaleType::table;
    ticket->status = models::TicketStatus::closed;
    double total = 0;
    for (int l = 0; l < kLinesPerTicket; ++l) {
      auto line = std::make_shared<models::TicketLine>();
      line->id = QStringLiteral("line-%1-%2").arg(t).arg(l);
      line->item = contents.menuItems[(t * 7 + l * 13) % kMenuItems];
      line->quantity = 1 + (t + l) % 3;
      line->sentToKitchen = true;
      total += line->quantity * line->item->price * 1.05;
      ticket->lines.push_back(std::move(line));
    }
    auto payment = std::make_shared<models::TicketPayment>();
    payment->id = QStringLiteral("pay-%1").arg(t);
    payment->amount = total;
    payment->tenderedAmount = total;
    payment->paidAt = ticket->openedAt.addSeconds(900);
    ticket->payments.push_back(std::move(payment));
    contents.tickets.push_back(std::move(ticket));
  }
  contents.ticketCounter = 1000 + tickets;
  return bench::storeOf(std::move(contents));
}

// Resets the kernel's peak-RSS mark of this process to what it uses now.
void resetPeakMemory() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maxOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename T>
QFuture<T> settled(QFuture<T> future) {
  while (!future.isFinished()) {
    QCoreApplication::processEvents();
    QThread::usleep(50);
  }
  return future;
}

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

// The floor: a database of the same page size and the default journal and synchronous
// settings, whose app_state table gets the primary and backup rows of the given bytes in one
// transaction, bound without a copy, as the storage's own write does at least.
double sqliteFloorMs(const QString& path, const QByteArray& older, const QByteArray& newer) {
  sqlite3* db = nullptr;
  check(sqlite3_open(path.toUtf8().constData(), &db), db);
  check(sqlite3_exec(db, "PRAGMA page_size = 65536", nullptr, nullptr, nullptr), db);
  check(sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS app_state (state_key TEXT PRIMARY KEY, "
                     "state_value TEXT NOT NULL, updated_at TEXT NOT NULL)",
                     nullptr, nullptr, nullptr),
        db);
  auto write = [&](const QByteArray& backup, const QByteArray& primary) {
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT OR REPLACE INTO app_state (state_key, state_value, "
                             "updated_at) VALUES (?, ?, '2026-01-01T00:00:00.000')",
                             -1, &insert, nullptr),
          db);
    for (const auto& [key, bytes] :
         {std::pair{"backup", &backup}, std::pair{"primary", &primary}}) {
      sqlite3_bind_text(insert, 1, key, -1, SQLITE_STATIC);
      sqlite3_bind_text64(insert, 2, bytes->constData(), bytes->size(), SQLITE_STATIC, SQLITE_UTF8);
      check(sqlite3_step(insert), db);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  };
  write(older, older);
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer t;
    t.start();
    if (run % 2 == 0) {
      write(older, newer);
    } else {
      write(newer, older);
    }
    times.push_back(msSince(t));
  }
  sqlite3_close(db);
  return median(times);
}

void target(const char* what, double figure, const char* unit, double limit, const char* versus) {
  std::printf("  target %-44s %9.1f %-3s <= %8.1f %-26s %s\n", what, figure, unit, limit, versus,
              figure <= limit ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The sizes to measure may be given as arguments (each run needs about 15 KiB of disk per
  // ticket for its database).
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000, 50000};
  for (const int tickets : sizes) {
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());
    std::vector<double> uiTimes, workerTimes, loadTimes, readTimes, decodeTimes, decodeCpu;
    std::vector<double> changeUiTimes, changeWorkerTimes;
    double savePeak = 0;
    double loadPeak = 0;
    QByteArray text;
    {
      auto storage = std::make_shared<persistence::IoLocalStateStorage>(QString());
      persistence::LocalPosPersistence persistence(storage);
      auto store = makeStore(tickets);
      // The file, and a first write of every mirror row.
      settled(persistence.save(*store)).waitForFinished();
      for (int run = 0; run < kRuns; ++run) {
        // A busy counter changes one ticket between saves.
        store->updateRecord(
            store->tickets()[run % store->tickets().size()],
            [run](models::Ticket& t) { t.note = QStringLiteral("run %1").arg(run); });
        const double before = memoryMiB("VmRSS:");
        resetPeakMemory();
        QElapsedTimer ui;
        ui.start();
        QFuture<void> saving = persistence.save(*store);
        uiTimes.push_back(msSince(ui));
        QElapsedTimer worker;
        worker.start();
        saving.waitForFinished();
        workerTimes.push_back(msSince(worker));
        savePeak = std::max(savePeak, memoryMiB("VmHWM:") - before);
      }
      // Saves as the program makes them at a counter: told what changed since the last save, one
      // paid order each.
      store->updateSettings([](models::PosSettings& s) { s.eInvoiceAutoQueueEnabled = true; });
      if (store->users().empty())
        bench::must(store->createFirstAdmin(QStringLiteral("Admin"), QStringLiteral("1234")));
      bench::must(store->login(QStringLiteral("1234")));
      store::StoreChange since;
      QObject::connect(store.get(), &InMemoryPosStore::recordsChanged,
                       [&since](const store::StoreChange& c) { since.merge(c); });
      settled(persistence.save(*store)).waitForFinished();
      since = store::StoreChange();
      for (int run = 0; run < kChangeRuns; ++run) {
        store->openQuickSale();
        bench::must(store->addItem(store->menuItems()[run % kMenuItems]));
        bench::must(store->addPayment(models::PaymentType::cash, store->activeTicket()->balance()));
        QElapsedTimer ui;
        ui.start();
        QFuture<void> saving = persistence.save(*store, since);
        changeUiTimes.push_back(msSince(ui));
        since = store::StoreChange();
        QElapsedTimer worker;
        worker.start();
        settled(saving).waitForFinished();
        changeWorkerTimes.push_back(msSince(worker));
      }
      // The loads after the saves: a load makes the texts kept for the store it reads, not for
      // this one.
      for (int run = 0; run < kRuns; ++run) {
        const double beforeLoad = memoryMiB("VmRSS:");
        resetPeakMemory();
        QElapsedTimer load;
        load.start();
        auto loaded = settled(persistence.load()).takeResult();
        loadTimes.push_back(msSince(load));
        loadPeak = std::max(loadPeak, memoryMiB("VmHWM:") - beforeLoad);
        if (!loaded || loaded->tickets().size() != store->tickets().size()) {
          std::fprintf(stderr, "load gave the wrong store\n");
          return 1;
        }
      }
      // The two steps of a load apart: the row's bytes from the database, and the store read
      // from them.
      for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer read;
        read.start();
        std::optional<QByteArray> bytes = settled(storage->readUtf8()).takeResult();
        readTimes.push_back(msSince(read));
        QElapsedTimer decode;
        decode.start();
        const double cpu = threadCpuMs();
        auto decoded = persistence::_storeFromSnapshotPieces(*bytes, {});
        decodeCpu.push_back(threadCpuMs() - cpu);
        decodeTimes.push_back(msSince(decode));
        if (!decoded) {
          std::fprintf(stderr, "the pieces reader refused the snapshot\n");
          return 1;
        }
      }
      text = persistence::storeSnapshotText(*store).joined();
    }
    const QByteArray older = text;
    QByteArray newer = text;
    newer[newer.size() / 2] = newer[newer.size() / 2] == 'a' ? 'b' : 'a';
    const double floor = sqliteFloorMs(dir.path() + QStringLiteral("/floor.db"), older, newer);
    const double textMiB = text.size() / (1024.0 * 1024.0);

    std::printf("%d tickets: snapshot text %.1f MiB\n", tickets, textMiB);
    std::printf(
        "  save: UI thread %.1f ms, worker %.1f ms (SQLite floor %.1f ms), peak +%.1f MiB\n",
        median(uiTimes), median(workerTimes), floor, savePeak);
    std::printf(
        "  save of one order, told what changed: UI thread %.2f / %.2f / %.2f ms, worker %.1f / "
        "%.1f / %.1f ms (min / median / max)\n",
        minOf(changeUiTimes), median(changeUiTimes), maxOf(changeUiTimes), minOf(changeWorkerTimes),
        median(changeWorkerTimes), maxOf(changeWorkerTimes));
    std::printf(
        "  load: %.1f ms (reading the row %.1f ms, the store from it %.1f ms of which %.1f ms on "
        "the CPU), peak +%.1f MiB\n",
        median(loadTimes), median(readTimes), median(decodeTimes), median(decodeCpu), loadPeak);
    if (tickets == 10000) {
      target("save UI thread at 10,000 tickets", median(uiTimes), "ms", 16, "");
    }
    if (tickets == 50000) target("save UI thread at 50,000 tickets", median(uiTimes), "ms", 50, "");
    if (tickets >= 10000) {
      target("save of one order, UI thread", median(changeUiTimes), "ms", 8, "");
    }
    if (tickets == 10000) {
      target("save worker at 10,000 tickets", median(workerTimes), "ms", 2 * floor,
             "(2 x the SQLite floor)");
      target("load at 10,000 tickets", median(loadTimes), "ms", 300, "");
    }
    if (tickets == 50000) target("load at 50,000 tickets", median(loadTimes), "ms", 1500, "");
    if (tickets >= 10000) {
      target("peak memory of a save", savePeak, "MiB", 3 * textMiB, "(3 x the snapshot text)");
      target("peak memory of a load", loadPeak, "MiB", 3 * textMiB, "(3 x the snapshot text)");
    }
    std::fflush(stdout);
  }
  return 0;
}
