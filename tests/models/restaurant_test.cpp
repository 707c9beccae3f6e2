/*
 * Checks how branches, their cash counters and drawer settings, users' rights and admin PIN resets
 * behave. A branch cleans its counter list when it is built and derives one settings entry per
 * counter from it; later lookups go through the active counter and may add entries.
 * normalizedBranches then works on whole lists and makes sure a main branch is present. Lists and
 * map keys are joined with "|" before comparing, so that order, repeats and stray spaces are
 * visible in a failure.
 */
#include "models/restaurant.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/clock.h"
#include "core/text.h"
#include "support/test_values.h"

namespace models {
namespace {

// Overloads the QString helper brought in below, so the tests can use one name for single texts
// and lists.
std::string text(const QStringList& list) { return list.join(u'|').toStdString(); }
using test_values::text;

// Follows the map's own order, which lets the tests compare it directly with the order of the
// counter list.
std::string keys(const CashCounterSettingsMap& map) {
  QStringList names;
  for (const auto& [name, entry] : map) names.append(name);
  return text(names);
}

const core::DateTime kRestaurantNow = core::DateTime::fromFields(2025, 3, 4, 10, 30);

// Names are trimmed, then blanks and repeats are dropped, the first one keeping its place: "  A ",
// "B", "A", "" becomes A and B. A list with nothing left becomes the single counter "1", so a
// branch is never without one. No-break spaces count as blank.
TEST(RestaurantBranchTest, NormalisesCountersAndSelection) {
  struct Case {
    QStringList given;
    QString selected;
    std::string counters;
    std::string selectedAfter;
    std::string active;
  };
  const Case cases[] = {
      {{"  A ", "B", "A", ""}, "", "A|B", "A", "A"},
      {{}, "", "1", "1", "1"},
      {{"", "  ", "\u00a0\ufeff"}, "", "1", "1", "1"},
      {{"A", "B"}, " B ", "A|B", "B", "B"},
      // A selection the branch does not have is kept; the active counter falls back.
      {{"A", "B"}, "Z", "A|B", "Z", "A"},
  };
  core::FixedClock clock(kRestaurantNow);
  for (const Case& c : cases) {
    RestaurantBranch branch(
        {.id = "b1", .name = "B", .cashCounters = c.given, .selectedCashCounter = c.selected},
        clock);
    SCOPED_TRACE(text(c.given));
    EXPECT_EQ(text(branch.cashCounters), c.counters);
    EXPECT_EQ(text(branch.selectedCashCounter), c.selectedAfter);
    EXPECT_EQ(text(branch.activeCashCounter()), c.active);
    // The settings hold exactly one entry for each cleaned counter, in the same order, even when
    // none were given.
    EXPECT_EQ(keys(branch.cashCounterSettings), c.counters);
  }
}

TEST(RestaurantBranchTest, DefaultsAndStamps) {
  core::FixedClock clock(kRestaurantNow);
  RestaurantBranch fresh({.id = "b1", .name = "B"}, clock);
  EXPECT_TRUE(fresh.active);
  EXPECT_TRUE(fresh.code.isEmpty());
  EXPECT_EQ(fresh.createdAt, kRestaurantNow);
  EXPECT_EQ(fresh.updatedAt, kRestaurantNow);

  // Three days back, so a stored creation time is told apart from the clock's time, which still
  // fills the missing updatedAt.
  const auto created = kRestaurantNow.addDays(-3);
  RestaurantBranch stored({.id = "b1", .name = "B", .createdAt = created}, clock);
  EXPECT_EQ(stored.createdAt, created);
  EXPECT_EQ(stored.updatedAt, kRestaurantNow);
}

TEST(RestaurantBranchTest, DrawerSettingsTakenOnlyForItsOwnCounters) {
  CashCounterSettingsMap given;
  auto a = std::make_shared<CashCounterSettings>(CashCounterSettings{.counter = "x",
                                                                     .drawerName = " Drawer A ",
                                                                     .drawerCommand = " pulse ",
                                                                     .drawerPulseEnabled = false});
  given.insert({"A", a});
  // Settings for a counter the branch does not have are discarded.
  given.insert({"Ghost", std::make_shared<CashCounterSettings>()});
  // Matched by the exact name only.
  given.insert({" B", std::make_shared<CashCounterSettings>(CashCounterSettings{
                          .drawerName = "wrong", .drawerPulseEnabled = false})});

  RestaurantBranch branch(
      {.id = "b1", .name = "B", .cashCounters = {"A", "B"}, .cashCounterSettings = given});

  ASSERT_EQ(keys(branch.cashCounterSettings), "A|B");
  const auto& sa = branch.cashCounterSettings.at("A");
  // The entry's own counter field said "x"; the name it is filed under decides and overwrites it.
  EXPECT_EQ(text(sa->counter), "A");
  EXPECT_EQ(text(sa->drawerName), "Drawer A");
  EXPECT_EQ(text(sa->drawerCommand), "pulse");
  EXPECT_FALSE(sa->drawerPulseEnabled);
  EXPECT_NE(sa, a) << "the branch must own its entries, not share the given ones";
  EXPECT_EQ(text(a->drawerName), " Drawer A ");

  // The entry under " B" is not trimmed to fit, so counter B gets fresh defaults with the pulse
  // enabled.
  const auto& sb = branch.cashCounterSettings.at("B");
  EXPECT_EQ(text(sb->counter), "B");
  EXPECT_TRUE(sb->drawerName.isEmpty());
  EXPECT_TRUE(sb->drawerCommand.isEmpty());
  EXPECT_TRUE(sb->drawerPulseEnabled);
}

TEST(RestaurantBranchTest, SettingsForCashCounter) {
  RestaurantBranch branch(
      {.id = "b1", .name = "B", .cashCounters = {"A", "B"}, .selectedCashCounter = "B"});

  // Blank names mean the active counter; the entry returned is the stored one.
  EXPECT_EQ(branch.settingsForCashCounter(""), branch.cashCounterSettings.at("B"));
  EXPECT_EQ(branch.settingsForCashCounter("  "), branch.cashCounterSettings.at("B"));
  // The requested name is trimmed before the search, unlike the keys of settings handed to the
  // constructor.
  EXPECT_EQ(branch.settingsForCashCounter(" A "), branch.cashCounterSettings.at("A"));

  // Any other name gets a default entry that stays in the map.
  auto added = branch.settingsForCashCounter(" New ");
  EXPECT_EQ(text(added->counter), "New");
  EXPECT_TRUE(added->drawerPulseEnabled);
  EXPECT_EQ(keys(branch.cashCounterSettings), "A|B|New");
  // Asking for settings does not create a counter: the map has grown, but the list of counters has
  // not.
  EXPECT_EQ(text(branch.cashCounters), "A|B");

  // The returned pointer shares the stored entry, so a change made through it is seen by the next
  // lookup without saving it back.
  added->drawerName = "Till";
  EXPECT_EQ(text(branch.settingsForCashCounter("New")->drawerName), "Till");
  EXPECT_EQ(branch.cashCounterSettings.size(), 3u);
}

// A blank name resolves to the active counter, here A because the selected Z does not exist. Using
// the raw selection would add a stray entry for Z, which the key check rules out.
TEST(RestaurantBranchTest, SettingsForCashCounterWithStaleSelection) {
  RestaurantBranch branch(
      {.id = "b1", .name = "B", .cashCounters = {"A"}, .selectedCashCounter = "Z"});
  EXPECT_EQ(text(branch.settingsForCashCounter("")->counter), "A");
  EXPECT_EQ(keys(branch.cashCounterSettings), "A");
}

// Branches with a blank id are dropped, and a main branch is created at the front when no id is
// exactly "branch-main". The padded id does not count as one, so that list ends up with two
// similar-looking branches.
TEST(NormalizedBranchesTest, KeepsBranchesAndEnsuresMainBranch) {
  auto make = [](QString id) {
    return std::make_shared<RestaurantBranch>(RestaurantBranchFields{.id = id, .name = "N"});
  };
  auto main = make("branch-main");
  auto b1 = make("b1");
  auto blank = make("  ");
  auto paddedMain = make(" branch-main ");

  struct Case {
    const char* name;
    RestaurantBranches given;
    std::string ids;
    // True where the main branch had to be created, in which case its default name, counter and
    // creation time are checked too.
    bool freshMainFirst;
  };
  const Case cases[] = {
      {"none", {}, "branch-main", true},
      {"no main", {b1}, "branch-main|b1", true},
      {"blank id dropped", {blank, b1}, "branch-main|b1", true},
      {"main kept where it is", {b1, main}, "b1|branch-main", false},
      {"repeats remain", {main, b1, b1}, "branch-main|b1|b1", false},
      {"id not trimmed", {paddedMain}, "branch-main| branch-main ", true},
  };
  core::FixedClock clock(kRestaurantNow);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = normalizedBranches(c.given, clock);
    QStringList ids;
    for (const auto& b : result) ids.append(b->id);
    EXPECT_EQ(text(ids), c.ids);
    if (c.freshMainFirst) {
      const auto& m = *result.front();
      EXPECT_EQ(text(m.name), "Main Branch");
      EXPECT_EQ(text(m.cashCounters), "1");
      EXPECT_TRUE(m.active);
      EXPECT_EQ(m.createdAt, kRestaurantNow);
    }
    // The kept branches are the same objects, unchanged.
    for (const auto& b : c.given) {
      // Blank ids are the ones that get dropped, so they cannot be expected in the result.
      if (core::trimText(b->id).isEmpty()) continue;
      EXPECT_NE(std::find(result.begin(), result.end(), b), result.end());
    }
  }
  EXPECT_EQ(text(paddedMain->id), " branch-main ");
}

// A right is held when its key is in the user's set, with no trimming or case folding: "Orders"
// does not match "orders".
TEST(AppUserTest, RightsAreExactKeys) {
  EXPECT_EQ(text(allRightKeys()),
            "staff_orders|orders|kitchen|menu|inventory|cash|print|reports|settings|users|"
            "accounting|admin");

  AppUser admin{.id = "admin-1", .name = "Admin", .pin = "h"};
  for (const QString& key : allRightKeys()) admin.rights.insert(key);
  for (const QString& key : allRightKeys()) EXPECT_TRUE(admin.can(key)) << text(key);
  EXPECT_TRUE(admin.can(QString::fromUtf16(kAdminRight)));

  AppUser cashier{.id = "user-1", .name = "C", .pin = "h", .rights = {"orders", "cash"}};
  struct Case {
    const char* right;
    bool expected;
  };
  const Case cases[] = {{"orders", true}, {"cash", true},    {"menu", false},
                        {"admin", false}, {"Orders", false}, {" orders", false}};
  for (const Case& c : cases) EXPECT_EQ(cashier.can(c.right), c.expected) << c.right;

  // Holding "admin" alone does not answer for other keys at this level.
  AppUser onlyAdmin{.id = "user-2", .name = "A", .pin = "h", .rights = {"admin"}};
  EXPECT_TRUE(onlyAdmin.can("admin"));
  EXPECT_FALSE(onlyAdmin.can("menu"));
}

// An empty set of branches means no restriction, so even a blank id is accepted. Once a branch is
// listed, the id must be in the set and a blank one is refused.
TEST(AppUserTest, DefaultsAndBranchAccess) {
  AppUser user{.id = "user-1", .name = "U", .pin = "h"};
  EXPECT_EQ(text(user.cloudRole), "staff");
  EXPECT_TRUE(user.cloudActive);
  EXPECT_TRUE(user.rights.empty());

  struct Case {
    KeySet branchIds;
    const char* branch;
    bool expected;
  };
  const Case cases[] = {
      {{}, "branch-main", true},
      {{}, "b2", true},
      {{}, "", true},
      {{"branch-main"}, "branch-main", true},
      {{"branch-main"}, "b2", false},
      {{"branch-main"}, "", false},
      {{"b2", "b3"}, "b3", true},
  };
  for (const Case& c : cases) {
    // The same user serves all cases, so its set is replaced each time.
    user.branchIds = c.branchIds;
    EXPECT_EQ(user.canAccessBranch(c.branch), c.expected) << c.branch;
  }
}

// The second "users" is ignored and does not move the first, so the order stays stable however
// often a right is added.
TEST(AppUserTest, RightsKeepInsertionOrder) {
  AppUser user{.id = "u", .name = "U", .pin = "h", .rights = {"users", "cash", "users", "menu"}};
  QStringList order;
  for (const QString& r : user.rights) order.append(r);
  EXPECT_EQ(text(order), "users|cash|menu");
}

// A reset is pending while there is a non-blank hash and no time at which it was applied. The hash
// may stay in the record afterwards; the time is what marks it as done.
TEST(AdminRestaurantRecordTest, PendingAdminPinReset) {
  const auto at = kRestaurantNow;
  struct Case {
    const char* hash;
    std::optional<core::DateTime> appliedAt;
    bool expected;
  };
  const Case cases[] = {
      {"", std::nullopt, false},
      {"   ", std::nullopt, false},
      {"local-v3:abc", std::nullopt, true},
      {"local-v3:abc", at, false},
  };
  for (const Case& c : cases) {
    AdminRestaurantRecord record{
        .id = "r1", .adminPinResetHash = c.hash, .adminPinResetAppliedAt = c.appliedAt};
    EXPECT_EQ(record.hasPendingAdminPinReset(), c.expected) << c.hash;
  }
}

}  // namespace
}  // namespace models
