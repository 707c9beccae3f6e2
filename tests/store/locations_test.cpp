#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "support/store_fixtures.h"

namespace {

using store::InMemoryPosStore;
using store_test::branch;
using store_test::NotificationLog;
using store_test::SeededStore;
using store_test::user;

std::shared_ptr<models::BusinessLocation> location(const QString& id, const QString& branchId) {
  auto l = std::make_shared<models::BusinessLocation>();
  l->id = id;
  l->name = id;
  l->branchId = branchId;
  return l;
}

std::shared_ptr<models::DiningTable> table(const QString& id, const QString& locationId,
                                           std::optional<QString> ticketId = std::nullopt) {
  auto t = std::make_shared<models::DiningTable>();
  t->id = id;
  t->locationId = locationId;
  t->branchId = "branch-main";
  t->activeTicketId = std::move(ticketId);
  return t;
}

std::shared_ptr<models::Ticket> ticketWithStatus(const QString& branchId,
                                                 models::TicketStatus status) {
  auto t = store_test::ticket("t-" + branchId, branchId);
  t->status = status;
  return t;
}

QStringList counters(const models::RestaurantBranch& b) { return b.cashCounters; }

QStringList drawerKeys(const models::RestaurantBranch& b) {
  QStringList keys;
  for (const auto& [name, entry] : b.cashCounterSettings) {
    EXPECT_EQ(entry->counter, name);
    keys.append(name);
  }
  return keys;
}

// --- Branches ----------------------------------------------------------------------------------

TEST(Branches, DeactivationRefusals) {
  using Status = models::TicketStatus;
  struct Case {
    const char* name;
    QString target;
    bool secondActive;
    std::optional<Status> ticket;  // a ticket of the target branch
    bool deactivated;
  };
  const Case cases[] = {
      {"main branch", "branch-main", true, std::nullopt, false},
      {"only active branch", "branch-2", false, std::nullopt, false},
      {"open ticket", "branch-2", true, Status::open, false},
      {"ready ticket", "branch-2", true, Status::ready, false},
      {"closed ticket", "branch-2", true, Status::closed, true},
      {"cancelled ticket", "branch-2", true, Status::cancelled, true},
      {"no ticket", "branch-2", true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SeededStore s;
    s->branches.push_back(branch("branch-2"));
    s->branches.push_back(branch("branch-3", c.secondActive));
    if (!c.secondActive) s->branches[0]->active = false;
    if (c.ticket) s->tickets.push_back(ticketWithStatus(c.target, *c.ticket));
    s.clock->advanceSeconds(30);
    const auto target = c.target == "branch-main" ? s->branches[0] : s->branches[1];
    const auto stamp = target->updatedAt;
    NotificationLog log(*s);

    EXPECT_EQ(s->deactivateBranch(target), c.deactivated) << c.name;
    EXPECT_EQ(target->active, !c.deactivated) << c.name;
    EXPECT_EQ(target->updatedAt != stamp, c.deactivated) << c.name;
    EXPECT_EQ(log.count(), c.deactivated ? 1 : 0) << c.name;
  }
}

TEST(Branches, DeactivatingTheSelectedBranchMovesTheSelection) {
  SeededStore s;
  s->branches = {s->branches[0], branch("branch-2"), branch("branch-3")};
  s->branches[0]->active = false;
  s->locations = {location("loc1", "branch-main"), location("loc-3a", "branch-3"),
                  location("loc-3b", "branch-3"), location("loc-2", "branch-2")};
  s->selectedBranchId = "branch-2";
  s->selectedLocationId = "loc-2";
  s->activeTicket = store_test::ticket("draft", "branch-2");
  auto everywhere = user("everywhere", "1111");
  s->currentUser = everywhere;
  NotificationLog log(*s);

  ASSERT_TRUE(s->deactivateBranch(s->branches[1]));
  EXPECT_EQ(s->selectedBranchId, "branch-3");  // the first active branch in list order
  EXPECT_EQ(s->selectedLocationId, "loc-3a");
  EXPECT_EQ(s->activeTicket, nullptr);
  EXPECT_EQ(s->currentUser, everywhere);
  EXPECT_EQ(log.count(), 1);
  // Its records stay.
  EXPECT_EQ(s->locations.size(), 4u);
}

TEST(Branches, ChangingTheBranchTestsTheSignedInUsersAccess) {
  struct Case {
    const char* name;
    std::function<void(InMemoryPosStore&)> op;
    bool mainUserStays;  // for a user who may use only the main branch
  };
  const Case cases[] = {
      {"select another branch", [](auto& s) { EXPECT_TRUE(s.selectBranch("branch-2")); }, false},
      {"select the main branch", [](auto& s) { EXPECT_TRUE(s.selectBranch("branch-main")); }, true},
      {"add a branch", [](auto& s) { s.addBranch({.name = "North"}); }, false},
      {"deactivate the selected branch",
       [](auto& s) {
         s.selectedBranchId = "branch-2";
         EXPECT_TRUE(s.deactivateBranch(s.branches[1]));
       },
       true},
      {"deactivate another branch", [](auto& s) { EXPECT_TRUE(s.deactivateBranch(s.branches[1])); },
       true},
  };
  for (const auto& c : cases) {
    for (const bool restricted : {true, false}) {
      SeededStore s;
      s->branches.push_back(branch("branch-2"));
      auto u = user("u", "1111");
      if (restricted) u->branchIds.insert("branch-main");
      s->currentUser = u;
      s->activeTicket = store_test::ticket("draft");
      c.op(*s);
      const bool stays = !restricted || c.mainUserStays;
      EXPECT_EQ(s->currentUser == u, stays) << c.name << " restricted " << restricted;
      if (!stays) {
        EXPECT_EQ(s->activeTicket, nullptr) << c.name;
      }
    }
  }
}

TEST(Branches, SelectBranch) {
  SeededStore s;
  s->branches.push_back(branch("branch-2"));
  s->branches.push_back(branch("branch-off", false));
  s->locations.push_back(location("loc-2", "branch-2"));
  s->activeTicket = store_test::ticket("draft");
  NotificationLog log(*s);

  EXPECT_FALSE(s->selectBranch("branch-off"));
  EXPECT_FALSE(s->selectBranch("nowhere"));
  EXPECT_EQ(s->selectedBranchId, "branch-main");
  EXPECT_NE(s->activeTicket, nullptr);
  EXPECT_EQ(log.count(), 0);

  ASSERT_TRUE(s->selectBranch("branch-2"));
  EXPECT_EQ(s->selectedBranchId, "branch-2");
  EXPECT_EQ(s->selectedLocationId, "loc-2");
  EXPECT_EQ(s->activeTicket, nullptr);
  ASSERT_EQ(log.count(), 1);
  EXPECT_TRUE(log.seen[0].pendingSyncSkip);  // saved, not sent to the cloud

  // A branch without locations keeps the selected location.
  s->branches.push_back(branch("branch-bare"));
  ASSERT_TRUE(s->selectBranch("branch-bare"));
  EXPECT_EQ(s->selectedLocationId, "loc-2");
}

TEST(Branches, AddBranch) {
  SeededStore s;
  NotificationLog log(*s);
  try {
    s->addBranch({.name = "   "});
    FAIL() << "a blank name is an argument error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Branch name is required.");
  }
  EXPECT_EQ(s->branches.size(), 1u);
  EXPECT_EQ(s->locations.size(), 1u);
  EXPECT_EQ(log.count(), 0);

  s->activeTicket = store_test::ticket("draft");
  const auto added = s->addBranch({.name = " North ",
                                   .code = " N1 ",
                                   .address = " 1 Sea Road ",
                                   .phone = " 555 ",
                                   .legalNameArabic = " الشمال ",
                                   .taxRegistrationNumber = " T-1 ",
                                   .commercialRegistrationNumber = " C-1 "});
  ASSERT_EQ(s->branches.size(), 2u);
  EXPECT_EQ(s->branches[1], added);
  const QString micros = added->id.mid(QString("branch-").size());
  EXPECT_EQ(added->id, "branch-" + micros);
  EXPECT_EQ(added->name, "North");
  EXPECT_EQ(added->code, "N1");
  EXPECT_EQ(added->address, "1 Sea Road");
  EXPECT_EQ(added->phone, "555");
  EXPECT_EQ(added->legalNameArabic, "الشمال");
  EXPECT_EQ(added->taxRegistrationNumber, "T-1");
  EXPECT_EQ(added->commercialRegistrationNumber, "C-1");
  EXPECT_TRUE(added->active);
  EXPECT_EQ(counters(*added), QStringList({"1"}));
  EXPECT_EQ(added->selectedCashCounter, "1");
  EXPECT_EQ(drawerKeys(*added), QStringList({"1"}));
  EXPECT_EQ(added->createdAt, s.clock->now());

  ASSERT_EQ(s->locations.size(), 2u);
  const auto& loc = s->locations[1];
  EXPECT_EQ(loc->id, "loc-" + micros);  // one time for both ids
  EXPECT_EQ(loc->name, "North");
  EXPECT_EQ(loc->address, "1 Sea Road");
  EXPECT_EQ(loc->taxNumber, "");
  EXPECT_EQ(loc->branchId, added->id);
  EXPECT_TRUE(loc->active);

  EXPECT_EQ(s->selectedBranchId, added->id);
  EXPECT_EQ(s->selectedLocationId, loc->id);
  EXPECT_NE(s->activeTicket, nullptr);  // nobody was signed out
  EXPECT_EQ(log.count(), 1);
}

TEST(Branches, UpdateBranchTrimsItsTexts) {
  SeededStore s;
  const auto main = s->branches[0];
  main->cashCounters = {"A", "B"};
  NotificationLog log(*s);
  EXPECT_FALSE(s->updateBranch(main, {.name = "  ", .code = "X"}));
  EXPECT_EQ(main->code, "");
  EXPECT_EQ(log.count(), 0);

  s.clock->advanceSeconds(5);
  EXPECT_TRUE(s->updateBranch(main, {.name = " Centre ", .code = " C ", .phone = " 9 "}));
  EXPECT_EQ(main->name, "Centre");
  EXPECT_EQ(main->code, "C");
  EXPECT_EQ(main->phone, "9");
  EXPECT_EQ(main->address, "");
  EXPECT_EQ(main->updatedAt, s.clock->now());
  EXPECT_EQ(counters(*main), QStringList({"A", "B"}));
  EXPECT_EQ(s->activeBranches().size(), 1u);
  EXPECT_EQ(log.count(), 1);
}

TEST(Branches, ActiveBranchesAreTheStoresOwnRecordsInOrder) {
  SeededStore s;
  s->branches.push_back(branch("branch-off", false));
  s->branches.push_back(branch("branch-2"));
  const auto active = s->activeBranches();
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0], s->branches[0]);
  EXPECT_EQ(active[1], s->branches[2]);
}

