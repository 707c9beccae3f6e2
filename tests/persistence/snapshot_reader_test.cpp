// The two readers of a stored snapshot: the one over core::Json trees (backup files, single
// records from the cloud) and the one over a document parsed once (the load at start). For the
// same text they must build the same store.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <functional>

#include "core/json_text.h"
#include "core/json_view.h"
#include "persistence/snapshot_step.h"
#include "persistence/store_snapshot.h"
#include "persistence/store_snapshot_internal.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace persistence::testing {
namespace {

using store::InMemoryPosStore;

store::StoreServices fixedServices() {
  store::StoreServices s;
  s.clock = std::make_shared<core::FixedClock>(core::DateTime::fromFields(2026, 8, 8, 14, 3, 55));
  return s;
}

// The text with the room behind it that the load's buffer has.
QByteArray padded(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size() + core::JsonDocument::kPadding);
  out.append(text);
  return out;
}

// The store each reader builds, as its snapshot text; the reader of pieces (the load's) must build
// the same one as the reader of the whole document.
std::pair<QString, QString> bothReaders(const QByteArray& text) {
  const std::optional<core::Json> tree = _parseSnapshotText(text);
  const auto document = core::JsonDocument::parse(text, kSnapshotDepthLimit);
  EXPECT_TRUE(tree.has_value());
  EXPECT_TRUE(document);
  if (!tree || !document) return {};
  const QString view =
      core::compactJson(storeToSnapshot(*storeFromSnapshot(document->root(), fixedServices())));
  const auto pieces = _storeFromSnapshotPieces(padded(text), fixedServices());
  EXPECT_TRUE(pieces);
  if (pieces) {
    EXPECT_EQ(core::compactJson(storeToSnapshot(*pieces)), view);
  }
  return {core::compactJson(storeToSnapshot(*storeFromSnapshot(*tree, fixedServices()))), view};
}

