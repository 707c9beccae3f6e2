/*
 * Checks how a store is rebuilt from its JSON snapshot and written out again. Input text is
 * parsed, storeFromSnapshot turns it into an InMemoryPosStore, and the tests look at the records,
 * at the links between them, or at the text storeToSnapshot gives back. Damaged or partial input
 * is expected to yield defaults and repaired selections rather than a failed read. Stores run on
 * one fixed clock, so dates filled in during a read are the same on each load and texts can be
 * compared exactly. Two internal helpers, the ticket counter rule and the snapshot text parser,
 * are also called directly.
 */
#include "persistence/store_snapshot.h"

#include <gtest/gtest.h>

#include <QFile>

#include "core/json_text.h"
#include "persistence/store_snapshot_internal.h"
#include "support/store_fixtures.h"
#include "support/test_values.h"

using core::Json;
using persistence::_nextTicketCounter;
using persistence::storeFromSnapshot;
using persistence::storeToSnapshot;
using store::InMemoryPosStore;

namespace {

// Doubles as the expected value where a record has no date of its own: the tests look for it in
// createdAt of an added branch and in openedAt of a ticket without one. A moving clock would also
// make two loads of the same text differ.
const core::DateTime kNow = core::DateTime::fromFields(2025, 3, 8, 9, 30, 0, 250);

// Sets the clock and leaves the other services as StoreServices makes them. Each call makes a new
// clock object, but they all stand at kNow, so stores built from separate calls agree on the time.
store::StoreServices services() {
  store::StoreServices s;
  s.clock = std::make_shared<core::FixedClock>(kNow);
  return s;
}

using test_values::j;

// The caller owns the store. Tests that take references to tickets keep the returned pointer in a
// local, because those references end with it.
std::unique_ptr<InMemoryPosStore> read(const char* text) {
  return storeFromSnapshot(j(text), services());
}

// EXPECT is used since a fatal ASSERT needs a function returning void. A file that can't be opened
// is therefore reported here, and the caller still goes on with whatever readAll returns.
QByteArray fixtureText() {
  QFile file(QStringLiteral(QV_FIXTURES_DIR "/store_snapshot_full.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

using test_values::text;

}  // namespace

// A hand-written snapshot that sets every key of every record reads and writes back to the very
// same text, in both stored layouts.
TEST(StoreSnapshot, FullFixtureReadsAndWritesBackByteForByte) {
  // The raw bytes are kept next to the parsed value because the two layouts are checked
  // differently: the indented text against the file itself, the compact text against the parsed
  // document written compactly.
  const QByteArray stored = fixtureText();
  const auto parsed = core::parseJson(stored);
  ASSERT_TRUE(parsed.has_value());
  const auto store = storeFromSnapshot(*parsed, services());
  const Json written = storeToSnapshot(*store);
  // The same 39 top-level keys are listed by name in
  // WritesTheKeysInOrderAndTheEInvoicesOfPreparedTickets. A new key changes both tests and the
  // fixture.
  EXPECT_EQ(written.size(), 39u);
  // The file ends with a line break that indentedJson does not add, so it is appended here.
  // Comparing with the raw text also catches changes in key order, spacing and number format,
  // which comparing parsed values could miss.
  EXPECT_EQ(text(core::indentedJson(written)) + "\n", stored.toStdString());
  EXPECT_EQ(text(core::compactJson(written)), text(core::compactJson(*parsed)));

  // Secrets were read back to their clear values.
  EXPECT_EQ(text(store->settings().superAdminPasswordHash), "operator-hash-ü-日本");
  EXPECT_TRUE(store->settings().customerMenuToken.startsWith(u"tok-zzz"));
  EXPECT_EQ(store->apiIntegrations().at(0)->apiKey, u"abc");
  EXPECT_TRUE(store->adminRestaurants().at(0)->adminPinResetHash.startsWith(u"local-v3:000"));

  // Tickets share the store's own user and menu item records; what the document no longer holds
  // is read from the ticket's copies.
  const auto& first = *store->tickets().at(0);
  // This compares pointers, not contents. A user that is equal but separate would fail, and later
  // edits to the store's user would not reach the ticket.
  EXPECT_EQ(first.openedBy, store->users().at(0));
  for (int l = 0; l < 2; ++l) {
    // A settled ticket's lines keep their items as sold: copies of their own.
    if (models::ticketKeepsItemsAsSold(first)) {
      // Different pointer but same id: the line still tells which menu item was sold, while a
      // later menu edit can't alter it.
      EXPECT_NE(first.lines.at(l)->item, store->menuItems().at(l));
      EXPECT_EQ(first.lines.at(l)->item->id, store->menuItems().at(l)->id);
    } else {
      EXPECT_EQ(first.lines.at(l)->item, store->menuItems().at(l));
    }
  }
  const auto& second = *store->tickets().at(1);
  EXPECT_EQ(second.openedBy->name, u"Former cashier");
  // A user rebuilt from the ticket's copy belongs to the ticket alone. Adding it to the store's
  // list would bring a removed user back with the next save. The same is checked for the menu item
  // below.
  EXPECT_EQ(std::count(store->users().begin(), store->users().end(), second.openedBy), 0);
  EXPECT_EQ(second.lines.at(0)->item->name, u"Retired special");
  EXPECT_EQ(
      std::count(store->menuItems().begin(), store->menuItems().end(), second.lines.at(0)->item),
      0);
  EXPECT_FALSE(store->currentUser());
  EXPECT_FALSE(store->activeTicket());
  EXPECT_TRUE(store->stamps().isEmpty());  // kept beside the document, not in it
}

// A root that is an array or null is treated like an object without keys. None of the three may
// fail, and each gives the starting records: one branch, four categories, one location and two
// printers.
TEST(StoreSnapshot, EmptyDocumentReadsAsAFreshStore) {
  for (const char* doc : {"{}", "[]", "null"}) {
    SCOPED_TRACE(doc);
    const auto store = read(doc);
    EXPECT_TRUE(store->users().empty());
    ASSERT_EQ(store->branches().size(), 1u);
    EXPECT_EQ(store->branches()[0]->id, u"branch-main");
    EXPECT_EQ(store->branches()[0]->name, u"Main Branch");
    ASSERT_EQ(store->categories().size(), 4u);
    EXPECT_EQ(store->categories()[0]->id, u"cat-food");
    ASSERT_EQ(store->locations().size(), 1u);
    EXPECT_EQ(store->locations()[0]->id, u"loc1");
    ASSERT_EQ(store->printers().size(), 2u);
    EXPECT_EQ(store->printers()[0]->id, u"printer-front");
    EXPECT_EQ(store->settings().businessName, u"Quorvel");
    EXPECT_TRUE(store->tickets().empty());
    EXPECT_TRUE(store->deductStockPurchasesFromCash());
    EXPECT_FALSE(store->superAdminSignedIn());
    EXPECT_EQ(store->unreadWifiOrderCount(), 0);
    EXPECT_EQ(store->unreadOrderAlertCount(), 0);
    EXPECT_EQ(store->pendingSyncChangeCount(), 0);
    EXPECT_FALSE(store->lastSyncAttemptAt() || store->lastSuccessfulSyncAt());
    EXPECT_EQ(store->selectedBranchId(), u"branch-main");
    EXPECT_EQ(store->selectedLocationId(), u"loc1");
    // The same start value that _nextTicketCounter gives for no tickets at all.
    EXPECT_EQ(store->ticketCounter(), 1000);
    EXPECT_TRUE(store->adminRestaurants().empty());
  }
  // Wrong types of the collections read as the same fallbacks.
  const auto store = read(R"({"categories":{},"locations":[],"printers":"x","branches":7,
      "users":{"id":"u"},"settings":[1],"ticketCounter":null})");
  EXPECT_EQ(store->categories().size(), 4u);
  // The locations array has the right type but is empty, and that too brings the default location
  // back. An empty list is not kept as empty here.
  EXPECT_EQ(store->locations().size(), 1u);
  EXPECT_EQ(store->printers().size(), 2u);
  EXPECT_EQ(store->branches().size(), 1u);
  // A single user object in place of the array is not taken as a list of one. Users have no
  // default record, so the list stays empty.
  EXPECT_TRUE(store->users().empty());
  EXPECT_EQ(store->ticketCounter(), 1000);
}

// The stored counter counts only when it can be read and is not below what the tickets need. Here
// 1005 is the highest numeric number, \"A-7\" is no number and 998 is lower, so the floor is 1006.
// A stored 1200 lies above it and is kept.
TEST(StoreSnapshot, TicketCounter) {
  const char* tickets = R"("tickets":[{"number":"1005"},{"number":"A-7"},{"number":"998"}])";
  struct Case {
    // Holds a piece of JSON with its own trailing comma, so it can be put straight in front of the
    // tickets key. The empty piece leaves a document without a counter.
    QByteArray counter;
    // Must be 64 bits wide: 4294967296 is 2 to the power of 32 and would become 0 in an unsigned
    // 32-bit value. The first unreadable case, 9223372036854775808, is one above the largest
    // signed 64-bit value.
    std::int64_t expected;
  } cases[] = {
      {"", 1006},  // from the highest numeric ticket number
      {R"("ticketCounter":"1200",)", 1200},
      // Never below the tickets' numbers, which it would hand out again.
      {R"("ticketCounter":12.7,)", 1006},
      {R"("ticketCounter":"12.7",)", 1006},
      {R"("ticketCounter":true,)", 1006},
      {R"("ticketCounter":2147483647,)", 2147483647},
      {R"("ticketCounter":"4294967296",)", 4294967296},
      // Beyond 64 bits: unreadable, so the tickets decide.
      {R"("ticketCounter":9223372036854775808,)", 1006},
      {R"("ticketCounter":"99999999999999999999",)", 1006},
  };
  for (const Case& c : cases) {
    const QByteArray doc = "{" + c.counter + tickets + "}";
    SCOPED_TRACE(doc.toStdString());
    // The parse result is dereferenced unchecked, so a case added to the table has to form valid
    // JSON.
    EXPECT_EQ(storeFromSnapshot(*core::parseJson(doc), services())->ticketCounter(), c.expected);
  }
  EXPECT_EQ(_nextTicketCounter({}), 1000);
  const auto ticket = [](const char* number) {
    auto t = std::make_shared<models::Ticket>();
    t->number = QString::fromUtf8(number);
    return t;
  };
  // The empty number and \"-5\" don't disturb the result; the highest is 1041, so 1042 comes next.
  EXPECT_EQ(_nextTicketCounter({ticket("1041"), ticket(""), ticket("-5")}), 1042);
  // Numbers are 64-bit; one that no number can follow does not count (the store skips it).
  EXPECT_EQ(_nextTicketCounter({ticket("2147483647")}), 2147483648);
  // 99999999999 doesn't fit in 32 bits, so this fails if a number is narrowed while it is read or
  // compared.
  EXPECT_EQ(_nextTicketCounter({ticket("99999999999")}), 100000000000);
  // 9223372036854775807 is the largest signed 64-bit value and adding one would overflow. It is
  // passed over and 1041 decides. One less, in the next check, can still be followed and gives the
  // largest counter possible.
  EXPECT_EQ(_nextTicketCounter({ticket("9223372036854775807"), ticket("1041")}), 1042);
  EXPECT_EQ(_nextTicketCounter({ticket("9223372036854775806")}), 9223372036854775807);
  // This number can't be held in 64 signed bits, so the ticket counts as having none and the start
  // value remains.
  EXPECT_EQ(_nextTicketCounter({ticket("9223372036854775808")}), 1000);
}

// The two counts follow opposite rules. For pending sync changes a list with records beats the
// stored count, so two records and a stored 7 give 2, while an empty list leaves the stored 3. For
// order alerts the stored count beats the records, even when it is 0.
TEST(StoreSnapshot, CountsReadFromTheRecords) {
  const char* two = R"("pendingSyncChanges":[{"id":"a"},{"id":"b"}])";
  EXPECT_EQ(
      read(R"({"pendingSyncChanges":[],"pendingSyncChangeCount":3})")->pendingSyncChangeCount(), 3);
  EXPECT_EQ(read(("{" + std::string(two) + R"(,"pendingSyncChangeCount":7})").c_str())
                ->pendingSyncChangeCount(),
            2);
  EXPECT_EQ(read(R"({"pendingSyncChangeCount":"4"})")->pendingSyncChangeCount(), 4);

  const char* alerts =
      R"("orderAlerts":[{"id":"1"},{"id":"2","seen":true},{"id":"3","seen":"true"}])";
  // Alert 1 has no seen flag and alert 3 has the text \"true\", which is not taken as the boolean.
  // Both count as unread, and with alert 2 seen the result is 2.
  EXPECT_EQ(read(("{" + std::string(alerts) + "}").c_str())->unreadOrderAlertCount(), 2);
  EXPECT_EQ(read(("{" + std::string(alerts) + R"(,"unreadOrderAlertCount":0})").c_str())
                ->unreadOrderAlertCount(),
            0);
}

TEST(StoreSnapshot, BranchesAreNormalised) {
  auto store = read(R"({"branches":[{"id":"  "},{"id":""}]})");
  ASSERT_EQ(store->branches().size(), 1u);  // the empty id reads as the main branch itself
  EXPECT_EQ(store->branches()[0]->id, u"branch-main");

  // With nothing but a blank id no usable branch is left, and the default main branch stands in,
  // name included.
  store = read(R"({"branches":[{"id":"  "}]})");
  ASSERT_EQ(store->branches().size(), 1u);
  EXPECT_EQ(store->branches()[0]->name, u"Main Branch");

  // Neither stored branch is the main one, so it is put in front, dated by the clock, and the
  // stored two follow in their own order. That makes three from two.
  store = read(R"({"branches":[{"id":"b-1","name":"One"},{"id":"b-2","name":"Two"}]})");
  ASSERT_EQ(store->branches().size(), 3u);
  EXPECT_EQ(store->branches()[0]->id, u"branch-main");
  EXPECT_EQ(store->branches()[0]->createdAt, kNow);
  EXPECT_EQ(store->branches()[1]->id, u"b-1");
  EXPECT_EQ(store->branches()[2]->id, u"b-2");
}

// Each case adds a selection to the same branches and locations. The branch is settled first, then
// the location has to fit it. With \"b-9\" unknown, the branch becomes branch-main; loc-b belongs
// to b-2 and so gives way to loc1. With b-2 kept, loc1 does not fit and the first location of b-2,
// loc-a, is taken.
TEST(StoreSnapshot, SelectedBranchAndLocationAreRepaired) {
  const char* places =
      R"("branches":[{"id":"branch-main"},{"id":"b-2"},{"id":"b-off","active":false}],
      "locations":[{"id":"loc1"},{"id":"loc-a","branchId":"b-2"},{"id":"loc-b","branchId":"b-2"}])";
  struct Case {
    const char* selection;
    const char* branch;
    const char* location;
  } cases[] = {
      {R"("selectedBranchId":"b-2","selectedLocationId":"loc-b")", "b-2", "loc-b"},
      {R"("selectedBranchId":"b-9","selectedLocationId":"loc-b")", "branch-main", "loc1"},
      {R"("selectedBranchId":"b-2","selectedLocationId":"loc1")", "b-2", "loc-a"},
      {R"("selectedBranchId":"b-2","selectedLocationId":"loc-none")", "b-2", "loc-a"},
      {R"("selectedBranchId":"b-2")", "b-2", "loc-a"},
      {R"("selectedBranchId":5,"selectedLocationId":7)", "branch-main", "loc1"},
      // An inactive branch stays selected, but its locations are those of the active branch
      // the store falls back to.
      {R"("selectedBranchId":"b-off","selectedLocationId":"loc-a")", "b-off", "loc1"},
  };
  for (const Case& c : cases) {
    const std::string doc = std::string("{") + places + "," + c.selection + "}";
    SCOPED_TRACE(c.selection);
    const auto store = read(doc.c_str());
    EXPECT_EQ(text(store->selectedBranchId()), c.branch);
    EXPECT_EQ(text(store->selectedLocationId()), c.location);
  }
  // No location of the active branch: the first location of all.
  const auto store = read(R"({"branches":[{"id":"b-2"}],"selectedBranchId":"b-2",
      "locations":[{"id":"loc-x","branchId":"b-9"},{"id":"loc-y","branchId":"b-8"}]})");
  // The selected b-2 exists but neither location belongs to it. A location is still chosen, in
  // document order, so the selection is not left empty.
  EXPECT_EQ(store->selectedLocationId(), u"loc-x");
}

