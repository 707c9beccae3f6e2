// Whole installations that take up each other's copy of the restaurant's data over the emulators:
// a restart after another installation wrote the copy keeps what was done here, a day worked
// offline survives the next start, and a new installation opens a copy that holds the latest
// work of every installation.

#include "installations_fixture.h"

namespace installations {
namespace {

class CopyTest : public InstallationsTest {
 protected:
  QString header() const {
    return QStringLiteral("restaurants/") + slug + QStringLiteral("/localDatabase/current");
  }
  cloud::DocumentSnapshot copy() { return await(admin->get(header())); }
  // The copy's header was written by the installation's run.
  bool copyWrittenBy(const Installation& i) {
    const cloud::DocumentSnapshot h = copy();
    return h.exists && h.data[QStringLiteral("mirroredByDeviceId")].textForm() ==
                           i.store().settings().installedDeviceId;
  }
  // The installation's run after now has written the copy.
  bool wroteCopySince(const Installation& i, const QString& runId) {
    const cloud::DocumentSnapshot h = copy();
    return i.settled() && h.data[QStringLiteral("runId")].textForm() != runId && copyWrittenBy(i);
  }
  QString runId() { return copy().data[QStringLiteral("runId")].textForm(); }
  static bool holdsItem(const Installation& i, const QString& name) {
    for (const auto& m : i.store().menuItems())
      if (m->name == name) return true;
    return false;
  }