TEST(SnapshotReaders, TheFullFixtureReadsTheSame) {
  QFile file(QStringLiteral(QV_FIXTURES_DIR "/store_snapshot_full.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const auto [tree, view] = bothReaders(file.readAll());
  EXPECT_FALSE(tree.isEmpty());
  EXPECT_EQ(view, tree);
}

// `shape` fills in each ticket's other fields before it goes into the store.
std::unique_ptr<InMemoryPosStore> busyStore(
    int tickets = 300, const std::function<void(models::Ticket&, int)>& shape = {}) {
  auto store = InMemoryPosStore::seeded(fixedServices());
  store::StoreInternals internals(*store);
  for (int i = 0; i < 40; ++i) {
    models::MenuItemFields f;
    f.id = QStringLiteral("menu-%1").arg(i);
    f.categoryId = store->categories()[i % store->categories().size()]->id;
    f.name = QStringLiteral("Item %1 \"quoted\" \\ é").arg(i);
    f.nameAr = QStringLiteral("صنف %1").arg(i);
    f.price = 0.1 * i + 1.005;
    internals.insert(std::make_shared<models::MenuItem>(std::move(f)));
  }
  for (int t = 0; t < tickets; ++t) {
    auto ticket = std::make_shared<models::Ticket>();
    ticket->id = QStringLiteral("ticket-%1").arg(t);
    ticket->number = QString::number(1000 + t);
    ticket->openedAt = core::DateTime::fromFields(2026, 1, 1, 9, 0, 0).addSeconds(t * 997);
    ticket->note = t % 7 == 0 ? QStringLiteral("Line one\nline two\t😀") : QString();
    for (int l = 0; l < 1 + t % 6; ++l) {
      auto line = std::make_shared<models::TicketLine>();
      line->id = QStringLiteral("line-%1-%2").arg(t).arg(l);
      line->item = store->menuItems()[(t * 7 + l) % store->menuItems().size()];
      line->quantity = 1 + l;
      line->gifted = l == 2;
      ticket->lines.push_back(std::move(line));
    }
    auto payment = std::make_shared<models::TicketPayment>();
    payment->id = QStringLiteral("pay-%1").arg(t);
    payment->amount = ticket->total();
    payment->paidAt = ticket->openedAt.addSeconds(600).toUtc();
    ticket->payments.push_back(std::move(payment));
    if (shape) shape(*ticket, t);
    internals.insert(std::move(ticket));
  }
  internals.setTicketCounter(1000 + tickets);  // past the tickets' numbers, as a read would make it
  return store;
}

// A few hundred tickets, and enough that the long lists are read in shares on several threads.
TEST(SnapshotReaders, ABusyStoreReadsTheSame) {
  for (const int tickets : {300, 2100}) {
    SCOPED_TRACE(tickets);
    const QByteArray text = storeSnapshotText(*busyStore(tickets)).joined();
    const auto [tree, view] = bothReaders(text);
    EXPECT_EQ(view, tree);
    EXPECT_EQ(view.toUtf8(), text);
  }
}

// A text another writer put differently (the keys of some records in another order) loads as the
// canonical one does; the steps of its saves, applied to the text as it is stored, leave what they
// do not name as it was and give a text that loads to the store as it is now.
TEST(SnapshotReaders, StepsAppliedToATextWrittenDifferentlyLoadAsTheStore) {
  auto source = busyStore(300, [](models::Ticket& ticket, int t) {
    if (t % 3 == 0) ticket.invoiceUuid = QStringLiteral("inv-%1").arg(t);
  });
  const QByteArray canonical = storeSnapshotText(*source).joined();
  QByteArray odd = canonical;
  const auto reordered = [&odd](const char* id) {
    // {"id":"<id>","number":"<n>", ...  ->  {"number":"<n>","id":"<id>", ...
    const QRegularExpression first(
        QStringLiteral("\\{\"id\":\"%1\",\"number\":(\"[^\"]*\"),").arg(QLatin1String(id)));
    const QString text = QString::fromUtf8(odd);
    const QRegularExpressionMatch m = first.match(text);
    ASSERT_TRUE(m.hasMatch()) << id;
    odd = (text.left(m.capturedStart()) + QStringLiteral("{\"number\":") + m.captured(1) +
           QStringLiteral(",\"id\":\"") + QLatin1String(id) + QStringLiteral("\",") +
           text.mid(m.capturedEnd()))
              .toUtf8();
  };
  reordered("ticket-7");
  reordered("ticket-12");
  ASSERT_NE(odd, canonical);
  auto loaded = _storeFromSnapshotPieces(padded(odd), fixedServices());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(storeSnapshotText(*loaded).joined(), canonical);

  StepBase base = stepBaseOf(*loaded);
  store_test::CommitLog commits(*loaded);
  loaded->updateRecord(loaded->tickets()[12],
                       [](models::Ticket& twelve) { twelve.note = QStringLiteral("changed"); });
  const SnapshotStep step = snapshotStep(*loaded, commits.merged(), base);
  std::optional<SnapshotText> stored = SnapshotText::split(odd);
  ASSERT_TRUE(stored);
  ASSERT_TRUE(applyJournalEntry(*stored, journalEntry(step)));
  const QByteArray after = stored->joined();
  EXPECT_TRUE(after.contains(R"(,"id":"ticket-7",)"));
  EXPECT_TRUE(after.contains(R"({"id":"ticket-12",)"));
  auto again = _storeFromSnapshotPieces(padded(after), fixedServices());
  ASSERT_TRUE(again);
  EXPECT_EQ(storeSnapshotText(*again).joined(), storeSnapshotText(*loaded).joined());
}

// A broken element in a share read on another thread refuses the text as one on the first does.
TEST(SnapshotReaders, ABrokenElementInAnyShareRefusesThePieces) {
  const QByteArray text = storeSnapshotText(*busyStore(2100)).joined();
  ASSERT_TRUE(_storeFromSnapshotPieces(padded(text), fixedServices()));
  const qsizetype lastTicket = text.indexOf("{\"id\":\"ticket-2099\"");
  ASSERT_GT(lastTicket, 0);
  EXPECT_FALSE(_storeFromSnapshotPieces(
      padded(QByteArray(text).insert(lastTicket, "{\"n\": 1e400},")), fixedServices()));
  EXPECT_FALSE(_storeFromSnapshotPieces(
      padded(QByteArray(text).insert(lastTicket, "{\"id\": \"x\",},")), fixedServices()));
}

// Documents that only the lenient rules make sense of: wrong types, older key names, repeated
// keys, numbers as text and texts as numbers, values out of range.
TEST(SnapshotReaders, LenientDocumentsReadTheSame) {
  const char* const documents[] = {
      "{}",
      R"({"users": 5, "tickets": {}, "settings": [], "menuItems": [5, "x", null]})",
      R"({"menuItems": [{"id": "m", "nameEn": "Tea", "name_ar": "شاي", "price": "2.5",
          "taxRate": 0, "externalOrderingWeekdays": [0, "3", 9, "x", 2.5],
          "channelOverrides": {"POS": {}, "Customer Menu": {"priceOverride": "2.5"},
                               "waiter": {"priceOverride": 0}, "waiter": {"enabled": false}},
          "deliveryRiderPrices": [{"displayName": "Rider"}, {"riderName": " ", "provider": ""}],
          "sizeOptions": [{"id": " "}, {"id": "s", "price": 3}], "branchIds": [1, "a", true, 1]}]})",
      R"({"tickets": [{"id": "t", "id": "t-later", "number": 12, "saleType": "waiter",
          "openedAt": "not a date", "lines": [{"itemId": "none", "quantity": "3",
          "item": {"name": "copy", "price": 1e2}}, {"quantity": 2.9}, 7],
          "payments": [{"type": "Cash", "amount": "1.5", "paidAt": "2026-01-01"}],
          "discount": -0.0, "status": "closed", "invoiceSequence": 9223372036854775807}],
          "ticketCounter": "1200"})",
      // Keys in another order than the writer's, some twice: the later value stands.
      R"({"tickets": [{"lines": [{"item": {"id": "c"}, "quantity": 2, "itemId": "c",
          "modifiers": [{"id": "o1"}], "modifiers": [{"id": "o2"}, 3]}],
          "payments": [{"paidAt": "2026-01-01T10:00:00.000", "amount": 2, "amount": "3"}],
          "openedBy": {"name": "Left"}, "openedById": "u-gone", "note": 4, "branchId": null,
          "status": "ready", "status": "closed", "lines": [{"itemId": "c", "note": "x"}]}]})",
      R"({"settings": {"databaseMode": "firestoreOnline", "syncMode": " Offline First ",
          "languageCode": "ar", "nfcTransactionTimeoutSeconds": 12.9,
          "printTemplate": {"showTax": false, "showPaid": "false"},
          "salePrintRoutes": {"quick": "kitchen", "table": "Kitchen", "nope": "both"},
          "customerMenuToken": "protected-v1:customer-menu-token:00:AA=="}})",
      R"({"branches": [{"id": "", "cashCounters": [" 2 ", "2", ""],
          "cashCounterSettings": {" 2 ": {"counter": ""}, "": {}, "2": {"drawerName": "D"}}}],
          "selectedBranchId": "nope", "selectedLocationId": 4,
          "categories": [{"id": "c", "color": -1}, {"id": "d", "color": 4294967296}],
          "adminRestaurants": [{"id": "gone"}, {"id": "kept"}],
          "deletedAdminRestaurantIds": ["gone", 3],
          "orderAlerts": [{"seen": true}, {"saleType": "drivethru"}, {}],
          "pendingSyncChanges": [], "pendingSyncChangeCount": "3",
          "lastSyncAttemptAt": "2026-08-08T10:00:00Z", "unreadWifiOrderCount": 1e10})",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    const auto [tree, view] = bothReaders(QByteArray(document));
    EXPECT_EQ(view, tree);
  }
}

