// A program that follows another one's saves of the same data (the customer display beside the
// counter, which holds the data): each save of the counter is taken up into the very store the
// display shows, which is then what a whole read of the data gives, and the commit that takes it
// up names what it changed; the work of it is that of the records the save put, however many
// tickets the store holds.

#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "event_loop_support.h"
#include "persistence/database_tables.h"
#include "persistence/local_pos_persistence.h"
#include "persistence/local_state_storage.h"
#include "persistence/snapshot_step.h"
#include "persistence/store_snapshot.h"
#include "persistence/store_snapshot_internal.h"
#include "storage_fixture.h"
#include "support/busy_day.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace persistence::testing {
namespace {

using core::Json;
using store::InMemoryPosStore;
using store::RecordKey;
using store::RecordKind;
using store::StoreChange;
using store_test::byId;
using StorePtr = std::unique_ptr<InMemoryPosStore>;

// The snapshot's lists and the kind of their records.
const std::vector<std::pair<const char*, RecordKind>>& snapshotLists() {
  static const std::vector<std::pair<const char*, RecordKind>> lists = {
      {"users", RecordKind::user},
      {"tables", RecordKind::table},
      {"categories", RecordKind::category},
      {"menuItems", RecordKind::menuItem},
      {"modifierGroups", RecordKind::modifierGroup},
      {"inventory", RecordKind::inventoryItem},
      {"customers", RecordKind::customer},
      {"locations", RecordKind::location},
      {"branches", RecordKind::branch},
      {"tickets", RecordKind::ticket},
      {"printJobs", RecordKind::printJob},
      {"cashMovements", RecordKind::cashMovement},
      {"stockMovements", RecordKind::stockMovement},
      {"quorvelSessions", RecordKind::quorvelSession},
      {"onlineOrderDrafts", RecordKind::onlineOrderDraft},
      {"apiIntegrations", RecordKind::apiIntegration},
      {"vendors", RecordKind::vendor},
      {"purchaseBills", RecordKind::purchaseBill},
      {"databaseActions", RecordKind::databaseAction},
      {"appErrorLogs", RecordKind::appErrorLog},
      {"orderAlerts", RecordKind::orderAlert},
      {"printers", RecordKind::printer},
      {"pendingSyncChanges", RecordKind::pendingSyncChange},
      {"adminRestaurants", RecordKind::adminRestaurant},
  };
  return lists;
}

// The store as its snapshot, but for the status line: each program's own sentence.
Json withoutStatusLine(const InMemoryPosStore& store) {
  Json snapshot = storeToSnapshot(store);
  snapshot["settings"]["backupStatus"] = "";
  return snapshot;
}

// The records whose text differs between two snapshots (added, changed or gone), the settings
// and the store's own fields among them.
QSet<RecordKey> changedBetween(const Json& before, const Json& after) {
  QSet<RecordKey> changed;
  const auto idOf = [](const Json& record, RecordKind kind) {
    return QString::fromStdString(
        record.at(kind == RecordKind::quorvelSession ? "token" : "id").get<std::string>());
  };
  QSet<QString> listKeys;
  for (const auto& [key, kind] : snapshotLists()) {
    listKeys.insert(QString::fromLatin1(key));
    std::map<QString, const Json*> old;
    for (const Json& record : before.at(key)) old[idOf(record, kind)] = &record;
    for (const Json& record : after.at(key)) {
      const QString id = idOf(record, kind);
      const auto found = old.find(id);
      if (found == old.end() || *found->second != record) changed.insert({kind, id});
      if (found != old.end()) old.erase(found);
    }
    for (const auto& [id, record] : old) changed.insert({kind, id});
  }
  if (before.at("settings") != after.at("settings")) {
    changed.insert({RecordKind::settings, QStringLiteral("settings")});
  }
  for (const auto& [key, value] : after.items()) {
    const QString name = QString::fromStdString(key);
    // The invoices are written from the tickets.
    if (listKeys.contains(name) || name == "settings" || name == "eInvoices") continue;
    if (!before.contains(key) || before.at(key) != value) {
      changed.insert({RecordKind::storeFields, QStringLiteral("store")});
    }
  }
  return changed;
}

// For every ticket, whether the user who opened it and the items of its lines are the store's
// own records: a read links a ticket's copy to the record of its id, so that a change of the
// record is seen by the ticket that holds it.
std::vector<bool> linksOf(const InMemoryPosStore& store) {
  QSet<const void*> own;
  for (const auto& user : store.users()) own.insert(user.get());
  for (const auto& item : store.menuItems()) own.insert(item.get());
  std::vector<bool> links;
  for (const auto& ticket : store.tickets()) {
    links.push_back(own.contains(ticket->openedBy.get()));
    for (const auto& line : ticket->lines) links.push_back(own.contains(line->item.get()));
  }
  return links;
}

QString activeTicketIdOf(const InMemoryPosStore& store) {
  return store.activeTicket() ? store.activeTicket()->id : QString();
}

// The counter's data, written whole by its first save; then another program (a child process
// stands in for it) holds the writer's lock, and the counter's saves go into the journal as that
// program's saves make them: one entry of the step from what the file holds. The display opens
// the data after that, and so only reads and follows.
class FollowingTheCounter : public LocalStateStorageTest {
 protected:
  QString dbPath() const { return stateDir() + "/quorvel_pos_local.db"; }

