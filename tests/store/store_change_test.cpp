// What a commit of the store tells: the StoreChange (which records, by kind and id, were added,
// modified or removed, where the change came from and how far it goes), and the transactions
// that make one commit of each outermost scope. Then, on a store of a busy day, every operation
// tells once, and every record that differs afterwards (compared by its stored form) is among
// those it told.
#include "store/store_change.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "codecs/menu_codec.h"
#include "codecs/operational_codec.h"
#include "codecs/restaurant_codec.h"
#include "codecs/settings_codec.h"
#include "codecs/ticket_codec.h"
#include "core/json_text.h"
#include "support/busy_day.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace store_test {
namespace {

using store::Announce;
using store::ChangeAction;
using store::ChangeOrigin;
using store::ChangeReach;
using store::RecordKind;
using store::RecordStamp;
using store::StoreChange;

// --- StoreChange -------------------------------------------------------------------------------

TEST(StoreChange, NamesRecordsOrWholeKinds) {
  StoreChange change;
  EXPECT_TRUE(change.isEmpty());
  change.add(RecordKind::ticket, QStringLiteral("t1"));
  change.add(RecordKind::ticket, QStringLiteral("t1"));
  change.add(RecordKind::printJob, QStringLiteral("p1"));
  EXPECT_FALSE(change.isEmpty());
  EXPECT_EQ(change.ids(RecordKind::ticket), QStringList{QStringLiteral("t1")});
  EXPECT_TRUE(change.touches(RecordKind::ticket, QStringLiteral("t1")));
  EXPECT_FALSE(change.touches(RecordKind::ticket, QStringLiteral("t2")));
  EXPECT_FALSE(change.touches(RecordKind::table));
  EXPECT_FALSE(change.touchesAll(RecordKind::ticket));
  EXPECT_TRUE(change.touchesAny({RecordKind::table, RecordKind::printJob}));
  EXPECT_FALSE(change.touchesAny({RecordKind::table, RecordKind::user}));
  ASSERT_EQ(change.entries().size(), 2u);  // one entry per record, in the order first named
  EXPECT_EQ(change.entries()[0].kind, RecordKind::ticket);
  EXPECT_EQ(change.entries()[1].id, QStringLiteral("p1"));

  StoreChange other;
  other.addAll(RecordKind::ticket);
  change.merge(other);
  EXPECT_TRUE(change.touchesAll(RecordKind::ticket));
  EXPECT_TRUE(change.touches(RecordKind::ticket, QStringLiteral("t2")));
  EXPECT_TRUE(change.ids(RecordKind::ticket).isEmpty());  // no ids to go by
  EXPECT_EQ(change.ids(RecordKind::printJob), QStringList{QStringLiteral("p1")});
  // A record named after its kind changed as a whole adds nothing.
  change.add(RecordKind::ticket, QStringLiteral("t3"));
  EXPECT_TRUE(change.ids(RecordKind::ticket).isEmpty());
  ASSERT_EQ(change.entries().size(), 1u);

  change.merge(StoreChange::everything());
  EXPECT_TRUE(change.isEverything());
  EXPECT_TRUE(change.touches(RecordKind::user, QStringLiteral("u")));
  EXPECT_TRUE(change.touchesAll(RecordKind::statusLine));
  EXPECT_TRUE(change.ids(RecordKind::printJob).isEmpty());
  change.add(RecordKind::user, QStringLiteral("u"));
  EXPECT_TRUE(change.entries().empty());
}

// What one record went through, whether named several times in one change or in changes merged.
TEST(StoreChange, ActionsOfOneRecordCombine) {
  using A = ChangeAction;
  struct Case {
    const char* name;
    std::vector<A> actions;
    A counted;  // the one action the record counts as
  };
  const Case cases[] = {
      {"added", {A::added}, A::added},
      {"modified twice", {A::modified, A::modified}, A::modified},
      {"added, then modified: new to whoever looks", {A::added, A::modified}, A::added},
      {"modified, then removed", {A::modified, A::removed}, A::removed},
      {"added, then removed", {A::added, A::removed}, A::removed},
      {"removed, then added again", {A::removed, A::added}, A::modified},
      {"removed, added, removed", {A::removed, A::added, A::removed}, A::removed},
      // A change of what it embeds counts only while the record has no change of its own.
      {"embedded only", {A::embedded, A::embedded}, A::embedded},
      {"embedded, then modified", {A::embedded, A::modified}, A::modified},
      {"added, then embedded", {A::added, A::embedded}, A::added},
      {"embedded, then removed", {A::embedded, A::removed}, A::removed},
  };
  const QString id = QStringLiteral("r1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreChange named;
    StoreChange merged;
    for (const A action : c.actions) {
      named.add(RecordKind::table, id, action);
      StoreChange one;
      one.add(RecordKind::table, id, action);
      merged.merge(one);
    }
    for (const StoreChange* change : {&named, &merged}) {
      for (const A action : {A::added, A::modified, A::removed, A::embedded}) {
        EXPECT_EQ(change->ids(RecordKind::table, action),
                  action == c.counted ? QStringList{id} : QStringList())
            << static_cast<int>(action);
      }
      EXPECT_EQ(change->ids(RecordKind::table), QStringList{id});
      EXPECT_EQ(change->entries().front().embeddedOnly(), c.counted == A::embedded);
    }
    EXPECT_EQ(named, merged);
  }
}

TEST(StoreChange, MergingKeepsEveryOriginAndTheWidestReach) {
  const StoreChange none;
  EXPECT_EQ(none.reach(), ChangeReach::memoryOnly);
  for (const auto origin : {ChangeOrigin::counter, ChangeOrigin::guest, ChangeOrigin::staffDevice,
                            ChangeOrigin::cloud, ChangeOrigin::load}) {
    EXPECT_FALSE(none.from(origin));
    const StoreChange one(origin, ChangeReach::everywhere);
    EXPECT_EQ(one.origin(), origin);
    EXPECT_TRUE(one.from(origin));
  }

  StoreChange change(ChangeOrigin::cloud, ChangeReach::memoryOnly);
  change.merge(StoreChange(ChangeOrigin::guest, ChangeReach::thisInstallation));
  EXPECT_TRUE(change.from(ChangeOrigin::cloud));
  EXPECT_TRUE(change.from(ChangeOrigin::guest));
  EXPECT_FALSE(change.from(ChangeOrigin::counter));
  EXPECT_EQ(change.reach(), ChangeReach::thisInstallation);
  change.merge(StoreChange(ChangeOrigin::counter, ChangeReach::everywhere));
  EXPECT_EQ(change.reach(), ChangeReach::everywhere);
  change.merge(StoreChange(ChangeOrigin::load, ChangeReach::memoryOnly));
  EXPECT_EQ(change.reach(), ChangeReach::everywhere);  // never narrowed again
  EXPECT_TRUE(change.from(ChangeOrigin::load));

  change.setOrigin(ChangeOrigin::staffDevice);
  change.setReach(ChangeReach::memoryOnly);
  EXPECT_EQ(change.origin(), ChangeOrigin::staffDevice);
  EXPECT_FALSE(change.from(ChangeOrigin::cloud));
  EXPECT_EQ(change.reach(), ChangeReach::memoryOnly);

  // Everything keeps what it is given.
  const StoreChange load = StoreChange::everything();
  EXPECT_EQ(load.origin(), ChangeOrigin::load);
  EXPECT_EQ(load.reach(), ChangeReach::everywhere);
  const StoreChange reset = StoreChange::everything(ChangeOrigin::counter, ChangeReach::memoryOnly);
  EXPECT_EQ(reset.origin(), ChangeOrigin::counter);
  EXPECT_EQ(reset.reach(), ChangeReach::memoryOnly);
  EXPECT_FALSE(reset.isEmpty());
}

// The two old one-shot flags, as the reach tells them.
TEST(StoreChange, TheSkipsFollowTheReach) {
  const struct {
    ChangeReach reach;
    bool pendingSyncSkip;
    bool localSaveSkip;
  } cases[] = {
      {ChangeReach::memoryOnly, true, true},
      {ChangeReach::thisInstallation, true, false},
      {ChangeReach::everywhere, false, false},
  };
  for (const auto& c : cases) {
    const StoreChange change(ChangeOrigin::counter, c.reach);
    EXPECT_EQ(change.pendingSyncSkip(), c.pendingSyncSkip) << static_cast<int>(c.reach);
    EXPECT_EQ(change.localSaveSkip(), c.localSaveSkip) << static_cast<int>(c.reach);
  }
}

TEST(StoreChange, EqualityIsOverEverythingItSays) {
  const auto make = [](ChangeOrigin origin, ChangeReach reach) {
    StoreChange change(origin, reach);
    change.add(RecordKind::ticket, QStringLiteral("t1"), ChangeAction::added);
    change.add(RecordKind::user, QStringLiteral("u1"));
    return change;
  };
  const StoreChange a = make(ChangeOrigin::counter, ChangeReach::everywhere);
  EXPECT_EQ(a, make(ChangeOrigin::counter, ChangeReach::everywhere));
  EXPECT_NE(a, make(ChangeOrigin::guest, ChangeReach::everywhere));
  EXPECT_NE(a, make(ChangeOrigin::counter, ChangeReach::thisInstallation));
  StoreChange otherAction(ChangeOrigin::counter, ChangeReach::everywhere);
  otherAction.add(RecordKind::ticket, QStringLiteral("t1"));
  otherAction.add(RecordKind::user, QStringLiteral("u1"));
  EXPECT_NE(a, otherAction);
  StoreChange whole = a;
  whole.addAll(RecordKind::table);
  EXPECT_NE(a, whole);
}

// The names are stored beside the records: each kind has its own, and reads back to it.
TEST(StoreChange, KindNamesReadBack) {
  QStringList names;
  for (int k = 0; k < store::kRecordKindCount; ++k) {
    const auto kind = static_cast<RecordKind>(k);
    const QString name = store::recordKindName(kind);
    EXPECT_FALSE(name.isEmpty()) << k;
    EXPECT_FALSE(names.contains(name)) << name.toStdString();
    names << name;
    RecordKind read = RecordKind::user;
    ASSERT_TRUE(store::recordKindFromName(name, read)) << name.toStdString();
    EXPECT_EQ(read, kind);
  }
  EXPECT_EQ(store::recordKindName(RecordKind::ticket), QStringLiteral("ticket"));
  EXPECT_EQ(store::recordKindName(RecordKind::menuItem), QStringLiteral("menuItem"));
  EXPECT_EQ(store::recordKindName(RecordKind::pendingSyncChange),
            QStringLiteral("pendingSyncChange"));
  RecordKind kind = RecordKind::table;
  EXPECT_FALSE(store::recordKindFromName(QStringLiteral("Ticket"), kind));
  EXPECT_FALSE(store::recordKindFromName(QString(), kind));
  EXPECT_EQ(kind, RecordKind::table);  // left as it was
}

// Two installations agree on which of two stamps is later: by time, then by installation id.
TEST(StoreChange, StampsOrderByTimeThenInstallation) {
  const core::DateTime t = fixedStart();
  const RecordStamp early{t, QStringLiteral("b"), false};
  const RecordStamp late{t.addMicroseconds(1), QStringLiteral("a"), false};
  const RecordStamp sameTimeHigherId{t, QStringLiteral("c"), false};
  EXPECT_TRUE(late.newerThan(early));
  EXPECT_FALSE(early.newerThan(late));
  EXPECT_TRUE(sameTimeHigherId.newerThan(early));
  EXPECT_FALSE(early.newerThan(sameTimeHigherId));
  EXPECT_FALSE(early.newerThan(early));
  const RecordStamp tombstone{t, QStringLiteral("b"), true};
  EXPECT_FALSE(tombstone.newerThan(early));  // a removal is ordered as any change
  EXPECT_FALSE(early.newerThan(tombstone));
  EXPECT_NE(tombstone, early);
}

// --- Transactions ------------------------------------------------------------------------------

std::shared_ptr<models::DiningTable> diningTable(const QString& id) {
  auto t = std::make_shared<models::DiningTable>();
  t->id = id;
  t->name = id;
  t->locationId = QStringLiteral("loc1");
  t->branchId = QStringLiteral("branch-main");
  return t;
}

// The order in which one commit tells its followers.
struct Signals {
  std::vector<std::string> order;
  std::vector<QMetaObject::Connection> connections;