// The reader of pieces takes only texts that it reads as a whole parse would; anything else is
// left to the whole parse, which decides as it always has.
TEST(SnapshotReaders, TheReaderOfPiecesLeavesWhatItCannotVouchForToTheWholeParse) {
  const QByteArray text = storeSnapshotText(*busyStore()).joined();
  ASSERT_TRUE(_storeFromSnapshotPieces(padded(text), fixedServices()));
  const qsizetype tickets = text.indexOf("\"tickets\":[") + 11;
  const qsizetype invoices = text.indexOf("\"eInvoices\":[") + 13;
  ASSERT_GT(tickets, 11);
  QByteArray invalidInvoice = text;
  invalidInvoice.insert(invoices, "{\"id\": tru},");
  ASSERT_GT(invoices, 13);
  QByteArray bigEnough = text;
  bigEnough.insert(invoices, QByteArray(20000, ' '));  // the unread array is split too
  bigEnough.insert(invoices + 20000, "{\"id\": tru},");
  const std::vector<std::pair<const char*, QByteArray>> refused = {
      {"a number beyond 64 bits in a ticket",
       QByteArray(text).insert(tickets, "{\"n\": 123456789012345678901234567890},")},
      {"a number beyond a double", QByteArray(text).insert(tickets, "{\"n\": 1e400},")},
      {"a broken ticket", QByteArray(text).insert(tickets, "{\"id\": \"x\",},")},
      {"bytes that are not UTF-8", QByteArray(text).insert(tickets, "\"\xff\",")},
      {"a broken element of an array nobody reads", bigEnough},
      {"a repeated top-level key", QByteArray(text).insert(1, "\"tickets\":[],")},
      {"an escaped top-level key", QByteArray(text).insert(1, "\"ti\\u0063kets\":[],")},
      {"text behind the object", text + " x"},
      {"not an object", "[" + text + "]"},
  };
  for (const auto& [what, bad] : refused) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(_storeFromSnapshotPieces(padded(bad), fixedServices()));
  }
  // No room behind the text: it is not read in place.
  QByteArray tight(text.constData(), text.size());
  tight.squeeze();
  if (tight.capacity() - tight.size() < core::JsonDocument::kPadding) {
    EXPECT_FALSE(_storeFromSnapshotPieces(tight, fixedServices()));
  }
  // A small broken element is caught by the whole parse of the document without its large arrays.
  EXPECT_FALSE(_storeFromSnapshotPieces(padded(invalidInvoice), fixedServices()));
}

