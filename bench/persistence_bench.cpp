// Save and load of large stores through the local database: for each size, the UI thread's part
// of a save (building the snapshot text), the worker's part (the write with its mirror tables),
// a whole load, and the process's peak memory over that size's runs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/json_text.h"
#include "persistence/local_pos_persistence.h"
#include "persistence/local_state_storage.h"
#include "persistence/store_snapshot.h"

namespace {

using store::InMemoryPosStore;

constexpr int kMenuItems = 200;
constexpr int kLinesPerTicket = 5;
constexpr int kRuns = 3;

std::unique_ptr<InMemoryPosStore> makeStore(int tickets) {
  auto store = InMemoryPosStore::seeded();
  const core::DateTime start = core::DateTime::fromFields(2026, 1, 1, 9, 0, 0);
  for (int i = 0; i < kMenuItems; ++i) {
    models::MenuItemFields f;
    f.id = QStringLiteral("menu-%1").arg(i);
    f.categoryId = store->categories[i % store->categories.size()]->id;
    f.name = QStringLiteral("Item %1").arg(i);
    f.nameAr = QStringLiteral("صنف %1").arg(i);
    f.description = QStringLiteral("A dish of the house, number %1").arg(i);
    f.price = 1.25 + i * 0.5;
    f.cost = 0.4 + i * 0.1;
    f.taxRate = 0.05;
    store->menuItems.push_back(std::make_shared<models::MenuItem>(std::move(f)));
  }
  store->tickets.reserve(tickets);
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
      line->item = store->menuItems[(t * 7 + l * 13) % kMenuItems];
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
    store->tickets.push_back(std::move(ticket));
  }
  store->ticketCounter = 1000 + tickets;
  return store;
}

// Resets the kernel's peak-RSS mark of this process, so each size gets its own peak.
void resetPeakMemory() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// VmHWM (peak) or VmRSS (now) of this process, in MiB.
double memoryMiB(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key)) {
      return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
  }
  return 0;
}

double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("%8s %9s %11s %9s %9s %10s %9s %9s\n", "tickets", "text MiB", "save UI ms", "(tree",
              "text)", "worker ms", "load ms", "peak MiB");
  for (const int tickets : {1000, 10000, 50000}) {
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());
    double peakMiB = 0;
    double textMiB = 0;
    std::vector<double> uiTimes, treeTimes, textTimes, workerTimes, loadTimes;
    {
      auto storage = std::make_shared<persistence::IoLocalStateStorage>(QString());
      persistence::LocalPosPersistence persistence(storage);
      auto store = makeStore(tickets);
      resetPeakMemory();
      settled(persistence.save(*store)).waitForFinished();  // the file, a primary row to replace
      for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer ui;
        ui.start();
        QFuture<void> saving = persistence.save(*store);
        uiTimes.push_back(msSince(ui));
        QElapsedTimer worker;
        worker.start();
        saving.waitForFinished();
        workerTimes.push_back(msSince(worker));

        QElapsedTimer load;
        load.start();
        auto loaded = settled(persistence.load()).takeResult();
        loadTimes.push_back(msSince(load));
        if (!loaded || static_cast<int>(loaded->tickets.size()) != tickets) {
          std::fprintf(stderr, "load gave the wrong store\n");
          return 1;
        }
      }
      peakMiB = memoryMiB("VmHWM:");
      // The UI part again, split into the snapshot object and its text.
      for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        const core::Json snapshot = persistence::storeToSnapshot(*store);
        treeTimes.push_back(msSince(t));
        t.restart();
        const QString text = core::compactJson(snapshot);
        textTimes.push_back(msSince(t));
        textMiB = text.toUtf8().size() / (1024.0 * 1024.0);
      }
    }
    std::printf("%8d %9.1f %11.1f %9.1f %9.1f %10.1f %9.1f %9.1f\n", tickets, textMiB,
                median(uiTimes), median(treeTimes), median(textTimes), median(workerTimes),
                median(loadTimes), peakMiB);
    std::fflush(stdout);
  }
  return 0;
}