// --- Locations and tables ----------------------------------------------------------------------

TEST(Locations, AddAndUpdateKeepTheTextsAsGiven) {
  SeededStore s;
  s->branches.push_back(branch("branch-2"));
  s->selectedBranchId = "branch-2";
  NotificationLog log(*s);
  s->addLocation(" Terrace ", " Roof ", " 42 ");
  const auto loc = s->locations.back();
  EXPECT_TRUE(loc->id.startsWith("loc-"));
  EXPECT_EQ(loc->name, " Terrace ");
  EXPECT_EQ(loc->address, " Roof ");
  EXPECT_EQ(loc->taxNumber, " 42 ");
  EXPECT_EQ(loc->branchId, "branch-2");
  EXPECT_TRUE(loc->active);
  s->updateLocation(loc, "Garden", "", "7");
  EXPECT_EQ(loc->name, "Garden");
  EXPECT_EQ(loc->taxNumber, "7");

  s->addTable(loc->id, " T1 ", 4, " Window ");
  const auto t = s->tables.back();
  EXPECT_TRUE(t->id.startsWith("table-"));
  EXPECT_EQ(t->name, " T1 ");
  EXPECT_EQ(t->seats, 4);
  EXPECT_EQ(t->section, " Window ");
  EXPECT_EQ(t->locationId, loc->id);
  EXPECT_EQ(t->branchId, "branch-2");
  EXPECT_EQ(t->status, models::TableStatus::available);
  EXPECT_FALSE(t->activeTicketId);
  s->updateTable(t, "T9", "Bar", 2);
  EXPECT_EQ(t->name, "T9");
  EXPECT_EQ(t->section, "Bar");
  EXPECT_EQ(t->seats, 2);
  EXPECT_EQ(log.count(), 4);
}

