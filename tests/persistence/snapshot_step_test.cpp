/*
 * Checks that saving a store by small steps gives, byte for byte, the text that encoding the whole
 * store gives. Saves holds the text of the last save and gathers the store's commits; each save
 * turns them into a step, writes the step as a journal entry and applies that entry to the held
 * text. Tests run a table of changes in order on one store, compare the result with a fresh encode
 * after each, and some also count how many records the step encoded. The last test skips the text
 * and measures the step itself on a very long ticket list.
 */
#include "persistence/snapshot_step.h"

#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/restaurant_codec.h"
#include "core/json_text.h"
#include "persistence/store_snapshot.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

using persistence::SnapshotText;
using store::InMemoryPosStore;

namespace {

// A counter with a signed-in administrator, two menu items, e-invoicing on and one paid ticket.
struct Counter : store_test::SeededStore {
  Counter() {
    // E-invoicing is switched on before the sale below, so that the ticket already has its export
    // object when a test starts. The cases that expect one invoice to be encoded again depend on
    // this.
    store->updateSettings([](models::PosSettings& p) {
      p.eInvoiceAutoQueueEnabled = true;
      p.firestoreRestaurantPath = QStringLiteral("restaurants/al-noor");
    });
    // The tests pick menu items by place: 0 is the burger at 2.5 and 1 is the tea at 0.4. Changing
    // this order changes what most of the cases mean.
    store::internals(*store).rewriteList<models::MenuItem>([](auto& items) {
      items = {store_test::menuItem(QStringLiteral("burger"), 2.5, 1, 0.05),
               store_test::menuItem(QStringLiteral("tea"), 0.4, 0.1)};
    });
    EXPECT_TRUE(store->createFirstAdmin(QStringLiteral("Admin"), QStringLiteral("1234")));
    EXPECT_TRUE(store->login(QStringLiteral("1234")));
    store->openQuickSale();
    EXPECT_TRUE(store->addItem(store->menuItems()[0]));
    // Paying the whole balance settles the ticket, which then stands at tickets()[0]. Later cases
    // use it as the settled ticket that keeps its items as sold.
    EXPECT_TRUE(store->addPayment(models::PaymentType::cash, store->activeTicket()->balance()));
  }
};

// Builds the JSON of the whole store from nothing, using neither a base nor a journal, so it can
// serve as the measure for a text put together from steps.
std::string freshText(const InMemoryPosStore& store) {
  return core::writeJsonUtf8(persistence::storeToSnapshot(store)).toStdString();
}

// Whether a save's text is the full encode's, else where they part.
::testing::AssertionResult isFullEncode(const std::string& text, const std::string& full) {
  if (text == full) return ::testing::AssertionSuccess();
  // Ends at the first byte that differs, or at the end of the shorter text when one is the start
  // of the other. So it never passes either length, which keeps the substr calls below in range.
  std::size_t at = 0;
  while (at < text.size() && at < full.size() && text[at] == full[at]) ++at;
  // Starts 80 bytes before the difference to show its surroundings: a difference at byte 100
  // prints from byte 20. Below 80 it starts at 0, because the unsigned subtraction would wrap
  // round to a huge number.
  const std::size_t from = at < 80 ? 0 : at - 80;
  return ::testing::AssertionFailure()
         << "differs from byte " << at << ": saved \"" << text.substr(from, 200)
         << "\", full encode \"" << full.substr(from, 200) << "\"";
}

// The saves of one store as steps, each made from what the store's commits changed since the one
// before (every commit, bookkeeping too, as the app state gathers them) and applied, through its
// journal entry, to the text the save before stood for. The first text is a full encode.
class Saves {
 public:
  // Build this after the store has been set up: what is in the store by now goes into the first
  // full text, and the steps tell what is committed from here on.
  explicit Saves(InMemoryPosStore& store) : store_(store), commits_(store) { saveEverything(); }

  // The text after the next save, made from `also` besides what was committed.
  const SnapshotText& save(const store::StoreChange& also = store::StoreChange()) {
    // The commits are merged into one change and the log is emptied, so the next save starts from
    // this one. Without the clear, records of earlier saves would be named again and the counts
    // from madeAnew would be too high.
    store::StoreChange since = commits_.merged();
    since.merge(also);
    commits_.commits.clear();
    // The step is kept in a member because madeAnew reads it after the save. It is made against
    // base_, which has to stand for the same save as text_; the two are set together in
    // saveEverything.
    step_ = persistence::snapshotStep(store_, since, base_);
    const QByteArray entry = persistence::journalEntry(step_);
    // The text takes the step from the written journal entry, not from the step object, so
    // whatever the entry loses or garbles shows up as a difference from the full encode.
    EXPECT_TRUE(persistence::applyJournalEntry(text_, entry));
    return text_;
  }
  std::string saveText() { return save().joined().toStdString(); }
  // A save of everything, as after a load or an import.
  void saveEverything() {
    // Drops commits not yet saved, since the full text already holds their result. Text, base and
    // step are then reset together; a base from another moment than the text would make the next
    // step wrong.
    commits_.commits.clear();
    text_ = persistence::storeSnapshotText(store_);
    base_ = persistence::stepBaseOf(store_);
    step_ = {};
  }