  // The installation makes a change and waits until its run has written it into the copy.
  template <typename Change>
  bool writesCopy(Installation& i, Change change) {
    const QString before = runId();
    change();
    return runUntil([&] { return wroteCopySince(i, before); }, 20'000);
  }
  // Stops and starts the installation again, until it has opened the copy and settled.
  void restart(Installation& i) {
    i.stop();
    i.start();
    ASSERT_TRUE(runUntil([&] { return i.bound() && i.opened() && i.settled(); }, 30'000))
        << i.describe();
  }

  // A connected by the owner, with its first administrator and a menu item, and its copy
  // written; B connected by the manager, which opened that copy.
  void SetUp() override {
    InstallationsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ap = installation(QStringLiteral("a"));
    bp = installation(QStringLiteral("b"));
    Installation& a = *ap;
    Installation& b = *bp;
    a.start();
    a.signInOnce(QStringLiteral("owner@grill.test"), QStringLiteral("member-pass"));
    ASSERT_TRUE(a.store().createFirstAdmin(QStringLiteral("Huda"), QStringLiteral("1234")));
    addItem(a.store(), QStringLiteral("Shawarma"), 1.2);
    ASSERT_TRUE(runUntil([&] { return a.settled() && copyWrittenBy(a); }, 20'000));
    b.start();
    b.signInOnce(QStringLiteral("manager@grill.test"), QStringLiteral("member-pass"));
    ASSERT_TRUE(runUntil([&] { return b.opened() && holdsItem(b, QStringLiteral("Shawarma")); }));
    ASSERT_TRUE(b.store().login(QStringLiteral("1234")));
  }
  void TearDown() override {
    bp.reset();
    ap.reset();
    InstallationsTest::TearDown();
  }
  // An order taken on A, its editor closed, once B holds it too.
  QString orderSeenByBoth() {
    const QString order = ap->order(QStringLiteral("Shawarma"));
    ap->store().closeActiveTicketEditor();
    const bool seen = runUntil([&] { return bp->holds(order) && ap->settled(); }, 20'000);
    EXPECT_TRUE(seen) << "B never held the order";
    return seen ? order : QString();
  }

  std::unique_ptr<Installation> ap;
  std::unique_ptr<Installation> bp;
};

TEST_F(CopyTest, ARestartAfterAnotherWroteTheCopyKeepsWhatWasDoneHere) {
  Installation& a = *ap;
  Installation& b = *bp;
  const QString order = orderSeenByBoth();
  ASSERT_FALSE(order.isEmpty());
  // The payment reaches B through the order's own document too; the settings only through the
  // copy.
  ASSERT_TRUE(writesCopy(a, [&] {
    a.pay(order);
    a.store().updateSettings(
        [](models::PosSettings& s) { s.sellerTaxRegistrationNumber = QStringLiteral("OM-2200"); });
  }));

  // B edits the menu: its run writes the copy last.
  ASSERT_TRUE(writesCopy(b, [&] { addItem(b.store(), QStringLiteral("Tea"), 0.3); }));

  restart(a);
  EXPECT_GT(a.paid(order), 0) << "the payment made here before the restart";
  EXPECT_EQ(a.store().settings().sellerTaxRegistrationNumber, "OM-2200");
  EXPECT_TRUE(holdsItem(a, QStringLiteral("Tea")));
  // B took up A's copy before it wrote its own over it.
  EXPECT_GT(b.paid(order), 0);
  EXPECT_EQ(b.store().settings().sellerTaxRegistrationNumber, "OM-2200");
}

TEST_F(CopyTest, AnOfflineDaysPaymentSurvivesTheNextStart) {
  Installation& a = *ap;
  Installation& b = *bp;
  const QString order = orderSeenByBoth();
  ASSERT_FALSE(order.isEmpty());

  // A day without the cloud: the order is paid here.
  a.stop();
  a.startOffline();
  ASSERT_TRUE(a.store().login(QStringLiteral("1234")));
  a.pay(order);
  // Meanwhile B edits the menu and writes the copy, without that payment.
  ASSERT_TRUE(writesCopy(b, [&] { addItem(b.store(), QStringLiteral("Tea"), 0.3); }));

  // Back: the next start uploads the day and takes up B's copy.
  restart(a);
  EXPECT_GT(a.paid(order), 0) << "the payment made offline";
  EXPECT_TRUE(holdsItem(a, QStringLiteral("Tea")));
  // A's next run writes the copy with the payment in it.
  ASSERT_TRUE(writesCopy(a, [&] {
    a.store().updateSettings(
        [](models::PosSettings& s) { s.receiptPrinter = QStringLiteral("Front"); });
  }));
  const cloud::DocumentSnapshot mirrored = await(
      admin->get(QStringLiteral("restaurants/") + slug + QStringLiteral("/posTickets/") + order));
  ASSERT_TRUE(mirrored.exists);
  EXPECT_FALSE(mirrored.data[QStringLiteral("payments")].toList().empty());
}

TEST_F(CopyTest, ANewInstallationOpensACopyWithBothInstallationsLatestRecords) {
  Installation& a = *ap;
  Installation& b = *bp;
  // A's latest: a paid order. B's: its tax number and a menu item. A's again: a menu item,
  // written after B's run.
  const QString order = orderSeenByBoth();
  ASSERT_FALSE(order.isEmpty());
  ASSERT_TRUE(writesCopy(a, [&] { a.pay(order); }));
  ASSERT_TRUE(writesCopy(b, [&] {
    b.store().updateSettings(
        [](models::PosSettings& s) { s.sellerTaxRegistrationNumber = QStringLiteral("OM-1100"); });
    addItem(b.store(), QStringLiteral("Tea"), 0.3);
  }));
  ASSERT_TRUE(writesCopy(a, [&] { addItem(a.store(), QStringLiteral("Falafel"), 0.8); }));

  auto cp = installation(QStringLiteral("c"));
  Installation& c = *cp;
  c.start();
  c.signInOnce(QStringLiteral("owner@grill.test"), QStringLiteral("member-pass"));
  ASSERT_TRUE(runUntil([&] { return c.opened() && c.holds(order); }));
  EXPECT_GT(c.paid(order), 0);
  EXPECT_TRUE(holdsItem(c, QStringLiteral("Tea")));
  EXPECT_TRUE(holdsItem(c, QStringLiteral("Falafel")));
  EXPECT_EQ(c.store().settings().sellerTaxRegistrationNumber, "OM-1100");
  EXPECT_TRUE(c.store().login(QStringLiteral("1234")));
}

}  // namespace
}  // namespace installations
