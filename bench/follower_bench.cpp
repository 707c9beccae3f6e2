// The customer display started beside the counter: an app state that follows another program's
// saves, as the real one does (the writer's lock is held by another process, so this one only
// reads), over a database of N paid tickets. The counter's commits are made here the way its own
// saves make them (one journal entry against what the file holds) and put into the file on a
// connection of their own; the bench then waits until the display's store holds the new order.
//
//   follower_bench [--tickets 10000,100000] [--commits 30]
//
// Printed per N: the process's CPU time per commit from the entry being in the file to the
// display's store holding it (everything the display does for it: the look at the file, reading
// the entry, taking it up into its store; min/median/max), the wall time of the same (it
// includes the wait for the next look), how many commits were taken up in place rather than read
// whole, one whole reload for comparison, and the load average at the time.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "month_of_sales.h"
#include "persistence/local_pos_persistence.h"
#include "persistence/local_state_storage.h"
#include "persistence/snapshot_step.h"
#include "persistence/store_snapshot.h"
#include "process_figures.h"

namespace {

using bench::loadAverageText;
using bench::msSince;
using bench::processCpuMs;
using store::InMemoryPosStore;

struct Spread {
  double min = 0;
  double median = 0;
  double max = 0;
};

Spread spreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {};
  return {values.front(), values[values.size() / 2], values.back()};
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  return true;
}

bool appendEntry(sqlite3* db, const QByteArray& entry) {
  sqlite3_exec(db,
               "CREATE TABLE IF NOT EXISTS app_state_journal (seq INTEGER PRIMARY KEY, written_at "
               "TEXT NOT NULL, entry TEXT NOT NULL)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO app_state_journal (written_at, entry) VALUES ('now', ?)", -1,
                     &insert, nullptr);
  sqlite3_bind_text(insert, 1, entry.constData(), static_cast<int>(entry.size()), SQLITE_STATIC);
  const bool ok = sqlite3_step(insert) == SQLITE_DONE;
  sqlite3_finalize(insert);
  return ok;
}