  // How many records of the list `key` the last step encoded: those it puts, or every record of
  // a list it writes whole.
  int madeAnew(const char* key) const {
    // A step can carry a list in two ways, whole among its members or as single changes among its
    // lists, so both places are searched. A list found in neither was left alone and counts 0.
    for (const auto& [name, value] : step_.members) {
      if (name != key) continue;
      const std::optional<persistence::RecordChain> records =
          persistence::recordsOfList(value, persistence::listIdKey(key), false);
      // A value that cannot be read as a list of records gives -1, which equals none of the counts
      // the tests expect, so the case fails instead of passing as 0.
      return records ? static_cast<int>(records->size()) : -1;
    }
    for (const persistence::SnapshotStep::ListChange& list : step_.lists) {
      // Counts the records put in and not those dropped: a step that does no more than take a
      // ticket out gives 0 here.
      if (list.key == key) return static_cast<int>(list.puts.size());
    }
    return 0;
  }

 private:
  InMemoryPosStore& store_;
  store_test::CommitLog commits_;
  SnapshotText text_;
  persistence::StepBase base_;
  persistence::SnapshotStep step_;
};

core::Json cloudOrder() {
  return *core::parseJson(QByteArray(R"({
      "orderId": "ord-1", "orderNumber": "W-17", "openedAt": "2024-03-05T14:07:09.000",
      "branchId": "branch-main", "saleType": "online", "source": "Talabat",
      "items": [{"itemId": "tea", "quantity": 2, "lineId": "l-1"}], "status": "open"})"));
}

// The newest ticket with a payment.
std::shared_ptr<const models::Ticket> paidTicket(const InMemoryPosStore& s) {
  // New tickets are added at the end of the list, so the search runs from the back.
  const auto paid = std::find_if(s.tickets().rbegin(), s.tickets().rend(),
                                 [](const auto& t) { return !t->payments.empty(); });
  // An ASSERT macro cannot be used in a function that returns a value, so a missing paid ticket is
  // reported here and a null pointer is handed back in its place.
  EXPECT_NE(paid, s.tickets().rend());
  return paid == s.tickets().rend() ? nullptr : *paid;
}

}  // namespace

