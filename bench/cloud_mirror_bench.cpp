// The cloud mirror of a 1,000- and a 10,000-ticket store against the emulators: the first upload,
// then runs after one paid order and after one menu edit (documents written, of them pieces of the
// copy's texts, time; min/median/max of a few), a download by a second installation, and the
// longest time the UI thread went without a turn of its event loop during each. Run through the
// emulator wrapper:
//   tests/cloud/emulators/with-emulators.sh build/release/bench/cloud_mirror_bench
// or offline, over the in-memory cloud:
//   build/release/bench/cloud_mirror_bench --memory
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <tuple>
#include <vector>

#include "cloud/cloud_options.h"
#include "cloud/firebase_backend.h"
#include "cloud/firestore_grpc.h"
#include "cloud/firestore_local_database_sync.h"
#include "cloud/memory_backend.h"
#include "core/json_text.h"
#include "persistence/store_snapshot.h"
#include "steps.h"
#include "store_contents.h"

namespace {

constexpr int kTickets = 10'000;
constexpr int kMenuItems = 200;
constexpr double kStallTargetMs = 50;

template <typename T>
T await(QFuture<T> f) {
  QEventLoop loop;
  QFutureWatcher<T> watcher;
  QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
  watcher.setFuture(f);
  if (!f.isFinished()) loop.exec();
  if constexpr (!std::is_void_v<T>) return f.takeResult();
}

// The longest gap between two turns of the event loop while it runs: a timer of 1 ms that notes
// how long it waited since its last tick, and how much of that the UI thread spent working (the
// rest it was waiting or not given a processor, as when the machine is busy with the emulators).
class StallProbe {
 public:
  StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    clock_.start();
    lastCpu_ = threadCpuNs();
    timer_.start();
  }
  // Work done on the UI thread outside the event loop counts as one stall.
  void tick() {
    const qint64 now = clock_.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    if (now - last_ > longest_) {
      longest_ = now - last_;
      longestCpu_ = cpu - lastCpu_;
      longestEnded_ = now;
    }
    longestBusy_ = std::max(longestBusy_, cpu - lastCpu_);
    last_ = now;
    lastCpu_ = cpu;
  }
  double longestMs() const { return longest_ / 1e6; }
  // The UI thread's own work during the longest stall.
  double longestWorkMs() const { return longestCpu_ / 1e6; }
  // The most work the UI thread did between two turns.
  double longestBusyMs() const { return longestBusy_ / 1e6; }
  // When the longest stall ended, in seconds since the probe started.
  double longestEndedAt() const { return longestEnded_ / 1e9; }

 private:
  static qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 lastCpu_ = 0;
  qint64 longest_ = 0;
  qint64 longestCpu_ = 0;
  qint64 longestBusy_ = 0;
  qint64 longestEnded_ = 0;
};

// The longest stall beside its target.
QString stallText(double ms) {
  return QString::asprintf("%.1f ms (target under %.0f ms: %s)", ms, kStallTargetMs,
                           ms < kStallTargetMs ? "met" : "NOT met");
}

std::unique_ptr<store::InMemoryPosStore> makeStore(int tickets) {
  store::StoreContents contents = bench::seededContents();
  const core::DateTime start = core::DateTime::fromFields(2026, 1, 1, 9, 0, 0);
  for (int i = 0; i < kMenuItems; ++i) {
    models::MenuItemFields f;
    f.id = QStringLiteral("menu-%1").arg(i);
    f.categoryId = contents.categories[i % contents.categories.size()]->id;
    f.name = QStringLiteral("Item %1").arg(i);
    f.price = 1.25 + i * 0.5;
    f.taxRate = 0.05;
    contents.menuItems.push_back(std::make_shared<models::MenuItem>(std::move(f)));
  }
  for (int t = 0; t < tickets; ++t) {
    auto ticket = std::make_shared<models::Ticket>();
    ticket->id = QStringLiteral("ticket-%1").arg(t);
    ticket->number = QString::number(1000 + t);
    ticket->openedAt = start.addSeconds(t * 37);
    ticket->branchId = QStringLiteral("branch-main");
    ticket->status = models::TicketStatus::closed;
    for (int l = 0; l < 5; ++l) {
      auto line = std::make_shared<models::TicketLine>();
      line->id = QStringLiteral("line-%1-%2").arg(t).arg(l);
      // A settled ticket's lines keep the items as sold, as a loaded store holds them.
      line->item = models::soldItemCopy(*contents.menuItems[(t * 7 + l * 13) % kMenuItems]);
      line->quantity = 1 + (t + l) % 3;
      ticket->lines.push_back(std::move(line));
    }
    contents.tickets.push_back(std::move(ticket));
  }
  return bench::storeOf(std::move(contents));
}