TEST(StoreSnapshot, TicketsAreLinkedToTheDocumentsUsersAndMenuItems) {
  const auto store = read(R"({
      "users":[{"id":"u-1","name":"Now"},{"id":"u-1","name":"Later duplicate"}],
      "menuItems":[{"id":"m-1","name":"Tea","price":1.5,"taxRate":0.0},
                   {"id":"m-1","name":"Tea v2","price":2.0,"taxRate":0.0}],
      "tickets":[{"openedById":"u-1","openedBy":{"id":"u-1","name":"Copy"},
                  "lines":[{"itemId":"m-1","item":{"id":"m-1","name":"Old copy","price":9.0},
                            "quantity":2},
                           {"itemId":"m-gone","item":{"id":"m-gone","name":"Copy","price":3.0}},
                           {"item":{"id":"m-1","name":"No item id"}},
                           7]},
                 {"openedById":"u-9"},
                 "not a ticket"]})");
  // The plain string in the array is kept as a ticket made of defaults, which the last two checks
  // look at. Dropping it would shift the positions of later tickets.
  ASSERT_EQ(store->tickets().size(), 3u);
  const auto& ticket = *store->tickets()[0];
  EXPECT_EQ(ticket.openedBy, store->users()[1]);  // a later duplicate id wins the index
  // The bare 7 counts as a line as well, with the default quantity of 1.
  ASSERT_EQ(ticket.lines.size(), 4u);
  EXPECT_EQ(ticket.lines[0]->item, store->menuItems()[1]);
  // Quantity 2 at the later duplicate's 2.0 makes 4.0 with no tax. The copy's price of 9.0 would
  // have made 18.0.
  EXPECT_DOUBLE_EQ(ticket.lines[0]->subtotal(), 4.0);  // the menu's price, not the copy's
  // Changing the menu item through the store shows that the open line shares the record: 2 at 2.5
  // makes 5.0 without touching the ticket.
  store->updateRecord(store->menuItems()[1], [](models::MenuItem& item) { item.price = 2.5; });
  EXPECT_DOUBLE_EQ(ticket.lines[0]->subtotal(), 5.0);
  // No menu item has the id m-gone, so the copy inside the line is the only source left for the
  // name.
  EXPECT_EQ(ticket.lines[1]->item->name, u"Copy");
  // Without an item id the copy's id links it, as the id written for it on saving would.
  EXPECT_EQ(ticket.lines[2]->item, store->menuItems()[1]);
  EXPECT_EQ(ticket.lines[3]->quantity, 1);
  // An unknown user reads its copy; a missing copy gives a user with every default.
  EXPECT_EQ(store->tickets()[1]->openedBy->id, u"");
  EXPECT_EQ(store->tickets()[1]->openedBy->cloudRole, u"staff");
  EXPECT_EQ(store->tickets()[2]->branchId, u"branch-main");
  EXPECT_EQ(store->tickets()[2]->openedAt, kNow);
}

