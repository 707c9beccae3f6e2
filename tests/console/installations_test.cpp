// Whole installations of the program (the app state, its real storage and the window's screens)
// sharing one restaurant over the emulators, with the rules file in force: each is connected once
// through its own login screen, orders travel between them, they restart without asking again, a
// new one opens the restaurant's copy, and an upload cut off half-way loses and doubles nothing.

#include <QRegularExpression>

#include "installations_fixture.h"

namespace installations {
namespace {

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
  // The orders are on disk (a busy machine may start the upload before the save has ended) ...
  const QFuture<void> saved = a.state().storeDurably(&a.store());
  // ... and the installation is killed once the upload has sent some of them and not all.
  ASSERT_TRUE(runUntil(
      [&] {
        const int n = orderDocuments() - before;
        return saved.isFinished() && a.state().syncingOnlineOrders() && n > 0 && n < 20;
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

// The documents of the restaurant's copy of the database among the writes ("set <path>", ...).
QStringList copyWrites(const QStringList& writes) {
  static const QRegularExpression copy(QStringLiteral(
      "/(localDatabase|pos[A-Z][A-Za-z]*|restaurantDetails|ownerDetails|quorvelDetails)/"));
  return writes.filter(copy);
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

  // B opens that copy and runs beside A.
  auto bp = installation(QStringLiteral("b"));
  Installation& b = *bp;
  b.start();
  b.signInOnce(QStringLiteral("manager@grill.test"), QStringLiteral("member-pass"));
  // Its first run writes the copy over A's (what differs of its own: its settings, ...).
  ASSERT_TRUE(runUntil(
      [&] {
        const cloud::DocumentSnapshot h = await(admin->get(
            QStringLiteral("restaurants/") + slug + QStringLiteral("/localDatabase/current")));
        return b.holds(QStringLiteral("old-999")) && b.settled() &&
               h.data[QStringLiteral("mirroredByDeviceId")].textForm() ==
                   b.store().settings().installedDeviceId;
      },
      60'000));

  // One order: its own document, and of the copy a few pieces, its mirror document and the
  // header.
  a.writes().writes.clear();
  b.writes().writes.clear();
  const QString order = a.order(QStringLiteral("Tea"));
  a.store().closeActiveTicketEditor();
  ASSERT_TRUE(runUntil([&] { return a.settled() && b.holds(order); }, 30'000));
  QTest::qWait(800);
  QStringList written = a.writes().writes;
  EXPECT_LE(copyWrites(written).size(), 10) << written.join("\n").toStdString();
  EXPECT_EQ(copyWrites(written).filter(QStringLiteral("/posTickets/")).size(), 1)
      << written.join("\n").toStdString();
  EXPECT_LE(written.size(), 15) << written.join("\n").toStdString();
  EXPECT_TRUE(copyWrites(b.writes().writes).isEmpty())
      << b.writes().writes.join("\n").toStdString();

  // One menu edit: the same, with the menu item's documents.
  a.writes().writes.clear();
  addItem(s, QStringLiteral("Coffee"), 0.5);
  ASSERT_TRUE(runUntil([&] { return a.settled(); }, 30'000));
  QTest::qWait(800);
  written = a.writes().writes;
  EXPECT_LE(copyWrites(written).size(), 5) << written.join("\n").toStdString();
}

}  // namespace
}  // namespace installations