// Min, median and max of a few runs' figures.
struct Spread {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  QString text(const char* format) const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    if (v.empty()) return QStringLiteral("-");
    const auto one = [format](double x) { return QString::asprintf(format, x); };
    return one(v.front()) + QLatin1Char('/') + one(v[v.size() / 2]) + QLatin1Char('/') +
           one(v.back());
  }
};

double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

constexpr int kRounds = 7;

}  // namespace

// The runs at one size, the same over either cloud.
int mirrorRuns(cloud::CloudBackend* backend, const QString& projectId, int tickets) {
  auto store = makeStore(tickets);
  store->updateSettings([&projectId](models::PosSettings& s) {
    s.databaseMode = models::DatabaseMode::hybridOfflineFirst;
    s.firebaseProjectId = projectId;
    s.firestoreRestaurantPath = QStringLiteral("restaurants/bench");
    s.installedDeviceId = QStringLiteral("bench-device");
  });
  // As the app does it: every commit names the records the next run writes.
  std::optional<cloud::MirrorRecordSelection> changed = cloud::MirrorRecordSelection{};
  QObject::connect(store.get(), &store::InMemoryPosStore::committed,
                   [&changed](const store::StoreChange& change) {
                     if (changed && !changed->follow(change)) changed.reset();
                   });
  const qsizetype bytes = persistence::storeSnapshotText(*store).size();

  cloud::CloudContext context;
  context.backend = backend;
  const cloud::FirestoreLocalDatabaseSync sync(context);
  std::optional<cloud::LocalDatabaseMirrorState> last;
  auto pieces = std::make_shared<cloud::MirrorPieceCache>();
  auto unfinished = std::make_shared<QStringList>();
  struct Figures {
    Spread seconds, documents, pieces, stallMs;
    bool failed = false;
  };
  // One run as the app makes it: the records changed since the last good run, over that run.
  auto upload = [&](bool whole) {
    cloud::LocalDatabaseMirrorInput in;
    in.settings = store->settings();
    // The program reads the stored text from its database off the UI thread; here the run's own
    // thread encodes the store, which is left alone meanwhile.
    StallProbe probe;
    QElapsedTimer timer;
    timer.start();
    in.snapshotText = [st = store.get()] { return persistence::storeSnapshotText(*st).joined(); };
    in.stamps = store->copyStamps();
    if (!whole) {
      in.changed = changed;
      in.previous = last;
      if (last) in.followsRunId = last->runId;
    }
    changed = cloud::MirrorRecordSelection{};
    in.pieces = pieces;
    in.unfinishedPieces = unfinished;
    const cloud::LocalDatabaseSyncResult up = await(sync.syncLocalDatabase(std::move(in)));
    probe.tick();
    const double seconds = timer.elapsed() / 1000.0;
    if (up.ok()) last = up.value().state;
    return std::tuple(up, seconds, probe.longestMs());
  };
  std::printf("%d tickets, snapshot %.1f MiB, load average %.2f\n", tickets, bytes / 1048576.0,
              loadAverage());
  {
    const auto [up, seconds, stall] = upload(true);
    const cloud::LocalDatabaseMirrorRun done = up.valueOr({});
    std::printf("%-34s %s in %7.2f s: %5d documents (%d pieces) in %3d batches; stall %s\n",
                "  first upload (whole)", up.ok() ? "ok" : qPrintable(up.sentence()), seconds,
                done.documents, done.pieces, done.batches, qPrintable(stallText(stall)));
    if (!up.ok()) return 1;
  }
  const auto rounds = [&](const char* what, auto change) {
    Figures f;
    for (int r = 0; r < kRounds; ++r) {
      change(r);
      const auto [up, seconds, stall] = upload(false);
      if (!up.ok()) {
        std::printf("  %s: %s\n", what, qPrintable(up.sentence()));
        f.failed = true;
        break;
      }
      f.seconds.add(seconds * 1000);
      f.documents.add(up.value().documents);
      f.pieces.add(up.value().pieces);
      f.stallMs.add(stall);
    }
    std::printf(
        "%-34s documents %s, of them pieces %s; time %s ms; stall %s ms (min/median/max "
        "of %d)\n",
        what, qPrintable(f.documents.text("%.0f")), qPrintable(f.pieces.text("%.0f")),
        qPrintable(f.seconds.text("%.0f")), qPrintable(f.stallMs.text("%.1f")), kRounds);
    return !f.failed;
  };
  const auto item = [&](int i) { return store->menuItems()[static_cast<std::size_t>(i)]; };
  // A new order, paid, as at the counter.
  const bool ordersOk = rounds("  one order", [&](int r) {
    store->openQuickSale();
    bench::must(store->addItem(item(r % kMenuItems)));
    bench::must(store->addPayment(models::PaymentType::card, store->activeTicket()->balance()));
    store->closeActiveTicketEditor();
  });
  // One menu item's price.
  const bool menuOk = rounds("  one menu edit", [&](int r) {
    const auto edited = item(r);
    store::InMemoryPosStore::MenuItemDetails details;
    details.categoryId = edited->categoryId;
    details.name = edited->name;
    details.price = edited->price + 0.25;
    store->updateMenuItem(edited, details);
  });
  QElapsedTimer timer;
  timer.start();
  StallProbe probe;
  const cloud::LocalDatabaseFetchResult down =
      await(sync.fetchLocalDatabaseSnapshot(QStringLiteral("bench"), store->settings()));
  probe.tick();
  const bool same = down.ok() && core::writeJsonUtf8(down.value()) ==
                                     persistence::storeSnapshotText(*store).joined();
  std::printf("%-34s %s in %7.2f s, snapshot %s; stall %s\n", "  download by another installation",
              down.ok() ? "ok" : qPrintable(down.sentence()), timer.elapsed() / 1000.0,
              same ? "byte for byte the same" : "DIFFERENT",
              qPrintable(stallText(probe.longestMs())));
  return ordersOk && menuOk && same ? 0 : 1;
}