// Load, save, load gives the same records: a line without an item id, a ticket whose
// `openedById` names no user but whose copy does, a paid ticket whose lines keep their items as
// sold, and lines without any copy.
TEST(StoreSnapshot, ReadingWhatWasWrittenGivesTheSameRecords) {
  const auto first = read(R"({
      "users":[{"id":"u-1","name":"Now"}],
      "menuItems":[{"id":"m-1","name":"Tea v2","price":2.0,"taxRate":0.0}],
      "tickets":[{"id":"t-1","openedById":"u-9","openedBy":{"id":"u-1","name":"Copy"},
                  "lines":[{"item":{"id":"m-1","name":"No item id","price":0.0}},
                           {"itemId":"m-1"},
                           {"itemId":"m-gone","item":{"id":"m-gone","name":"Gone","price":3.0}}]},
                 {"id":"t-2","payments":[{"id":"p","amount":1.0}],
                  "lines":[{"itemId":"m-1","item":{"id":"m-1","name":"As sold","price":1.0}},
                           {"itemId":"m-1","item":{"id":"m-1","name":"As sold","price":1.0}},
                           {"itemId":"m-1"},
                           {"item":{"id":"m-other","name":"Elsewhere","price":4.0}}]}]})");
  // The first read may repair links and fill defaults, so the original text is not the yardstick.
  // What was written once must come back unchanged from a second read and write.
  const core::Json once = storeToSnapshot(*first);
  const auto second = storeFromSnapshot(once, services());
  const core::Json twice = storeToSnapshot(*second);
  // Tickets are compared before the whole document, so a failure in the linking shows up in a much
  // shorter text.
  EXPECT_EQ(core::compactJson(twice["tickets"]), core::compactJson(once["tickets"]));
  EXPECT_EQ(core::compactJson(twice), core::compactJson(once));

  const auto& open = *second->tickets()[0];
  EXPECT_EQ(open.openedBy, second->users()[0]);
  EXPECT_EQ(open.lines[0]->item, second->menuItems()[0]);
  // The line's own copy says 0.0, but it is linked to the menu item at 2.0 with the default
  // quantity of 1.
  EXPECT_DOUBLE_EQ(open.lines[0]->subtotal(), 2.0);
  const auto& paid = *second->tickets()[1];
  EXPECT_EQ(paid.lines[0]->item->name, u"As sold");
  EXPECT_EQ(paid.lines[0]->item, paid.lines[1]->item);  // equal copies share one record
  // This line had no copy to keep. It takes the menu item's contents under a record of its own, so
  // the name matches while the pointer differs.
  EXPECT_NE(paid.lines[2]->item, second->menuItems()[0]);
  EXPECT_EQ(paid.lines[2]->item->name, u"Tea v2");
  // Taken before the price change on purpose. Raising the menu price from 2.0 to 9.0 must leave
  // the paid ticket's total alone, the opposite of the open ticket in the linking test above.
  const double total = paid.total();
  second->updateRecord(second->menuItems()[0], [](models::MenuItem& item) { item.price = 9.0; });
  EXPECT_DOUBLE_EQ(paid.total(), total);
}

