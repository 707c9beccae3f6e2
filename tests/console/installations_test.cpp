// Whole installations of the program (the app state, its real storage and the window's screens)
// sharing one restaurant over the emulators, with the rules file in force: each is connected once
// through its own login screen, orders travel between them, they restart without asking again, a
// new one opens the restaurant's copy, and an upload cut off half-way loses and doubles nothing.

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <memory>

#include "app/app_cloud_sync.h"
#include "app/app_fixture.h"
#include "app/app_state.h"
#include "cloud/restaurant_cloud_identity_service.h"
#include "emulator/emulator_support.h"
#include "identity/restaurant_codes.h"
#include "ui/app_root.h"

namespace installations {
namespace {

using cloud::testing::await;
using cloud::testing::runUntil;
using namespace std::chrono_literals;

// The documents of the default app, counted on the way: what an installation writes.
class CountingDocuments final : public cloud::Documents {
 public:
  explicit CountingDocuments(cloud::Documents& inner) : inner_(inner) {}

  // "set <path>", "merge <path>", "remove <path>" (a batch's writes one each) and "transaction".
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
    for (const cloud::Write& w : batch.writes()) writes << QStringLiteral("set ") + w.path;
    return inner_.commit(std::move(batch));
  }
  QFuture<void> runTransaction(cloud::TransactionBody body) override {
    writes << QStringLiteral("transaction");
    return inner_.runTransaction(std::move(body));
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
};

class CountingBackend final : public cloud::CloudBackend, public cloud::CloudApp {
 public:
  explicit CountingBackend(cloud::FirebaseBackend& inner)
      : inner_(inner), documents_(inner.defaultApp().documents()) {}
  bool available() const override { return inner_.available(); }
  cloud::CallHealth& health() override { return inner_.health(); }
  cloud::CloudApp& defaultApp() override { return *this; }
  cloud::CloudApp& app(const QString& name) override { return inner_.app(name); }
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
  void start(bool cloudFirst = true) {
    backend_ = std::make_unique<cloud::FirebaseBackend>(emulators_.options());
    counting_ = std::make_unique<CountingBackend>(*backend_);
    if (cloudFirst) {
      ASSERT_TRUE(await(backend_->start()));
    }
    app::AppStateOptions o;
    o.launch = app::LaunchLocation::fromText(QStringLiteral("/r/") + slug_);
    o.settings.cloud = emulators_.options();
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
    o.listenerRetryDelay = 500ms;
    state_ = std::make_unique<app::AppState>(std::move(o));
    root_ = std::make_unique<ui::AppRoot>(*state_);
    root_->resize(1366, 768);
    root_->show();
    state_->start();
    ASSERT_TRUE(runUntil([&] { return state_->store() != nullptr; }));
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
    s.addItem(item);
    return s.activeTicket()->id;
  }
  bool holds(const QString& ticketId) const { return store().ticketById(ticketId) != nullptr; }
  QSet<QString> ticketIds() const {
    QSet<QString> ids;
    for (const auto& t : store().tickets()) ids.insert(t->id);
    return ids;
  }
  // Nothing waits for the cloud: the queue is empty and no upload runs.
  bool settled() const {
    return store().pendingSyncChanges().empty() && !state_->syncingOnlineOrders();
  }

  apptest::RecordingStorage& storage() const { return *storage_; }