// Both sizes, one after the other on the same restaurant (the first upload of each is whole).
int mirrorRuns(cloud::CloudBackend* backend, const QString& projectId) {
  int failed = 0;
  for (const int tickets : {1'000, kTickets}) failed |= mirrorRuns(backend, projectId, tickets);
  return failed;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (app.arguments().contains(QStringLiteral("--memory"))) {
    // Offline, over the in-memory cloud: the UI thread's share without the emulators' load.
    cloud::MemoryBackend memory;
    const QString uid =
        memory.addAccount(QStringLiteral("owner@bench.test"), QStringLiteral("bench-pass"));
    memory.putDocument(QStringLiteral("restaurantUsers/") + uid,
                       cloud::ValueMap{{"uid", uid},
                                       {"restaurantSlug", "bench"},
                                       {"role", "owner"},
                                       {"rights", cloud::ValueList{"admin"}},
                                       {"active", true}});
    await(memory.defaultApp().auth().signInWithPassword(QStringLiteral("owner@bench.test"),
                                                        QStringLiteral("bench-pass")));
    std::printf("over the in-memory cloud\n");
    return mirrorRuns(&memory, QStringLiteral("demo-quorvel"));
  }
  const QString auth = qEnvironmentVariable("QUORVEL_TEST_AUTH_EMULATOR");
  const QString firestore = qEnvironmentVariable("QUORVEL_TEST_FIRESTORE_EMULATOR");
  if (auth.isEmpty() || firestore.isEmpty()) {
    std::fprintf(stderr, "run through tests/cloud/emulators/with-emulators.sh\n");
    return 2;
  }
  const auto options = cloud::CloudOptions::forEmulators(
      qEnvironmentVariable("QUORVEL_TEST_PROJECT", QStringLiteral("demo-quorvel")), auth,
      firestore);
  cloud::FirebaseBackend backend(options);
  if (!await(backend.start())) return 3;
  // The owner of the restaurant: made outside the program, as in the emulator tests.
  const QString email = QStringLiteral("owner@bench.test");
  const cloud::CloudUser user =
      await(backend.defaultApp().auth().createUser(email, QStringLiteral("bench-pass")));
  class Admin final : public cloud::Auth {
   public:
    std::optional<cloud::CloudUser> currentUser() const override { return std::nullopt; }
    QFuture<cloud::CloudUser> createUser(const QString&, const QString&) override { return {}; }
    QFuture<cloud::CloudUser> signInWithPassword(const QString&, const QString&) override {
      return {};
    }
    QFuture<cloud::CloudUser> signInAnonymously() override { return {}; }
    QFuture<cloud::CloudUser> signInWithRefreshToken(const QString&, bool) override { return {}; }
    QString refreshToken() const override { return {}; }
    QFuture<void> updateDisplayName(const QString&) override { return cloud::readyFuture(); }
    QFuture<void> sendPasswordResetEmail(const QString&) override { return cloud::readyFuture(); }
    QFuture<QString> idToken(bool) override { return cloud::readyFuture(QStringLiteral("owner")); }
    QFuture<void> signOut() override { return cloud::readyFuture(); }
  } admin;
  auto adminDocs = cloud::makeGrpcDocuments(options, cloud::makeFirestoreChannel(options), admin);
  await(adminDocs->set(QStringLiteral("restaurantUsers/") + user.uid,
                       cloud::ValueMap{{"uid", user.uid},
                                       {"restaurantSlug", "bench"},
                                       {"role", "owner"},
                                       {"rights", cloud::ValueList{"admin"}},
                                       {"active", true}}));

  return mirrorRuns(&backend, options.projectId);
}