TEST(Locations, TheLastLocationStays) {
  SeededStore s;
  s->tables = {table("t1", "loc1")};
  NotificationLog log(*s);
  s->removeLocation(s->locations[0]);
  EXPECT_EQ(s->locations.size(), 1u);
  EXPECT_EQ(s->tables.size(), 1u);
  EXPECT_EQ(log.count(), 0);
}

TEST(Locations, RemovingALocationKeepsTablesWithAnOpenTicket) {
  SeededStore s;
  s->locations.push_back(location("loc-b", "branch-main"));
  s->tables = {table("free", "loc1"), table("busy", "loc1", "t-7"), table("other", "loc-b")};
  NotificationLog log(*s);
  s->removeLocation(s->locations[0]);
  ASSERT_EQ(s->locations.size(), 1u);
  EXPECT_EQ(s->locations[0]->id, "loc-b");
  ASSERT_EQ(s->tables.size(), 2u);
  EXPECT_EQ(s->tables[0]->id, "busy");
  EXPECT_EQ(s->tables[0]->locationId, "loc1");  // still names the removed location
  EXPECT_EQ(s->tables[1]->id, "other");
  EXPECT_EQ(s->selectedLocationId, "loc-b");
  EXPECT_EQ(log.count(), 1);
}

TEST(Locations, TheSelectionFallsBackToAnyBranchsLocation) {
  SeededStore s;
  s->locations.push_back(location("loc-x", "branch-x"));
  s->removeLocation(s->locations[0]);  // the active branch has no location left
  EXPECT_EQ(s->selectedLocationId, "loc-x");

  SeededStore t;
  t->locations.push_back(location("loc-x", "branch-x"));
  t->locations.push_back(location("loc-m", "branch-main"));
  t->removeLocation(t->locations[0]);
  EXPECT_EQ(t->selectedLocationId, "loc-m");  // the active branch's own first

  SeededStore u;
  u->locations.push_back(location("loc-x", "branch-x"));
  u->removeLocation(u->locations[1]);  // not the selected one
  EXPECT_EQ(u->selectedLocationId, "loc1");
}