  explicit Signals(store::InMemoryPosStore& store) {
    connections.push_back(
        QObject::connect(&store, &store::InMemoryPosStore::committed,
                         [this](const StoreChange&) { order.push_back("committed"); }));
    connections.push_back(QObject::connect(&store, &store::InMemoryPosStore::changed,
                                           [this] { order.push_back("changed"); }));
    connections.push_back(
        QObject::connect(&store, &store::InMemoryPosStore::recordsChanged,
                         [this](const StoreChange&) { order.push_back("recordsChanged"); }));
  }
  ~Signals() {
    for (const auto& c : connections) QObject::disconnect(c);
  }
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;
};

// A scope opened inside another joins it: its notes, and those of the operations called inside,
// go into the outer one, which commits once at its end with its own origin and reach.
TEST(StoreTransaction, NestedScopesJoinTheOutermostAndCommitOnce) {
  SeededStore s;
  auto in = store::internals(*s);
  CommitLog commits(*s);
  NotificationLog log(*s);
  const auto countBefore = s->changeCount();
  {
    auto outer = s->transaction(ChangeOrigin::staffDevice, ChangeReach::everywhere);
    EXPECT_FALSE(outer.joined());
    EXPECT_TRUE(s->inTransaction());
    {
      auto inner = s->transaction(ChangeOrigin::cloud, ChangeReach::memoryOnly);
      EXPECT_TRUE(inner.joined());
      EXPECT_EQ(inner.origin(), ChangeOrigin::staffDevice);
      in.insert(diningTable(QStringLiteral("t1")));
    }
    EXPECT_TRUE(commits.commits.empty());  // the inner end commits nothing
    s->addTable(QStringLiteral("loc1"), QStringLiteral("T2"), 2, QStringLiteral("Hall"));
    s->updateBackupStatus(QStringLiteral("Working."));  // an operation of its own reach: joins
    EXPECT_TRUE(commits.commits.empty());
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(s->changeCount(), countBefore);
  }
  EXPECT_FALSE(s->inTransaction());
  ASSERT_EQ(commits.commits.size(), 1u);
  ASSERT_EQ(log.count(), 1);
  const StoreChange& change = commits.commits[0];
  EXPECT_EQ(change, log.seen[0].change);
  EXPECT_EQ(change.origin(), ChangeOrigin::staffDevice);
  EXPECT_FALSE(change.from(ChangeOrigin::cloud));
  EXPECT_EQ(change.reach(), ChangeReach::everywhere);
  EXPECT_EQ(change.ids(RecordKind::table, ChangeAction::added),
            QStringList({QStringLiteral("t1"), s->tables().back()->id}));
  EXPECT_TRUE(change.touches(RecordKind::statusLine));
  EXPECT_EQ(s->changeCount(), countBefore + 1);
}

TEST(StoreTransaction, AScopeThatChangesNothingCommitsNothing) {
  SeededStore s;
  CommitLog commits(*s);
  Signals told(*s);
  const auto countBefore = s->changeCount();
  { auto tx = s->transaction(); }
  s->updateBackupStatus(QStringLiteral("   "));  // blank: nothing to write
  s->importCloudAdminRestaurantRecords({});
  EXPECT_TRUE(commits.commits.empty());
  EXPECT_TRUE(told.order.empty());
  EXPECT_EQ(s->changeCount(), countBefore);
}

// committed() first, to every follower; then changed() and recordsChanged() with the same change.
TEST(StoreTransaction, ACommitTellsCommittedThenChangedThenRecordsChanged) {
  SeededStore s;
  Signals told(*s);
  CommitLog commits(*s);
  NotificationLog log(*s);
  s->addTable(QStringLiteral("loc1"), QStringLiteral("T1"), 4, QStringLiteral("Hall"));
  EXPECT_EQ(told.order, (std::vector<std::string>{"committed", "changed", "recordsChanged"}));
  ASSERT_EQ(commits.commits.size(), 1u);
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(commits.commits[0], log.seen[0].change);
  EXPECT_EQ(log.seen[0].change.ids(RecordKind::table, ChangeAction::added),
            QStringList{s->tables().back()->id});
}

// Bookkeeping (Announce::withNext) is committed and told to committed() at once, but to the
// other listeners only with the next commit that tells: that one's recordsChanged() covers both.
TEST(StoreTransaction, BookkeepingRidesOnTheNextCommitThatTells) {
  SeededStore s;
  {
    auto tx = s->transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
    store::internals(*s)._queuePendingSyncChange(models::PendingSyncChangeKind::order,
                                                 QStringLiteral("t1"), s->now());
  }
  ASSERT_EQ(s->pendingSyncChanges().size(), 1u);
  const QString queued = s->pendingSyncChanges()[0]->id;
  Signals told(*s);
  CommitLog commits(*s);
  NotificationLog log(*s);
  const auto countBefore = s->changeCount();

  s->markSyncedChanges({queued});
  EXPECT_EQ(told.order, std::vector<std::string>{"committed"});
  ASSERT_EQ(commits.commits.size(), 1u);
  EXPECT_EQ(commits.commits[0].ids(RecordKind::pendingSyncChange, ChangeAction::removed),
            QStringList{queued});
  EXPECT_EQ(log.count(), 0);
  EXPECT_NE(s->changeCount(), countBefore);  // what was derived before is out of date

  // A second piece of bookkeeping waits with the first.
  {
    auto tx = s->transaction(ChangeOrigin::counter, ChangeReach::memoryOnly, Announce::withNext);
    tx.modified(RecordKind::storeFields, store::kStoreFieldsRecordId);
  }
  EXPECT_EQ(log.count(), 0);

  s->addTable(QStringLiteral("loc1"), QStringLiteral("T1"), 4, QStringLiteral("Hall"));
  ASSERT_EQ(commits.commits.size(), 3u);
  ASSERT_EQ(log.count(), 1);
  // committed() had the table alone; the listeners hear of all three commits at once.
  const StoreChange& own = commits.commits[2];
  EXPECT_FALSE(own.touches(RecordKind::pendingSyncChange));
  const StoreChange& heard = log.seen[0].change;
  EXPECT_EQ(heard.ids(RecordKind::pendingSyncChange, ChangeAction::removed), QStringList{queued});
  EXPECT_TRUE(heard.touches(RecordKind::storeFields));
  EXPECT_EQ(heard.ids(RecordKind::table), QStringList{s->tables().back()->id});
  EXPECT_EQ(heard.reach(), ChangeReach::everywhere);  // the widest of them
  EXPECT_TRUE(heard.from(ChangeOrigin::counter));

  // Carried once: the next commit tells only itself.
  s->updateBackupStatus(QStringLiteral("Saved."));
  ASSERT_EQ(log.count(), 2);
  EXPECT_FALSE(log.seen[1].change.touches(RecordKind::pendingSyncChange));
  EXPECT_FALSE(log.seen[1].change.touches(RecordKind::table));
  EXPECT_EQ(log.seen[1].change.reach(), ChangeReach::thisInstallation);
}

// A change made while a listener may be reading (a getter's) is committed at once and told on
// the next turn of the event loop; so is one whose scope ends by an exception.
TEST(StoreTransaction, NextTurnAndUnwindingChangesAreToldLater) {
  SeededStore s;
  CommitLog commits(*s);
  NotificationLog log(*s);
  {
    auto tx = s->transaction(ChangeOrigin::counter, ChangeReach::everywhere, Announce::nextTurn);
    store::internals(*s).insert(diningTable(QStringLiteral("t1")));
  }
  EXPECT_EQ(commits.commits.size(), 1u);
  EXPECT_EQ(log.count(), 0);
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.seen[0].change.ids(RecordKind::table), QStringList{QStringLiteral("t1")});