// After every kind of change, a save told only what the store's commits named writes what a full
// encode writes: changes by the store's operations of each family, menu and user edits that reach
// the copies the tickets embed, settings that the e-invoice export reads, imports, a cloud merge
// of users, orders dropped as they empty, and single records changed through the store's generic
// edit.
TEST(SnapshotStep, StepsMadeFromTheCommitsGiveAFreshEncodeAfterEveryKindOfChange) {
  {
    Counter c;
    InMemoryPosStore& s = *c;
    Saves saves(s);

    using Change = std::pair<const char*, std::function<void()>>;
    // The changes build on each other and their order matters: later ones edit tickets, sessions,
    // alerts and log entries that earlier ones made. The lambdas look records up when they run,
    // not when the table is built, so each sees what the changes before it left.
    const std::vector<Change> changes = {
        {"nothing", [] {}},
        {"a new ticket with items",
         [&] {
           s.openQuickSale();
           EXPECT_TRUE(s.addItem(s.menuItems()[0]));
           EXPECT_TRUE(s.addItem(s.menuItems()[1]));
         }},
        {"a quantity", [&] { EXPECT_TRUE(s.changeQuantity(s.activeTicket()->lines[0], 2)); }},
        {"a gift and a return",
         [&] {
           // Three operations before a single save, two of them on the same line, so the step has
           // to be made from the state at the end and not from each stage in between.
           EXPECT_TRUE(s.toggleGift(s.activeTicket()->lines[1]));
           EXPECT_TRUE(s.toggleReturn(s.activeTicket()->lines[0]));
           EXPECT_TRUE(s.toggleGift(s.activeTicket()->lines[1]));
         }},
        {"a part payment", [&] { EXPECT_TRUE(s.addPayment(models::PaymentType::card, 0.5)); }},
        {"the payment of the rest (e-invoice issued)",
         [&] {
           // The balance is read when this runs, so it is what the part payment of 0.5 in the
           // change before has left open.
           EXPECT_TRUE(s.addPayment(models::PaymentType::cash, s.activeTicket()->balance()));
         }},
        {"kitchen status ready",
         [&] { EXPECT_TRUE(s.updateTicketStatus(s.tickets()[0], models::TicketStatus::ready)); }},
        {"closed",
         [&] { EXPECT_TRUE(s.updateTicketStatus(s.tickets()[0], models::TicketStatus::closed)); }},
        {"WhatsApp consent",
         [&] { s.updateTicketWhatsApp(s.tickets()[1], true, QStringLiteral("+96891234567")); }},
        {"an unpaid ticket holding the menu's own item",
         [&] {
           // Left unpaid on purpose for the next change: the line still shares the menu's tea, so
           // an edit of the tea has an open ticket to reach.
           s.openQuickSale();
           EXPECT_TRUE(s.addItem(s.menuItems()[1]));
         }},
        {"a menu edit that reaches the open ticket's line",
         [&] {
           // The category and cost are carried over from the item, so what the edit is about is
           // the new name and the price going from 0.4 to 0.6.
           const auto& item = s.menuItems()[1];
           InMemoryPosStore::MenuItemDetails d;
           d.categoryId = item->categoryId;
           d.name = QStringLiteral("Mint tea");
           d.price = 0.6;
           d.cost = item->cost;
           s.updateMenuItem(item, d);
         }},
        {"a user's cloud identity (the tickets' opening user)",
         [&] {
           EXPECT_TRUE(s.updateUserCloudIdentity(s.users()[0], QStringLiteral("Boss@Example.com"),
                                                 QStringLiteral("admin"), QStringLiteral("uid-1")));
         }},
        {"the opening user's cashier number, the name kept",
         [&] {
           // The name, rights and branches are passed back as they are, which leaves the cashier
           // number as the difference. The case covers a user edit in which the name shown on
           // tickets stays the same.
           InMemoryPosStore::UserDetails u;
           u.name = s.users()[0]->name;
           u.rights = s.users()[0]->rights;
           u.cashierNumber = QStringLiteral("7");
           u.branchIds = s.users()[0]->branchIds;
           EXPECT_TRUE(s.updateUser(s.users()[0], u));
         }},
        {"the opening user's PIN",
         [&] { EXPECT_TRUE(s.resetUserPin(s.users()[0], QStringLiteral("4321"))); }},
        {"a right of the opening user taken back",
         [&] { EXPECT_TRUE(s.toggleRight(s.users()[0], QStringLiteral("reports"))); }},
        {"the currency the export reads",
         [&] {
           s.updateSettings([](models::PosSettings& p) { p.currency = QStringLiteral("AED"); });
         }},
        {"the tax authority the export reads",
         [&] {
           s.updateSettings([](models::PosSettings& p) {
             p.taxAuthorityProfile = models::TaxAuthorityProfile::saudiZatca;
           });
         }},
        {"the status line",
         [&] { s.updateBackupStatus(QStringLiteral("Local Quorvel server running")); }},
        {"a phone order",
         [&] {
           s.createQuorvelOrder(QStringLiteral("#112233"), QStringLiteral("A 1"),
                                QStringLiteral("10.0.0.5"), QString(), QString(), QString(),
                                {{.item = s.menuItems()[0], .quantity = 2}}, QString(), QString());
         }},
        {"an imported cloud order",
         [&] {
           s.importOnlineOrderDocuments({cloudOrder()}, store_test::fixedStart().addSeconds(-5));
         }},
        {"a cloud merge of the users",
         [&] {
           auto record = std::make_shared<models::AdminRestaurantRecord>();
           record->id = QStringLiteral("owner@alnoor.example");
           record->restaurantName = QStringLiteral("Al Noor");
           record->firestorePath = QStringLiteral("restaurants/al-noor");
           // The cloud's user is a copy of the stored one, so it has the same id and differs in
           // name. The record's path is also the one Counter put in the settings.
           models::AppUser renamed = *s.users()[0];
           renamed.name = QStringLiteral("Owner");
           s.applyCloudRestaurantIdentity(record, {codecs::userToJson(renamed)});
         }},
        {"a print job", [&] { s.queueTestPrint(models::PrintJobType::receipt); }},
        {"a drawer movement",
         [&] {
           EXPECT_TRUE(
               s.addCashMovement(models::CashMovementType::cashIn, QStringLiteral("float"), 5));
         }},
        {"a stock movement",
         [&] {
           const auto item =
               s.addInventoryItem(QStringLiteral("Beef"), models::InventoryUnit::kg, 5, 1, 3.25);
           // An ASSERT that fails inside these lambdas leaves the lambda, not the test. The loop
           // below still saves and compares, and the changes after it still run.
           ASSERT_TRUE(item.ok());
           EXPECT_TRUE(s.addStockMovement(item.value(), QString(),
                                          models::StockMovementType::purchase, 3, 3.5));
         }},
        {"the cloud queue of a hybrid counter (bookkeeping, told with the next change)",
         [&] {
           s.updateSettings([](models::PosSettings& p) {
             p.databaseMode = models::DatabaseMode::hybridOfflineFirst;
           });
           s.ensurePendingSyncQueueForOnlineSync();
           ASSERT_FALSE(s.pendingSyncChanges().empty());
         }},
        {"a queued change's failed upload",
         [&] {
           s.markSyncChangeFailures(
               {{s.pendingSyncChanges().front()->id, QStringLiteral("Offline")}});
         }},
        {"a database action",
         [&] {
           s.logDatabaseAction(models::DatabaseActionType::createLocal,
                               QStringLiteral("Local database created."));
         }},
        {"an app error",
         [&] {
           s.recordAppError(QStringLiteral("boom"), QStringLiteral("A background app error."),
                            models::AppErrorSeverity::fatal, QStringLiteral("test"), std::nullopt);
         }},
        {"fifty-five errors logged (the log keeps fifty)",
         [&] {
           // With a log of fifty, e0 to e4 are added and pushed out again before the save, so they
           // belong neither to the text saved before nor to the new one. The entries logged
           // earlier have to leave the text.
           for (int i = 0; i < 55; ++i) {
             s.recordAppError(QStringLiteral("e%1").arg(i), QStringLiteral("failed"),
                              models::AppErrorSeverity::error, QStringLiteral("test"),
                              std::nullopt);
           }
         }},
        {"the order alerts seen", [&] { s.markOrderAlertsSeen(); }},
        {"an order emptied, and so dropped",
         [&] {
           // The order is made and emptied within one change: its quantity goes from 1 to 0 and
           // the ticket goes with it. The text saved before never held it, so the step must not
           // leave a trace of it.
           s.openQuickSale();
           EXPECT_TRUE(s.addItem(s.menuItems()[0]));
           const std::size_t before = s.tickets().size();
           EXPECT_TRUE(s.changeQuantity(s.activeTicket()->lines[0], -1));
           EXPECT_EQ(s.tickets().size(), before - 1);
         }},
        {"an order dropped from the middle of the list",
         [&] {
           s.openQuickSale();
           EXPECT_TRUE(s.addItem(s.menuItems()[0]));
           s.openQuickSale();
           EXPECT_TRUE(s.addItem(s.menuItems()[1]));
           // The two orders just opened are the last two tickets, so size minus 2 is the first of
           // them. It has to be selected because the quantity is changed on the active ticket,
           // which is the second.
           s.selectTicket(s.tickets()[s.tickets().size() - 2]);
           const std::size_t before = s.tickets().size();
           EXPECT_TRUE(s.changeQuantity(s.activeTicket()->lines[0], -1));
           EXPECT_EQ(s.tickets().size(), before - 1);
         }},
        // One record at a time through the store's generic edit (the fields of an edit form).
        {"a guest's session",
         [&] {
           ASSERT_FALSE(s.quorvelSessions().empty());
           s.updateRecord(s.quorvelSessions().front(),
                          [](auto& r) { r.customerLabel = QStringLiteral("Window seat"); });
         }},
        {"an alert",
         [&] {
           ASSERT_FALSE(s.orderAlerts().empty());
           s.updateRecord(s.orderAlerts().front(), [](auto& r) { r.seen = false; });
         }},
        {"a database action's message",
         [&] {
           s.updateRecord(s.databaseActions().front(),
                          [](auto& r) { r.message = QStringLiteral("edited"); });
         }},
        {"an app error's context",
         [&] {
           s.updateRecord(s.appErrorLogs().front(),
                          [](auto& r) { r.context = QStringLiteral("edited"); });
         }},
        {"a print job's error",
         [&] {
           s.updateRecord(s.printJobs()[0],
                          [](auto& r) { r.lastError = QStringLiteral("Paper out"); });
         }},
        {"a drawer movement's note",
         [&] {
           s.updateRecord(s.cashMovements()[0], [](auto& r) { r.note = QStringLiteral("edited"); });
         }},
        {"a stock movement's quantity",
         [&] { s.updateRecord(s.stockMovements()[0], [](auto& r) { r.quantity = 4; }); }},
        {"a ticket's note",
         [&] {
           s.updateRecord(s.tickets()[0], [](auto& t) { t.note = QStringLiteral("edited"); });
         }},
        {"a settled line's item as sold, renamed",
         [&] {
           // The line is given a renamed copy of its item. Renaming the item itself would also
           // change it for whoever else shares that object, with no commit to tell of it.
           s.updateRecord(s.tickets()[0], [](models::Ticket& t) {
             auto renamed = std::make_shared<models::MenuItem>(*t.lines[0]->item);
             renamed->name = QStringLiteral("Burger as sold, renamed");
             t.lines[0]->item = renamed;
           });
         }},
        {"a payment",
         [&] {
           s.updateRecord(paidTicket(s), [](models::Ticket& t) { t.payments[0]->amount += 1; });
         }},
        {"a modifier",
         [&] {
           s.updateRecord(paidTicket(s), [](models::Ticket& t) {
             t.lines[0]->modifiers.push_back(std::make_shared<models::ModifierOption>(
                 models::ModifierOption{QStringLiteral("o1"), QStringLiteral("Cheese"), 0.5}));
           });
         }},
        {"a line flag",
         [&] {
           // Flips the flag whatever its value is. Setting it to a fixed value could leave the
           // ticket as it was, and the case would then test nothing.
           s.updateRecord(paidTicket(s),
                          [](models::Ticket& t) { t.lines[0]->sentToKitchen ^= true; });
         }},
        {"an invoice status",
         [&] {
           s.updateRecord(paidTicket(s), [](models::Ticket& t) {
             t.eInvoiceStatus = models::EInvoiceStatus::accepted;
           });
         }},
        {"a ticket taken out", [&] { store::internals(s).erase(s.tickets()[0]); }},
        {"the public menu replaced",
         [&] {
           s.importPublicMenuItemDocuments({*core::parseJson(QByteArray(
               R"({"id": "tea", "name": "Tea", "price": 0.45, "categoryId": "cat-food"})"))});
         }},
    };
    // One Saves goes through the whole table, so each text rests on the steps of all changes since
    // the last full save, not on a single step.
    for (const auto& [what, change] : changes) {
      change();
      const std::string text = saves.saveText();
      EXPECT_TRUE(isFullEncode(text, freshText(s))) << "after " << what;
      // Each change is judged on its own: a text kept stale would fail every later one.
      if (text != freshText(s)) saves.saveEverything();
    }
  }
}