// An element of the wrong type becomes a record with default values instead of being skipped, so
// the array keeps its length. The number 5 gives a menu item with empty id and name and a tax rate
// of 0.05; null and {} give two print jobs.
TEST(StoreSnapshot, OtherRecordArraysKeepEveryElement) {
  const auto store = read(R"({"menuItems":[5],"printJobs":[null,{}],"vendors":["x"]})");
  ASSERT_EQ(store->menuItems().size(), 1u);
  EXPECT_EQ(store->menuItems()[0]->id, u"");
  EXPECT_EQ(store->menuItems()[0]->name, u"");
  EXPECT_DOUBLE_EQ(store->menuItems()[0]->taxRate, 0.05);
  ASSERT_EQ(store->printJobs().size(), 2u);
  EXPECT_EQ(store->printJobs()[0]->attempt, 1);
  ASSERT_EQ(store->vendors().size(), 1u);
  EXPECT_EQ(store->vendors()[0]->createdAt, kNow);
}

// The deleted ids are read as text and without repeats: \"r-2\", \"r-2\" and the number 3 become
// \"r-2\" and \"3\". They remove two of the four directory records and leave r-1 and r-4 in order.
TEST(StoreSnapshot, DirectoryRecordsListedAsDeletedAreDropped) {
  const auto store = read(R"({
      "deletedAdminRestaurantIds":["r-2","r-2",3],
      "adminRestaurants":[{"id":"r-1"},{"id":"r-2"},{"id":"3"},{"id":"r-4"}]})");
  ASSERT_EQ(store->adminRestaurants().size(), 2u);
  EXPECT_EQ(store->adminRestaurants()[0]->id, u"r-1");
  EXPECT_EQ(store->adminRestaurants()[1]->id, u"r-4");
  EXPECT_EQ(store->deletedAdminRestaurantIds().size(), 2u);
  // The cleaned list is what gets saved, in order of first appearance and with the number now
  // written as a string.
  EXPECT_EQ(text(core::compactJson(storeToSnapshot(*store)["deletedAdminRestaurantIds"])),
            R"(["r-2","3"])");
}

