#pragma once

// Whole installations of the program (the app state, its real storage and the window's screens)
// over the emulators, for the tests of installations that share one restaurant.

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <functional>
#include <memory>

#include "app/app_cloud_sync.h"
#include "app/app_fixture.h"
#include "app/app_state.h"
#include "cloud/restaurant_cloud_identity_service.h"
#include "emulator/emulator_support.h"
#include "identity/restaurant_codes.h"
#include "ui/app_root.h"

namespace installations {

using cloud::testing::await;
using cloud::testing::runUntil;
using namespace std::chrono_literals;

// How long until `check` holds, or -1 after 20 s.
template <typename Check>
qint64 timeUntil(Check check) {
  QElapsedTimer clock;
  clock.start();
  if (!runUntil(check, 20'000)) return -1;
  return clock.elapsed();
}

// The documents of the default app, counted on the way: what an installation writes.
class CountingDocuments final : public cloud::Documents {
 public:
  explicit CountingDocuments(cloud::Documents& inner) : inner_(inner) {}

  // "set <path>", "merge <path>", "remove <path>" (a batch's writes one each), and for a
  // transaction "transaction <path>" for each write of the attempt that was committed.
  QStringList writes;

  QFuture<cloud::DocumentSnapshot> get(const QString& path) override { return inner_.get(path); }
  QFuture<std::vector<cloud::DocumentSnapshot>> query(const cloud::Query& q) override {
    return inner_.query(q);
  }
  QFuture<void> set(const QString& path, cloud::ValueMap data) override {
    writes << QStringLiteral("set ") + path;
    return inner_.set(path, std::move(data));
  }
  QFuture<void> merge(const QString& path, cloud::ValueMap data) override {
    writes << QStringLiteral("merge ") + path;
    return inner_.merge(path, std::move(data));
  }
  QFuture<void> remove(const QString& path) override {
    writes << QStringLiteral("remove ") + path;
    return inner_.remove(path);
  }
  QFuture<void> commit(cloud::WriteBatch batch) override {
    for (const cloud::Write& w : batch.writes())
      writes << (w.kind == cloud::Write::Kind::remove ? QStringLiteral("remove ")
                                                      : QStringLiteral("set ")) +
                    w.path;
    return inner_.commit(std::move(batch));
  }
  QFuture<void> runTransaction(cloud::TransactionBody body) override {
    // The writes of the last attempt of the body, noted once the transaction is committed.
    auto paths = std::make_shared<QStringList>();
    QFuture<void> done =
        inner_.runTransaction([body = std::move(body), paths](cloud::Transaction& tx) {
          return body(tx).then([&tx, paths] {
            paths->clear();
            for (const cloud::Write& w : tx.writes().writes()) *paths << w.path;
          });
        });
    // A transaction may end after the program that made it (a killed one) has gone.
    return done.then([this, alive = std::weak_ptr<int>(alive_), paths] {
      if (alive.expired()) return;
      for (const QString& path : *paths) writes << QStringLiteral("transaction ") + path;
    });
  }
  std::unique_ptr<cloud::Listener> listen(const QString& path, cloud::DocumentCallback onSnapshot,
                                          cloud::ErrorCallback onError) override {
    return inner_.listen(path, std::move(onSnapshot), std::move(onError));
  }
  std::unique_ptr<cloud::Listener> listen(const cloud::Query& q, cloud::QueryCallback onSnapshot,
                                          cloud::ErrorCallback onError) override {
    return inner_.listen(q, std::move(onSnapshot), std::move(onError));
  }

 private:
  cloud::Documents& inner_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class CountingBackend final : public cloud::CloudBackend, public cloud::CloudApp {
 public:
  explicit CountingBackend(cloud::FirebaseBackend& inner)
      : inner_(inner), documents_(inner.defaultApp().documents()) {}
  bool available() const override { return inner_.available(); }
  cloud::CallHealth& health() override { return inner_.health(); }
  cloud::CloudApp& defaultApp() override { return *this; }
  cloud::CloudApp& app(const QString& name) override { return inner_.app(name); }
  QFuture<bool> probe() override { return inner_.probe(); }
  cloud::Auth& auth() override { return inner_.defaultApp().auth(); }
  cloud::Documents& documents() override { return documents_; }
  CountingDocuments& counted() { return documents_; }

 private:
  cloud::FirebaseBackend& inner_;
  CountingDocuments documents_;
};

// One installation: its own sign-in and document channel, its own database file in the shared
// data folder, its kept device session, and the program's window over its app state.
class Installation {
 public:
  Installation(QString name, QString slug, const cloud::testing::Emulators& emulators)
      : name_(std::move(name)), slug_(std::move(slug)), emulators_(emulators) {}
  ~Installation() { stop(); }

  // Starts the program. With `cloudFirst` the cloud link has answered before the store loads;
  // otherwise it answers after.
  void start(bool cloudFirst = true) { startWith(cloudFirst, /*offline=*/false); }
  // Starts the program with no way to the cloud: the counter works on its own.
  void startOffline() { startWith(/*cloudFirst=*/false, /*offline=*/true); }

  // Before a start: the documents service is reached through `address` (a relay that a test
  // cuts), and every failed step waits `retry` before it is tried again (as a long back-off
  // would have grown to).
  void documentsThrough(const QString& address) { documentsAddress_ = address; }
  void firstRetryAfter(std::chrono::milliseconds retry) { firstRetry_ = retry; }

  void startWith(bool cloudFirst, bool offline) {
    cloud::CloudOptions cloud = emulators_.options();
    if (!documentsAddress_.isEmpty()) cloud.firestoreHost = documentsAddress_;
    backend_ = std::make_unique<cloud::FirebaseBackend>(cloud);
    counting_ = std::make_unique<CountingBackend>(*backend_);
    if (cloudFirst) {
      ASSERT_TRUE(await(backend_->start()));
    }
    app::AppStateOptions o;
    o.launch = app::LaunchLocation::fromText(QStringLiteral("/r/") + slug_);
    o.settings.cloud = cloud;
    o.settings.localServerPort = apptest::freePort();
    o.serverAddress = QHostAddress(QHostAddress::LocalHost);
    o.printDispatch = std::make_shared<apptest::QuietPrinting>();
    o.networkAddresses = std::make_shared<apptest::LoopbackAddresses>();
    o.fileDialogs = std::make_shared<persistence::testing::FakeFileDialogs>();
    o.cloudBackend = counting_.get();
    o.deviceSessions = [sessions = sessions_](const QString&) { return sessions; };
    o.storageFactory = [this](const QString& ns) {
      storage_ = std::make_shared<apptest::RecordingStorage>(
          std::shared_ptr<persistence::LocalStateStorage>(
              persistence::createLocalStateStorage(ns + QLatin1Char('-') + name_)));
      return storage_;
    };
    o.saveDelay = 100ms;
    o.onlineOrderSyncDelay = 300ms;
    o.restaurantCloudSyncDelay = 400ms;
    o.listenerRetryDelay = firstRetry_;
    o.onlineSyncRetryDelay = std::max(firstRetry_, o.onlineSyncRetryDelay);
    state_ = std::make_unique<app::AppState>(std::move(o));
    root_ = std::make_unique<ui::AppRoot>(*state_);
    root_->resize(1366, 768);
    root_->show();
    state_->start();
    ASSERT_TRUE(runUntil([&] { return state_->store() != nullptr; }));
    if (offline) return;
    if (!cloudFirst) {
      ASSERT_TRUE(await(backend_->start()));
    }
    state_->cloudLinkReady();
  }

  // Ends the program. `killed`: as a process that is killed, nothing it still had to write
  // reaches its database (its last saves are what the disk holds).
  void stop(bool killed = false) {
    if (killed && storage_) storage_->failWrites = true;
    root_.reset();
    state_.reset();
    counting_.reset();
    backend_.reset();
    storage_.reset();
  }

  template <typename T = QWidget>
  T* child(const QString& objectName) const {
    return root_->findChild<T*>(objectName);
  }
  bool shown(const QString& objectName) const {
    QWidget* w = child(objectName);
    return w && w->isVisible();
  }

  // The login screen's restaurant cloud login, filled in and sent.
  void signInOnce(const QString& email, const QString& password) {
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("restaurantCloudLogin")); }, 20'000))
        << name_.toStdString() << ": the device was not asked to connect; " << describe();
    auto* emailField = child<QLineEdit>(QStringLiteral("cloudEmail"));
    auto* passwordField = child<QLineEdit>(QStringLiteral("cloudPassword"));
    emailField->clear();
    QTest::keyClicks(emailField, email);
    passwordField->clear();
    QTest::keyClicks(passwordField, password);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("loginRestaurant")), Qt::LeftButton);
    ASSERT_TRUE(runUntil(
        [&] {
          return state_->scope() &&
                 state_->scope()->deviceConnection() == app::DeviceConnection::notNeeded &&
                 !shown(QStringLiteral("restaurantCloudLogin"));
        },
        30'000))
        << name_.toStdString() << ": not connected";
  }

  // What the installation stands at, for a failure's message.
  std::string describe() const {
    const store::InMemoryPosStore& s = *state_->store();
    return QStringLiteral("device state %1, connection %2, path \"%3\", status \"%4\", page %5")
        .arg(static_cast<int>(state_->cloudSync().deviceState()))
        .arg(static_cast<int>(state_->scope()->deviceConnection()))
        .arg(s.settings().firestoreRestaurantPath, s.settings().backupStatus,
             root_->page() ? root_->page()->objectName() : QString())
        .toStdString();
  }

  store::InMemoryPosStore& store() const { return *state_->store(); }
  app::AppState& state() const { return *state_; }
  CountingDocuments& writes() const { return counting_->counted(); }
  std::optional<cloud::KeptDeviceSession> keptSession() const { return sessions_->load(); }
  bool bound() const {
    return state_->cloudSync().deviceState() == app::AppCloudSync::DeviceState::bound;
  }

  // An order of one item, made at the counter; its id.
  QString order(const QString& itemName) {
    store::InMemoryPosStore& s = store();
    std::shared_ptr<const models::MenuItem> item;
    for (const auto& m : s.menuItems())
      if (m->name == itemName) item = m;
    EXPECT_TRUE(item) << itemName.toStdString();
    s.openQuickSale();
    EXPECT_TRUE(s.addItem(item));
    return s.activeTicket()->id;
  }
  bool holds(const QString& ticketId) const { return store().ticketById(ticketId) != nullptr; }
  QSet<QString> ticketIds() const {
    QSet<QString> ids;
    for (const auto& t : store().tickets()) ids.insert(t->id);
    return ids;
  }
  // Pays the held order in full, at the counter.
  void pay(const QString& ticketId) {
    store::InMemoryPosStore& s = store();
    const auto ticket = s.ticketById(ticketId);
    ASSERT_TRUE(ticket) << ticketId.toStdString();
    s.selectTicket(ticket);
    ASSERT_TRUE(s.addPayment(models::PaymentType::card, s.activeTicket()->balance()).ok());
    s.closeActiveTicketEditor();
  }
  double paid(const QString& ticketId) const {
    const auto ticket = store().ticketById(ticketId);
    return ticket ? ticket->paid() : 0;
  }
  // The copy was opened (or found missing) since the start.
  bool opened() const { return state_->cloudSync().mirrorLoadedSlug().has_value(); }
  // Nothing waits for the cloud: the queue is empty, no upload runs and none failed to be tried
  // again (a run cut off by a slow cloud leaves part of the copy unwritten until its retry).
  bool settled() const {
    return store().pendingSyncChanges().empty() && !state_->syncingOnlineOrders() &&
           !state_->onlineSyncRetryIn();
  }

  apptest::RecordingStorage& storage() const { return *storage_; }

 private:
  QString name_;
  QString slug_;
  const cloud::testing::Emulators& emulators_;
  QString documentsAddress_;
  std::chrono::milliseconds firstRetry_ = 500ms;
  std::shared_ptr<cloud::MemoryDeviceSessionStore> sessions_ =
      std::make_shared<cloud::MemoryDeviceSessionStore>();
  std::unique_ptr<cloud::FirebaseBackend> backend_;
  std::unique_ptr<CountingBackend> counting_;
  std::shared_ptr<apptest::RecordingStorage> storage_;
  std::unique_ptr<app::AppState> state_;
  std::unique_ptr<ui::AppRoot> root_;
};

class InstallationsTest : public cloud::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The restaurant as the operator's console makes it: its record, its public status and the
    // logins of its owner and a manager.
    auto console = store::InMemoryPosStore::seeded();
    const auto made = console->createAdminRestaurantFromPanel(
        QStringLiteral("Grill House"), QStringLiteral("Huda"), QStringLiteral("owner@grill.test"),
        QString(), QString(), QString());
    ASSERT_TRUE(made);
    // The operator switches its phone menu on (a copy: the console's store is left behind).
    auto record = std::make_shared<models::AdminRestaurantRecord>(*made);
    record->quorvelEnabled = true;
    slug = identity::cloudRestaurantSlug(*record);
    orders = QStringLiteral("restaurants/") + slug + QStringLiteral("/orders");
    ownerUid =
        addMember(QStringLiteral("owner@grill.test"), slug, QStringLiteral("owner"), {"admin"});
    addMember(QStringLiteral("manager@grill.test"), slug, QStringLiteral("manager"), {"admin"});
    await(admin->set(QStringLiteral("restaurantClients/") + slug,
                     cloud::restaurantRecordDocument(*record)));
    await(admin->set(
        QStringLiteral("publicRestaurantStatus/") + slug,
        cloud::publicStatusDocument(*record, slug, QStringLiteral("2026-08-08T10:00:00"))));
  }