// Only what the commits name is encoded: nothing for a save with no change, the ticket
// changed, the export objects alone (whole) for the settings they read, the unpaid tickets whose
// lines hold a menu item that was edited (a settled ticket keeps its items as sold), every ticket a
// renamed user opened.
TEST(SnapshotStep, EncodesOnlyWhatTheCommitsName) {
  Counter c;
  InMemoryPosStore& s = *c;
  s.openQuickSale();
  EXPECT_TRUE(s.addItem(s.menuItems()[1]));  // unpaid: its line holds the menu's own tea
  // Made after both tickets exist, so neither counts as new in the first step. From here
  // tickets()[0] is the paid burger and tickets()[1] the unpaid tea, and the cases rely on these
  // places.
  Saves saves(s);
  const auto itemDetails = [](const models::MenuItem& item, double price) {
    InMemoryPosStore::MenuItemDetails d;
    d.categoryId = item.categoryId;
    d.name = item.name + QStringLiteral(" (new)");
    d.price = price;
    d.cost = item.cost;
    return d;
  };
  // The two numbers are the records the step may encode, in tickets and in eInvoices. Renaming the
  // user gives 2 and 1: both tickets name the user, but just the paid one has an export object.
  // Taking a ticket out gives 0 and 0, as a drop encodes no record.
  const struct {
    const char* what;
    std::function<void()> change;
    int tickets;
    int invoices;
  } cases[] = {
      {"nothing", [] {}, 0, 0},
      {"the unpaid ticket's note",
       [&] { s.updateRecord(s.tickets()[1], [](auto& t) { t.note = QStringLiteral("changed"); }); },
       1, 0},
      {"the paid ticket's status",
       [&] { EXPECT_TRUE(s.updateTicketStatus(s.tickets()[0], models::TicketStatus::closed)); }, 1,
       1},
      {"the currency the export objects read",
       [&] {
         s.updateSettings([](models::PosSettings& p) { p.currency = QStringLiteral("AED"); });
       },
       0, 1},
      {"the tea, which the unpaid ticket's line holds",
       [&] { s.updateMenuItem(s.menuItems()[1], itemDetails(*s.menuItems()[1], 0.6)); }, 1, 0},
      {"the burger, which the paid ticket keeps as sold",
       [&] { s.updateMenuItem(s.menuItems()[0], itemDetails(*s.menuItems()[0], 3)); }, 0, 0},
      {"the user who opened both",
       [&] {
         InMemoryPosStore::UserDetails u;
         u.name = QStringLiteral("Boss");
         u.pin = QStringLiteral("1234");
         u.rights = s.users()[0]->rights;
         u.branchIds = s.users()[0]->branchIds;
         EXPECT_TRUE(s.updateUser(s.users()[0], u));
       },
       2, 1},
      {"a new order",
       [&] {
         s.openQuickSale();
         EXPECT_TRUE(s.addItem(s.menuItems()[0]));
       },
       1, 0},
      {"the unpaid ticket taken out", [&] { store::internals(s).erase(s.tickets()[1]); }, 0, 0},
  };
  // Inside the loop, c is the case and hides the Counter of the same name. The lambdas are not
  // affected, as they reach the store through s.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // The save has to come before the counts, because madeAnew looks at the step the last save
    // left behind.
    EXPECT_TRUE(isFullEncode(saves.saveText(), freshText(s)));
    EXPECT_EQ(saves.madeAnew("tickets"), c.tickets);
    EXPECT_EQ(saves.madeAnew("eInvoices"), c.invoices);
  }
}