// A stored version of 99 and a stored invoice leave no trace in what is written. The version is
// set by the writer and the invoices are built again from the tickets, of which there are none
// here.
TEST(StoreSnapshot, DerivedAndVersionKeysAreNotRead) {
  const auto plain = storeToSnapshot(*read("{}"));
  const auto other =
      storeToSnapshot(*read(R"({"schemaVersion":99,"eInvoices":[{"id":"x","total":5.0}]})"));
  EXPECT_EQ(text(core::compactJson(other)), text(core::compactJson(plain)));
  EXPECT_EQ(plain["schemaVersion"], 1);
  EXPECT_TRUE(plain["eInvoices"].empty());
}

// A ticket counts as prepared when its invoiceUuid is more than blanks. The two spaces on t-1
// don't qualify, so t-2 alone yields an invoice.
TEST(StoreSnapshot, WritesTheKeysInOrderAndTheEInvoicesOfPreparedTickets) {
  const auto store = read(R"({"tickets":[{"id":"t-1","invoiceUuid":"  "},
      {"id":"t-2","invoiceUuid":"uuid-2"}],"settings":{"taxAuthorityProfile":"saudiZatca",
      "currency":"SAR"}})");
  const Json written = storeToSnapshot(*store);
  QStringList keys;
  // The keys are collected in the order the document holds them, and the expected list is not
  // alphabetical. A JSON type that sorts its keys would fail here.
  for (const auto& [key, value] : written.items()) keys.append(core::fromStd(key));
  EXPECT_EQ(keys, QStringList({"schemaVersion",
                               "users",
                               "branches",
                               "tables",
                               "categories",
                               "menuItems",
                               "modifierGroups",
                               "inventory",
                               "customers",
                               "locations",
                               "settings",
                               "tickets",
                               "eInvoices",
                               "printJobs",
                               "cashMovements",
                               "stockMovements",
                               "quorvelSessions",
                               "onlineOrderDrafts",
                               "apiIntegrations",
                               "vendors",
                               "purchaseBills",
                               "databaseActions",
                               "appErrorLogs",
                               "orderAlerts",
                               "printers",
                               "deductStockPurchasesFromCash",
                               "unreadWifiOrderCount",
                               "unreadOrderAlertCount",
                               "pendingSyncChangeCount",
                               "pendingSyncChanges",
                               "lastSyncAttemptAt",
                               "lastSuccessfulSyncAt",
                               "superAdminSignedIn",
                               "restaurantAccount",
                               "adminRestaurants",
                               "deletedAdminRestaurantIds",
                               "selectedBranchId",
                               "selectedLocationId",
                               "ticketCounter"}));
  ASSERT_EQ(written["eInvoices"].size(), 1u);
  // The invoice takes its id from the ticket's invoiceUuid, not from the ticket's own id t-2.
  EXPECT_EQ(written["eInvoices"][0]["id"], "uuid-2");
  EXPECT_EQ(written["eInvoices"][0]["profile"], "saudiZatca");
  EXPECT_EQ(written["eInvoices"][0]["countryCode"], "SA");
  EXPECT_EQ(written["eInvoices"][0]["currency"], "SAR");
}

