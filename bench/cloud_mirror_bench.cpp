// The cloud mirror of a 10,000-ticket store against the emulators: documents written, batches
// committed, the time of the upload and of a download by a second installation, and the longest
// time the UI thread went without a turn of its event loop during each. Run through the emulator
// wrapper:
//   tests/cloud/emulators/with-emulators.sh build/release/bench/cloud_mirror_bench
// or offline, over the in-memory cloud:
//   build/release/bench/cloud_mirror_bench --memory
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <optional>

#include "cloud/cloud_options.h"
#include "cloud/firebase_backend.h"
#include "cloud/firestore_grpc.h"
#include "cloud/firestore_local_database_sync.h"
#include "cloud/memory_backend.h"
#include "core/json_text.h"
#include "persistence/store_snapshot.h"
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

void printStall(const StallProbe& probe) {
  const double ms = probe.longestMs();
  std::printf("%-44s %7.1f ms (target under %.0f ms: %s), ending %.2f s into the run\n",
              "  longest UI-thread stall", ms, kStallTargetMs,
              ms < kStallTargetMs ? "met" : "NOT met", probe.longestEndedAt());
  std::printf("%-44s %7.1f ms of work in that stall; at most %.1f ms of work between two turns\n",
              "", probe.longestWorkMs(), probe.longestBusyMs());
}

std::unique_ptr<store::InMemoryPosStore> makeStore() {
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
  for (int t = 0; t < kTickets; ++t) {
    auto ticket = std::make_shared<models::Ticket>();
    ticket->id = QStringLiteral("ticket-%1").arg(t);
    ticket->number = QString::number(1000 + t);
    ticket->openedAt = start.addSeconds(t * 37);
    ticket->branchId = QStringLiteral("branch-main");
    ticket->status = models::TicketStatus::closed;
    for (int l = 0; l < 5; ++l) {
      auto line = std::make_shared<models::TicketLine>();
      line->id = QStringLiteral("line-%1-%2").arg(t).arg(l);
      line->item = contents.menuItems[(t * 7 + l * 13) % kMenuItems];
      line->quantity = 1 + (t + l) % 3;
      ticket->lines.push_back(std::move(line));
    }
    contents.tickets.push_back(std::move(ticket));
  }
  return bench::storeOf(std::move(contents));
}

}  // namespace

// The runs, the same over either cloud.
int mirrorRuns(cloud::CloudBackend* backend, const QString& projectId) {
  auto store = makeStore();
  store->updateSettings([&projectId](models::PosSettings& s) {
    s.databaseMode = models::DatabaseMode::hybridOfflineFirst;
    s.firebaseProjectId = projectId;
    s.firestoreRestaurantPath = QStringLiteral("restaurants/bench");
  });
  cloud::LocalDatabaseMirrorInput in;
  in.settings = store->settings();
  // The texts the saves keep, filled as the app fills them at start (in idle slices).
  persistence::RecordTextCache texts;
  const qsizetype bytes = persistence::storeSnapshotText(*store, &texts).size();

  cloud::CloudContext context;
  context.backend = backend;
  const cloud::FirestoreLocalDatabaseSync sync(context);
  std::optional<cloud::LocalDatabaseMirrorState> last;
  auto upload = [&](const char* what, bool withState) {
    QElapsedTimer timer;
    timer.start();
    // As the app does it: the snapshot's text is taken on the UI thread when the run starts.
    StallProbe probe;
    auto text = std::make_shared<const persistence::SnapshotText>(
        persistence::storeSnapshotText(*store, &texts));
    in.snapshotText = [text] { return text->joined(); };
    in.previous = withState ? last : std::nullopt;
    const cloud::LocalDatabaseSyncResult up = await(sync.syncLocalDatabase(in));
    probe.tick();
    const double seconds = timer.elapsed() / 1000.0;
    const cloud::LocalDatabaseMirrorRun done = up.valueOr({});
    if (up.ok()) last = done.state;
    std::printf("%-44s %s in %7.2f s: %5d documents in %3d batches, %5d records unchanged\n", what,
                up.ok() ? "ok" : qPrintable(up.sentence()), seconds, done.documents, done.batches,
                done.unchanged);
    printStall(probe);
  };
  std::printf("%d tickets, snapshot %.1f MiB\n", kTickets, bytes / 1048576.0);
  upload("first upload (whole)", false);
  // What every sync run did before: the whole mirror again, after one new order.
  store->updateRecord(store->tickets().front(),
                      [](models::Ticket& t) { t.note = QStringLiteral("one change"); });
  upload("next upload, whole", false);
  // Now: the state of the last good run is kept, so only what changed is written.
  store->updateRecord(store->tickets().front(),
                      [](models::Ticket& t) { t.note = QStringLiteral("another change"); });
  upload("next upload, one ticket changed", true);
  upload("next upload, nothing changed", true);
  QElapsedTimer timer;
  timer.start();
  StallProbe probe;
  const cloud::LocalDatabaseFetchResult down =
      await(sync.fetchLocalDatabaseSnapshot(QStringLiteral("bench"), store->settings()));
  probe.tick();
  const bool same = down.ok() && core::writeJsonUtf8(down.value()) ==
                                     persistence::storeSnapshotText(*store).joined();
  std::printf("%-44s %s in %7.2f s, snapshot %s\n", "download by another installation",
              down.ok() ? "ok" : qPrintable(down.sentence()), timer.elapsed() / 1000.0,
              same ? "byte for byte the same" : "DIFFERENT");
  printStall(probe);
  return 0;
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