  try {
    auto tx = s->transaction();
    store::internals(*s).insert(diningTable(QStringLiteral("t2")));
    throw std::runtime_error("failed half way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(s->inTransaction());
  ASSERT_EQ(commits.commits.size(), 2u);  // what was changed is kept, and committed
  EXPECT_EQ(log.count(), 1);
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(log.count(), 2);
  EXPECT_EQ(log.seen[1].change.ids(RecordKind::table), QStringList{QStringLiteral("t2")});
}

// updateRecord changes one stored record in place, in a transaction of the given origin and reach.
TEST(StoreTransaction, UpdateRecordNotesTheRecordWithItsOriginAndReach) {
  SeededStore s;
  const auto table = store::internals(*s).insert(diningTable(QStringLiteral("t1")));
  NotificationLog log(*s);
  s->updateRecord(
      table, [](models::DiningTable& t) { t.name = QStringLiteral("Window"); },
      ChangeOrigin::staffDevice, ChangeReach::thisInstallation);
  EXPECT_EQ(s->tables()[0], table);  // the same record
  EXPECT_EQ(table->name, QStringLiteral("Window"));
  ASSERT_EQ(log.count(), 1);
  const StoreChange& change = log.seen[0].change;
  EXPECT_EQ(change.origin(), ChangeOrigin::staffDevice);
  EXPECT_EQ(change.reach(), ChangeReach::thisInstallation);
  EXPECT_EQ(change.ids(RecordKind::table, ChangeAction::modified), QStringList{table->id});
  ASSERT_EQ(change.entries().size(), 1u);
}

// Who is signed in, the open ticket and the chosen branch and location are the session: a commit
// that changes any of them names it beside the store's fields; the order counter alone does not.
TEST(StoreTransaction, TheSessionIsNamedWhenItChanges) {
  SeededStore s;
  auto in = store::internals(*s);
  NotificationLog log(*s);
  in.setTicketCounter(2000);
  in.setCurrentUser(user(QStringLiteral("u1"), QStringLiteral("1234")));
  {
    // Changed and changed back within one commit: the session is as it was.
    auto tx = s->transaction();
    const auto was = s->activeTicket();
    in.setActiveTicket(ticket(QStringLiteral("draft")));
    in.setActiveTicket(was);
  }
  in.setSelectedLocationId(QStringLiteral("loc-2"));
  ASSERT_EQ(log.count(), 4);
  EXPECT_TRUE(log.seen[0].change.touches(RecordKind::storeFields));
  EXPECT_FALSE(log.seen[0].change.touches(RecordKind::session));
  EXPECT_TRUE(log.seen[1].change.touches(RecordKind::session));
  EXPECT_FALSE(log.seen[2].change.touches(RecordKind::session));
  EXPECT_TRUE(log.seen[3].change.touches(RecordKind::session));
}

// Each record a commit names gets its stamp then: the time of the commit and this installation.
// A removed record keeps its stamp as a tombstone; the store's own fields and the status line
// have none.
TEST(StoreTransaction, CommitsStampWhatTheyChanged) {
  SeededStore s;
  auto in = store::internals(*s);
  s->updateSettings([](models::PosSettings& p) {
    p.installedDeviceId = QStringLiteral("device-1");
    p.businessName = QStringLiteral("Grill");
  });
  const core::DateTime t0 = s->now();
  // The settings carry the installation they were changed to: it is read at the commit. (A
  // change of only the installation's own fields, such as its id, leaves their stamp as it was.)
  EXPECT_EQ(s->stampOf(RecordKind::settings, store::kSettingsRecordId),
            (RecordStamp{t0, QStringLiteral("device-1"), false}));

  std::shared_ptr<const models::DiningTable> table;
  {
    auto tx = s->transaction();
    table = in.insert(diningTable(QStringLiteral("t1")));
    s.clock->advanceSeconds(5);  // the stamp is the commit's time, not the note's
  }
  const core::DateTime t1 = s->now();
  EXPECT_EQ(s->stampOf(RecordKind::table, QStringLiteral("t1")),
            (RecordStamp{t1, QStringLiteral("device-1"), false}));

  s.clock->advanceSeconds(5);
  s->updateTable(table, QStringLiteral("Window"), QStringLiteral("Hall"), 2);
  EXPECT_EQ(s->stampOf(RecordKind::table, QStringLiteral("t1"))->changedAt, s->now());

  s.clock->advanceSeconds(5);
  s->removeTable(table);
  EXPECT_TRUE(s->tables().empty());
  EXPECT_EQ(s->stampOf(RecordKind::table, QStringLiteral("t1")),
            (RecordStamp{s->now(), QStringLiteral("device-1"), true}));

  // Removed and put back in one commit: there again, no tombstone.
  s.clock->advanceSeconds(5);
  {
    auto tx = s->transaction();
    const auto again = in.insert(diningTable(QStringLiteral("t2")));
    in.erase(again);
    in.insert(diningTable(QStringLiteral("t2")));
  }
  EXPECT_EQ(s->stampOf(RecordKind::table, QStringLiteral("t2")),
            (RecordStamp{s->now(), QStringLiteral("device-1"), false}));

  s->updateBackupStatus(QStringLiteral("Saved."));
  in.setTicketCounter(5000);
  EXPECT_FALSE(s->stampOf(RecordKind::statusLine, store::kStatusLineRecordId));
  EXPECT_FALSE(s->stampOf(RecordKind::storeFields, store::kStoreFieldsRecordId));
  EXPECT_FALSE(s->stampOf(RecordKind::table, QStringLiteral("never")));
}

// A list rewritten as a whole stamps each of its records.
TEST(StoreTransaction, AWholeListStampsEachRecord) {
  SeededStore s;
  auto in = store::internals(*s);
  in.rewriteList<models::DiningTable>([](store::RecordList<models::DiningTable>& list) {
    list = {diningTable(QStringLiteral("a")), diningTable(QStringLiteral("b"))};
  });
  for (const char* id : {"a", "b"}) {
    const auto stamp = s->stampOf(RecordKind::table, QString::fromLatin1(id));
    ASSERT_TRUE(stamp) << id;
    EXPECT_EQ(stamp->changedAt, s->now());
    EXPECT_FALSE(stamp->removed);
  }
}

// What the cloud gave carries no installation of this one, or the stamp the cloud said; a load
// keeps the stamps it came with and stamps nothing.
TEST(StoreTransaction, TheCloudsAndALoadsRecordsKeepTheirOwnStamps) {
  SeededStore s;
  auto in = store::internals(*s);
  s->updateSettings(
      [](models::PosSettings& p) { p.installedDeviceId = QStringLiteral("device-1"); });

  in.insert(diningTable(QStringLiteral("cloud")), ChangeOrigin::cloud,
            ChangeReach::thisInstallation);
  EXPECT_EQ(s->stampOf(RecordKind::table, QStringLiteral("cloud")),
            (RecordStamp{s->now(), QString(), false}));

  const RecordStamp given{fixedStart().addDays(-3), QStringLiteral("device-9"), false};
  {
    auto tx = s->transaction(ChangeOrigin::cloud, ChangeReach::thisInstallation);
    in.insert(diningTable(QStringLiteral("given")));
    tx.stamp(RecordKind::table, QStringLiteral("given"), given);
  }
  EXPECT_EQ(s->stampOf(RecordKind::table, QStringLiteral("given")), given);

  in.insert(diningTable(QStringLiteral("loaded")), ChangeOrigin::load, ChangeReach::memoryOnly);
  EXPECT_FALSE(s->stampOf(RecordKind::table, QStringLiteral("loaded")));
  EXPECT_EQ(s->tables().size(), 3u);
}

// --- Every operation tells what it changed, on a busy day ---------------------------------------

// Every record of the store as its stored text, by kind and id, and the store's own fields as
// one text. The draft open in the editor counts as a ticket.
using Records = std::map<std::pair<RecordKind, QString>, std::string>;

template <typename T, typename Write>
void addAll(Records& out, RecordKind kind, const store::RecordList<T>& list, Write write) {
  for (const auto& record : list) {
    std::string& text = out[{kind, record->id}];  // repeated ids: both texts, in order
    text += core::compactJson(write(*record)).toStdString();
  }
}

Records recordsOf(const InMemoryPosStore& s) {
  Records out;
  addAll(out, RecordKind::user, s.users(), codecs::userToJson);
  addAll(out, RecordKind::table, s.tables(), codecs::tableToJson);
  addAll(out, RecordKind::category, s.categories(), codecs::categoryToJson);
  addAll(out, RecordKind::menuItem, s.menuItems(), codecs::menuItemToJson);
  addAll(out, RecordKind::modifierGroup, s.modifierGroups(), codecs::modifierGroupToJson);
  addAll(out, RecordKind::inventoryItem, s.inventory(), codecs::inventoryItemToJson);
  addAll(out, RecordKind::customer, s.customers(), codecs::customerToJson);
  addAll(out, RecordKind::location, s.locations(), codecs::locationToJson);
  // The status line is stored in the settings but is a kind of its own.
  models::PosSettings settings = s.settings();
  out[{RecordKind::statusLine, QString()}] = settings.backupStatus.toStdString();
  settings.backupStatus.clear();
  out[{RecordKind::settings, QString()}] =
      core::compactJson(codecs::settingsToJson(settings)).toStdString();
  addAll(out, RecordKind::branch, s.branches(), codecs::branchToJson);
  const auto ticketText = [](const models::Ticket& t) { return codecs::ticketToJson(t); };
  addAll(out, RecordKind::ticket, s.tickets(), ticketText);
  if (s.activeTicket() && !s.ticketById(s.activeTicket()->id)) {
    addAll(out, RecordKind::ticket, store::RecordList<models::Ticket>{s.activeTicket()},
           ticketText);
  }
  addAll(out, RecordKind::printJob, s.printJobs(), codecs::printJobToJson);
  addAll(out, RecordKind::cashMovement, s.cashMovements(), codecs::cashMovementToJson);
  addAll(out, RecordKind::stockMovement, s.stockMovements(), codecs::stockMovementToJson);
  for (const auto& session : s.quorvelSessions()) {
    out[{RecordKind::quorvelSession, session->token}] +=
        core::compactJson(codecs::quorvelSessionToJson(*session)).toStdString();
  }
  addAll(out, RecordKind::onlineOrderDraft, s.onlineOrderDrafts(), codecs::onlineOrderDraftToJson);
  addAll(out, RecordKind::apiIntegration, s.apiIntegrations(), codecs::apiIntegrationToJson);
  addAll(out, RecordKind::vendor, s.vendors(), codecs::vendorToJson);
  addAll(out, RecordKind::purchaseBill, s.purchaseBills(), codecs::purchaseBillToJson);
  addAll(out, RecordKind::databaseAction, s.databaseActions(), codecs::databaseActionToJson);
  addAll(out, RecordKind::appErrorLog, s.appErrorLogs(), codecs::appErrorLogToJson);
  addAll(out, RecordKind::orderAlert, s.orderAlerts(), codecs::incomingOrderAlertToJson);
  addAll(out, RecordKind::printer, s.printers(), codecs::printerToJson);
  addAll(out, RecordKind::pendingSyncChange, s.pendingSyncChanges(),
         codecs::pendingSyncChangeToJson);
  addAll(out, RecordKind::adminRestaurant, s.adminRestaurants(), codecs::adminRestaurantToJson);
  QStringList fields{
      QString::number(s.deductStockPurchasesFromCash()),
      QString::number(s.unreadWifiOrderCount()),
      QString::number(s.unreadOrderAlertCount()),
      QString::number(s.pendingSyncChangeCount()),
      s.lastSyncAttemptAt() ? s.lastSyncAttemptAt()->toIso8601() : QString(),
      s.lastSuccessfulSyncAt() ? s.lastSuccessfulSyncAt()->toIso8601() : QString(),
      QString::number(s.superAdminSignedIn()),
      core::compactJson(codecs::restaurantAccountToJson(s.restaurantAccount())),
      s.selectedBranchId(),
      s.selectedLocationId(),
      QString::number(s.ticketCounter()),
      QString::number(reinterpret_cast<quintptr>(s.currentUser().get())),
      QString::number(reinterpret_cast<quintptr>(s.activeTicket().get())),
  };
  for (const QString& id : s.deletedAdminRestaurantIds()) fields << id;
  out[{RecordKind::storeFields, QString()}] = fields.join(u'|').toStdString();
  return out;
}

// What the notifications of one operation told, merged.
struct Told {
  int notifications = 0;
  StoreChange change;
};

// The kinds that are one record each: told by kind.
bool oneOfAKind(RecordKind kind) {
  return kind == RecordKind::settings || kind == RecordKind::storeFields ||
         kind == RecordKind::statusLine;
}

// Runs the operation; every record that it changed must be among those its notifications told.
Told runTelling(InMemoryPosStore& s, const std::function<void()>& operation) {
  const Records before = recordsOf(s);
  Told told;
  const auto connection =
      QObject::connect(&s, &InMemoryPosStore::recordsChanged, [&told](const StoreChange& change) {
        ++told.notifications;
        told.change.merge(change);
      });
  operation();
  QObject::disconnect(connection);
  const Records after = recordsOf(s);
  const auto check = [&told](const std::pair<RecordKind, QString>& key) {
    EXPECT_TRUE(oneOfAKind(key.first) ? told.change.touches(key.first)
                                      : told.change.touches(key.first, key.second))
        << "not told: " << store::recordKindName(key.first).toStdString() << " id "
        << key.second.toStdString();
  };
  for (const auto& [key, text] : after) {
    const auto was = before.find(key);
    if (was == before.end() || was->second != text) check(key);
  }
  for (const auto& [key, text] : before) {
    if (!after.contains(key)) check(key);
  }
  return told;
}

class StoreChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch = std::make_shared<HeldPrintDispatch>();
    st.setPrintDispatch(dispatch);
  }

