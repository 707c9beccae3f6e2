/*
 * Checks that a save assembled from cached record texts equals, byte for byte, a full encode of
 * the same store, and that few records are encoded to get there. The equality tests apply changes
 * in sequence and compare both texts after each one. The cache is filled first and then kept
 * across the steps, so a text left over from an earlier state shows up as a difference. The
 * counting tests drive a pass directly and look at how many texts it wrote. A larger fixture also
 * gathers change notifications and hands them to each save.
 */
#include "persistence/record_text_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "codecs/restaurant_codec.h"
#include "codecs/ticket_codec.h"
#include "core/json_text.h"
#include "persistence/store_snapshot.h"
#include "support/store_fixtures.h"

using persistence::RecordTextCache;
using store::InMemoryPosStore;

namespace {

// A counter with a signed-in administrator, two menu items, e-invoicing on and one paid ticket.
struct Counter : store_test::SeededStore {
  Counter() {
    // Must be on before the sale below: the payment that settles the ticket issues its e-invoice,
    // and the counting test relies on exactly one export object.
    store->settings.eInvoiceAutoQueueEnabled = true;
    store->settings.firestoreRestaurantPath = QStringLiteral("restaurants/al-noor");
    store->menuItems = {store_test::menuItem(QStringLiteral("burger"), 2.5, 1, 0.05),
                        store_test::menuItem(QStringLiteral("tea"), 0.4, 0.1)};
    EXPECT_TRUE(store->createFirstAdmin(QStringLiteral("Admin"), QStringLiteral("1234")));
    EXPECT_TRUE(store->login(QStringLiteral("1234")));
    store->openQuickSale();
    store->addItem(store->menuItems[0]);
    // Paying the whole balance leaves the store with one ticket that has a payment, which
    // paidTicket() can find.
    store->addPayment(models::PaymentType::cash, store->activeTicket->balance());
  }
};

// The reference text. It goes nowhere near a cache, so it cannot share a stale record with the
// text it is compared to.
std::string freshText(const InMemoryPosStore& store) {
  return core::writeJsonUtf8(persistence::storeToSnapshot(store)).toStdString();
}

// Passes no account of what changed, unlike Busy::save(), so the cache has to notice by itself
// which of its texts are out of date. The caller keeps the cache between calls; a new one each
// time would encode everything and prove nothing.
std::string cachedText(const InMemoryPosStore& store, RecordTextCache& cache) {
  return persistence::storeSnapshotText(store, &cache).joined().toStdString();
}

// The tickets that a pass over the store writes anew.
int encodedByAPass(const InMemoryPosStore& store, RecordTextCache& cache) {
  // Walks the store as a save does, but keeps the count instead of the text. The count covers
  // export objects as well as tickets: two tickets, one of them invoiced, give 3 on an empty
  // cache.
  RecordTextCache::Pass pass(cache, store.settings);
  pass.ticketRecords(store.tickets);
  for (const auto& ticket : store.tickets) {
    if (!ticket->invoiceUuid.isEmpty()) pass.invoice(ticket);
  }
  // The pass has met each ticket in the store by now, so dropUnmet() can let go of the entries it
  // did not meet. That is how the entry of a removed ticket leaves the cache.
  pass.markWhole();
  pass.dropUnmet();
  return pass.encoded();
}

core::Json cloudOrder() {
  // The parse result is dereferenced at once, so the literal has to stay valid JSON. Its line
  // refers to the item "tea" that Counter puts on the menu.
  return *core::parseJson(QByteArray(R"({
      "orderId": "ord-1", "orderNumber": "W-17", "openedAt": "2024-03-05T14:07:09.000",
      "branchId": "branch-main", "saleType": "online", "source": "Talabat",
      "items": [{"itemId": "tea", "quantity": 2, "lineId": "l-1"}], "status": "open"})"));
}

// The newest ticket with a payment.
models::Ticket& paidTicket(InMemoryPosStore& s) {
  // Searches from the back of the list and returns a reference to the store's own ticket, so an
  // edit through it changes the store without any operation knowing. The store must hold a ticket
  // with a payment.
  const auto paid = std::find_if(s.tickets.rbegin(), s.tickets.rend(),
                                 [](const auto& t) { return !t->payments.empty(); });
  EXPECT_NE(paid, s.tickets.rend());
  return **paid;
}

}  // namespace