TEST(Tables, ATableWithAnOpenTicketStays) {
  SeededStore s;
  s->tables = {table("busy", "loc1", "t-1"), table("free", "loc1"), table("free", "loc1")};
  NotificationLog log(*s);
  s->removeTable(s->tables[0]);
  EXPECT_EQ(s->tables.size(), 3u);
  EXPECT_EQ(log.count(), 0);
  s->removeTable(s->tables[1]);
  ASSERT_EQ(s->tables.size(), 1u);  // every table with that id
  EXPECT_EQ(s->tables[0]->id, "busy");
  EXPECT_EQ(log.count(), 1);
}

TEST(Tables, MovingATableToALocationOfTheActiveBranch) {
  SeededStore s;
  s->branches.push_back(branch("branch-2"));
  s->locations.push_back(location("loc-2", "branch-2"));
  s->tables = {table("t", "loc1")};
  ASSERT_TRUE(s->selectBranch("branch-2"));
  NotificationLog log(*s);
  s->updateTable(s->tables[0], "Patio 1", "Patio", 6, "loc-2");
  const auto& t = *s->tables[0];
  EXPECT_EQ(t.name, "Patio 1");
  EXPECT_EQ(t.section, "Patio");
  EXPECT_EQ(t.seats, 6);
  EXPECT_EQ(t.locationId, "loc-2");
  EXPECT_EQ(t.branchId, "branch-2");
  EXPECT_EQ(log.count(), 1);
}