  std::shared_ptr<const models::Ticket> guestOrder() {
    return st.createQuorvelOrder(QString(), QStringLiteral("T9"), QStringLiteral("10.0.0.9"),
                                 QString(), QStringLiteral("T9"), QStringLiteral("no ice"),
                                 {{.item = day.burger, .quantity = 2}}, QString(), QString());
  }

  BusyDay day;
  InMemoryPosStore& st = day.st;
  std::shared_ptr<HeldPrintDispatch> dispatch;
};

// A guest's order queues its kitchen ticket and its receipt: one notification for all three,
// which names the new ticket and its print jobs, and the jobs go to the printer after it.
TEST_F(StoreChanges, AGuestOrderNotifiesOnceAndNamesItsTicketAndPrints) {
  std::size_t sentBeforeNotification = 99;
  const auto watching = QObject::connect(&st, &InMemoryPosStore::changed,
                                         [&] { sentBeforeNotification = dispatch->held.size(); });
  std::shared_ptr<const models::Ticket> ticket;
  const Told told = runTelling(st, [&] { ticket = guestOrder(); });
  QObject::disconnect(watching);
  EXPECT_EQ(told.notifications, 1);
  EXPECT_FALSE(told.change.isEverything());
  EXPECT_EQ(told.change.origin(), ChangeOrigin::guest);
  EXPECT_EQ(told.change.reach(), ChangeReach::everywhere);
  EXPECT_EQ(told.change.ids(RecordKind::ticket), QStringList{ticket->id});
  EXPECT_EQ(told.change.ids(RecordKind::ticket, ChangeAction::added), QStringList{ticket->id});
  ASSERT_EQ(told.change.ids(RecordKind::printJob, ChangeAction::added).size(), 2);
  EXPECT_EQ(sentBeforeNotification, 0u);
  EXPECT_EQ(dispatch->held.size(), 2u);
  // Neither the menu nor the users changed.
  EXPECT_FALSE(told.change.touches(RecordKind::menuItem));
  EXPECT_FALSE(told.change.touches(RecordKind::user));
  EXPECT_FALSE(told.change.touches(RecordKind::settings));
}