  std::unique_ptr<Installation> installation(const QString& name) {
    return std::make_unique<Installation>(name, slug, emulators);
  }

  using BeforeStart = std::function<void(Installation&)>;

  // The first counter, "a": connected by the owner, with the first administrator and a Tea at
  // `price`, its copy up in the cloud.
  std::unique_ptr<Installation> firstCounter(double price = 0.5, const BeforeStart& before = {}) {
    auto a = installation(QStringLiteral("a"));
    if (before) before(*a);
    a->start();
    a->signInOnce(QStringLiteral("owner@grill.test"), QStringLiteral("member-pass"));
    EXPECT_TRUE(a->store().createFirstAdmin(QStringLiteral("Huda"), QStringLiteral("1234")));
    addItem(a->store(), QStringLiteral("Tea"), price);
    EXPECT_TRUE(
        runUntil([&] { return a->settled() && a->store().lastSuccessfulSyncAt(); }, 20'000));
    return a;
  }

  // Another counter, connected by the manager.
  std::unique_ptr<Installation> nextCounter(const QString& name, const BeforeStart& before = {}) {
    auto b = installation(name);
    if (before) before(*b);
    b->start();
    b->signInOnce(QStringLiteral("manager@grill.test"), QStringLiteral("member-pass"));
    return b;
  }

  // A menu item added on the installation, by the back office's operation.
  static void addItem(store::InMemoryPosStore& s, const QString& name, double price) {
    store::InMemoryPosStore::MenuItemDetails d;
    d.categoryId = s.categories().front()->id;
    d.name = name;
    d.price = price;
    s.addMenuItem(d);
  }

  // How long an order made on `from` takes to be held by `to`.
  static qint64 arrival(Installation& from, Installation& to, const QString& item) {
    QElapsedTimer clock;
    clock.start();
    const QString id = from.order(item);
    if (!runUntil([&] { return to.holds(id); }, 20'000)) return -1;
    return clock.elapsed();
  }

  int orderDocuments() { return static_cast<int>(await(admin->collection(orders)).size()); }

  apptest::TempDataFolder data_;
  QString slug;
  QString orders;
  QString ownerUid;
};

}  // namespace installations
