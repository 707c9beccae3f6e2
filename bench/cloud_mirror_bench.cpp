// The cloud mirror of a 10,000-ticket store against the emulators: documents written, batches
// committed and the time of the upload and of a download by a second installation. Run through
// the emulator wrapper:
//   tests/cloud/emulators/with-emulators.sh build/release/bench/cloud_mirror_bench
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <optional>

#include "cloud/cloud_options.h"
#include "cloud/firebase_backend.h"
#include "cloud/firestore_grpc.h"
#include "cloud/firestore_local_database_sync.h"
#include "core/json_text.h"
#include "persistence/store_snapshot.h"

namespace {

constexpr int kTickets = 10'000;
constexpr int kMenuItems = 200;

template <typename T>
T await(QFuture<T> f) {
  while (!f.isFinished()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  if constexpr (!std::is_void_v<T>) return f.result();
}

std::unique_ptr<store::InMemoryPosStore> makeStore() {
  auto store = store::InMemoryPosStore::seeded();
  const core::DateTime start = core::DateTime::fromFields(2026, 1, 1, 9, 0, 0);
  for (int i = 0; i < kMenuItems; ++i) {
    models::MenuItemFields f;
    f.id = QStringLiteral("menu-%1").arg(i);
    f.categoryId = store->categories[i % store->categories.size()]->id;
    f.name = QStringLiteral("Item %1").arg(i);
    f.price = 1.25 + i * 0.5;
    f.taxRate = 0.05;
    store->menuItems.push_back(std::make_shared<models::MenuItem>(std::move(f)));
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
      line->item = store->menuItems[(t * 7 + l * 13) % kMenuItems];
      line->quantity = 1 + (t + l) % 3;
      ticket->lines.push_back(std::move(line));
    }
    store->tickets.push_back(std::move(ticket));
  }
  return store;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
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

  auto store = makeStore();
  store->settings.databaseMode = models::DatabaseMode::hybridOfflineFirst;
  store->settings.firebaseProjectId = options.projectId;
  store->settings.firestoreRestaurantPath = QStringLiteral("restaurants/bench");
  cloud::LocalDatabaseMirrorInput in;
  in.snapshot = persistence::storeToSnapshot(*store);
  in.settings = store->settings;
  const qsizetype bytes = core::writeJsonUtf8(in.snapshot).size();

  cloud::CloudContext context;
  context.backend = &backend;
  const cloud::FirestoreLocalDatabaseSync sync(context);
  std::optional<cloud::LocalDatabaseMirrorState> last;
  auto upload = [&](const char* what, bool withState) {
    in.snapshot = persistence::storeToSnapshot(*store);
    in.previous = withState ? last : std::nullopt;
    QElapsedTimer timer;
    timer.start();
    const cloud::LocalDatabaseSyncResult up = await(sync.syncLocalDatabase(in));
    const double seconds = timer.elapsed() / 1000.0;
    if (up.ok) last = up.state;
    std::printf("%-44s %s in %7.2f s: %5d documents in %3d batches, %5d records unchanged\n", what,
                up.ok ? "ok" : qPrintable(up.message), seconds, up.documents, up.batches,
                up.unchanged);
  };
  std::printf("%d tickets, snapshot %.1f MiB\n", kTickets, bytes / 1048576.0);
  upload("first upload (whole)", false);
  // What every sync run did before: the whole mirror again, after one new order.
  store->tickets.front()->note = QStringLiteral("one change");
  upload("next upload, whole", false);
  // Now: the state of the last good run is kept, so only what changed is written.
  store->tickets.front()->note = QStringLiteral("another change");
  upload("next upload, one ticket changed", true);
  upload("next upload, nothing changed", true);
  QElapsedTimer timer;
  timer.start();
  const cloud::LocalDatabaseFetchResult down =
      await(sync.fetchLocalDatabaseSnapshot(QStringLiteral("bench"), store->settings));
  const bool same =
      down.ok && core::writeJsonUtf8(*down.snapshot) == core::writeJsonUtf8(in.snapshot);
  std::printf("%-44s %s in %7.2f s, snapshot %s\n", "download by another installation",
              down.ok ? "ok" : qPrintable(down.message), timer.elapsed() / 1000.0,
              same ? "byte for byte the same" : "DIFFERENT");
  return 0;
}