// Each operation of the counter and of order intake notifies once and tells all it changed.
TEST_F(StoreChanges, TicketOperationsTellWhatTheyChanged) {
  const auto cloudOrder = core::parseJson(
      QStringLiteral(
          R"({"orderId": "cloud-order-2", "orderNumber": "W-18", "saleType": "online",
          "items": [{"itemId": "%1", "quantity": 1}]})")
          .arg(day.burger->id));
  std::shared_ptr<const models::Ticket> quick;
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"a guest's order", [&] { guestOrder(); }},
      {"a staff order",
       [&] {
         st.createStaffOrder(QString(), false, QString(), {{.item = day.coffee, .quantity = 1}},
                             QStringLiteral("Sara"), QStringLiteral("A1"), false, QString());
       }},
      {"an order from the cloud",
       [&] { st.importOnlineOrderDocuments({*cloudOrder}, day.clock.now().addDays(-1)); }},
      {"a quick sale opened", [&] { quick = st.openQuickSale(); }},
      {"its first item, which stores it", [&] { EXPECT_TRUE(st.addItem(day.burger)); }},
      {"another item", [&] { EXPECT_TRUE(st.addItem(day.coffee)); }},
      {"a gift", [&] { EXPECT_TRUE(st.toggleGift(quick->lines.back())); }},
      {"a line taken away", [&] { EXPECT_TRUE(st.changeQuantity(quick->lines.back(), -1)); }},
      {"WhatsApp consent",
       [&] { st.updateTicketWhatsApp(quick, true, QStringLiteral("+968 9123 0000")); }},
      {"a payment in part", [&] { EXPECT_TRUE(st.addPayment(models::PaymentType::cash, 1)); }},
      {"the payment in full: stock, e-invoice, receipt",
       [&] { EXPECT_TRUE(st.addPayment(models::PaymentType::card, 100)); }},
      {"an edit of the issued receipt, refused", [&] { EXPECT_FALSE(st.addItem(day.coffee)); }},
      {"ready", [&] { EXPECT_TRUE(st.updateTicketStatus(quick, models::TicketStatus::ready)); }},
      {"closed", [&] { EXPECT_TRUE(st.updateTicketStatus(quick, models::TicketStatus::closed)); }},
      {"a ticket selected", [&] { st.selectTicket(st.tickets().front()); }},
      {"the editor closed", [&] { st.closeActiveTicketEditor(); }},
      {"a table opened", [&] { st.openTicket(st.tables().front()->id); }},
      {"the alerts seen", [&] { st.markOrderAlertsSeen(); }},
      {"a receipt printed again", [&] { st.queueReceiptPrint(*st.tickets().front()); }},
      {"a test print", [&] { st.queueTestPrint(models::PrintJobType::kitchen); }},
      // (The answers are copied out: answering may hold another job, which moves the list.)
      {"a job printed",
       [&] {
         const auto done = dispatch->held.front().done;
         done({.success = true, .message = {}});
       }},
      {"a job failed, moved to its backup printer",
       [&] {
         const auto done = dispatch->held.back().done;
         done({.success = false, .message = QStringLiteral("Offline")});
       }},
  };
  for (const auto& [what, operation] : operations) {
    SCOPED_TRACE(what);
    const Told told = runTelling(st, operation);
    EXPECT_EQ(told.notifications, 1);
    EXPECT_FALSE(told.change.isEverything());
  }
}