  void startCounter(InMemoryPosStore& counter) {
    counter_ = &counter;
    {
      LocalPosPersistence first{std::shared_ptr<LocalStateStorage>(storage()), services()};
      await(first.save(counter));
      ASSERT_TRUE(first.close(nullptr, std::chrono::seconds(5)));
    }
    lock_.emplace(dbPath());
    base_ = stepBaseOf(counter);
    commits_.emplace(counter);
  }
  void startDisplay() {
    display_ = std::make_unique<LocalPosPersistence>(std::shared_ptr<LocalStateStorage>(storage()),
                                                     services());
    shown_ = settled(display_->load()).takeResult();
    ASSERT_TRUE(shown_);
    ASSERT_TRUE(display_->storage().followsAnotherWriter());
    // As the app has it: the display's own changes are refused, the counter's are taken up.
    shown_->refuseChanges(QStringLiteral("Only the counter changes this data."));
    shownCommits_.emplace(*shown_);
  }

  store::StoreServices services() const {
    store::StoreServices s;
    s.clock = clock_;
    return s;
  }

  // The counter's save of what its commits changed since its last one, with the ticket it has
  // open.
  void counterSaves() {
    StoreChange change;
    for (const StoreChange& c : commits_->commits) change.merge(c);
    commits_->commits.clear();
    saved_.merge(change);
    const SnapshotStep step = snapshotStep(*counter_, change, base_);
    ASSERT_TRUE(step.changesText());
    SqliteDatabase db(dbPath());
    db.execute(
        "CREATE TABLE IF NOT EXISTS app_state_journal (seq INTEGER PRIMARY KEY, written_at TEXT "
        "NOT NULL, entry TEXT NOT NULL)");
    SqliteStatement insert(db.handle(),
                           "INSERT INTO app_state_journal (written_at, entry) VALUES ('now', ?)");
    insert.bindUtf8(1, journalEntry(step)).run();
    writeActiveTicket(db, step.activeTicketId);
  }

  // The display's look at the data: taken up into the store shown, in one commit.
  void displayFollows() {
    ASSERT_TRUE(await(display_->storage().changedSinceRead()));
    shownCommits_->commits.clear();
    EXPECT_EQ(settled(display_->follow(*shown_, false)).takeResult(), nullptr);
    EXPECT_TRUE(display_->lastFollow().inPlace);
    EXPECT_FALSE(await(display_->storage().changedSinceRead()));
  }

  // What a start of the display would read now.
  StorePtr readWhole() {
    LocalPosPersistence whole{std::shared_ptr<LocalStateStorage>(storage()), services()};
    return settled(whole.load()).takeResult();
  }