// The same for the flat lists that grow with the business.
TEST(SnapshotStep, EncodesOnlyThePrintJobsAndMovementsThatChanged) {
  Counter c;
  InMemoryPosStore& s = *c;
  s.queueTestPrint(models::PrintJobType::receipt);
  EXPECT_TRUE(s.addCashMovement(models::CashMovementType::cashIn, QStringLiteral("float"), 5));
  // The first job and the first drawer movement are already in the full text, so the cases start
  // from lists that are not empty and count just what changes afterwards.
  Saves saves(s);
  const struct {
    const char* what;
    std::function<void()> change;
    int jobs;
    int movements;
  } cases[] = {
      {"nothing", [] {}, 0, 0},
      {"a job's attempt", [&] { s.updateRecord(s.printJobs()[0], [](auto& j) { j.attempt = 2; }); },
       1, 0},
      {"a job queued in front", [&] { s.queueTestPrint(models::PrintJobType::receipt); }, 1, 0},
      {"a drawer movement", [&] { EXPECT_TRUE(s.addExpense(QStringLiteral("Ice"), 2)); }, 0, 1},
      {"the drawer movements taken out",
       [&] { store::internals(s).rewriteList<models::CashMovement>([](auto& l) { l.clear(); }); },
       0, 0},
  };
  // A job queued in front moves the others down one place, yet 1 is expected: a record that has
  // merely moved must not be encoded again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_TRUE(isFullEncode(saves.saveText(), freshText(s)));
    EXPECT_EQ(saves.madeAnew("printJobs"), c.jobs);
    EXPECT_EQ(saves.madeAnew("cashMovements"), c.movements);
  }
  // A count of 0 is also what an untouched list gives, so this makes sure that the last case
  // really emptied the list.
  EXPECT_TRUE(s.cashMovements().empty());
}