int run(int tickets, int commits) {
  const QString folder = QDir::temp().filePath(
      QStringLiteral("quorvel-follower-bench-%1").arg(QCoreApplication::applicationPid()));
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  qputenv("APPDATA", folder.toUtf8());

  bench_sales::Sales sales(core::DateTime::fromFields(2026, 3, 1, 9, 0, 0));
  sales.addMenu(200, [](int i) { return i % 4; });
  sales.sell(tickets, 37, [](int) { return models::TicketStatus::closed; });
  InMemoryPosStore& counter = *sales.store;
  const store::StoreServices services{.clock = sales.clock, .ids = nullptr, .random = nullptr};
  auto storage = std::shared_ptr<persistence::LocalStateStorage>(
      persistence::createLocalStateStorage(QString(), sales.clock));
  persistence::LocalPosPersistence writer(storage, services);
  writer.save(counter).waitForFinished();
  const QString dbPath = folder + QStringLiteral("/Quorvel/quorvel_pos_local.db");
  writer.close(nullptr, std::chrono::seconds(60));

  // The counter's lock, held by another process: the app state below is the display beside it.
  QProcess lock;
  lock.start(QStringLiteral("flock"),
             {dbPath + QStringLiteral(".lock"), QStringLiteral("sleep"), QStringLiteral("3600")});
  if (!lock.waitForStarted(5000)) return 1;
  QThread::msleep(300);

  app::AppStateOptions options;
  options.launch = app::LaunchLocation::fromText(QStringLiteral("/customer-display"));
  options.serverAddress = QHostAddress(QHostAddress::LocalHost);
  app::AppState display(std::move(options));
  display.start();
  if (!waitFor([&] { return display.store() != nullptr; }, 120'000) ||
      !display.followsAnotherWriter()) {
    std::fprintf(stderr, "the display did not start as a follower\n");
    return 1;
  }

  // The counter's saves as it makes them: each commit's change, a step against the stored text.
  persistence::StepBase base = persistence::stepBaseOf(counter);
  store::StoreChange unsaved;
  QObject::connect(&counter, &InMemoryPosStore::committed,
                   [&unsaved](const store::StoreChange& change) { unsaved.merge(change); });
  sqlite3* db = nullptr;
  sqlite3_open(QFile::encodeName(dbPath).constData(), &db);
  sqlite3_busy_timeout(db, 5000);

  std::vector<double> cpu;
  std::vector<double> wall;
  int inPlace = 0;  // commits taken up into the display's store, not read whole
  for (int c = 0; c < commits; ++c) {
    const auto& item =
        counter.menuItems()[static_cast<std::size_t>(c) % counter.menuItems().size()];
    counter.createQuorvelOrder(QString(), QStringLiteral("%1").arg(c % 30 + 1), {}, {}, {}, {},
                               {{item, 1, nullptr, {}}}, {}, {});
    const persistence::SnapshotStep step =
        persistence::snapshotStep(counter, std::exchange(unsaved, store::StoreChange()), base);
    if (!step.changesText()) {
      std::fprintf(stderr, "no journal entry for commit %d\n", c);
      return 1;
    }
    const QByteArray entry = persistence::journalEntry(step);
    const std::size_t expected = counter.tickets().size();
    QThread::msleep(50);  // the display's look at the file comes at its own time
    // Waited for in the event loop itself, asleep between events: a loop that polls would count
    // its own processor time as the display's.
    QEventLoop waiting;
    const auto arrived = [&] { return display.store()->tickets().size() == expected; };
    // A commit taken up in place is told by the display's store, one read whole by the app state
    // that hands the new store to the screens.
    const QMetaObject::Connection watchStore =
        QObject::connect(display.store(), &InMemoryPosStore::changed, &waiting, [&] {
          if (arrived()) waiting.quit();
        });
    const QMetaObject::Connection watch =
        QObject::connect(&display, &app::AppState::rebuildRequested, &waiting, [&] {
          if (arrived()) waiting.quit();
        });
    QTimer::singleShot(30'000, &waiting, &QEventLoop::quit);
    const double cpuStart = processCpuMs();
    QElapsedTimer took;
    took.start();
    if (!appendEntry(db, entry)) return 1;
    waiting.exec();
    QObject::disconnect(watch);
    QObject::disconnect(watchStore);
    if (display.persistence()->lastFollow().inPlace) ++inPlace;
    if (!arrived()) {
      std::fprintf(stderr, "commit %d did not reach the display\n", c);
      return 1;
    }
    wall.push_back(msSince(took));
    cpu.push_back(processCpuMs() - cpuStart);
  }
  sqlite3_close(db);

  // For comparison: what each commit cost when the display read the whole store again.
  const double wholeStart = processCpuMs();
  QElapsedTimer wholeTook;
  wholeTook.start();
  auto whole = display.persistence()->load();
  waitFor([&] { return whole.isFinished(); }, 120'000);
  const double wholeCpu = processCpuMs() - wholeStart;
  const double wholeWall = msSince(wholeTook);

  const Spread c = spreadOf(cpu);
  const Spread w = spreadOf(wall);
  std::printf("%d tickets, %d commits, %d taken up in place (load average %s)\n", tickets, commits,
              inPlace, loadAverageText().constData());
  std::printf(
      "  follower CPU per commit   min %7.1f  median %7.1f  max %7.1f ms   (target < 20 ms)\n",
      c.min, c.median, c.max);
  std::printf(
      "  commit to display (wall)  min %7.1f  median %7.1f  max %7.1f ms   (target < 500 ms)\n",
      w.min, w.median, w.max);
  std::printf("  one whole reload          CPU %7.1f ms, wall %7.1f ms\n", wholeCpu, wholeWall);
  lock.kill();
  lock.waitForFinished(5000);
  // The database of a large size takes gigabytes with its journal and copies: not left behind.
  QDir(folder).removeRecursively();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<int> sizes = {10'000, 100'000};
  int commits = 30;
  for (int i = 1; i + 1 < argc; i += 2) {
    const QByteArray flag = argv[i];
    if (flag == "--tickets") {
      sizes.clear();
      for (const QByteArray& n : QByteArray(argv[i + 1]).split(',')) sizes.push_back(n.toInt());
    } else if (flag == "--commits") {
      commits = QByteArray(argv[i + 1]).toInt();
    }
  }
  for (const int n : sizes) {
    if (const int rc = run(n, commits); rc != 0) return rc;
  }
  return 0;
}