  InMemoryPosStore* counter_ = nullptr;
  std::optional<HeldLock> lock_;
  StepBase base_;
  std::optional<store_test::CommitLog> commits_;
  StoreChange saved_;  // what the counter's commits named, of the saves not yet looked at
  std::unique_ptr<LocalPosPersistence> display_;
  StorePtr shown_;
  std::optional<store_test::CommitLog> shownCommits_;
};

// Each kind of commit of a busy day at the counter, saved and taken up by the display, in turn.
TEST_F(FollowingTheCounter, EachSaveOfTheCounterIsTakenUpIntoTheStoreShownAsAWholeReadGivesIt) {
  store_test::BusyDay day;
  InMemoryPosStore& st = day.st;
  startCounter(st);
  startDisplay();

  const auto guestOrder = [&st](const std::shared_ptr<const models::MenuItem>& item) {
    return st.createQuorvelOrder(QString(), QStringLiteral("T4"), QStringLiteral("10.0.0.9"),
                                 QString(), QStringLiteral("Guest"), QString(),
                                 {{.item = item, .quantity = 2}}, QString(), QString());
  };
  const auto sara = [&st] { return byId(st.users(), st.users().back()->id); };
  std::shared_ptr<const models::Ticket> placed;
  struct Case {
    const char* what;
    std::vector<std::function<void()>> saves;  // the commits of each save before one look
  };
  const std::vector<Case> cases = {
      {"a guest's order", {[&] { placed = guestOrder(day.coffee); }}},
      {"an order opened at the counter, which the display shows", {[&] {
         st.openQuickSale();
         ASSERT_TRUE(st.addItem(day.coffee));
         ASSERT_TRUE(st.addItem(day.burger, std::nullopt, day.burger->sizeOptions[1]));
       }}},
      {"its payment", {[&] { ASSERT_TRUE(st.addPayment(models::PaymentType::cash, 20, 20)); }}},
      {"a status change",
       {[&] { ASSERT_TRUE(st.updateTicketStatus(placed, models::TicketStatus::ready)); }}},
      {"a menu edit that reaches the open orders holding the item", {[&] {
         InMemoryPosStore::MenuItemDetails coffee =
             store_test::plainItem(day.coffee->categoryId, QStringLiteral("Coffee"), 1.4);
         coffee.cost = 0.3;
         coffee.externalOrderingEnabled = false;
         st.updateMenuItem(day.coffee, coffee);
       }}},
      {"a user edit", {[&] {
         ASSERT_TRUE(st.updateUser(sara(), {.name = QStringLiteral("Sara K"),
                                            .pin = QStringLiteral("4321"),
                                            .rights = {QStringLiteral("orders")},
                                            .cloudEmail = QStringLiteral("sara@harbour.example"),
                                            .cloudRole = QStringLiteral("waiter"),
                                            .cashierNumber = QStringLiteral("C3"),
                                            .branchIds = {}}));
       }}},
      {"a settings change with a status sentence", {[&] {
         st.updateSettings([](models::PosSettings& p) {
           p.businessName = QStringLiteral("Harbour Grill & Bar");
           p.backupStatus = QStringLiteral("Saved.");
         });
       }}},
      {"money and stock movements", {[&] {
         ASSERT_TRUE(st.addExpense(QStringLiteral("Gas"), 4.5));
         ASSERT_TRUE(st.addStockMovement(st.inventory().front(), QStringLiteral("Souq"),
                                         models::StockMovementType::purchase, 2, 3.5));
       }}},
      {"a list written whole", {[&] {
         store::internals(st).rewriteList<models::DiningTable>(
             [](auto& tables) { std::reverse(tables.begin(), tables.end()); });
       }}},
      {"records dropped: a table, a menu item sold before", {[&] {
         st.removeTable(byId(st.tables(), st.tables().front()->id));
         st.removeMenuItem(day.fish);
       }}},
      {"a branch with its location, selected", {[&] { st.addBranch({.name = "Marina"}); }}},
      {"a restaurant taken off the directory", {[&] {
         for (const auto& record : st.adminRestaurants()) {
           if (record->restaurantName == "Cedar Cafe") {
             st.deleteAdminRestaurant(record);
             break;
           }
         }
       }}},
      {"a new item and an order of it", {[&] {
         st.addMenuItem(
             store_test::plainItem(QStringLiteral("cat-drinks"), QStringLiteral("Lemonade"), 0.9));
         guestOrder(st.menuItems().back());
       }}},
      {"a new user who opens a sale", {[&] {
         ASSERT_TRUE(st.addUser({.name = QStringLiteral("Omar"),
                                 .pin = QStringLiteral("2468"),
                                 .rights = {QStringLiteral("orders")},
                                 .cloudEmail = QString(),
                                 .cloudRole = QString(),
                                 .cashierNumber = QStringLiteral("C4"),
                                 .branchIds = {}}));
         ASSERT_TRUE(st.login(QStringLiteral("2468")));
         st.openQuickSale();
         ASSERT_TRUE(st.addItem(day.burger));
       }}},
      {"two saves before one look",
       {[&] { guestOrder(day.burger); },
        [&] {
          st.closeActiveTicketEditor();
          ASSERT_TRUE(st.login(QStringLiteral("1234")));
          ASSERT_TRUE(st.updateTicketStatus(placed, models::TicketStatus::closed));
        }}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json before = storeToSnapshot(*shown_);
    const std::vector<std::shared_ptr<const models::Ticket>> ticketsBefore(
        shown_->tickets().begin(), shown_->tickets().end());
    for (const auto& commit : c.saves) {
      commit();
      counterSaves();
    }
    ASSERT_NO_FATAL_FAILURE(displayFollows());
    EXPECT_EQ(display_->lastFollow().commits, c.saves.size());
    const StorePtr whole = readWhole();
    ASSERT_TRUE(whole);
    EXPECT_EQ(withoutStatusLine(*shown_), withoutStatusLine(*whole));
    EXPECT_EQ(shown_->stamps(), whole->stamps());
    EXPECT_EQ(linksOf(*shown_), linksOf(*whole));
    // The ticket open at the counter is the one shown, when the data holds it.
    EXPECT_EQ(activeTicketIdOf(*shown_), activeTicketIdOf(*whole));
    if (st.activeTicket() && byId(whole->tickets(), st.activeTicket()->id)) {
      EXPECT_EQ(activeTicketIdOf(*shown_), st.activeTicket()->id);
    }

    // One commit, from the other program, for this installation's memory only; it names every
    // record whose text changed, and none that the counter's commits did not name.
    ASSERT_EQ(shownCommits_->commits.size(), 1u);
    const StoreChange& taken = shownCommits_->commits.front();
    EXPECT_EQ(taken.origin(), store::ChangeOrigin::otherProgram);
    EXPECT_EQ(taken.reach(), store::ChangeReach::memoryOnly);
    Json after = storeToSnapshot(*shown_);
    before["settings"]["backupStatus"] = after["settings"]["backupStatus"] = "";
    for (const RecordKey& key : changedBetween(before, after)) {
      EXPECT_TRUE(taken.touches(key.kind, key.id))
          << "not named: " << store::recordKindName(key.kind).toStdString() << " "
          << key.id.toStdString();
    }
    for (const StoreChange::Entry& entry : taken.entries()) {
      if (entry.kind == RecordKind::session) continue;  // the ticket shown, said beside the fields
      EXPECT_TRUE(saved_.touches(entry.kind, entry.id))
          << "named, not changed by the counter: "
          << store::recordKindName(entry.kind).toStdString() << " " << entry.id.toStdString();
    }
    saved_ = StoreChange();

    // The tickets the commit did not name are the very records shown before.
    for (const auto& ticket : shown_->tickets()) {
      if (taken.touches(RecordKind::ticket, ticket->id)) continue;
      EXPECT_NE(std::find(ticketsBefore.begin(), ticketsBefore.end(), ticket), ticketsBefore.end())
          << ticket->id.toStdString();
    }
  }
}

// A store of `tickets` closed tickets of one line and a tenth as many drawer movements, made
// cheaply, with a user signed in.
store_test::SeededStore cheapDay(int tickets) {
  store_test::SeededStore day;
  store::StoreInternals internals(*day);
  auto user = std::make_shared<models::AppUser>();
  user->id = QStringLiteral("user-1");
  user->name = QStringLiteral("Owner");
  user->rights = {QStringLiteral("orders"), QStringLiteral("cash")};
  internals.setCurrentUser(internals.insert(user));
  for (int i = 0; i < 3; ++i) {
    internals.insert(store_test::menuItem(QStringLiteral("item-%1").arg(i), 1.5 + i, 0.5));
  }
  const auto item = day->menuItems().front();
  internals.rewriteList<models::Ticket>([&](auto& list) {
    list.reserve(static_cast<std::size_t>(tickets));
    for (int i = 0; i < tickets; ++i) {
      auto ticket = std::make_shared<models::Ticket>();
      ticket->id = QStringLiteral("ticket-%1").arg(i);
      ticket->number = QString::number(1000 + i);
      ticket->status = models::TicketStatus::closed;
      auto line = std::make_shared<models::TicketLine>();
      line->id = QStringLiteral("line-%1").arg(i);
      line->item = item;
      line->quantity = 1;
      ticket->lines.push_back(line);
      list.push_back(std::move(ticket));
    }
  });
  internals.rewriteList<models::CashMovement>([&](auto& list) {
    for (int i = 0; i < tickets / 10; ++i) {
      auto movement = std::make_shared<models::CashMovement>();
      movement->id = QStringLiteral("cash-%1").arg(i);
      movement->amount = 1;
      list.push_back(std::move(movement));
    }
  });
  return day;
}

// The records of the counter's saves read, and the records of the store looked at, to take up a
// commit are the same for a store of 100,000 tickets as for one of 1,000: what the commit put,
// nothing of the rest. (The display's store here is made as the counter's is; the tests above
// take the saves through the database file.)
TEST(FollowedStore, ACommitIsTakenUpByReadingAndLookingAtTheSameRecordsAtAnySize) {
  struct Figures {
    std::size_t read = 0;
    std::size_t looked = 0;
    bool operator==(const Figures&) const = default;
  };
  const auto followedAt = [](int tickets) {
    std::vector<Figures> figures;
    store_test::SeededStore counterDay = cheapDay(tickets);
    store_test::SeededStore displayDay = cheapDay(tickets);
    InMemoryPosStore& counter = *counterDay;
    InMemoryPosStore& display = *displayDay;
    display.prepareFollowing();
    FollowedTicketNumbers numbers = FollowedTicketNumbers::of(display.tickets());
    // The file's members as the display keeps them, which the counter's saves change: a store of
    // this shape without its tickets and drawer movements gives the same (the display keeps no
    // records of theirs), and is far quicker to write.
    SnapshotText text = followedMembers(storeSnapshotText(*cheapDay(0)));
    StepBase base = stepBaseOf(counter);
    store_test::CommitLog commits(counter);
    const auto look = [&] {
      StoreChange change;
      for (const StoreChange& c : commits.commits) change.merge(c);
      commits.commits.clear();
      const SnapshotStep step = snapshotStep(counter, change, base);
      ASSERT_TRUE(applyToFollowedMembers(text, step));
      const std::optional<FollowedSteps> taken =
          _followSteps(display, {step}, text, numbers, step.activeTicketId,
                       {.clock = displayDay.clock, .ids = nullptr, .random = nullptr});
      ASSERT_TRUE(taken);
      figures.push_back({taken->recordsRead, taken->recordsLooked});
    };
    const auto item = counter.menuItems().front();
    // A guest's order; an order taken at the counter, then paid; an expense; a menu edit.
    counter.createQuorvelOrder(QString(), QStringLiteral("T1"), QString(), QString(), QString(),
                               QString(), {{.item = item, .quantity = 1}}, QString(), QString());
    look();
    counter.openQuickSale();
    EXPECT_TRUE(counter.addItem(item));
    look();
    EXPECT_TRUE(counter.addPayment(models::PaymentType::card, 10));
    look();
    EXPECT_TRUE(counter.addExpense(QStringLiteral("Ice"), 2));
    look();
    counter.updateRecord(counter.menuItems().back(), [](models::MenuItem& m) { m.price = 3; });
    look();
    EXPECT_EQ(display.tickets().size(), static_cast<std::size_t>(tickets) + 2);
    EXPECT_EQ(activeTicketIdOf(display), activeTicketIdOf(counter));
    return figures;
  };
  const std::vector<Figures> small = followedAt(1'000);
  const std::vector<Figures> large = followedAt(100'000);
  EXPECT_EQ(small.size(), 5u);
  EXPECT_EQ(small, large);
  for (const Figures& f : large) EXPECT_LE(f.read, 8u);
}

}  // namespace
}  // namespace persistence::testing
