/*
 * Runs the in-memory store's rules for branches, locations, tables and cash counters against a
 * freshly seeded store, and checks the records, the selection, the signed-in user and the
 * notifications that result. Setup goes through the store's internals or updateRecord, which can
 * make states the public operations refuse, and then the operation under test is called on the
 * store itself. The seeded store starts with branch-main and loc1 at index 0 of their lists, so
 * inserted records follow from index 1 and are often addressed by position. A notification log is
 * built after the setup it must not count, and the clock is advanced by hand before a changed
 * timestamp is to be seen.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using store::ChangeReach;
using store::InMemoryPosStore;
using store::RecordKind;
using PlaceRefusal = store::InMemoryPosStore::PlaceRefusal;
using store_test::branch;
using store_test::NotificationLog;
using store_test::SeededStore;
using store_test::user;

// The name repeats the id, and the active flag keeps the model's default.
std::shared_ptr<models::BusinessLocation> location(const QString& id, const QString& branchId) {
  auto l = std::make_shared<models::BusinessLocation>();
  l->id = id;
  l->name = id;
  l->branchId = branchId;
  return l;
}

// The branch is fixed to branch-main whatever the location, so a test that moves a table can see
// its branch change. Passing a ticket id is what makes the table count as occupied when it or its
// location is removed; no such ticket has to exist in the store.
std::shared_ptr<models::DiningTable> table(const QString& id, const QString& locationId,
                                           std::optional<QString> ticketId = std::nullopt) {
  auto t = std::make_shared<models::DiningTable>();
  t->id = id;
  t->locationId = locationId;
  t->branchId = "branch-main";
  t->activeTicketId = std::move(ticketId);
  return t;
}

// The ticket is tied to a branch by its branch id alone, which is enough for deactivateBranch to
// find it.
std::shared_ptr<models::Ticket> ticketWithStatus(const QString& branchId,
                                                 models::TicketStatus status) {
  auto t = store_test::ticket("t-" + branchId, branchId);
  t->status = status;
  return t;
}

QStringList counters(const models::RestaurantBranch& b) { return b.cashCounters; }

// Returns the names in the order the settings container yields them, which the rename tests depend
// on. Each call also checks that an entry's own counter field agrees with the key it is stored
// under, so a rename that moved the entry but left the old name inside would fail here.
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
    QString refusal;               // "" when deactivated
  };
  const Case cases[] = {
      {"main branch", "branch-main", true, std::nullopt, PlaceRefusal::kKept},
      {"only active branch", "branch-2", false, std::nullopt, PlaceRefusal::kKept},
      {"open ticket", "branch-2", true, Status::open, PlaceRefusal::kBusy},
      {"ready ticket", "branch-2", true, Status::ready, PlaceRefusal::kBusy},
      {"closed ticket", "branch-2", true, Status::closed, ""},
      {"cancelled ticket", "branch-2", true, Status::cancelled, ""},
      {"no ticket", "branch-2", true, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SeededStore s;
    auto in = store::internals(*s);
    in.insert(branch("branch-2"));
    in.insert(branch("branch-3", c.secondActive));
    // The main branch is switched off with updateRecord because deactivateBranch refuses it. With
    // branch-3 inserted inactive as well, branch-2 is then the one active branch left.
    if (!c.secondActive) s->updateRecord(s->branches()[0], [](auto& b) { b.active = false; });
    if (c.ticket) in.insert(ticketWithStatus(c.target, *c.ticket));
    // Without this step a deactivation would stamp the same time the record already has, and the
    // updatedAt comparison below could not tell a change from a refusal.
    s.clock->advanceSeconds(30);
    // Index 1 is branch-2, since it was inserted straight after the seeded main branch.
    const auto target = c.target == "branch-main" ? s->branches()[0] : s->branches()[1];
    const auto stamp = target->updatedAt;
    const bool deactivated = c.refusal.isEmpty();
    NotificationLog log(*s);

    const auto result = s->deactivateBranch(target);
    EXPECT_EQ(result.ok(), deactivated) << c.name;
    if (!deactivated) {
      EXPECT_TRUE(result.refusedFor(c.refusal)) << c.name;
      EXPECT_EQ(result.sentence(), "") << c.name;  // refused before a screen offers it
    }
    EXPECT_EQ(target->active, !deactivated) << c.name;
    // A refusal must leave the timestamp alone as well as the active flag; a success must move it.
    EXPECT_EQ(target->updatedAt != stamp, deactivated) << c.name;
    ASSERT_EQ(log.count(), deactivated ? 1 : 0) << c.name;
    if (deactivated) {
      EXPECT_EQ(log.seen[0].change.ids(RecordKind::branch), QStringList{target->id}) << c.name;
    }
  }
}

// Sets up a state in which the obvious fallbacks are wrong: the main branch is inactive, and the
// list of locations starts with one of its own. The selection must therefore go past branch-main
// to branch-3, and past loc1 to loc-3a, the first location belonging to branch-3.
TEST(Branches, DeactivatingTheSelectedBranchMovesTheSelection) {
  SeededStore s;
  auto in = store::internals(*s);
  in.insert(branch("branch-2"));
  in.insert(branch("branch-3"));
  s->updateRecord(s->branches()[0], [](auto& b) { b.active = false; });
  in.rewriteList<models::BusinessLocation>([](store::RecordList<models::BusinessLocation>& l) {
    l = {location("loc1", "branch-main"), location("loc-3a", "branch-3"),
         location("loc-3b", "branch-3"), location("loc-2", "branch-2")};
  });
  in.setSelectedBranchId("branch-2");
  in.setSelectedLocationId("loc-2");
  in.setActiveTicket(store_test::ticket("draft", "branch-2"));
  // This user has no branch ids, which means no restriction, so moving to branch-3 does not sign
  // them out.
  auto everywhere = user("everywhere", "1111");
  in.setCurrentUser(everywhere);
  NotificationLog log(*s);

  ASSERT_TRUE(s->deactivateBranch(s->branches()[1]));
  EXPECT_EQ(s->selectedBranchId(), "branch-3");  // the first active branch in list order
  EXPECT_EQ(s->selectedLocationId(), "loc-3a");
  EXPECT_EQ(s->activeTicket(), nullptr);
  EXPECT_EQ(s->currentUser(), everywhere);
  // The deactivation, the moved selection and the dropped ticket arrive as one notification, not
  // one for each field.
  EXPECT_EQ(log.count(), 1);
  // Its records stay.
  EXPECT_EQ(s->locations().size(), 4u);
}

// Runs each operation twice, for a user limited to branch-main and for one without limits. What
// counts is the branch selected once the operation is over: the limited user is signed out if that
// is not branch-main.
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
         // Setting the selection through the internals leaves the limited user signed in, where
         // selectBranch would sign them out. Deactivating branch-2 then brings the selection back
         // to branch-main, the first active branch, so the user stays.
         store::internals(s).setSelectedBranchId("branch-2");
         EXPECT_TRUE(s.deactivateBranch(s.branches()[1]));
       },
       true},
      {"deactivate another branch",
       [](auto& s) { EXPECT_TRUE(s.deactivateBranch(s.branches()[1])); }, true},
  };
  for (const auto& c : cases) {
    for (const bool restricted : {true, false}) {
      SeededStore s;
      store::internals(*s).insert(branch("branch-2"));
      auto u = user("u", "1111");
      // An empty set of branch ids allows every branch; a single entry turns the set into a list
      // of the permitted ones.
      if (restricted) u->branchIds.insert("branch-main");
      store::internals(*s).setCurrentUser(u);
      store::internals(*s).setActiveTicket(store_test::ticket("draft"));
      c.op(*s);
      // For "add a branch" the limited user gives false, as the new branch becomes the selected
      // one, while the unlimited user gives true.
      const bool stays = !restricted || c.mainUserStays;
      EXPECT_EQ(s->currentUser() == u, stays) << c.name << " restricted " << restricted;
      if (!stays) {
        // Signing the user out also clears the active ticket. When the user stays, the ticket is
        // not checked, because some of these operations clear it and others keep it.
        EXPECT_EQ(s->activeTicket(), nullptr) << c.name;
      }
    }
  }
}

// An inactive branch and an unknown id get the same refusal and change nothing, so the selection
// and the draft ticket are checked before the successful call.
TEST(Branches, SelectBranch) {
  SeededStore s;
  auto in = store::internals(*s);
  in.insert(branch("branch-2"));
  in.insert(branch("branch-off", false));
  in.insert(location("loc-2", "branch-2"));
  in.setActiveTicket(store_test::ticket("draft"));
  NotificationLog log(*s);

  EXPECT_TRUE(s->selectBranch("branch-off").refusedFor(PlaceRefusal::kInvalid));
  EXPECT_TRUE(s->selectBranch("nowhere").refusedFor(PlaceRefusal::kInvalid));
  EXPECT_EQ(s->selectedBranchId(), "branch-main");
  EXPECT_NE(s->activeTicket(), nullptr);
  EXPECT_EQ(log.count(), 0);

  ASSERT_TRUE(s->selectBranch("branch-2"));
  EXPECT_EQ(s->selectedBranchId(), "branch-2");
  EXPECT_EQ(s->selectedLocationId(), "loc-2");
  // A successful selection drops the draft ticket, unlike addBranch, which also changes the
  // selected branch but keeps the ticket.
  EXPECT_EQ(s->activeTicket(), nullptr);
  ASSERT_EQ(log.count(), 1);
  // The device's own choice: saved, not sent to the cloud; only the store's fields changed.
  const store::StoreChange& change = log.seen[0].change;
  EXPECT_EQ(change.reach(), ChangeReach::thisInstallation);
  EXPECT_TRUE(log.seen[0].pendingSyncSkip);
  EXPECT_FALSE(log.seen[0].localSaveSkip);
  EXPECT_TRUE(change.touches(RecordKind::storeFields));
  EXPECT_FALSE(change.touches(RecordKind::branch));
  EXPECT_FALSE(change.touches(RecordKind::location));

  // A branch without locations keeps the selected location.
  in.insert(branch("branch-bare"));
  ASSERT_TRUE(s->selectBranch("branch-bare"));
  // The selected location can therefore belong to a branch other than the selected one: here loc-2
  // is branch-2's while branch-bare is selected.
  EXPECT_EQ(s->selectedLocationId(), "loc-2");
}

// A blank name throws instead of returning a refusal as updateBranch does. The name is tested
// after trimming and before anything is added, so neither the branch nor its location is left
// behind by the failed call.
TEST(Branches, AddBranch) {
  SeededStore s;
  NotificationLog log(*s);
  try {
    s->addBranch({.name = "   "});
    FAIL() << "a blank name is an argument error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Branch name is required.");
  }
  EXPECT_EQ(s->branches().size(), 1u);
  EXPECT_EQ(s->locations().size(), 1u);
  EXPECT_EQ(log.count(), 0);

  store::internals(*s).setActiveTicket(store_test::ticket("draft"));
  const auto added = s->addBranch({.name = " North ",
                                   .code = " N1 ",
                                   .address = " 1 Sea Road ",
                                   .phone = " 555 ",
                                   .legalNameArabic = " الشمال ",
                                   .taxRegistrationNumber = " T-1 ",
                                   .commercialRegistrationNumber = " C-1 "});
  ASSERT_EQ(s->branches().size(), 2u);
  EXPECT_EQ(s->branches()[1], added);
  // The part after the prefix is cut out by length alone, so the next check is what proves the
  // prefix: an id starting differently would not be rebuilt to the same string.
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
  // A new branch is usable at once: it gets one counter named "1", already selected and with its
  // own drawer entry.
  EXPECT_EQ(counters(*added), QStringList({"1"}));
  EXPECT_EQ(added->selectedCashCounter, "1");
  EXPECT_EQ(drawerKeys(*added), QStringList({"1"}));
  EXPECT_EQ(added->createdAt, s.clock->now());

  ASSERT_EQ(s->locations().size(), 2u);
  const auto& loc = s->locations()[1];
  EXPECT_EQ(loc->id, "loc-" + micros);  // one time for both ids
  EXPECT_EQ(loc->name, "North");
  EXPECT_EQ(loc->address, "1 Sea Road");
  EXPECT_EQ(loc->taxNumber, "");
  EXPECT_EQ(loc->branchId, added->id);
  EXPECT_TRUE(loc->active);

  EXPECT_EQ(s->selectedBranchId(), added->id);
  EXPECT_EQ(s->selectedLocationId(), loc->id);
  EXPECT_NE(s->activeTicket(), nullptr);  // nobody was signed out
  // The first of the two comes from setActiveTicket above, made while the log was already
  // listening. Everything addBranch does is in the second, at index 1.
  ASSERT_EQ(log.count(), 2);
  const store::StoreChange& change = log.seen[1].change;
  EXPECT_EQ(change.ids(RecordKind::branch, store::ChangeAction::added), QStringList{added->id});
  EXPECT_EQ(change.ids(RecordKind::location, store::ChangeAction::added), QStringList{loc->id});
  EXPECT_TRUE(change.touches(RecordKind::storeFields));  // the selection
}

TEST(Branches, UpdateBranchTrimsItsTexts) {
  SeededStore s;
  const auto main = s->branches()[0];
  s->updateRecord(main, [](auto& b) { b.cashCounters = {"A", "B"}; });
  NotificationLog log(*s);
  // The code "X" is valid, but the blank name refuses the whole update, so the code must still be
  // empty afterwards.
  EXPECT_TRUE(
      s->updateBranch(main, {.name = "  ", .code = "X"}).refusedFor(PlaceRefusal::kInvalid));
  EXPECT_EQ(main->code, "");
  EXPECT_EQ(log.count(), 0);

  s.clock->advanceSeconds(5);
  EXPECT_TRUE(s->updateBranch(main, {.name = " Centre ", .code = " C ", .phone = " 9 "}));
  EXPECT_EQ(main->name, "Centre");
  EXPECT_EQ(main->code, "C");
  EXPECT_EQ(main->phone, "9");
  EXPECT_EQ(main->address, "");
  EXPECT_EQ(main->updatedAt, s.clock->now());
  // The update covers the descriptive texts and leaves the cash counters as they were.
  EXPECT_EQ(counters(*main), QStringList({"A", "B"}));
  EXPECT_EQ(s->activeBranches().size(), 1u);
  EXPECT_EQ(log.count(), 1);
}

// Compares pointers, not contents, so a copy of a branch would fail. The inactive branch sits at
// index 1, which is why the second active one is at index 2 of the full list.
TEST(Branches, ActiveBranchesAreTheStoresOwnRecordsInOrder) {
  SeededStore s;
  store::internals(*s).insert(branch("branch-off", false));
  store::internals(*s).insert(branch("branch-2"));
  const auto active = s->activeBranches();
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0], s->branches()[0]);
  EXPECT_EQ(active[1], s->branches()[2]);
}

// --- Locations and tables ----------------------------------------------------------------------

TEST(Locations, AddAndUpdateKeepTheTextsAsGiven) {
  SeededStore s;
  store::internals(*s).insert(branch("branch-2"));
  // addLocation takes no branch argument; the new location goes to the selected branch.
  store::internals(*s).setSelectedBranchId("branch-2");
  NotificationLog log(*s);
  s->addLocation(" Terrace ", " Roof ", " 42 ");
  const auto loc = s->locations().back();
  EXPECT_TRUE(loc->id.startsWith("loc-"));
  EXPECT_EQ(loc->name, " Terrace ");
  EXPECT_EQ(loc->address, " Roof ");
  EXPECT_EQ(loc->taxNumber, " 42 ");
  EXPECT_EQ(loc->branchId, "branch-2");
  EXPECT_TRUE(loc->active);
  // Unlike branch texts, these are stored without trimming, so the spaces given above were
  // expected back unchanged.
  s->updateLocation(loc, "Garden", "", "7");
  EXPECT_EQ(loc->name, "Garden");
  EXPECT_EQ(loc->taxNumber, "7");

  s->addTable(loc->id, " T1 ", 4, " Window ");
  const auto t = s->tables().back();
  EXPECT_TRUE(t->id.startsWith("table-"));
  EXPECT_EQ(t->name, " T1 ");
  EXPECT_EQ(t->seats, 4);
  EXPECT_EQ(t->section, " Window ");
  EXPECT_EQ(t->locationId, loc->id);
  EXPECT_EQ(t->branchId, "branch-2");
  EXPECT_EQ(t->status, models::TableStatus::available);
  EXPECT_FALSE(t->activeTicketId);
  // The section comes before the seats here, while addTable takes the seats first.
  s->updateTable(t, "T9", "Bar", 2);
  EXPECT_EQ(t->name, "T9");
  EXPECT_EQ(t->section, "Bar");
  EXPECT_EQ(t->seats, 2);
  // One notification each for adding and updating the location, and adding and updating the table.
  EXPECT_EQ(log.count(), 4);
}

// Removing the only location does nothing and reports nothing. The free table matters: had the
// removal gone ahead, it would have been removed along with loc1.
TEST(Locations, TheLastLocationStays) {
  SeededStore s;
  store::internals(*s).insert(table("t1", "loc1"));
  NotificationLog log(*s);
  s->removeLocation(s->locations()[0]);
  EXPECT_EQ(s->locations().size(), 1u);
  EXPECT_EQ(s->tables().size(), 1u);
  EXPECT_EQ(log.count(), 0);
}

// Three tables cover the three outcomes: the free one goes with its location, the one holding a
// ticket id stays, and the one in another location is untouched.
TEST(Locations, RemovingALocationKeepsTablesWithAnOpenTicket) {
  SeededStore s;
  auto in = store::internals(*s);
  in.insert(location("loc-b", "branch-main"));
  for (auto t : {table("free", "loc1"), table("busy", "loc1", "t-7"), table("other", "loc-b")}) {
    in.insert(t);
  }
  NotificationLog log(*s);
  s->removeLocation(s->locations()[0]);
  ASSERT_EQ(s->locations().size(), 1u);
  EXPECT_EQ(s->locations()[0]->id, "loc-b");
  ASSERT_EQ(s->tables().size(), 2u);
  EXPECT_EQ(s->tables()[0]->id, "busy");
  EXPECT_EQ(s->tables()[0]->locationId, "loc1");  // still names the removed location
  EXPECT_EQ(s->tables()[1]->id, "other");
  EXPECT_EQ(s->selectedLocationId(), "loc-b");
  // The location, its free table and the moved selection are reported together.
  EXPECT_EQ(log.count(), 1);
}

// Uses three separate stores, one for each step of the fallback: another branch's location when
// nothing else is left, the active branch's own when there is one, and no move when the removed
// location was not selected.
TEST(Locations, TheSelectionFallsBackToAnyBranchsLocation) {
  SeededStore s;
  store::internals(*s).insert(location("loc-x", "branch-x"));
  s->removeLocation(s->locations()[0]);  // the active branch has no location left
  EXPECT_EQ(s->selectedLocationId(), "loc-x");

  SeededStore t;
  store::internals(*t).insert(location("loc-x", "branch-x"));
  store::internals(*t).insert(location("loc-m", "branch-main"));
  // loc-x comes before loc-m in the list, so picking simply the first location left would give the
  // wrong answer.
  t->removeLocation(t->locations()[0]);
  EXPECT_EQ(t->selectedLocationId(), "loc-m");  // the active branch's own first

  SeededStore u;
  store::internals(*u).insert(location("loc-x", "branch-x"));
  u->removeLocation(u->locations()[1]);  // not the selected one
  EXPECT_EQ(u->selectedLocationId(), "loc1");
}

// Two tables share the id "free" on purpose. Removing one of them takes both, since the removal
// matches by id and not by record, and the list goes from three to one.
TEST(Tables, ATableWithAnOpenTicketStays) {
  SeededStore s;
  for (auto t : {table("busy", "loc1", "t-1"), table("free", "loc1"), table("free", "loc1")}) {
    store::internals(*s).insert(t);
  }
  NotificationLog log(*s);
  s->removeTable(s->tables()[0]);
  EXPECT_EQ(s->tables().size(), 3u);
  EXPECT_EQ(log.count(), 0);
  s->removeTable(s->tables()[1]);
  ASSERT_EQ(s->tables().size(), 1u);  // every table with that id
  EXPECT_EQ(s->tables()[0]->id, "busy");
  EXPECT_EQ(log.count(), 1);
}

TEST(Tables, MovingATableToALocationOfTheActiveBranch) {
  SeededStore s;
  auto in = store::internals(*s);
  in.insert(branch("branch-2"));
  in.insert(location("loc-2", "branch-2"));
  in.insert(table("t", "loc1"));
  ASSERT_TRUE(s->selectBranch("branch-2"));
  NotificationLog log(*s);
  // The optional last argument moves the table to another location. The table began with
  // branch-main from the helper, so branch-2 below shows that the branch id is updated along with
  // the location id.
  s->updateTable(s->tables()[0], "Patio 1", "Patio", 6, "loc-2");
  const auto& t = *s->tables()[0];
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
  s->updateRecord(s->branches()[0], [](models::RestaurantBranch& b) {
    b.cashCounters = {"A", "B", "C"};
    b.selectedCashCounter = "B";
    // Clearing first fixes the order of the entries: looking up a name that has no entry creates
    // one, so the loop leaves exactly A, B, C in that order.
    b.cashCounterSettings.clear();
    for (const char* name : {"A", "B", "C"}) b.settingsForCashCounter(name);
    b.cashCounterSettings.at("B")->drawerName = "Drawer B";
    b.cashCounterSettings.at("B")->drawerCommand = "pulse-b";
    // A new entry has the pulse enabled, so false shows whether B's settings really survived an
    // operation or were replaced by defaults.
    b.cashCounterSettings.at("B")->drawerPulseEnabled = false;
  });
  return s;
}

TEST(CashCounters, Refusals) {
  // Each is refused as invalid input.
  const std::pair<const char*, std::function<core::Result<>(InMemoryPosStore&)>> cases[] = {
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
    const auto b = s->branches()[0];
    const auto stamp = b->updatedAt;
    // Moves the clock on so that a refused call which still stamped the branch would be noticed.
    s.clock->advanceSeconds(1);
    NotificationLog log(*s);
    EXPECT_TRUE(op(*s).refusedFor(PlaceRefusal::kInvalid)) << name;
    EXPECT_EQ(counters(*b), QStringList({"A", "B", "C"})) << name;
    EXPECT_EQ(drawerKeys(*b), QStringList({"A", "B", "C"})) << name;
    EXPECT_EQ(b->selectedCashCounter, "B") << name;
    EXPECT_EQ(b->updatedAt, stamp) << name;
    EXPECT_EQ(log.count(), 0) << name;
  }

  // The branch's last counter stays.
  SeededStore s;
  // This counter exists, so the refusal is kKept and not the kInvalid given for a missing one.
  EXPECT_TRUE(s->removeCashCounter("1").refusedFor(PlaceRefusal::kKept));
  EXPECT_EQ(counters(*s->branches()[0]), QStringList({"1"}));
}

// B is in the middle, so the test can tell the first counter left, A, from B's next neighbour, C.
// Removing C later leaves the selection alone because C was not selected, and the final refusal
// adds no notification, which keeps the count at two.
TEST(CashCounters, RemovingTheSelectedCounterSelectsTheFirstLeft) {
  SeededStore s = counterStore();
  const auto b = s->branches()[0];
  NotificationLog log(*s);
  EXPECT_TRUE(s->removeCashCounter(" B "));
  EXPECT_EQ(counters(*b), QStringList({"A", "C"}));
  EXPECT_EQ(drawerKeys(*b), QStringList({"A", "C"}));
  EXPECT_EQ(b->selectedCashCounter, "A");
  EXPECT_TRUE(s->removeCashCounter("C"));
  EXPECT_EQ(b->selectedCashCounter, "A");
  EXPECT_TRUE(s->removeCashCounter("A").refusedFor(PlaceRefusal::kKept));
  EXPECT_EQ(log.count(), 2);
}

// The two orders differ after a rename: the counter keeps its place in the list, while its drawer
// entry is taken out and put back at the end. Renaming B to Bar gives counters A, Bar, C but
// drawers A, C, Bar.
TEST(CashCounters, RenamingMovesTheDrawerToTheEndAndKeepsTheSelection) {
  SeededStore s = counterStore();
  const auto b = s->branches()[0];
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
  s->updateRecord(b, [](auto& branch) { branch.cashCounterSettings.erase("C"); });
  EXPECT_TRUE(s->updateCashCounter("C", "D"));
  // C's entry was erased just before, so there was nothing to carry over and D starts with an
  // empty drawer name and the pulse enabled.
  const auto fresh = b->cashCounterSettings.at("D");
  EXPECT_EQ(fresh->drawerName, "");
  EXPECT_TRUE(fresh->drawerPulseEnabled);

  // A drawer entry left under the new name by an earlier look-up is replaced, and the renamed
  // counter's entry still goes to the end.
  s->updateRecord(b,
                  [](auto& branch) { branch.settingsForCashCounter("E")->drawerName = "Stale"; });
  // Before this call the drawers are Bar, A, D, E; putting A back at the end gives Bar, D, E, A,
  // so E is no longer last when it is replaced.
  ASSERT_TRUE(s->updateCashCounter("A", "A"));
  EXPECT_EQ(drawerKeys(*b), QStringList({"Bar", "D", "E", "A"}));
  // E has a drawer entry but is not one of the branch's counters, so the name is free and the
  // rename is accepted. Both Bar and the stale E leave the drawers, giving D, A, and Bar's
  // settings are appended as E.
  EXPECT_TRUE(s->updateCashCounter("Bar", "E"));
  EXPECT_EQ(counters(*b), QStringList({"A", "E", "D"}));
  EXPECT_EQ(drawerKeys(*b), QStringList({"D", "A", "E"}));
  EXPECT_EQ(b->cashCounterSettings.at("E")->drawerName, "Drawer B");
}

// Adding a counter also selects it and creates its drawer entry. Names, the drawer command and the
// drawer name are trimmed at the ends only, so "ESC p" keeps its inner space.
TEST(CashCounters, AddSelectAndDrawerSettings) {
  SeededStore s = counterStore();
  store::internals(*s).insert(branch("branch-2"));
  const auto b = s->branches()[0];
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
  // One notification for each of the three calls: adding D, selecting A and changing C's drawer.
  EXPECT_EQ(log.count(), 3);

  // Always the active branch's counters.
  ASSERT_TRUE(s->selectBranch("branch-2"));
  // The main branch has a counter A, but branch-2 does not yet, so the same name is refused here
  // and can then be added to branch-2 without touching the main branch's list.
  EXPECT_FALSE(s->selectCashCounter("A"));
  EXPECT_TRUE(s->addCashCounter("A"));
  EXPECT_EQ(counters(*s->branches()[1]), QStringList({"1", "A"}));
  EXPECT_EQ(counters(*b), QStringList({"A", "B", "C", "D"}));
}

}  // namespace