// --- Cash counters -----------------------------------------------------------------------------

// A main branch with counters A, B, C; B selected and B with its own drawer.
SeededStore counterStore() {
  SeededStore s;
  auto b = s->branches[0];
  b->cashCounters = {"A", "B", "C"};
  b->selectedCashCounter = "B";
  b->cashCounterSettings.clear();
  for (const char* name : {"A", "B", "C"}) b->settingsForCashCounter(name);
  b->cashCounterSettings.at("B")->drawerName = "Drawer B";
  b->cashCounterSettings.at("B")->drawerCommand = "pulse-b";
  b->cashCounterSettings.at("B")->drawerPulseEnabled = false;
  return s;
}

TEST(CashCounters, Refusals) {
  const std::pair<const char*, std::function<bool(InMemoryPosStore&)>> cases[] = {
      {"add blank", [](auto& s) { return s.addCashCounter("  "); }},
      {"add existing", [](auto& s) { return s.addCashCounter(" A "); }},
      {"rename to another's name", [](auto& s) { return s.updateCashCounter("A", " C "); }},
      {"rename a missing counter", [](auto& s) { return s.updateCashCounter("Z", "Y"); }},
      {"rename to blank", [](auto& s) { return s.updateCashCounter("A", " "); }},
      {"remove a missing counter", [](auto& s) { return s.removeCashCounter("Z"); }},
      {"select a missing counter", [](auto& s) { return s.selectCashCounter("Z"); }},
      {"select blank", [](auto& s) { return s.selectCashCounter(""); }},
      {"drawer of a missing counter",
       [](auto& s) { return s.updateCashCounterSettings("Z", "cmd", "name", true); }},
      {"drawer of blank", [](auto& s) { return s.updateCashCounterSettings(" ", "c", "n", true); }},
  };
  for (const auto& [name, op] : cases) {
    SeededStore s = counterStore();
    const auto b = s->branches[0];
    const auto stamp = b->updatedAt;
    s.clock->advanceSeconds(1);
    NotificationLog log(*s);
    EXPECT_FALSE(op(*s)) << name;
    EXPECT_EQ(counters(*b), QStringList({"A", "B", "C"})) << name;
    EXPECT_EQ(drawerKeys(*b), QStringList({"A", "B", "C"})) << name;
    EXPECT_EQ(b->selectedCashCounter, "B") << name;
    EXPECT_EQ(b->updatedAt, stamp) << name;
    EXPECT_EQ(log.count(), 0) << name;
  }

  // The branch's last counter stays.
  SeededStore s;
  EXPECT_FALSE(s->removeCashCounter("1"));
  EXPECT_EQ(counters(*s->branches[0]), QStringList({"1"}));
}

TEST(CashCounters, RemovingTheSelectedCounterSelectsTheFirstLeft) {
  SeededStore s = counterStore();
  const auto b = s->branches[0];
  NotificationLog log(*s);
  EXPECT_TRUE(s->removeCashCounter(" B "));
  EXPECT_EQ(counters(*b), QStringList({"A", "C"}));
  EXPECT_EQ(drawerKeys(*b), QStringList({"A", "C"}));
  EXPECT_EQ(b->selectedCashCounter, "A");
  EXPECT_TRUE(s->removeCashCounter("C"));
  EXPECT_EQ(b->selectedCashCounter, "A");
  EXPECT_FALSE(s->removeCashCounter("A"));
  EXPECT_EQ(log.count(), 2);
}

