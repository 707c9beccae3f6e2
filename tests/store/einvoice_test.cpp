/*
 * Checks the step that turns a paid ticket into a locked, numbered e-invoice whose hash links it
 * to the previous one. Tickets are put into an in-memory store behind its public operations, the
 * step runs on them inside a transaction, and the tests then read the same ticket objects, their
 * stored payload text and the queue of pending sync changes. The clock is driven by hand, so issue
 * times can be compared exactly. The order in which tickets are prepared decides their numbers and
 * links, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>

#include "core/json.h"
#include "store/pos_store.h"
#include "support/invoice_chains.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using models::DatabaseMode;
using models::PaymentType;
using models::Ticket;
using store_test::SeededStore;

// The previous hash expected of a chain's first invoice. It is as wide as a SHA-256 digest in hex,
// 64 digits.
const QString kZeros(64, QLatin1Char('0'));

// Hashes the UTF-8 bytes and gives lower-case hex, the form in which the step must leave
// invoiceHash on the ticket.
QString sha256Hex(const QString& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Text that does not parse gives a default Json instead of an empty optional, so a bad payload
// shows up in a test's comparisons.
core::Json storedPayload(const Ticket& ticket) {
  return core::parseJson(ticket.invoicePayloadJson).value_or(core::Json());
}

// A paid ticket of one line, not stored yet.
std::shared_ptr<Ticket> paidTicketRecord(const QString& id, const QString& branchId,
                                         double price = 2.0) {
  // The payment equals the price of the single line, so with the default price a line of 2.0 is
  // met by 2.0 in cash. The ticket's id serves as the menu item's id too.
  return store_test::ticket(id, branchId, {store_test::line(store_test::menuItem(id, price, 0), 1)},
                            {store_test::payment(PaymentType::cash, price)});
}

// The same, stored in the store.
std::shared_ptr<Ticket> paidTicket(store::InMemoryPosStore& store, const QString& id,
                                   const QString& branchId, double price = 2.0) {
  auto t = paidTicketRecord(id, branchId, price);
  // Inserting directly runs no payment operation, so the invoice fields stay as the test set them
  // until the step is called. The tests keep this pointer and read the results through it.
  store::internals(store).insert(t);
  return t;
}

// The step on the stored ticket, in a transaction as the operation that takes it opens.
void prepare(store::InMemoryPosStore& store, const std::shared_ptr<const Ticket>& ticket) {
  // The transaction ends with this function, so its changes are committed by the time a test looks
  // at the ticket. The edit call gives write access to a record that the caller holds as const.
  auto tx = store.transaction();
  store::internals(store)._ensureEInvoicePrepared(tx.edit(ticket));
}

// The mode decides whether preparing an invoice also queues the order for the cloud.
void setDatabaseMode(store::InMemoryPosStore& store, DatabaseMode mode) {
  store.updateSettings([mode](models::PosSettings& st) { st.databaseMode = mode; });
}

// The base has built the store before this constructor runs, so a second branch and the tax
// profile can be added here. The QR format and submission model that the tests expect follow from
// that profile.
struct EInvoiceStore : SeededStore {
  EInvoiceStore() {
    store::internals(*store).insert(store_test::branch(QStringLiteral("branch-2")));
    store->updateSettings([](models::PosSettings& st) {
      st.taxAuthorityProfile = models::TaxAuthorityProfile::omanFawtara;
    });
  }
};

// The ticket of branch-2 is prepared between two of branch-main. With one counter for all branches
// it would take number 2 and a2 would get 3; kept apart, b1 is 1 and a2 is 2.
TEST(StoreEInvoice, EachBranchChainsItsOwnInvoices) {
  EInvoiceStore s;
  auto a1 = paidTicket(*s, QStringLiteral("t-a1"), QStringLiteral("branch-main"));
  auto b1 = paidTicket(*s, QStringLiteral("t-b1"), QStringLiteral("branch-2"));
  auto a2 = paidTicket(*s, QStringLiteral("t-a2"), QStringLiteral("branch-main"));
  auto a3 = paidTicket(*s, QStringLiteral("t-a3"), QStringLiteral("branch-main"));
  store_test::NotificationLog log(*s);

  {
    // One operation's transaction: the step itself tells no one, its commit does.
    auto tx = s->transaction();
    store::internals(*s)._ensureEInvoicePrepared(tx.edit(a1));
    // Moves a1's issue time away from that of the next two; b1 and a2 then share one minute, and
    // a3 gets a later one.
    s.clock->advanceSeconds(60);
    store::internals(*s)._ensureEInvoicePrepared(tx.edit(b1));
    store::internals(*s)._ensureEInvoicePrepared(tx.edit(a2));
    s.clock->advanceSeconds(60);
    store::internals(*s)._ensureEInvoicePrepared(tx.edit(a3));
    EXPECT_EQ(log.count(), 0);
  }
  // Stops the test here if nothing was reported, because the next check indexes the first
  // notification. The ids in it follow the order of the edits and are not grouped by branch.
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.seen[0].change.ids(store::RecordKind::ticket, store::ChangeAction::modified),
            QStringList({"t-a1", "t-b1", "t-a2", "t-a3"}));

  struct Expected {
    std::shared_ptr<Ticket> ticket;
    int sequence;
    QString previousHash;
  };
  // This table must be built after the transaction above, because it copies the hashes of a1 and
  // a2 as they are now. Built earlier, it would expect empty links.
  const Expected chain[] = {
      {a1, 1, kZeros}, {a2, 2, a1->invoiceHash}, {a3, 3, a2->invoiceHash}, {b1, 1, kZeros}};
  for (const Expected& e : chain) {
    const Ticket& t = *e.ticket;
    SCOPED_TRACE(t.id.toStdString());
    EXPECT_EQ(t.invoiceSequence, e.sequence);
    EXPECT_EQ(t.previousInvoiceHash, e.previousHash);
    // The hash covers the stored text exactly as it stands, so writing the same JSON with other
    // spacing or key order would break this equality.
    EXPECT_EQ(t.invoiceHash, sha256Hex(t.invoicePayloadJson));
    const core::Json payload = storedPayload(t);
    EXPECT_EQ(payload["invoice"]["sequence"], e.sequence);
    // The predecessor's hash is part of the hashed payload. A change to a1's payload would
    // therefore change a1's hash and, through this field, no longer fit what a2 was hashed over.
    EXPECT_EQ(payload["invoice"]["previousInvoiceHash"], e.previousHash.toStdString());
    EXPECT_EQ(payload["invoice"]["uuid"], t.invoiceUuid.toStdString());
    EXPECT_EQ(payload["seller"]["branchId"], t.branchId.toStdString());
  }
  // The hashes themselves are distinct, so no link of the chain can stand for another.
  EXPECT_NE(a1->invoiceHash, a2->invoiceHash);
  EXPECT_NE(a2->invoiceHash, a3->invoiceHash);
  // Both are number 1 and both follow the zero hash, yet their payloads differ in uuid and branch,
  // so the hashes must differ too.
  EXPECT_NE(a1->invoiceHash, b1->invoiceHash);
  EXPECT_NE(a1->invoiceUuid, a2->invoiceUuid);
}

// The second installation of a restaurant chains its invoices apart from the first: its block of
// sequences, its own start, and the first installation's invoices (come with their orders) are
// no link of its chain. The first installation, as a restaurant with one, keeps the one chain.
TEST(StoreEInvoice, EachInstallationAfterTheFirstChainsApart) {
  // Numbers 0 and 1 must behave alike: max(0, 1) - 1 and max(1, 1) - 1 both give block 0 and a
  // first sequence of 1. Number 3 gives block 2, so its chain starts at twice the block size plus
  // 1.
  for (const int installation : {0, 1, 2, 3}) {
    SCOPED_TRACE(installation);
    EInvoiceStore s;
    s->adoptInstallationNumber(installation);
    const int block = std::max(installation, 1) - 1;
    const int first = block * store::EInvoiceChain::kInvoiceBlock + 1;
    // An invoice of another installation's chain, as its order brought it.
    auto theirs = paidTicketRecord(QStringLiteral("t-theirs"), QStringLiteral("branch-main"));
    theirs->invoiceUuid = QStringLiteral("uuid-theirs");
    // The foreign number lies outside the block of the installation under test. On installation 1
    // the next number must still be 1 and not 10'000'002; on installation 2 the foreign invoice is
    // number 1 of the first chain.
    theirs->invoiceSequence = installation == 2 ? 1 : 10'000'001;
    // An easily recognised hash: if the step took this invoice as predecessor, it would turn up as
    // t1's previous hash.
    theirs->invoiceHash = QStringLiteral("f").repeated(64);
    store::internals(*s).insert(theirs);
    auto t1 = paidTicket(*s, QStringLiteral("t-1"), QStringLiteral("branch-main"));
    auto t2 = paidTicket(*s, QStringLiteral("t-2"), QStringLiteral("branch-main"));
    prepare(*s, t1);
    prepare(*s, t2);
    EXPECT_EQ(t1->invoiceSequence, first);
    EXPECT_EQ(t2->invoiceSequence, first + 1);
    // A later installation starts from its block number, padded with zeros to 64 digits.
    // Installation 3 starts from 63 zeros and a 2. The padding of 63 holds because the blocks used
    // here have one digit.
    EXPECT_EQ(t1->previousInvoiceHash,
              block == 0 ? kZeros : QString(63, QLatin1Char('0')) + QString::number(block));
    EXPECT_EQ(t2->previousInvoiceHash, t1->invoiceHash);
    EXPECT_EQ(storedPayload(*t1)["invoice"]["sequence"], first);
    // The checks pass on the two chains (the other installation's invoice is a chain's start
    // that this test does not make whole: it is left out).
    store::internals(*s).erase(std::shared_ptr<const Ticket>(theirs));
    EXPECT_EQ(store_test::invoiceChainFaults(*s), QStringList());
  }
}

TEST(StoreEInvoice, PreparationWritesTheRecordAndLocksTheTicket) {
  EInvoiceStore s;
  // The setting says none, yet the ticket must come out with accreditedServiceProvider below, so
  // under this profile the step does not simply copy the setting.
  s->updateSettings([](models::PosSettings& st) {
    st.eInvoiceSubmissionModel = models::EInvoiceSubmissionModel::none;
  });
  auto t = paidTicketRecord(QStringLiteral("t-1"), QStringLiteral("branch-main"));
  // Planted so that the empty value checked below proves that the step clears the field, not that
  // it was empty from the start.
  t->invoiceXmlPayload = QStringLiteral("stale");
  store::internals(*s).insert(t);
  prepare(*s, t);

  EXPECT_EQ(t->eInvoiceStatus, models::EInvoiceStatus::generated);
  EXPECT_TRUE(t->invoiceLocked);
  EXPECT_EQ(t->invoiceIssuedAt, s.clock->now());
  // The ticket keeps the issue time as local time, while the payload carries the same instant
  // converted to UTC. Mixing up the two would shift the hashed time by the zone's offset.
  EXPECT_FALSE(t->invoiceIssuedAt->isUtc());
  EXPECT_EQ(t->invoiceQrFormat, models::EInvoiceQrFormat::omanFawtaraProviderQr);
  EXPECT_EQ(t->eInvoiceSubmissionModel, models::EInvoiceSubmissionModel::accreditedServiceProvider);
  EXPECT_EQ(t->invoiceXmlPayload, "");
  EXPECT_EQ(t->invoiceQrPayload, "");
  EXPECT_EQ(storedPayload(*t)["invoice"]["issuedAt"],
            s.clock->now().toUtc().toIso8601().toStdString());

  // A second call changes nothing, whatever happened since.
  const Ticket before = *t;
  s.clock->advanceSeconds(3600);
  s->updateRecord(t, [](Ticket& r) { r.note = QStringLiteral("changed later"); });
  // The QR format follows the tax profile, so a second run that did its work again would show here
  // even if the number stayed the same.
  s->updateSettings([](models::PosSettings& st) {
    st.taxAuthorityProfile = models::TaxAuthorityProfile::saudiZatca;
  });
  prepare(*s, t);
  EXPECT_EQ(t->invoiceUuid, before.invoiceUuid);
  EXPECT_EQ(t->invoiceHash, before.invoiceHash);
  EXPECT_EQ(t->invoicePayloadJson, before.invoicePayloadJson);
  EXPECT_EQ(t->invoiceIssuedAt, before.invoiceIssuedAt);
  EXPECT_EQ(t->invoiceQrFormat, before.invoiceQrFormat);
}

TEST(StoreEInvoice, TicketsThatAreNotPrepared) {
  struct Case {
    const char* name;
    bool autoQueue;
    std::function<void(Ticket&)> setUp;  // before the ticket is stored
  };
  // Each row has one reason to be skipped. The last three leave auto-queueing on, so the switch
  // cannot be what stops them; the last sets the discount to the ticket's own total, which leaves
  // nothing to invoice.
  const Case cases[] = {
      {"auto-queue off", false, [](Ticket&) {}},
      {"no lines", true, [](Ticket& t) { t.lines.clear(); }},
      {"every line gifted", true, [](Ticket& t) { t.lines[0]->gifted = true; }},
      {"discount eats the total", true, [](Ticket& t) { t.discount = t.total(); }},
  };
  for (const Case& c : cases) {
    EInvoiceStore s;
    s->updateSettings([&c](models::PosSettings& st) {
      // Hybrid mode is the one in which a prepared invoice is queued, so the empty queue checked
      // below means something.
      st.databaseMode = DatabaseMode::hybridOfflineFirst;
      st.eInvoiceAutoQueueEnabled = c.autoQueue;
    });
    auto t = paidTicketRecord(QStringLiteral("t-1"), QStringLiteral("branch-main"));
    c.setUp(*t);
    store::internals(*s).insert(t);
    prepare(*s, t);
    EXPECT_EQ(t->invoiceUuid, "") << c.name;
    EXPECT_EQ(t->invoiceSequence, 0) << c.name;
    EXPECT_EQ(t->invoiceHash, "") << c.name;
    EXPECT_FALSE(t->invoiceLocked) << c.name;
    EXPECT_EQ(t->eInvoiceStatus, models::EInvoiceStatus::notRequired) << c.name;
    EXPECT_TRUE(s->pendingSyncChanges().empty()) << c.name;
  }

  // Paid while the switch was off, prepared when closed with it on, numbered at that moment.
  EInvoiceStore s;
  auto first = paidTicket(*s, QStringLiteral("t-1"), QStringLiteral("branch-main"));
  auto second = paidTicket(*s, QStringLiteral("t-2"), QStringLiteral("branch-main"));
  s->updateSettings([](models::PosSettings& st) { st.eInvoiceAutoQueueEnabled = false; });
  // With the switch off this call leaves the ticket unnumbered, and second takes number 1 in the
  // meantime. When first is prepared later it gets 2, although it was stored earlier.
  prepare(*s, first);
  s->updateSettings([](models::PosSettings& st) { st.eInvoiceAutoQueueEnabled = true; });
  prepare(*s, second);
  s.clock->advanceSeconds(10);
  s->updateRecord(first, [](Ticket& r) { r.status = models::TicketStatus::closed; });
  prepare(*s, first);
  EXPECT_EQ(first->invoiceSequence, 2);
  EXPECT_EQ(first->previousInvoiceHash, second->invoiceHash);
  EXPECT_EQ(first->invoiceIssuedAt, s.clock->now());
  // The payload describes the ticket as it is when prepared, not as it was when paid.
  EXPECT_EQ(storedPayload(*first)["invoice"]["status"], "closed");
}

// Looks for the next number and for the previous hash separately, since they may come from
// different tickets. Among sequences 4, 7 and 0 the highest is 7, so the next is 8, while the hash
// comes from number 4.
TEST(StoreEInvoice, PreviousHashSkipsUnpreparedTicketsAndTrims) {
  EInvoiceStore s;
  auto imported = paidTicketRecord(QStringLiteral("t-old"), QStringLiteral("branch-main"));
  imported->invoiceSequence = 4;
  imported->invoiceHash = QStringLiteral("  abc  ");
  auto noHash = paidTicketRecord(QStringLiteral("t-nohash"), QStringLiteral("branch-main"));
  noHash->invoiceSequence = 7;
  // Blank once trimmed, so it counts as no hash and the search goes on to the lower number.
  noHash->invoiceHash = QStringLiteral(" ");
  auto noSequence = paidTicketRecord(QStringLiteral("t-noseq"), QStringLiteral("branch-main"));
  // A hash without a sequence number belongs to no chain and must not be picked as predecessor.
  noSequence->invoiceHash = QStringLiteral("zzz");
  for (const auto& t : {imported, noHash, noSequence}) store::internals(*s).insert(t);

  // The highest number counts even without a hash; the hash comes from the last real invoice.
  EXPECT_EQ(store::internals(*s)._nextInvoiceSequenceForBranch(QStringLiteral("branch-main")), 8);
  EXPECT_EQ(store::internals(*s)._nextInvoiceSequenceForBranch(QStringLiteral("branch-2")), 1);
  // The second argument is the id of the ticket being prepared, which is left out of the search.
  // No stored ticket is called x, so nothing is left out here.
  EXPECT_EQ(store::internals(*s)._previousInvoiceHashForBranch(QStringLiteral("branch-main"),
                                                               QStringLiteral("x")),
            "abc");
  // A ticket is never its own predecessor.
  EXPECT_EQ(store::internals(*s)._previousInvoiceHashForBranch(QStringLiteral("branch-main"),
                                                               QStringLiteral("t-old")),
            kZeros);
  EXPECT_EQ(store::internals(*s)._previousInvoiceHashForBranch(QStringLiteral("branch-2"),
                                                               QStringLiteral("x")),
            kZeros);
}

// The location is looked for in steps: the table's, else the selected one, each accepted if it
// belongs to the ticket's branch; then the branch's first, then the first of all, and null if
// there are none.
TEST(StoreEInvoice, LocationForTicket) {
  auto location = [](const char* id, const char* branchId) {
    auto l = std::make_shared<models::BusinessLocation>();
    l->id = QString::fromLatin1(id);
    l->branchId = QString::fromLatin1(branchId);
    return l;
  };
  auto table = [](const char* id, const char* locationId) {
    auto t = std::make_shared<models::DiningTable>();
    t->id = QString::fromLatin1(id);
    t->locationId = QString::fromLatin1(locationId);
    return t;
  };
  SeededStore s;  // holds "loc1" of branch-main
  // The order of insertion matters: loc-b2-a goes in before loc-b2-b and is therefore the first of
  // branch-2, while the seeded loc1 comes before all of these.
  for (const auto& l : {location("loc-b2-a", "branch-2"), location("loc-b2-b", "branch-2"),
                        location("loc-main-2", "branch-main")}) {
    store::internals(*s).insert(l);
  }
  for (const auto& t : {table("table-blank", "  "), table("table-b2b", "loc-b2-b"),
                        table("table-main2", "loc-main-2")}) {
    store::internals(*s).insert(t);
  }

  struct Case {
    const char* branchId;
    std::optional<QString> tableId;
    const char* selected;
    const char* expected;
  };
  // A table that names a location takes the place of the selection even when that location is then
  // refused. In the sixth row loc-main-2 is selected and belongs to branch-main, but the table
  // points to branch-2, so the result is the branch's first, loc1.
  const Case cases[] = {
      {"branch-2", QStringLiteral("table-b2b"), "loc1", "loc-b2-b"},        // the table's location
      {"branch-2", QStringLiteral("table-blank"), "loc-b2-b", "loc-b2-b"},  // selected, same branch
      {"branch-2", QStringLiteral("table-blank"), "loc1", "loc-b2-a"},  // else the branch's first
      {"branch-2", std::nullopt, "loc-b2-b", "loc-b2-b"},
      {"branch-2", QStringLiteral("table-gone"), "loc1", "loc-b2-a"},
      {"branch-main", QStringLiteral("table-b2b"), "loc-main-2", "loc1"},  // other branch's table
      {"branch-9", std::nullopt, "loc-b2-a", "loc1"},                      // else the first of all
  };
  for (const Case& c : cases) {
    Ticket t;
    t.branchId = QString::fromLatin1(c.branchId);
    t.tableId = c.tableId;
    // The cases share one store, so each sets its own selection instead of inheriting the one
    // before.
    store::internals(*s).setSelectedLocationId(QString::fromLatin1(c.selected));
    const auto found = store::internals(*s)._locationForTicket(t);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, QString::fromLatin1(c.expected))
        << c.branchId << " " << c.tableId.value_or("-").toStdString();
  }

  // The loop walks a copy, because erasing from the store while walking its own list would upset
  // the iteration.
  const auto locations = s->locations();
  for (const auto& l : locations) store::internals(*s).erase(l);
  EXPECT_EQ(store::internals(*s)._locationForTicket(Ticket()), nullptr);
}

TEST(StoreEInvoice, QueuesTheOrderForTheCloudOnlyInHybridMode) {
  // In both modes the invoice itself is still written and locked; the mode affects just the queue.
  for (DatabaseMode mode : {DatabaseMode::localOnly, DatabaseMode::firestoreOnline}) {
    EInvoiceStore s;
    setDatabaseMode(*s, mode);
    auto t = paidTicket(*s, QStringLiteral("t-1"), QStringLiteral("branch-main"));
    prepare(*s, t);
    EXPECT_TRUE(t->invoiceLocked);
    EXPECT_TRUE(s->pendingSyncChanges().empty());
    EXPECT_EQ(s->pendingSyncChangeCount(), 0);
  }

  EInvoiceStore s;
  setDatabaseMode(*s, DatabaseMode::hybridOfflineFirst);
  // Queued ahead of t, so a match on the kind of change alone would hit this ticket's entry and
  // not the one at index 1.
  auto other = paidTicket(*s, QStringLiteral("t-0"), QStringLiteral("branch-main"));
  auto t = paidTicket(*s, QStringLiteral("t-1"), QStringLiteral("branch-main"));
  const core::DateTime queuedAt = s.clock->now();
  {
    auto tx = s->transaction();
    store::internals(*s)._queuePendingSyncChange(models::PendingSyncChangeKind::order, other->id,
                                                 queuedAt);
    store::internals(*s)._queuePendingSyncChange(models::PendingSyncChangeKind::order, t->id,
                                                 queuedAt);
  }
  // Five seconds keep the time of queueing apart from the time of preparation, so the two stamps
  // checked below cannot be confused.
  s.clock->advanceSeconds(5);
  prepare(*s, t);

  // Still two entries: a change already waiting for the same order is updated in place. It keeps
  // its creation time and takes the invoice's issue time as its update time.
  ASSERT_EQ(s->pendingSyncChanges().size(), 2u);
  EXPECT_EQ(s->pendingSyncChangeCount(), 2);
  const auto& change = *s->pendingSyncChanges()[1];
  EXPECT_EQ(change.targetId, t->id);
  EXPECT_EQ(change.action, models::PendingSyncAction::upsert);
  EXPECT_EQ(change.createdAt, queuedAt);
  EXPECT_EQ(change.updatedAt, *t->invoiceIssuedAt);

  // No entry waits for this ticket, so one is appended and the queue grows from two to three.
  auto fresh = paidTicket(*s, QStringLiteral("t-2"), QStringLiteral("branch-main"));
  prepare(*s, fresh);
  ASSERT_EQ(s->pendingSyncChanges().size(), 3u);
  EXPECT_EQ(s->pendingSyncChangeCount(), 3);
  EXPECT_EQ(s->pendingSyncChanges()[2]->kind, models::PendingSyncChangeKind::order);
  EXPECT_EQ(s->pendingSyncChanges()[2]->targetId, "t-2");
}

TEST(StoreEInvoice, InvoiceUuidsAreVersion4) {
  // The bits are forced whatever the generator draws.
  struct Case {
    std::uint32_t draw;
    const char* uuid;
  };
  // The extreme draws show the forced bits. A byte of ff becomes 4f where the version goes and bf
  // where the variant goes; a byte of 00 becomes 40 and 80. The other bytes keep the drawn value.
  const Case cases[] = {{255, "ffffffff-ffff-4fff-bfff-ffffffffffff"},
                        {0, "00000000-0000-4000-8000-000000000000"}};
  for (const Case& c : cases) {
    SeededStore s;
    // The random source is handed over when a store is made, so the fixture's store is replaced by
    // one that shares its clock. The one value given serves for every byte of the uuid.
    s.store = store::InMemoryPosStore::seeded(
        {.clock = s.clock,
         .ids = nullptr,
         .random = std::make_shared<core::SequenceRandom>(std::vector<std::uint32_t>{c.draw})});
    auto t = paidTicket(*s, QStringLiteral("t-1"), QStringLiteral("branch-main"));
    prepare(*s, t);
    EXPECT_EQ(t->invoiceUuid, c.uuid);
  }

  // The third group must begin with 4 and the fourth with 8, 9, a or b, in lower case throughout.
  const QRegularExpression pattern(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  auto live = store::InMemoryPosStore::seeded();
  // Without forced bits a random uuid would fit the pattern about once in 64 times, so fifty
  // matches in a row cannot be luck.
  for (int i = 0; i < 50; ++i) {
    auto t = paidTicket(*live, QStringLiteral("t-%1").arg(i), QStringLiteral("branch-main"));
    prepare(*live, t);
    EXPECT_TRUE(pattern.match(t->invoiceUuid).hasMatch()) << t->invoiceUuid.toStdString();
  }
}

}  // namespace