// The store here starts from seeded records rather than from a document, so the reader is tested
// on text the writer made itself.
TEST(StoreSnapshot, SeededStoreRoundTrips) {
  const auto seeded = InMemoryPosStore::seeded(services());
  const QString first = core::compactJson(storeToSnapshot(*seeded));
  const auto again = storeFromSnapshot(*core::parseJson(first), services());
  EXPECT_EQ(text(core::compactJson(storeToSnapshot(*again))), text(first));
}

// The account has no matching entry in the stored directory. Reading adds one for \"Dar\" in front
// of \"r-other\", so one stored record becomes two.
TEST(StoreSnapshot, TheRestaurantsOwnDirectoryRecordIsBroughtUpToDate) {
  const auto store = read(R"({"restaurantAccount":{"restaurantName":"Dar","email":"a@b.c"},
      "adminRestaurants":[{"id":"r-other","restaurantName":"Other"}]})");
  ASSERT_EQ(store->adminRestaurants().size(), 2u);
  EXPECT_EQ(store->adminRestaurants()[0]->restaurantName, u"Dar");
  EXPECT_EQ(store->adminRestaurants()[1]->id, u"r-other");
  // Bookkeeping of the read: told with the next change, which still goes to the cloud.
  store_test::NotificationLog told(*store);
  // The log is attached after the read, so it sees just what follows. One cash movement must give
  // one notification, with the waiting directory change merged into it.
  ASSERT_TRUE(store->addCashMovement(models::CashMovementType::cashIn, QStringLiteral("float"), 5));
  ASSERT_EQ(told.count(), 1);
  const store::StoreChange& next = told.seen[0].change;
  EXPECT_FALSE(told.seen[0].pendingSyncSkip);
  // The merged change reports the cash movement's origin as its own, while from() still answers
  // for the load part and touches() covers the records of both.
  EXPECT_EQ(next.origin(), store::ChangeOrigin::counter);
  EXPECT_TRUE(next.from(store::ChangeOrigin::load));
  EXPECT_TRUE(next.touches(store::RecordKind::adminRestaurant));
  EXPECT_TRUE(next.touches(store::RecordKind::cashMovement));
}