// After every kind of change the texts a save takes from the cache are those a full encode
// writes: changes by the store's operations of each family, menu and user edits that reach the
// copies the tickets embed, settings that the e-invoice export reads, imports, a cloud merge of
// users, and edits made outside any operation.
TEST(RecordTextCache, CachedTextsEqualAFreshEncodeAfterEveryKindOfChange) {
  Counter c;
  InMemoryPosStore& s = *c;
  RecordTextCache cache;
  // Fills the cache as well as checking it. The steps below mean something only if the cache
  // already holds correct texts that a change can make stale, hence ASSERT.
  ASSERT_EQ(cachedText(s, cache), freshText(s));

  using Change = std::pair<const char*, std::function<void()>>;
  // The order matters, because the steps run on one store and build on each other. The edits by
  // hand near the end take the front or first element of lists that earlier steps filled: sessions
  // from the phone order, print jobs, drawer and stock movements, and queued changes. Put a new
  // step after those whose records it needs.
  const std::vector<Change> changes = {
      {"a new ticket with items",
       [&] {
         // Two lines are needed, since the gift and return step below works on lines[0] and
         // lines[1].
         s.openQuickSale();
         s.addItem(s.menuItems[0]);
         s.addItem(s.menuItems[1]);
       }},
      {"a quantity", [&] { s.changeQuantity(s.activeTicket->lines[0], 2); }},
      {"a gift and a return",
       [&] {
         // The texts are compared once, after all three calls, so no save falls between the two
         // gift toggles.
         s.toggleGift(s.activeTicket->lines[1]);
         s.toggleReturn(s.activeTicket->lines[0]);
         s.toggleGift(s.activeTicket->lines[1]);
       }},
      {"a part payment", [&] { s.addPayment(models::PaymentType::card, 0.5); }},
      {"the payment of the rest (e-invoice issued)",
       [&] { s.addPayment(models::PaymentType::cash, s.activeTicket->balance()); }},
      {"kitchen status ready",
       [&] { s.updateTicketStatus(s.tickets[0], models::TicketStatus::ready); }},
      {"closed", [&] { s.updateTicketStatus(s.tickets[0], models::TicketStatus::closed); }},
      {"WhatsApp consent",
       [&] { s.updateTicketWhatsApp(s.tickets[1], true, QStringLiteral("+96891234567")); }},
      {"an unpaid ticket holding the menu's own item",
       [&] {
         s.openQuickSale();
         s.addItem(s.menuItems[1]);
       }},
      {"a menu edit that reaches the open ticket's line",
       [&] {
         // The category and cost are carried over from the item, while the name and the price, 0.4
         // before and 0.6 after, are new. No ticket operation is called, yet the text of the open
         // ticket must change too.
         const auto& item = s.menuItems[1];
         InMemoryPosStore::MenuItemDetails d;
         d.categoryId = item->categoryId;
         d.name = QStringLiteral("Mint tea");
         d.price = 0.6;
         d.cost = item->cost;
         s.updateMenuItem(item, d);
       }},
      {"a user's cloud identity (the tickets' opening user)",
       [&] {
         s.updateUserCloudIdentity(s.users[0], QStringLiteral("Boss@Example.com"),
                                   QStringLiteral("admin"), QStringLiteral("uid-1"));
       }},
      {"the currency the export reads",
       [&] {
         // No ticket changes here, but the export objects do, so a cache that compared tickets
         // alone would keep the old currency in them.
         s.updateSettings([](models::PosSettings& p) { p.currency = QStringLiteral("AED"); });
       }},
      {"the tax authority the export reads",
       [&] {
         s.updateSettings([](models::PosSettings& p) {
           p.taxAuthorityProfile = models::TaxAuthorityProfile::saudiZatca;
         });
       }},
      {"a phone order",
       [&] {
         s.createQuorvelOrder(QStringLiteral("#112233"), QStringLiteral("A 1"),
                              QStringLiteral("10.0.0.5"), QString(), QString(), QString(),
                              {{.item = s.menuItems[0], .quantity = 2}}, QString(), QString());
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
         // A copy of the existing user with nothing but the name altered, so the merge meets a
         // user the store already has, one that the tickets embed.
         models::AppUser renamed = *s.users[0];
         renamed.name = QStringLiteral("Owner");
         s.applyCloudRestaurantIdentity(record, {codecs::userToJson(renamed)});
       }},
      {"a print job", [&] { s.queueTestPrint(models::PrintJobType::receipt); }},
      {"a drawer movement",
       [&] { s.addCashMovement(models::CashMovementType::cashIn, QStringLiteral("float"), 5); }},
      {"a stock movement",
       [&] {
         const auto item =
             s.addInventoryItem(QStringLiteral("Beef"), models::InventoryUnit::kg, 5, 1, 3.25);
         s.addStockMovement(item, QString(), models::StockMovementType::purchase, 3, 3.5);
       }},
      {"the cloud queue of a hybrid counter",
       [&] {
         // Set directly on the settings and not through updateSettings(), then the pending mark
         // fills the queue.
         s.settings.databaseMode = models::DatabaseMode::hybridOfflineFirst;
         s.markLocalChangePending();
         // A later step edits pendingSyncChanges.front(), which needs an element to be there.
         ASSERT_FALSE(s.pendingSyncChanges.empty());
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
      {"the order alerts seen", [&] { s.markOrderAlertsSeen(); }},
      // Edits outside any operation, one at a time.
      {"a queued change's failed upload by hand",
       [&] {
         // From here to the removal of a ticket, the fields are written straight into the records.
         // The cache gets no hint, so it has to find each difference by comparing values.
         s.pendingSyncChanges.front()->attemptCount += 1;
         s.pendingSyncChanges.front()->lastError = QStringLiteral("Offline");
       }},
      {"a guest's session by hand",
       [&] { s.quorvelSessions.front()->customerLabel = QStringLiteral("Window seat"); }},
      {"an alert by hand", [&] { s.orderAlerts.front()->seen = false; }},
      {"a database action by hand",
       [&] { s.databaseActions.front()->message = QStringLiteral("by hand"); }},
      {"an app error by hand",
       [&] { s.appErrorLogs.front()->context = QStringLiteral("by hand"); }},
      {"a print job's error by hand",
       [&] { s.printJobs[0]->lastError = QStringLiteral("Paper out"); }},
      {"a drawer movement by hand", [&] { s.cashMovements[0]->note = QStringLiteral("by hand"); }},
      {"a stock movement by hand", [&] { s.stockMovements[0]->quantity = 4; }},
      {"a note by hand", [&] { s.tickets[0]->note = QStringLiteral("by hand"); }},
      {"a sold copy renamed by hand",
       [&] { s.tickets[0]->lines[0]->item->name = QStringLiteral("Burger as sold, renamed"); }},
      {"a payment by hand", [&] { paidTicket(s).payments[0]->amount += 1; }},
      {"a modifier by hand",
       [&] {
         // Makes a nested list longer instead of altering a field, so a comparison of the line's
         // plain fields alone would miss it.
         paidTicket(s).lines[0]->modifiers.push_back(std::make_shared<models::ModifierOption>(
             models::ModifierOption{QStringLiteral("o1"), QStringLiteral("Cheese"), 0.5}));
       }},
      {"a line flag by hand", [&] { paidTicket(s).lines[0]->sentToKitchen ^= true; }},
      {"an invoice status by hand",
       [&] { paidTicket(s).eInvoiceStatus = models::EInvoiceStatus::accepted; }},
      {"a ticket removed", [&] { s.tickets.erase(s.tickets.begin()); }},
      {"the public menu replaced",
       [&] {
         s.importPublicMenuItemDocuments({*core::parseJson(QByteArray(
             R"({"id": "tea", "name": "Tea", "price": 0.45, "categoryId": "cat-food"})"))});
       }},
  };
  // EXPECT lets the remaining steps run after a mismatch. As cache and store carry over, one stale
  // text can make later steps fail too, so start with the first step reported.
  for (const auto& [what, change] : changes) {
    change();
    EXPECT_EQ(cachedText(s, cache), freshText(s)) << "after " << what;
  }
}

// The cache does its work: an unchanged store is written without encoding a ticket, a change of
// one ticket encodes that one, and a change of the settings the export reads re-encodes only the
// export objects.
TEST(RecordTextCache, EncodesOnlyWhatChanged) {
  Counter c;
  InMemoryPosStore& s = *c;
  s.openQuickSale();
  s.addItem(s.menuItems[1]);
  RecordTextCache cache;
  // Two tickets, one of them with an export object.
  EXPECT_EQ(encodedByAPass(s, cache), 3);
  // Nothing changed since the pass before, so all three texts come from the cache.
  EXPECT_EQ(encodedByAPass(s, cache), 0);
  s.tickets[1]->note = QStringLiteral("changed");
  EXPECT_EQ(encodedByAPass(s, cache), 1);
  // The one text encoded is the export object of the paid ticket; both ticket texts stay as they
  // are.
  s.updateSettings([](models::PosSettings& p) { p.currency = QStringLiteral("AED"); });
  EXPECT_EQ(encodedByAPass(s, cache), 1);
  // The menu item of the unpaid ticket's line: only that ticket.
  s.menuItems[1]->price = 9;
  EXPECT_EQ(encodedByAPass(s, cache), 1);
  // Three texts were encoded at first but the size is 2: it counts tickets, not texts.
  EXPECT_EQ(cache.size(), 2u);
  // Removing a ticket costs no encoding, as the other one's text is still good, but the pass must
  // drop its entry, taking the size from 2 to 1.
  s.tickets.pop_back();
  EXPECT_EQ(encodedByAPass(s, cache), 0);
  EXPECT_EQ(cache.size(), 1u);
}

// The same for the flat lists that grow with the business.
TEST(RecordTextCache, KeepsTheTextsOfPrintJobsAndMovements) {
  Counter c;
  InMemoryPosStore& s = *c;
  s.queueTestPrint(models::PrintJobType::receipt);
  s.addCashMovement(models::CashMovementType::cashIn, QStringLiteral("float"), 5);
  RecordTextCache cache;
  // The same sequence as encodedByAPass(), for records that are handed over one at a time.
  const auto pass = [&] {
    RecordTextCache::Pass p(cache, s.settings);
    for (const auto& job : s.printJobs) p.record(job);
    for (const auto& movement : s.cashMovements) p.record(movement);
    p.markWhole();
    p.dropUnmet();
    return p.encoded();
  };
  // Taken from the lists rather than written as 2, so that records already there before this test
  // are counted too.
  const int records = static_cast<int>(s.printJobs.size() + s.cashMovements.size());
  EXPECT_EQ(pass(), records);
  EXPECT_EQ(pass(), 0);
  s.printJobs[0]->attempt = 2;
  EXPECT_EQ(pass(), 1);
  // The emptied list has nothing to encode, and the texts of its movements must go, leaving one
  // entry for each print job.
  s.cashMovements.clear();
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(cache.flatSize(), s.printJobs.size());
}

namespace {

// A store of many paid tickets and a cache that has read it once; the notifications of the
// store are gathered as the app state gathers them between two saves.
struct Busy : Counter {
  Busy() {
    // With the sale made by Counter this gives 601 tickets, more than the few hundred that a save
    // told of its changes reads again.
    for (int i = 0; i < 600; ++i) {
      store->openQuickSale();
      store->addItem(store->menuItems[i % 2]);
      store->addPayment(models::PaymentType::cash, store->activeTicket->balance());
    }
    // Comes before the connection on purpose: the cache has read the 600 sales, so their
    // notifications do not belong in what changed since. The lambda holds this, so a Busy has to
    // stay where it was built.
    persistence::storeSnapshotText(*store, &cache);  // the texts as a first save makes them
    QObject::connect(store.get(), &InMemoryPosStore::recordsChanged,
                     [this](const store::StoreChange& c) { since.merge(c); });
  }
  // One save's pass, told what changed since the last.
  std::string save() {
    const std::string text =
        persistence::storeSnapshotText(*store, &cache, &since).joined().toStdString();
    // Cleared after the text is made, because the pass reads it. Without the reset, each save
    // would be told of the old changes again.
    since = store::StoreChange();
    return text;
  }
  RecordTextCache cache;
  store::StoreChange since;
};

TEST(RecordTextCache, APassToldWhatChangedReadsOnlyThatAndWritesTheSameText) {
  Busy b;
  InMemoryPosStore& s = *b.store;
  // As the print queue changes its list, each with its note.
  const auto queueJob = [&](const QString& id, std::size_t at) {
    auto job = std::make_shared<models::PrintJob>();
    job->id = id;
    job->title = QStringLiteral("Kitchen ") + id;
    job->content = QStringLiteral("2 x Tea");
    // The list is changed directly, so no notification names the job; the note added below stands
    // in for it.
    s.printJobs.insert(s.printJobs.begin() + static_cast<std::ptrdiff_t>(at), job);
    b.since.add(store::RecordKind::printJob, id);
  };
  const auto takeJob = [&](std::size_t at) {
    // The id has to be read before the erase, after which this position holds the next job or
    // none.
    b.since.add(store::RecordKind::printJob, s.printJobs[at]->id);
    s.printJobs.erase(s.printJobs.begin() + static_cast<std::ptrdiff_t>(at));
  };
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"nothing", [] {}},
      {"a new order at the counter",
       [&] {
         s.openQuickSale();
         s.addItem(s.menuItems[1]);
       }},
      {"its payment", [&] { s.addPayment(models::PaymentType::cash, s.activeTicket->balance()); }},
      {"a status change far down the list",
       [&] { s.updateTicketStatus(s.tickets[450], models::TicketStatus::closed); }},
      {"a menu price, which the lines of open tickets hold",
       [&] {
         s.openQuickSale();
         s.addItem(s.menuItems[0]);
         // As an operation that names the item would tell it.
         s.menuItems[0]->price = 7;
         // The note names the menu item and no ticket. The pass has to work out for itself that
         // the open ticket's line holds that item and needs a new text.
         b.since.add(store::RecordKind::menuItem, s.menuItems[0]->id);
       }},
      {"the currency, which the e-invoice exports read",
       [&] {
         s.updateSettings([](models::PosSettings& p) { p.currency = QStringLiteral("AED"); });
       }},
      {"two orders in one save",
       [&] {
         // The notifications of both sales are merged into one change before the single save that
         // follows.
         for (int i = 0; i < 2; ++i) {
           s.openQuickSale();
           s.addItem(s.menuItems[i]);
           s.addPayment(models::PaymentType::cash, s.activeTicket->balance());
         }
       }},
      // As a restore or the cloud's copy would change the list, each with its note.
      {"a ticket taken out",
       [&] {
         // Noted before the erase while the ticket can still be reached. The tickets behind it
         // each move up one place, though nothing names them.
         b.since.add(store::RecordKind::ticket, s.tickets[300]->id);
         s.tickets.erase(s.tickets.begin() + 300);
       }},
      {"a ticket taken out and one put in",
       [&] {
         // One out and one in leaves the length as it was, so comparing lengths would not reveal
         // that the list differs.
         b.since.add(store::RecordKind::ticket, s.tickets[10]->id);
         s.tickets.erase(s.tickets.begin() + 10);
         s.openQuickSale();
         s.addItem(s.menuItems[0]);
       }},
      {"a paid ticket put in at the front",
       [&] {
         auto t = std::make_shared<models::Ticket>(*s.tickets[20]);
         t->id = QStringLiteral("copied-in");
         // Each ticket already in the list moves down one place, while the note names just the new
         // one.
         s.tickets.insert(s.tickets.begin(), t);
         b.since.add(store::RecordKind::ticket, t->id);
       }},
      // The print queue: jobs put in at the front, their results' copies in their places, the
      // printed ones taken out, a failover's job put in front as its first is taken out.
      {"forty print jobs queued",
       [&] {
         // Each job goes in at the front, so the last comes first: job-39 is at 0 and job-36 at 3.
         for (int i = 0; i < 40; ++i) queueJob(QStringLiteral("job-%1").arg(i), 0);
       }},
      {"a job's result, its copy in its place",
       [&] {
         auto copy = std::make_shared<models::PrintJob>(*s.printJobs[3]);
         copy->lastError = QStringLiteral("No printer");
         // The id and the place stay the same but the object is a new one, so a text tied to the
         // old object must not be used.
         s.printJobs[3] = copy;
         b.since.add(store::RecordKind::printJob, copy->id);
       }},
      {"a job printed", [&] { takeJob(2); }},
      {"a failover",
       [&] {
         // Out at 5 and in at 0: the jobs at 0 to 4 move down one place, while those from 6 on
         // stay where they were and the length does not change.
         takeJob(5);
         queueJob(QStringLiteral("job-5-failover"), 0);
       }},
      {"a job far down printed, and one changed at the end",
       [&] {
         // Both changes lie near the end, behind a long run of jobs that stayed as they were.
         takeJob(s.printJobs.size() - 3);
         s.printJobs.back()->attempt = 4;
         b.since.add(store::RecordKind::printJob, s.printJobs.back()->id);
       }},
      {"a job put in the middle, one changed near the front",
       [&] {
         // The insertion shifts the second half of the queue, while the edited job at 1 lies ahead
         // of it, so the two changes are far apart.
         queueJob(QStringLiteral("job-middle"), s.printJobs.size() / 2);
         s.printJobs[1]->attempt = 2;
         b.since.add(store::RecordKind::printJob, s.printJobs[1]->id);
       }},
      {"the queue emptied",
       [&] {
         while (!s.printJobs.empty()) takeJob(0);
       }},
      {"the status line",
       [&] { s.updateBackupStatus(QStringLiteral("Local Quorvel server running")); }},
      {"fifty-two errors logged, the oldest taken out",
       [&] {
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
      {"a note naming a ticket that is not there",
       [&] { b.since.add(store::RecordKind::ticket, QStringLiteral("gone-already")); }},
      {"an operation that says nothing of what it changed",
       [&] {
         // The edit is followed by a notification that names no record, which has to count as a
         // possible change to everything; otherwise the note would be missing from the text.
         s.tickets[5]->note = QStringLiteral("told as everything");
         s.notifyListeners();
       }},
  };
  // The cases share one store and one cache, so each starts from what the previous one left, and
  // the print queue cases depend on the forty jobs queued first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(b.save(), freshText(s));
  }
}

TEST(RecordTextCache, AChangeNoNotificationNamedIsReadAgainWithinAFewSaves) {
  Busy b;
  InMemoryPosStore& s = *b.store;
  // A change no notification tells of: a fault elsewhere, which the saves must still catch.
  s.tickets[560]->note = QStringLiteral("silent");
  // A save that still has the old note is no failure here. What is required is that within eight
  // saves one whole text equals the fresh one, and the loop stops at the first that does.
  bool caught = false;
  // A few hundred tickets are read again at each save: 601 tickets take a handful of saves.
  for (int save = 0; save < 8 && !caught; ++save) {
    s.openQuickSale();
    s.addItem(s.menuItems[1]);  // some other ticket changes, as at a counter
    caught = b.save() == freshText(s);
  }
  EXPECT_TRUE(caught);
}

}  // namespace
