#pragma once

#include <QFile>
#include <QTimer>

#include "app/app_state.h"
#include "app_test_support.h"
#include "cloud/firestore_local_database_sync.h"
#include "http/lan_address.h"
#include "http/local_server_controller.h"
#include "persistence/fake_file_dialogs.h"
#include "persistence/local_pos_persistence.h"
#include "persistence/store_snapshot.h"
#include "store/pos_store.h"
#include "support/screen_fixture.h"
#include "support/store_internals.h"

namespace apptest {

class LoopbackAddresses final : public http::NetworkAddressSource {
 public:
  QStringList interfaceAddressTexts() const override {
    return {QStringLiteral("127.0.0.1"), QStringLiteral("192.168.1.20")};
  }
};

// Print jobs go nowhere; each is reported printed on the next turn of the event loop.
class QuietPrinting final : public store::PrintJobDispatchService {
 public:
  void print(const models::PrintJob&, Done done) override {
    ++jobs;
    QTimer::singleShot(0, [done] { done({true, QStringLiteral("Printed")}); });
  }
  int jobs = 0;
};

inline std::shared_ptr<models::MenuItem> burger() {
  return std::make_shared<models::MenuItem>(models::MenuItemFields{
      .id = "burger", .categoryId = "cat-food", .name = "Burger", .price = 2});
}

// Another installation's copy of the restaurant's database at `path` (its whole snapshot),
// holding one order "cloud-t", as its mirror upload writes it.
inline cloud::LocalDatabaseMirrorInput mirrorWithOneOrder(const QString& path) {
  auto other = store::InMemoryPosStore::seeded();
  auto t = std::make_shared<models::Ticket>();
  t->id = "cloud-t";
  t->number = "4001";
  t->branchId = other->selectedBranchId();
  t->openedAt = other->now();
  store::internals(*other).insert(t);
  other->updateSettings([&](models::PosSettings& s) {
    s.databaseMode = models::DatabaseMode::hybridOfflineFirst;
    s.firebaseProjectId = "demo-quorvel";
    s.firestoreRestaurantPath = path;
  });
  cloud::LocalDatabaseMirrorInput in;
  in.snapshot = persistence::storeToSnapshot(*other);
  in.stamps = other->copyStamps();
  in.settings = other->settings();
  return in;
}

// A started app state over the real SQLite file of a temporary data folder, with fake dialogs,
// quiet printing and its local server on a free loopback port.
class AppFixture : public ::testing::Test {
 protected:
  app::AppStateOptions options() {
    app::AppStateOptions o;
    o.launch = app::LaunchLocation::fromText(QStringLiteral("/"));
    o.settings.localServerPort = apptest::freePort();
    o.serverAddress = QHostAddress(QHostAddress::LocalHost);
    o.fileDialogs = dialogs_;
    o.printDispatch = printing_;
    o.services.linkOpener = links_;
    o.networkAddresses = std::make_shared<LoopbackAddresses>();
    o.storageFactory = [this](const QString& ns) {
      namespaces_.push_back(ns);
      std::shared_ptr<persistence::LocalStateStorage> real(
          persistence::createLocalStateStorage(ns));
      if (auto* io = dynamic_cast<persistence::IoLocalStateStorage*>(real.get())) {
        if (compactionThreshold_) io->setCompactionThreshold(*compactionThreshold_);
        if (foldAtCloseLimit_) io->setFoldAtCloseLimit(*foldAtCloseLimit_);
      }
      storage_ = std::make_shared<RecordingStorage>(std::move(real));
      storage_->holdWrites = holdWrites_;
      storage_->readsNeverAnswer = readsNeverAnswer_;
      storage_->slowReads = slowReads_;
      storage_->clock = clock_;
      return storage_;
    };
    return o;
  }

  // Data of an earlier run, left at rest, named `name`.
  static void saveEarlierRun(const QString& name) {
    auto earlier = store::InMemoryPosStore::seeded();
    earlier->updateSettings([&](models::PosSettings& s) { s.businessName = name; });
    persistence::LocalPosPersistence saved(persistence::createLocalStateStorage(QString()));
    saved.save(*earlier).waitForFinished();
    ASSERT_TRUE(saved.close(nullptr, std::chrono::seconds(5)));
  }

  // Options of a start over an earlier run's data (named "Earlier") that takes `reading` to read,
  // reading all the while, with the load time-out `timeout`.
  app::AppStateOptions slowLoad(std::chrono::milliseconds reading,
                                std::chrono::milliseconds timeout) {
    saveEarlierRun(QStringLiteral("Earlier"));
    slowReads_ = reading;
    auto o = options();
    o.loadTimeout = timeout;
    return o;
  }

  // Starts the app and waits for its store.
  void startApp(app::AppStateOptions o) {
    state_ = std::make_unique<app::AppState>(std::move(o));
    state_->start();
    ASSERT_TRUE(waitUntil([&] { return state_->store() != nullptr; }));
    pump(50);
  }
  void startApp() { startApp(options()); }
  // Starts and waits until the store is in the database with this installation's id: on an
  // empty folder, or over data without the id, the first save (with the local server's status
  // sentence) writes it; over data that has it nothing is written (a status sentence alone is no
  // reason to write). Later writes can be counted.
  void startAndSettle() {
    startApp();
    ASSERT_TRUE(waitUntil([&] {
      const auto stored = storedSnapshot(data_.databasePath());
      return stored && (*stored)["settings"].value("installedDeviceId", std::string()) ==
                           store().settings().installedDeviceId.toStdString();
    }));
    pump(100);
  }

  store::InMemoryPosStore& store() { return *state_->store(); }
  void rename(const QString& name) {
    store().updateSettings([&](models::PosSettings& s) { s.businessName = name; });
  }
  QString dbPath() const { return data_.databasePath(); }
  QString url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(state_->localServer()->port())
        .arg(QString::fromLatin1(path));
  }
  QString writeBackupFile(const store::InMemoryPosStore& s, const QString& name) {
    const QString path = data_.path() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(persistence::LocalPosPersistence::exportSnapshot(s).toUtf8());
    return path;
  }
  static QString lastAction(store::InMemoryPosStore& s) {
    return s.databaseActions().empty() ? QString() : s.databaseActions().front()->message;
  }

  apptest::TempDataFolder data_;
  std::shared_ptr<persistence::testing::FakeFileDialogs> dialogs_ =
      std::make_shared<persistence::testing::FakeFileDialogs>();
  std::shared_ptr<QuietPrinting> printing_ = std::make_shared<QuietPrinting>();
  std::shared_ptr<testsupport::FakeLinkOpener> links_ =
      std::make_shared<testsupport::FakeLinkOpener>();
  std::shared_ptr<RecordingStorage> storage_;
  std::vector<QString> namespaces_;
  bool holdWrites_ = false;
  // The journal's size from which a fold is due (the storage's own bound when unset).
  std::optional<qsizetype> compactionThreshold_;
  // The largest stored text that the exit still folds the journal into (the storage's own when
  // unset); a larger one is left with its journal.
  std::optional<qsizetype> foldAtCloseLimit_;
  bool readsNeverAnswer_ = false;
  std::chrono::milliseconds slowReads_{0};
  QElapsedTimer clock_;
  std::unique_ptr<app::AppState> state_;

  void SetUp() override { clock_.start(); }
};

}  // namespace apptest
