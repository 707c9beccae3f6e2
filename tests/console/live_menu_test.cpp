// What one counter changes of the restaurant beyond its orders (the menu, the first
// administrator) reaches the other counters while they run, through the copy of the database.

#include "installations_fixture.h"

namespace installations {
namespace {

// A price edit and a new item on A reach a running B within seconds; the unpaid orders that hold
// the item end with the same totals on both, and the edit writes a few documents, not one per
// order that holds the item.
TEST_F(InstallationsTest, AMenuEditReachesTheOtherRunningCounterWithAFewWrites) {
  auto ap = firstCounter(0.5);
  Installation& a = *ap;
  auto bp = nextCounter(QStringLiteral("b"));
  Installation& b = *bp;
  ASSERT_TRUE(b.store().login(QStringLiteral("1234")));
  QStringList unpaid;
  for (int i = 0; i < 6; ++i) {
    unpaid << a.order(QStringLiteral("Tea"));
    a.store().closeActiveTicketEditor();
  }
  ASSERT_TRUE(runUntil(
      [&] {
        return std::all_of(unpaid.begin(), unpaid.end(),
                           [&](const QString& id) { return b.holds(id); }) &&
               a.settled() && b.settled();
      },
      20'000));
  const auto tea = a.store().menuItems().back();
  const QString teaId = tea->id;
  ASSERT_DOUBLE_EQ(b.store().ticketById(unpaid[0])->total(),
                   a.store().ticketById(unpaid[0])->total());
  const qsizetype before = a.writes().writes.size();

  store::InMemoryPosStore::MenuItemDetails details;
  details.categoryId = tea->categoryId;
  details.name = tea->name;
  details.price = 0.8;
  a.store().updateMenuItem(tea, details);
  addItem(a.store(), QStringLiteral("Coffee"), 1.2);
  const auto crossed = timeUntil([&] {
    const auto there = b.store().menuItemById(teaId);
    return there && there->price == 0.8 &&
           std::any_of(b.store().menuItems().begin(), b.store().menuItems().end(),
                       [](const auto& item) { return item->name == QStringLiteral("Coffee"); });
  });
  EXPECT_GE(crossed, 0) << "B's menu did not change in 20 s";
  EXPECT_LE(crossed, 10'000);
  for (const QString& id : unpaid) {
    const double here = a.store().ticketById(id)->total();
    EXPECT_DOUBLE_EQ(b.store().ticketById(id)->total(), here) << id.toStdString();
    EXPECT_GT(here, 0.8 * 0.999) << id.toStdString();
  }

  // What the two edits wrote: the items' documents, their mirror documents, the copy's header
  // and pieces; none of the orders that hold the item, nor their mirror documents.
  ASSERT_TRUE(runUntil([&] { return a.settled() && b.settled(); }, 20'000));
  const QStringList written = a.writes().writes.mid(before);
  for (const QString& write : written) {
    EXPECT_FALSE(write.contains(QStringLiteral("/orders/")) ||
                 write.contains(QStringLiteral("/posTickets/")))
        << write.toStdString();
  }
  EXPECT_LE(written.size(), 16) << written.join(QLatin1Char('\n')).toStdString();
  // B wrote nothing of A's edit back.
  EXPECT_EQ(b.store().pendingSyncChanges().size(), 0u);
}

// B connects while A is still without its first administrator; once A makes one, B's login
// asks for the PIN within seconds, without a restart.
TEST_F(InstallationsTest, TheFirstAdministratorReachesACounterConnectedBefore) {
  auto ap = installation(QStringLiteral("a"));
  Installation& a = *ap;
  a.start();
  a.signInOnce(QStringLiteral("owner@grill.test"), QStringLiteral("member-pass"));
  auto bp = nextCounter(QStringLiteral("b"));
  Installation& b = *bp;
  ASSERT_TRUE(runUntil([&] { return b.shown(QStringLiteral("firstAdminSetup")); }, 20'000));

  ASSERT_TRUE(a.store().createFirstAdmin(QStringLiteral("Huda"), QStringLiteral("1234")));
  const auto shown = timeUntil([&] { return b.shown(QStringLiteral("pinPad")); });
  EXPECT_GE(shown, 0) << "B still asks for the first administrator";
  EXPECT_LE(shown, 10'000);
  EXPECT_TRUE(b.store().login(QStringLiteral("1234")));
}

}  // namespace
}  // namespace installations