// Strings that the scan for the large arrays' elements must see through: runs of backslashes of
// every length before quotes, at every place of the 64-byte blocks, and brackets and commas
// inside strings.
TEST(SnapshotReaders, StringsFullOfEscapesAndBracketsSplitWhereTheElementsEnd) {
  const QString tricky[] = {QStringLiteral("],{[,\"\\"), QStringLiteral("\"}]"),
                            QStringLiteral("\\"), QStringLiteral("{\"a\":[1,2]}")};
  auto store = busyStore(300, [&tricky](models::Ticket& ticket, int t) {
    // The runs grow by one and shift by a byte from ticket to ticket.
    ticket.note =
        QString(t % 67, u'x') + QString(t % 71, u'\\') + tricky[t % 4] + QString(t % 5, u'\\');
    ticket.invoicePayloadJson = QString(t % 13, u'"') + QStringLiteral("[") + ticket.note;
  });
  const QByteArray text = storeSnapshotText(*store).joined();
  for (const ScanBlocks blocks : {ScanBlocks::best, ScanBlocks::sse2, ScanBlocks::plain}) {
    SCOPED_TRACE(static_cast<int>(blocks));
    _useScanBlocks(blocks);
    const auto [tree, view] = bothReaders(text);
    EXPECT_EQ(view, tree);
    EXPECT_EQ(view.toUtf8(), text);
  }
  _useScanBlocks(ScanBlocks::best);
}