 private:
  QString name_;
  QString slug_;
  const cloud::testing::Emulators& emulators_;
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
};

TEST_F(InstallationsTest, TwoInstallationsShareOneRestaurantAndAThirdOpensItsCopy) {
  auto ap = installation(QStringLiteral("a"));
  Installation& a = *ap;
  a.start(/*cloudFirst=*/true);
  a.signInOnce(QStringLiteral("owner@grill.test"), QStringLiteral("member-pass"));
  ASSERT_TRUE(a.bound());
  // A new restaurant: no copy yet, so the first administrator is made here.
  ASSERT_TRUE(a.shown(QStringLiteral("firstAdminSetup")) || a.store().needsFirstAdminSetup());
  ASSERT_TRUE(a.store().createFirstAdmin(QStringLiteral("Huda"), QStringLiteral("1234")));
  addItem(a.store(), QStringLiteral("Shawarma"), 1.2);
  const QString first = a.order(QStringLiteral("Shawarma"));
  ASSERT_TRUE(runUntil([&] { return a.settled() && orderDocuments() == 1; }, 20'000));
  ASSERT_TRUE(runUntil([&] {
    return await(admin->get(QStringLiteral("restaurants/") + slug + "/localDatabase/current"))
        .exists;
  }));

  // The second installation starts before the cloud answers, and is connected by the manager.
  auto bp = installation(QStringLiteral("b"));
  Installation& b = *bp;
  b.start(/*cloudFirst=*/false);
  b.signInOnce(QStringLiteral("manager@grill.test"), QStringLiteral("member-pass"));
  ASSERT_TRUE(b.bound());
  // It opened the restaurant's copy: A's menu, users and orders, and the PIN pad for Huda.
  ASSERT_TRUE(b.holds(first));
  ASSERT_TRUE(b.store().menuItemById(a.store().menuItems().back()->id));
  EXPECT_FALSE(b.store().needsFirstAdminSetup());
  EXPECT_TRUE(runUntil([&] { return b.shown(QStringLiteral("pinPad")); }));
  EXPECT_TRUE(b.store().login(QStringLiteral("1234")));
  EXPECT_NE(a.keptSession()->uid, b.keptSession()->uid);

  const qint64 aToB = arrival(a, b, QStringLiteral("Shawarma"));
  const qint64 bToA = arrival(b, a, QStringLiteral("Shawarma"));
  EXPECT_GE(aToB, 0);
  EXPECT_LE(aToB, 5'000);
  EXPECT_GE(bToA, 0);
  EXPECT_LE(bToA, 5'000);
  // An order received is not sent back: each installation wrote each order once.
  ASSERT_TRUE(runUntil([&] { return a.settled() && b.settled(); }, 20'000));
  EXPECT_EQ(orderDocuments(), 3);

  // Both restart: neither asks again, both still sync.
  const QString aDevice = a.keptSession()->uid;
  a.stop();
  b.stop();
  a.start(/*cloudFirst=*/false);
  b.start(/*cloudFirst=*/true);
  bool asked = false;
  ASSERT_TRUE(runUntil([&] {
    asked = asked || a.shown(QStringLiteral("restaurantCloudLogin")) ||
            b.shown(QStringLiteral("restaurantCloudLogin"));
    return a.bound() && b.bound();
  }));
  EXPECT_FALSE(asked);
  EXPECT_EQ(a.keptSession()->uid, aDevice);
  EXPECT_TRUE(runUntil([&] { return a.shown(QStringLiteral("pinPad")); }));
  const qint64 again = arrival(b, a, QStringLiteral("Shawarma"));
  EXPECT_GE(again, 0);
  EXPECT_LE(again, 5'000);
  const QString fromA = a.order(QStringLiteral("Shawarma"));
  ASSERT_TRUE(runUntil([&] { return b.holds(fromA); }, 20'000));

  // Both hold every order and have mirrored since: a third installation opens the copy.
  ASSERT_TRUE(runUntil([&] { return a.settled() && b.settled() && a.ticketIds() == b.ticketIds(); },
                       20'000));
  const QSet<QString> everyOrder = a.ticketIds();
  EXPECT_EQ(everyOrder.size(), 5);
  // The copy follows the last upload of either: an order received is in it once the receiving
  // installation uploads again, so B makes one more change.
  b.store().updateSettings(
      [](models::PosSettings& s) { s.receiptPrinter = QStringLiteral("Bar"); });
  const QString header =
      QStringLiteral("restaurants/") + slug + QStringLiteral("/localDatabase/current");
  ASSERT_TRUE(runUntil(
      [&] {
        const cloud::DocumentSnapshot h = await(admin->get(header));
        return a.settled() && b.settled() &&
               h.data[QStringLiteral("entityCounts")][QStringLiteral("Orders Database")] ==
                   cloud::Value(5);
      },
      20'000));
  auto cp = installation(QStringLiteral("c"));
  Installation& c = *cp;
  c.start();
  c.signInOnce(QStringLiteral("owner@grill.test"), QStringLiteral("member-pass"));
  EXPECT_EQ(c.ticketIds(), everyOrder);
  EXPECT_TRUE(c.store().menuItemById(a.store().menuItems().back()->id));
  EXPECT_TRUE(c.store().login(QStringLiteral("1234")));
  // Nothing was tried before the device could: no installation met a refusal of the rules.
  for (Installation* i : {&a, &b, &c})
    for (const auto& log : i->store().appErrorLogs())
      EXPECT_EQ(log->message.indexOf(QStringLiteral("permission"), 0, Qt::CaseInsensitive), -1)
          << log->message.toStdString();
  // Nobody's copy run removed what another had: the menu item's mirror document stands.
  const cloud::DocumentSnapshot item =
      await(admin->get(QStringLiteral("restaurants/") + slug + QStringLiteral("/posMenuItems/") +
                       a.store().menuItems().back()->id));
  EXPECT_TRUE(item.exists && item.data[QStringLiteral("deletedAt")].isNull());
}

TEST_F(InstallationsTest, AnInstallationKilledDuringAnUploadLosesAndDoublesNothing) {
  auto ap = installation(QStringLiteral("a"));
  Installation& a = *ap;
  a.start();
  a.signInOnce(QStringLiteral("owner@grill.test"), QStringLiteral("member-pass"));
  ASSERT_TRUE(a.store().createFirstAdmin(QStringLiteral("Huda"), QStringLiteral("1234")));
  addItem(a.store(), QStringLiteral("Tea"), 0.3);
  ASSERT_TRUE(runUntil([&] { return a.settled(); }, 20'000));
  const int before = orderDocuments();

  QStringList made;
  for (int i = 0; i < 20; ++i) made << a.order(QStringLiteral("Tea"));
  // Killed once the upload has sent some of them and not all.
  ASSERT_TRUE(runUntil(
      [&] {
        const int n = orderDocuments() - before;
        return a.state().syncingOnlineOrders() && n > 0 && n < 20;
      },
      20'000));
  a.stop(/*killed=*/true);

  a.start();
  for (const QString& id : made) EXPECT_TRUE(a.holds(id)) << id.toStdString();
  ASSERT_TRUE(runUntil([&] { return a.settled() && orderDocuments() - before == 20; }, 30'000))
      << a.describe() << "; queued " << a.store().pendingSyncChanges().size() << ", documents "
      << orderDocuments() - before << ", syncing " << a.state().syncingOnlineOrders() << ", retry "
      << (a.state().onlineSyncRetryIn() ? a.state().onlineSyncRetryIn()->count() : -1)
      << ", first error \""
      << (a.store().pendingSyncChanges().empty() ? QString()
                                                 : a.store().pendingSyncChanges()[0]->lastError)
             .toStdString()
      << "\" after "
      << (a.store().pendingSyncChanges().empty() ? 0
                                                 : a.store().pendingSyncChanges()[0]->attemptCount);
  QTest::qWait(1'000);
  EXPECT_EQ(orderDocuments() - before, 20);
  EXPECT_EQ(a.store().tickets().size(), static_cast<std::size_t>(before + 20));
}

TEST_F(InstallationsTest, OneChangeAtAThousandTicketsUploadsAFewDocuments) {
  auto ap = installation(QStringLiteral("a"));
  Installation& a = *ap;
  a.start();
  a.signInOnce(QStringLiteral("owner@grill.test"), QStringLiteral("member-pass"));
  store::InMemoryPosStore& s = a.store();
  ASSERT_TRUE(s.createFirstAdmin(QStringLiteral("Huda"), QStringLiteral("1234")));
  addItem(s, QStringLiteral("Tea"), 0.3);
  ASSERT_TRUE(runUntil([&] { return a.settled() && s.lastSuccessfulSyncAt().has_value(); }));
  // A thousand orders the restaurant had before (the cloud has them: nothing queues them), put
  // in as the cloud's in one commit.
  {
    auto tx = s.transaction(store::ChangeOrigin::cloud, store::ChangeReach::thisInstallation);
    for (int i = 0; i < 1000; ++i) {
      auto t = std::make_shared<models::Ticket>();
      t->id = QStringLiteral("old-%1").arg(i);
      t->number = QString::number(5000 + i);
      t->branchId = s.selectedBranchId();
      t->openedAt = s.now();
      t->status = models::TicketStatus::closed;
      store::internals(s).insert(t);
    }
  }
  // A first change: its run also writes the copy's documents of those thousand, once.
  a.order(QStringLiteral("Tea"));
  ASSERT_TRUE(runUntil([&] { return a.settled(); }, 60'000));
  QTest::qWait(800);
  ASSERT_TRUE(runUntil([&] { return a.settled(); }, 60'000));
  EXPECT_GE(a.writes().writes.filter(QStringLiteral("/posTickets/")).size(), 1000);

  a.writes().writes.clear();
  a.order(QStringLiteral("Tea"));
  ASSERT_TRUE(runUntil([&] { return a.settled(); }, 30'000));
  QTest::qWait(800);
  const QStringList written = a.writes().writes;
  EXPECT_EQ(written.filter(QStringLiteral("transaction")).size(), 1)
      << written.join("\n").toStdString();
  EXPECT_LE(written.filter(QStringLiteral("/posTickets/")).size(), 2);
  EXPECT_LE(written.size(), 30) << written.join("\n").toStdString();
}

}  // namespace
}  // namespace installations