// The cloud's orders are not sent back: the one notification of an import, which also queued
// their kitchen tickets, is the cloud's and stays on this installation.
TEST_F(StoreChanges, AnImportWithPrintsNotifiesOnceAsTheClouds) {
  const auto order = core::parseJson(QStringLiteral(
                                         R"({"orderId": "cloud-order-3", "saleType": "online",
          "items": [{"itemId": "%1", "quantity": 1}]})")
                                         .arg(day.coffee->id));
  const std::size_t jobs = st.printJobs().size();
  NotificationLog log(st);
  EXPECT_EQ(st.importOnlineOrderDocuments({*order}, day.clock.now().addDays(-1)), 1);
  EXPECT_EQ(st.printJobs().size(), jobs + 1);
  ASSERT_EQ(log.count(), 1);
  const StoreChange& change = log.seen.front().change;
  EXPECT_TRUE(log.seen.front().pendingSyncSkip);
  EXPECT_FALSE(log.seen.front().localSaveSkip);
  EXPECT_EQ(change.origin(), ChangeOrigin::cloud);
  EXPECT_EQ(change.reach(), ChangeReach::thisInstallation);
  EXPECT_EQ(change.ids(RecordKind::ticket, ChangeAction::added),
            QStringList{QStringLiteral("cloud-order-3")});
  EXPECT_EQ(change.ids(RecordKind::printJob, ChangeAction::added),
            QStringList{st.printJobs().front()->id});
}

// An edit of the settings tells the settings, and nothing else: no operation tells everything.
TEST_F(StoreChanges, ASettingsEditTellsTheSettingsOnly) {
  const Told told = runTelling(st, [&] {
    st.updateSettings([](models::PosSettings& s) { s.businessName = QStringLiteral("Harbour"); });
  });
  EXPECT_EQ(told.notifications, 1);
  EXPECT_FALSE(told.change.isEverything());
  EXPECT_TRUE(told.change.touches(RecordKind::settings));
  ASSERT_EQ(told.change.entries().size(), 1u);
  EXPECT_FALSE(told.change.touches(RecordKind::ticket, QStringLiteral("any")));
}

}  // namespace
}  // namespace store_test