TEST(CashCounters, RenamingMovesTheDrawerToTheEndAndKeepsTheSelection) {
  SeededStore s = counterStore();
  const auto b = s->branches[0];
  s.clock->advanceSeconds(3);
  EXPECT_TRUE(s->updateCashCounter(" B ", " Bar "));
  EXPECT_EQ(counters(*b), QStringList({"A", "Bar", "C"}));
  EXPECT_EQ(drawerKeys(*b), QStringList({"A", "C", "Bar"}));
  const auto drawer = b->cashCounterSettings.at("Bar");
  EXPECT_EQ(drawer->drawerName, "Drawer B");
  EXPECT_EQ(drawer->drawerCommand, "pulse-b");
  EXPECT_FALSE(drawer->drawerPulseEnabled);
  EXPECT_EQ(b->selectedCashCounter, "Bar");
  EXPECT_EQ(b->updatedAt, s.clock->now());

  // Its own name: only the drawer entry moves.
  EXPECT_TRUE(s->updateCashCounter("A", "A"));
  EXPECT_EQ(counters(*b), QStringList({"A", "Bar", "C"}));
  EXPECT_EQ(drawerKeys(*b), QStringList({"C", "Bar", "A"}));
  EXPECT_EQ(b->selectedCashCounter, "Bar");

  // A counter without a drawer entry gets the defaults under its new name.
  b->cashCounterSettings.erase("C");
  EXPECT_TRUE(s->updateCashCounter("C", "D"));
  const auto fresh = b->cashCounterSettings.at("D");
  EXPECT_EQ(fresh->drawerName, "");
  EXPECT_TRUE(fresh->drawerPulseEnabled);

  // A drawer entry left under the new name by an earlier look-up is replaced, and the renamed
  // counter's entry still goes to the end.
  b->settingsForCashCounter("E")->drawerName = "Stale";
  ASSERT_TRUE(s->updateCashCounter("A", "A"));
  EXPECT_EQ(drawerKeys(*b), QStringList({"Bar", "D", "E", "A"}));
  EXPECT_TRUE(s->updateCashCounter("Bar", "E"));
  EXPECT_EQ(counters(*b), QStringList({"A", "E", "D"}));
  EXPECT_EQ(drawerKeys(*b), QStringList({"D", "A", "E"}));
  EXPECT_EQ(b->cashCounterSettings.at("E")->drawerName, "Drawer B");
}

TEST(CashCounters, AddSelectAndDrawerSettings) {
  SeededStore s = counterStore();
  s->branches.push_back(branch("branch-2"));
  const auto b = s->branches[0];
  NotificationLog log(*s);
  EXPECT_TRUE(s->addCashCounter(" D "));
  EXPECT_EQ(counters(*b), QStringList({"A", "B", "C", "D"}));
  EXPECT_EQ(b->selectedCashCounter, "D");
  EXPECT_EQ(drawerKeys(*b), QStringList({"A", "B", "C", "D"}));
  EXPECT_TRUE(b->cashCounterSettings.at("D")->drawerPulseEnabled);

  EXPECT_TRUE(s->selectCashCounter(" A "));
  EXPECT_EQ(b->selectedCashCounter, "A");
  EXPECT_EQ(s->activeCashCounterNumber(), "A");

  EXPECT_TRUE(s->updateCashCounterSettings(" C ", " ESC p ", " Till ", false));
  const auto c = b->cashCounterSettings.at("C");
  EXPECT_EQ(c->drawerCommand, "ESC p");
  EXPECT_EQ(c->drawerName, "Till");
  EXPECT_FALSE(c->drawerPulseEnabled);
  EXPECT_EQ(log.count(), 3);

  // Always the active branch's counters.
  ASSERT_TRUE(s->selectBranch("branch-2"));
  EXPECT_FALSE(s->selectCashCounter("A"));
  EXPECT_TRUE(s->addCashCounter("A"));
  EXPECT_EQ(counters(*s->branches[1]), QStringList({"1", "A"}));
  EXPECT_EQ(counters(*b), QStringList({"A", "B", "C", "D"}));
}

}  // namespace