// The snapshot reader gives what the library's parser gives, repeated keys and failures included.
TEST(StoreSnapshot, SnapshotTextReadsAsTheLibraryReadsIt) {
  // Covers nesting and escapes, keys repeated at several depths and in a longer object, both ends
  // of the 64-bit integer range, and outer spaces. The later entries include trailing text,
  // cut-off input, a number too large for a double, empty input and a byte that is not valid
  // UTF-8.
  const char* const texts[] = {
      R"({"a":1,"b":[1,2.5,-3,"x",null,true,false,{},[]],"c":{"d":{"e":[{"f":"\u00e9\n"}]}}})",
      R"({"k":1,"j":2,"k":{"x":1},"i":3})",
      R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"c":[10],"j":11,"a":12})",
      R"([{"x":1,"x":2},{"y":[{"z":1,"z":[2]}]}])",
      R"(  "text"  )",
      "18446744073709551615",
      "-9223372036854775808",
      "1e308",
      "{}",
      "[]",
      "{\"a\":1} x",
      "{\"a\":}",
      "[1,2",
      "1e999",
      "",
      "{\"bad\":\"\xff\"}",
  };
  // Inside the loop, text is the input and hides the helper of that name, so the compact texts are
  // compared directly.
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const QByteArray utf8(text);
    const auto expected = core::parseJson(utf8);
    const auto got = persistence::_parseSnapshotText(utf8);
    // Both parsers have to agree on success before either result is used. It must be fatal, since
    // got is dereferenced next when the library's parse succeeded.
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(core::compactJson(*got), core::compactJson(*expected));
    }
  }

  // The short texts try single rules; the full fixture checks the same agreement on a complete
  // document with its real nesting and record shapes.
  const QByteArray stored = fixtureText();
  EXPECT_EQ(core::compactJson(*persistence::_parseSnapshotText(stored)),
            core::compactJson(*core::parseJson(stored)));
}