namespace {

// A store of many paid tickets, saved once.
struct Busy : Counter {
  // Even orders sell the burger and odd ones the tea. With the ticket from Counter in front there
  // are 601, and order i stands at tickets()[i + 1].
  explicit Busy(int orders = 600) {
    for (int i = 0; i < orders; ++i) {
      store->openQuickSale();
      EXPECT_TRUE(store->addItem(store->menuItems()[i % 2]));
      EXPECT_TRUE(store->addPayment(models::PaymentType::cash, store->activeTicket()->balance()));
    }
    // Created once the orders are in, so that they are part of the first full text and not of the
    // first step.
    saves = std::make_unique<Saves>(*store);
  }
  // Held by pointer because it can be built only after the loop has filled the store. As a member
  // of the derived struct it is destroyed before the store in the base, to which it keeps a
  // reference.
  std::unique_ptr<Saves> saves;
};

}  // namespace

// A step of a large store made from a few changes finds them without reading the rest, in each
// way a list changes: records changed, put in at the front, the end and the middle, copies put in
// the place of their records, records taken out, a list rewritten as a whole; and writes the text a
// full encode writes.
TEST(SnapshotStep, AStepOfALargeStoreGivesTheSameTextInEveryWayAListChanges) {
  Busy b;
  InMemoryPosStore& s = *b.store;
  store::StoreInternals internals(s);
  // As the print queue changes its list.
  const auto newJob = [](const QString& id) {
    auto job = std::make_shared<models::PrintJob>();
    job->id = id;
    job->title = QStringLiteral("Kitchen ") + id;
    job->content = QStringLiteral("2 x Tea");
    return job;
  };
  const auto takeJob = [&](std::size_t at) { internals.erase(s.printJobs()[at]); };
  // Change told to a save on top of the commits. One case uses it to name a ticket the store does
  // not have, which must leave the text equal to the full encode.
  store::StoreChange alsoTold;
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"nothing", [] {}},
      {"a new order at the counter",
       [&] {
         s.openQuickSale();
         EXPECT_TRUE(s.addItem(s.menuItems()[1]));
       }},
      {"its payment",
       [&] { EXPECT_TRUE(s.addPayment(models::PaymentType::cash, s.activeTicket()->balance())); }},
      {"a status change far down the list",
       [&] { EXPECT_TRUE(s.updateTicketStatus(s.tickets()[450], models::TicketStatus::closed)); }},
      {"a menu price, which the lines of open tickets hold",
       [&] {
         s.openQuickSale();
         EXPECT_TRUE(s.addItem(s.menuItems()[0]));
         const auto& burger = s.menuItems()[0];
         InMemoryPosStore::MenuItemDetails d;
         d.categoryId = burger->categoryId;
         d.name = burger->name;
         d.price = 7;
         d.cost = burger->cost;
         s.updateMenuItem(burger, d);
       }},
      {"the currency, which the e-invoice exports read",
       [&] {
         s.updateSettings([](models::PosSettings& p) { p.currency = QStringLiteral("AED"); });
       }},
      {"two orders in one save",
       [&] {
         for (int i = 0; i < 2; ++i) {
           s.openQuickSale();
           EXPECT_TRUE(s.addItem(s.menuItems()[static_cast<std::size_t>(i)]));
           EXPECT_TRUE(s.addPayment(models::PaymentType::cash, s.activeTicket()->balance()));
         }
       }},
      // As a restore or the cloud's copy would change the list.
      {"a ticket taken out", [&] { internals.erase(s.tickets()[300]); }},
      {"a ticket taken out and one put in",
       [&] {
         // One ticket leaves and one arrives in the same save, so the list is as long as before.
         // Its length alone would not show that anything happened.
         internals.erase(s.tickets()[10]);
         s.openQuickSale();
         EXPECT_TRUE(s.addItem(s.menuItems()[0]));
       }},
      {"a paid ticket put in at the front",
       [&] {
         auto t = std::make_shared<models::Ticket>(*s.tickets()[20]);
         // The copy needs an id of its own, since steps name records by id and two tickets with
         // one id could not be told apart.
         t->id = QStringLiteral("copied-in");
         internals.insertAt(0, t);
       }},
      // The print queue: jobs put in at the front, their results' copies in their places, the
      // printed ones taken out, a failover's job put in front as its first is taken out.
      {"forty print jobs queued",
       [&] {
         // Each job goes in at the front, so job-39 ends up first and job-36 at place 3. The cases
         // below take jobs by place, not by the number in their id: once job-37 at place 2 is
         // gone, place 5 holds job-33.
         for (int i = 0; i < 40; ++i) internals.insert(newJob(QStringLiteral("job-%1").arg(i)));
       }},
      {"a job's result, its copy in its place",
       [&] {
         // A new object with the id and place of the old one. The step has to take it as a changed
         // record, though the object the list held before is gone.
         auto copy = std::make_shared<models::PrintJob>(*s.printJobs()[3]);
         copy->lastError = QStringLiteral("No printer");
         internals.replaceAt(3, copy);
       }},
      {"a job printed", [&] { takeJob(2); }},
      {"a failover",
       [&] {
         takeJob(5);
         internals.insert(newJob(QStringLiteral("job-5-failover")));
       }},
      {"a job far down printed, and one changed at the end",
       [&] {
         // Two changes near the end in one save. The last job is looked up after the removal, when
         // the list is already one shorter.
         takeJob(s.printJobs().size() - 3);
         s.updateRecord(s.printJobs().back(), [](auto& j) { j.attempt = 4; });
       }},
      {"a job put in the middle, one changed near the front",
       [&] {
         internals.insertAt(s.printJobs().size() / 2, newJob(QStringLiteral("job-middle")));
         s.updateRecord(s.printJobs()[1], [](auto& j) { j.attempt = 2; });
       }},
      {"the queue emptied",
       [&] {
         while (!s.printJobs().empty()) takeJob(0);
       }},
      {"the status line",
       [&] { s.updateBackupStatus(QStringLiteral("Local Quorvel server running")); }},
      {"fifty-two errors logged, the oldest taken out",
       [&] {
         // As the log keeps fifty, e0 and e1 come and go before the save, and the step has to
         // bring in fifty entries while the older ones leave.
         for (int i = 0; i < 52; ++i) {
           s.recordAppError(QStringLiteral("e%1").arg(i), QStringLiteral("failed"),
                            models::AppErrorSeverity::error, QStringLiteral("test"), std::nullopt);
         }
       }},
      {"a database action",
       [&] {
         s.logDatabaseAction(models::DatabaseActionType::exportBackup,
                             QStringLiteral("Backup written."));
       }},
      {"a name of a ticket that is not there",
       [&] { alsoTold.add(store::RecordKind::ticket, QStringLiteral("gone-already")); }},
      {"the ticket list rewritten as a whole, one ticket changed in it",
       [&] {
         // The whole list is handed over for rewriting, though one place in it changes: ticket 5
         // gives way to a copy with another note and the same id.
         internals.rewriteList<models::Ticket>([](auto& tickets) {
           auto changed = std::make_shared<models::Ticket>(*tickets[5]);
           changed->note = QStringLiteral("told as the whole list");
           tickets[5] = changed;
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // The exchange hands over the extra change and leaves an empty one, so it is told to one save
    // and not repeated in those that follow.
    EXPECT_TRUE(isFullEncode(
        b.saves->save(std::exchange(alsoTold, store::StoreChange())).joined().toStdString(),
        freshText(s)));
  }
}

// A year of business: a guest's order at 100,000 tickets is a step of the records it made, as at
// one ticket. (The history is put in cheaply, records without lines, and never encoded whole.)
TEST(SnapshotStep, AGuestOrderAtAYearOfTicketsNamesOnlyTheRecordsItMade) {
  Counter c;
  InMemoryPosStore& s = *c;
  // Put straight into the list, before the base and the commit log exist, so that the history
  // counts as saved already. Going through sales would be far slower and would add other records.
  store::internals(s).rewriteList<models::Ticket>([](auto& tickets) {
    tickets.reserve(tickets.size() + 100'000);
    for (int i = 0; i < 100'000; ++i) {
      auto t = std::make_shared<models::Ticket>();
      t->id = QStringLiteral("ticket-history-%1").arg(i);
      t->number = QString::number(1000 + i);
      t->status = models::TicketStatus::closed;
      tickets.push_back(std::move(t));
    }
  });
  // Saves is not used here because it would encode the whole store at the start. The base and the
  // log are taken one after the other with no change between them, so the log holds the commits of
  // the order and nothing earlier.
  persistence::StepBase base = persistence::stepBaseOf(s);
  store_test::CommitLog commits(s);
  const auto order = s.createQuorvelOrder(QString(), QStringLiteral("Table 4"), {}, {}, {}, {},
                                          {{s.menuItems()[1], 2, nullptr, {}}}, {}, {});
  ASSERT_TRUE(order);
  const persistence::SnapshotStep step = persistence::snapshotStep(s, commits.merged(), base);
  // No list is written whole; the tickets get the new one and nothing else.
  for (const auto& [key, value] : step.members) {
    // A bound that a ticket list written whole could not meet: the ids of the history alone are
    // over 16 characters each, more than 1.6 million together.
    EXPECT_LT(value.size(), 4096) << key;
  }
  // The checks in the loop would all pass if the step had no lists at all, so this flag records
  // that the ticket list was really among them.
  bool ticketPut = false;
  for (const persistence::SnapshotStep::ListChange& list : step.lists) {
    SCOPED_TRACE(list.key);
    // The unpaid order has no export object: the step makes sure none is left under its id.
    for (const QString& drop : list.drops) EXPECT_EQ(drop, order->id);
    EXPECT_LE(list.puts.size(), 2u);
    if (list.key == "tickets") {
      // Ends the test when the count is wrong, so that puts[0] below is never read from an empty
      // list.
      ASSERT_EQ(list.puts.size(), 1u);
      EXPECT_EQ(list.puts[0].id, order->id);
      ticketPut = true;
    }
  }
  EXPECT_TRUE(ticketPut);
  // Limits the entry as a whole to 16384 bytes, which also catches growth spread over many small
  // parts that pass the checks above one by one.
  EXPECT_LT(persistence::journalEntry(step).size(), 16 * 1024);
}