// Tickets carry copies of their opening user and of their lines' items as sold. On reading, equal
// copies become one record (as they are in the running store), and so do texts that the records
// of the document already hold; what the store writes again is byte for byte what was read.
TEST(SnapshotReaders, EqualCopiesAndTextsAreSharedAndWrittenAsRead) {
  auto table = std::make_shared<models::DiningTable>();
  table->id = QStringLiteral("table-7");
  const auto user = [](const QString& id, const QString& name) {
    auto u = std::make_shared<models::AppUser>();
    u->id = id;
    u->name = name;
    u->rights = {QStringLiteral("orders")};
    return u;
  };
  const auto cashier = user(QStringLiteral("user-9"), QStringLiteral("Cashier who left"));
  const auto renamed = user(QStringLiteral("user-9"), QStringLiteral("Same id, other name"));
  const auto invoiceHash = [](int t) {
    return QStringLiteral("%1").arg(t + 1, 64, 16, QLatin1Char('0'));
  };
  auto store = busyStore(300, [&](models::Ticket& ticket, int t) {
    // Online orders get a stand-in user each; equal ones are still one user once read.
    ticket.openedBy = t % 3 == 0   ? user(QStringLiteral("online"), QStringLiteral("Online Order"))
                      : t % 3 == 1 ? cashier
                                   : renamed;
    ticket.branchId = QStringLiteral("branch-main");
    ticket.tableId = table->id;
    ticket.invoiceUuid = QStringLiteral("uuid-%1").arg(t);
    ticket.invoiceHash = invoiceHash(t);
    ticket.previousInvoiceHash = t == 0 ? QString(64, u'0') : invoiceHash(t - 1);
  });
  store::StoreInternals internals(*store);
  internals.insert(table);
  // An open ticket whose item left the menu: its lines read the copies they carry.
  auto open = std::make_shared<models::Ticket>(*store->tickets().back());
  open->id = QStringLiteral("ticket-open");
  open->number = QStringLiteral("9999");
  open->payments.clear();
  open->invoiceUuid.clear();
  open->lines.clear();
  auto gone = std::make_shared<models::MenuItem>(*store->menuItems().front());
  gone->id = QStringLiteral("menu-gone");
  for (int l = 0; l < 2; ++l) {
    auto line = std::make_shared<models::TicketLine>();
    line->id = QStringLiteral("line-open-%1").arg(l);
    line->item = std::make_shared<models::MenuItem>(*gone);
    open->lines.push_back(std::move(line));
  }
  internals.insert(open);
  internals.setTicketCounter(10000);
  const QByteArray text = storeSnapshotText(*store).joined();

  const auto document = core::JsonDocument::parse(text, kSnapshotDepthLimit);
  const std::optional<core::Json> tree = _parseSnapshotText(text);
  ASSERT_TRUE(document && tree);
  const std::pair<const char*, std::unique_ptr<InMemoryPosStore>> readers[] = {
      {"pieces", _storeFromSnapshotPieces(padded(text), fixedServices())},
      {"whole view", storeFromSnapshot(document->root(), fixedServices())},
      {"tree", storeFromSnapshot(*tree, fixedServices())},
  };
  for (const auto& [how, read] : readers) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(read);
    EXPECT_EQ(storeSnapshotText(*read).joined(), text);
    const auto& tickets = read->tickets();
    ASSERT_EQ(tickets.size(), store->tickets().size());
    const auto sameData = [](const QString& a, const QString& b) {
      return !a.isEmpty() && a.constData() == b.constData();
    };
    EXPECT_EQ(tickets[0]->openedBy, tickets[3]->openedBy);  // the stand-ins
    EXPECT_EQ(tickets[1]->openedBy, tickets[4]->openedBy);  // the cashier who left
    EXPECT_EQ(tickets[2]->openedBy, tickets[5]->openedBy);
    EXPECT_NE(tickets[1]->openedBy, tickets[2]->openedBy);  // same id, other values
    // Settled lines of the same item as sold share its copy, whichever ticket holds them.
    EXPECT_EQ(tickets[0]->lines[0]->item, tickets[40]->lines[0]->item);
    EXPECT_EQ(tickets.back()->lines[0]->item, tickets.back()->lines[1]->item);
    EXPECT_EQ(tickets.back()->lines[0]->item->id, u"menu-gone");
    for (std::size_t t = 1; t + 1 < tickets.size(); ++t) {
      EXPECT_TRUE(sameData(tickets[t]->previousInvoiceHash, tickets[t - 1]->invoiceHash)) << t;
      EXPECT_TRUE(sameData(*tickets[t]->tableId, read->tables().back()->id)) << t;
      EXPECT_TRUE(sameData(tickets[t]->branchId, read->branches().front()->id)) << t;
    }
  }
}

TEST(SnapshotReaders, TheFastParserRefusesWhatItCannotReadAsTheOtherDoes) {
  // The load then reads these with the tree reader, which decides.
  for (const char* text :
       {"{\"n\": 123456789012345678901234567890}", "{\"n\": 1e400}", "\xEF\xBB\xBF{\"bom\": 1}"}) {
    SCOPED_TRACE(text);
    const auto document = core::JsonDocument::parse(QByteArray(text), kSnapshotDepthLimit);
    const bool treeReads = _parseSnapshotText(QByteArray(text)).has_value();
    if (document) {
      EXPECT_TRUE(treeReads);
    }
  }
  // Depth: the tree reader takes the limit itself; the fast one never goes deeper.
  for (const char* inner : {"", "1"}) {
    for (int depth = kSnapshotDepthLimit - 2; depth <= kSnapshotDepthLimit + 2; ++depth) {
      SCOPED_TRACE(depth);
      const QByteArray text = QByteArray(depth, '[') + inner + QByteArray(depth, ']');
      const bool treeReads = _parseSnapshotText(text).has_value();
      EXPECT_EQ(treeReads, depth <= kSnapshotDepthLimit);
      if (core::JsonDocument::parse(text, kSnapshotDepthLimit)) {
        EXPECT_TRUE(treeReads);
      }
    }
  }
  EXPECT_TRUE(core::JsonDocument::parse("[[[1]]]", 8));
}

}  // namespace
}  // namespace persistence::testing
