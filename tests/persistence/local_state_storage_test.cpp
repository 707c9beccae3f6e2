/*
 * Checks a store that keeps one JSON state text in a SQLite file per namespace. A write puts the
 * text in the app_state table as primary, moves the former primary to backup, and copies the lists
 * inside it into pos_ tables that serve as a readable mirror. Tests wait for the store's futures
 * with await, then check the file itself by running SQL on its path. The clock belongs to the
 * fixture and moves when a test advances it, which makes write times and the names of rescue files
 * predictable. Later tests cover damaged files, legacy JSON files, failed copies and saves made
 * while another connection holds the lock.
 */
#include "persistence/local_state_storage.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <limits>

#include "core/json_text.h"
#include "persistence/local_state_storage_internal.h"
#include "storage_fixture.h"

namespace persistence::testing {
namespace {

using core::Json;

// Expected payloads are compared with the stored ones as text, so both have to be in the same
// compact form.
QString jsonText(const Json& j) { return core::compactJson(j); }

// --- Names and places ---

TEST(LocalStateStorageNames, NamespaceAndFileName) {
  // The name is trimmed first, then lowercased, and each run of other characters becomes a single
  // dash. So "  Restaurant-Al Noor!!  " loses its outer spaces, its inner space turns into one
  // dash and the two exclamation marks into another, giving "restaurant-al-noor-". Letters, dots,
  // underscores and dashes stay, and a name that is blank after trimming gives the plain file name
  // without a suffix.
  struct Case {
    const char* given;
    const char* ns;
    const char* file;
  };
  const Case cases[] = {
      {"  Restaurant-Al Noor!!  ", "restaurant-al-noor-",
       "quorvel_pos_local_restaurant-al-noor-.db"},
      {"   ", "", "quorvel_pos_local.db"},
      {"", "", "quorvel_pos_local.db"},
      {"restaurant-al-noor", "restaurant-al-noor", "quorvel_pos_local_restaurant-al-noor.db"},
      {"a_b.c-d", "a_b.c-d", "quorvel_pos_local_a_b.c-d.db"},
      // A path separator can never reach the file name.
      {"../x/y\\z", "..-x-y-z", "quorvel_pos_local_..-x-y-z.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const QString ns = _normalizeNamespace(QString::fromUtf8(c.given));
    EXPECT_EQ(ns, QString::fromUtf8(c.ns));
    EXPECT_EQ(_databaseFileName(ns), QString::fromUtf8(c.file));
    // The constructor takes the raw name and has to normalise it the same way, or two spellings of
    // one name would open different files.
    EXPECT_EQ(IoLocalStateStorage(QString::fromUtf8(c.given)).persistenceNamespace(), ns);
  }
}

TEST(LocalStateStorageNames, StateDirectoryFollowsTheEnvironment) {
  struct Case {
    // Unset (nullopt) and set to an empty string are separate inputs, though both are expected to
    // fall through to the next choice: APPDATA first, then HOME, then the current directory.
    std::optional<QByteArray> appData;
    std::optional<QByteArray> home;
    QString expected;
  };
  const QString cwd = QDir::currentPath();
  const Case cases[] = {
      {"/data/app", "/home/amal", "/data/app/Quorvel"},
      {std::nullopt, "/home/amal", "/home/amal/Quorvel"},
      {"", "/home/amal", "/home/amal/Quorvel"},  // set but empty counts as unset
      {"", "", cwd + "/Quorvel"},
      {std::nullopt, std::nullopt, cwd + "/Quorvel"},
      {" ", "/home/amal", " /Quorvel"},  // used unchanged, not trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    // Each case fixes both variables, because a value from the surrounding environment would
    // otherwise decide the result.
    ScopedEnv appData("APPDATA", c.appData);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(_stateDirectory(), c.expected);
  }
}

TEST(LocalStateStorageNames, SchemaStatementsHaveTheirExactLayout) {
  // The statements are compared by position and down to the line breaks. Their order is the order
  // in which the tables are created, which the test of the first use reads back from
  // sqlite_master.
  const QStringList statements = _schemaStatements();
  ASSERT_EQ(statements.size(), 8);
  EXPECT_EQ(statements[0],
            "CREATE TABLE IF NOT EXISTS app_state (\n"
            "  state_key TEXT PRIMARY KEY,\n"
            "  state_value TEXT NOT NULL,\n"
            "  updated_at TEXT NOT NULL\n"
            ")\n");
  // The three columns with DEFAULT '' are the ones that get added to older files. SQLite accepts a
  // NOT NULL column in ALTER TABLE only with a default that is not null, so the default has to
  // stay.
  EXPECT_EQ(statements[2],
            "CREATE TABLE IF NOT EXISTS pos_menu_items (\n"
            "  id TEXT PRIMARY KEY,\n"
            "  category_id TEXT NOT NULL,\n"
            "  name TEXT NOT NULL,\n"
            "  name_ar TEXT NOT NULL DEFAULT '',\n"
            "  description_en TEXT NOT NULL DEFAULT '',\n"
            "  description_ar TEXT NOT NULL DEFAULT '',\n"
            "  price REAL NOT NULL,\n"
            "  cost REAL NOT NULL,\n"
            "  available INTEGER NOT NULL,\n"
            "  updated_at TEXT NOT NULL,\n"
            "  payload_json TEXT NOT NULL\n"
            ")\n");
  EXPECT_EQ(statements[6],
            "CREATE TABLE IF NOT EXISTS pos_sync_queue (\n"
            "  id TEXT PRIMARY KEY,\n"
            "  kind TEXT NOT NULL,\n"
            "  action TEXT NOT NULL,\n"
            "  target_id TEXT NOT NULL,\n"
            "  created_at TEXT NOT NULL,\n"
            "  updated_at TEXT NOT NULL,\n"
            "  attempt_count INTEGER NOT NULL,\n"
            "  last_error TEXT NOT NULL,\n"
            "  mirrored_at TEXT NOT NULL,\n"
            "  payload_json TEXT NOT NULL\n"
            ")\n");
  // The key is the pair of kind and id, so records of different kinds may share an id.
  EXPECT_EQ(statements[7],
            "CREATE TABLE IF NOT EXISTS pos_record_stamps (\n"
            "  kind TEXT,\n"
            "  id TEXT,\n"
            "  changed_at TEXT,\n"
            "  installation_id TEXT,\n"
            "  removed INTEGER,\n"
            "  PRIMARY KEY(kind, id)\n"
            ")\n");
}

// --- Files on disk ---

TEST_F(LocalStateStorageTest, FirstUseCreatesPrivateFolderAndFileWithTheSchema) {
  // Neither "missing" nor "parent" exists yet, so the store has to create the whole chain of
  // folders and not just the last one.
  ScopedEnv appData("APPDATA", (tmp_.path() + "/missing/parent").toUtf8());
  auto s = storage("Restaurant-Al Noor");
  const QString dir = tmp_.path() + "/missing/parent/Quorvel";
  EXPECT_EQ(s->databasePath(), dir + "/quorvel_pos_local_restaurant-al-noor.db");
  EXPECT_EQ(await(s->read()), std::nullopt);

  // Owner access only: 0700 for the folder and 0600 for the file, whatever the umask of the
  // process would have given.
  EXPECT_EQ(posixMode(dir), 0700u);
  EXPECT_EQ(posixMode(s->databasePath()), 0600u);

  EXPECT_EQ(rows(s->databasePath(), "PRAGMA user_version"), (std::vector<QStringList>{{"1"}}));
  // Ordering by rowid lists the tables as they were created, and the filter on type leaves out the
  // indexes SQLite makes for the text primary keys.
  EXPECT_EQ(
      rows(s->databasePath(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
      (std::vector<QStringList>{{"app_state"},
                                {"pos_tickets"},
                                {"pos_menu_items"},
                                {"pos_inventory_items"},
                                {"pos_stock_movements"},
                                {"pos_cash_movements"},
                                {"pos_sync_queue"},
                                {"pos_record_stamps"}}));
}

TEST_F(LocalStateStorageTest, PrimaryAndBackupRowsAfterOneAndTwoWrites) {
  auto s = storage();
  const QString path = s->databasePath();
  const QString stateRows =
      "SELECT state_key, state_value, updated_at FROM app_state ORDER BY state_key";

  // The outer spaces are part of the test: text that is not blank is stored exactly as given,
  // without trimming.
  await(s->write("  {\"a\":1}  "));
  EXPECT_EQ(rows(path, stateRows),
            (std::vector<QStringList>{{"primary", "  {\"a\":1}  ", writeTime()}}));
  // The first write had no primary before it, so there is nothing to keep as a backup.
  EXPECT_EQ(await(s->readBackup()), std::nullopt);

  const QString firstTime = writeTime();
  clock_->advanceSeconds(5);
  await(s->write("{\"a\":2}"));
  // The backup row carries the time of the write that moved it there, not the time its text was
  // first saved. Both rows therefore show the second write's time.
  EXPECT_EQ(rows(path, stateRows),
            (std::vector<QStringList>{{"backup", "  {\"a\":1}  ", writeTime()},
                                      {"primary", "{\"a\":2}", writeTime()}}));
  EXPECT_NE(firstTime, writeTime());
  EXPECT_EQ(await(s->read()), QString("{\"a\":2}"));
  EXPECT_EQ(await(s->readBackup()), QString("  {\"a\":1}  "));

  // Saving an unchanged text still counts as a write: the primary moves to the backup, and the
  // older text with the spaces is gone after it.
  await(s->write("{\"a\":2}"));
  EXPECT_EQ(await(s->readBackup()), QString("{\"a\":2}"));

  // Another storage over the same namespace sees the same file.
  EXPECT_EQ(await(storage(" ")->read()), QString("{\"a\":2}"));
  EXPECT_EQ(await(storage("restaurant-x")->read()), std::nullopt);
}

TEST_F(LocalStateStorageTest, WritesQueuedWithoutWaitingRunInOrder) {
  auto s = storage();
  std::vector<QFuture<void>> pending;
  // No future is awaited until all thirty writes are queued. Ending with 30 as primary and 29 as
  // backup shows that the last two ran in order and that neither was merged away.
  for (int i = 1; i <= 30; ++i) pending.push_back(s->write(QString("{\"seq\":%1}").arg(i)));
  for (auto& f : pending) await(f);
  EXPECT_EQ(await(s->read()), QString("{\"seq\":30}"));
  EXPECT_EQ(await(s->readBackup()), QString("{\"seq\":29}"));
}

// Two storages over one file (an old and a new persistence of the same namespace) whose writes
// overlap: the one that commits second keeps the first one's text as its backup, not the text
// both saw before either wrote.
TEST_F(LocalStateStorageTest, OverlappingWritesOfTwoStoragesChainTheirBackups) {
  auto first = storage();
  auto second = storage();
  await(first->write("{\"v\":0}"));
  // This read lets the second storage see version 0 before the overlap. If it later took its
  // backup from what it remembers and not from the file, version 0 would turn up in the final
  // check.
  EXPECT_EQ(await(second->read()), QString("{\"v\":0}"));

  // BEGIN IMMEDIATE takes SQLite's write lock at once, which holds both writers back until the
  // COMMIT below and makes their writes overlap.
  SqliteDatabase lock(first->databasePath());
  lock.execute("BEGIN IMMEDIATE");
  QFuture<void> a = first->write("{\"v\":1}");
  QFuture<void> b = second->write("{\"v\":2}");
  QThread::msleep(300);  // both writers now wait for the lock
  lock.execute("COMMIT");
  await(a);
  await(b);

  const QStringList stored = {*await(first->read()), *await(first->readBackup())};
  // Which writer gets the lock first is not fixed, so either order passes. In both, the backup
  // must be the other writer's text; version 0 there would mean one write was lost from the chain.
  EXPECT_TRUE(stored == QStringList({"{\"v\":1}", "{\"v\":2}"}) ||
              stored == QStringList({"{\"v\":2}", "{\"v\":1}"}))
      << stored.join(" | ").toStdString();
}

TEST_F(LocalStateStorageTest, ResultsArriveOnTheCallersThreadThroughAContinuation) {
  auto s = storage();
  await(s->write("{\"x\":true}"));
  // With a context object, Qt runs the continuation on the thread that object lives in, here the
  // test's own. Without it the lambda could run on the thread that finishes the future.
  QObject context;
  QEventLoop loop;
  std::optional<QString> seen;
  QThread* seenOn = nullptr;
  s->read().then(&context, [&](std::optional<QString> text) {
    seen = text;
    seenOn = QThread::currentThread();
    loop.quit();
  });
  // A future that is already done runs the continuation at once, before the loop starts.
  if (!seen) {
    // The timer ends the loop after five seconds, so a result that never arrives fails the checks
    // below and does not hang the run.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  EXPECT_EQ(seen, QString("{\"x\":true}"));
  EXPECT_EQ(seenOn, QCoreApplication::instance()->thread());
}

// --- Mirror tables ---

Json sampleSnapshot() {
  // The lists mix ordinary records with awkward ones: numbers written as text, text that is no
  // number, wrong types, missing or empty ids, an entry that is no object, and a repeated id.
  // Several tests below expect exact rows and totals from it, so a change to one record has to be
  // followed through all of them.
  return Json::parse(R"({
    "schemaVersion": 1,
    "menuItems": [
      {"id": "menu-1", "categoryId": "cat-1", "name": "Tea", "nameAr": "شاي", "description": "Hot",
       "descriptionAr": "ساخن", "price": 0.5, "cost": "0.2", "available": true},
      {"id": "menu-2", "name": "Coffee", "price": "x", "available": "  False "},
      {"id": "menu-3", "name": 7, "available": "yes"},
      {"id": "menu-4", "name": null},
      {"id": "", "name": "no id"},
      {"name": "missing id"},
      "not an object",
      {"id": "menu-2", "name": "Coffee again", "available": false}
    ],
    "inventory": [
      {"id": "inv-1", "name": "Milk", "unit": "litre", "onHand": 12.5, "reorderAt": "3", "lastCost": 0.9}
    ],
    "tickets": [
      {"id": "ticket-1", "number": "1000", "openedAt": "2026-08-08T12:00:00.000", "saleType": "table",
       "status": "open", "onlineSourceName": "", "carPlate": "T4", "carColorHex": "",
       "lines": [
         {"quantity": "2", "item": {"price": 1.5, "taxRate": 0.05},
          "modifiers": [{"priceDelta": 0.25}, {"priceDelta": 0.25}]},
         {"isGift": true, "item": {"price": 1.0}},
         "not an object"
       ],
       "serviceCharge": 0.3, "discount": 0.1},
      {"id": "ticket-2", "number": 1001, "lines": [{"quantity": 1, "item": {"price": 2}}],
       "discount": 5}
    ],
    "stockMovements": [
      {"id": "stock-1", "itemName": "Milk", "type": "purchase", "quantity": 4, "unitCost": 0.9,
       "createdAt": "2026-08-01T10:00:00.000"}
    ],
    "cashMovements": [
      {"id": "cash-1", "type": "cashIn", "amount": 20, "userName": "Amal", "createdAt": "c1"},
      {"id": "cash-2", "type": "cashOut", "amount": "7.5", "userName": ""}
    ],
    "pendingSyncChanges": [
      {"id": "sync-a", "kind": "order", "action": "upsert", "targetId": "ticket-1",
       "createdAt": "t0", "updatedAt": "t1", "attemptCount": 2.9, "lastError": "offline"},
      {"id": "sync-b", "attemptCount": "3"},
      {"id": "sync-c", "attemptCount": "x"}
    ]
  })");
}

TEST_F(LocalStateStorageTest, MirrorTablesAreFilledFromTheSnapshotLists) {
  auto s = storage();
  const Json snapshot = sampleSnapshot();
  await(s->write(jsonText(snapshot)));
  const QString path = s->databasePath();
  const QString now = writeTime();

  // Eight entries give four rows. The entries with an empty id, no id or no object are skipped,
  // and menu-2 occurs twice. Text that holds a number is read as one ("0.2" gives 0.2), while a
  // missing price gives 0.0. A numeric name becomes the text "7" and a null one becomes empty. An
  // item counts as available when the field is missing or is text such as "yes".
  EXPECT_EQ(rows(path,
                 "SELECT id, category_id, name, name_ar, description_en, description_ar, price, "
                 "cost, available, updated_at FROM pos_menu_items ORDER BY id"),
            (std::vector<QStringList>{
                {"menu-1", "cat-1", "Tea", "شاي", "Hot", "ساخن", "0.5", "0.2", "1", now},
                // The later record with the same id replaces the earlier one.
                {"menu-2", "", "Coffee again", "", "", "", "0.0", "0.0", "0", now},
                {"menu-3", "", "7", "", "", "", "0.0", "0.0", "1", now},
                {"menu-4", "", "", "", "", "", "0.0", "0.0", "1", now},
            }));
  // The payload is the record as it came, with cost still the text "0.2", although the cost column
  // holds a number.
  EXPECT_EQ(rows(path, "SELECT payload_json FROM pos_menu_items WHERE id = 'menu-1'")[0][0],
            jsonText(snapshot["menuItems"][0]));

  EXPECT_EQ(
      rows(path, "SELECT id, name, unit, on_hand, reorder_at, last_cost FROM pos_inventory_items"),
      (std::vector<QStringList>{{"inv-1", "Milk", "litre", "12.5", "3.0", "0.9"}}));

  // The source column is filled from onlineSourceName. A number given as 1001 is stored as text,
  // and fields the ticket lacks become empty strings, since the mirror's text columns are not left
  // null.
  EXPECT_EQ(rows(path,
                 "SELECT id, number, opened_at, sale_type, status, source, car_plate, "
                 "car_color_hex, updated_at FROM pos_tickets ORDER BY id"),
            (std::vector<QStringList>{
                {"ticket-1", "1000", "2026-08-08T12:00:00.000", "table", "open", "", "T4", "", now},
                {"ticket-2", "1001", "", "", "", "", "", "", now}}));

  EXPECT_EQ(
      rows(path,
           "SELECT id, item_name, type, quantity, unit_cost, created_at FROM pos_stock_movements"),
      (std::vector<QStringList>{
          {"stock-1", "Milk", "purchase", "4.0", "0.9", "2026-08-01T10:00:00.000"}}));

  // An empty userName is shown as "System". The amount "7.5" is read as a number although it is
  // text in the snapshot.
  EXPECT_EQ(
      rows(path,
           "SELECT id, type, amount, user_name, created_at FROM pos_cash_movements ORDER BY id"),
      (std::vector<QStringList>{{"cash-1", "cashIn", "20.0", "Amal", "c1"},
                                {"cash-2", "cashOut", "7.5", "System", ""}}));

  // The attempt count is cut to a whole number, so 2.9 gives 2; "3" gives 3 and "x" gives 0. The
  // time of the write goes into mirrored_at, while updated_at keeps the record's own value, t1 for
  // sync-a.
  EXPECT_EQ(rows(path,
                 "SELECT id, kind, action, target_id, created_at, updated_at, attempt_count, "
                 "last_error, mirrored_at FROM pos_sync_queue ORDER BY id"),
            (std::vector<QStringList>{
                {"sync-a", "order", "upsert", "ticket-1", "t0", "t1", "2", "offline", now},
                {"sync-b", "", "", "", "", "", "3", "", now},
                {"sync-c", "", "", "", "", "", "0", "", now}}));
}

TEST_F(LocalStateStorageTest, MirrorTotalOfATicket) {
  struct Case {
    const char* ticket;
    double total;
  };
  // A line is quantity times the sum of item price and modifiers, plus tax at the item's rate. A
  // missing or unreadable quantity counts as 1, so prices 2 and 1 give 3.0. Entries that are no
  // objects, lines without an item and modifiers that are no list add nothing. The service charge
  // is added and the discount taken off last, and the result stops at zero: 2 less 5 gives 0.0,
  // not -3.
  const Case cases[] = {
      // 2 x (1.5 + 0.25 + 0.25) = 4.0 with 0.2 tax.
      {R"({"lines": [{"quantity": "2", "item": {"price": 1.5, "taxRate": 0.05},
                      "modifiers": [{"priceDelta": 0.25}, {"priceDelta": 0.25}]}]})",
       4.2},
      // A gifted or returned line still counts at full price.
      {R"({"lines": [{"quantity": 1, "isGift": true, "returned": true, "item": {"price": 3}}]})",
       3.0},
      {R"({"lines": [{"quantity": 1, "item": {"price": 2}}], "discount": 5})", 0.0},
      {R"({"lines": [{"item": {"price": 2}}, {"quantity": "x", "item": {"price": 1}}]})", 3.0},
      {R"({"lines": [{"quantity": 1, "item": {"price": 2}}], "serviceCharge": "0.5", "discount": 1})",
       1.5},
      {R"({"lines": ["x", {"quantity": 2}, {"quantity": 1, "item": {"price": 1}, "modifiers": "no"}]})",
       1.0},
      {R"({})", 0.0},
      {R"("not a ticket")", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticket);
    // The totals are sums of doubles such as 0.05 and 0.25 steps, so they are compared within a
    // small tolerance and not for equality.
    EXPECT_NEAR(_ticketTotal(Json::parse(c.ticket)), c.total, 1e-9);
  }

  // The same calculation has to reach the total column when a whole snapshot is written.
  auto s = storage();
  await(s->write(jsonText(sampleSnapshot())));
  const auto totals = rows(s->databasePath(), "SELECT total FROM pos_tickets ORDER BY id");
  ASSERT_EQ(totals.size(), 2u);
  // 4.2 + the gifted line 1.0 + service 0.3 - discount 0.1.
  EXPECT_NEAR(totals[0][0].toDouble(), 5.4, 1e-9);
  // The second ticket is one item at 2 with a discount of 5, so the floor at zero also holds in
  // the stored row.
  EXPECT_EQ(totals[1][0], "0.0");
}

TEST_F(LocalStateStorageTest, EveryWriteRewritesTheMirror) {
  auto s = storage();
  const QString path = s->databasePath();
  await(s->write(jsonText(sampleSnapshot())));

  Json smaller = sampleSnapshot();
  smaller["menuItems"] = Json::parse(R"([{"id": "menu-9", "name": "Juice"}])");
  // A list that is missing altogether clears its table just as an empty list would, so rows of an
  // earlier snapshot do not linger.
  smaller.erase("tickets");
  await(s->write(jsonText(smaller)));
  EXPECT_EQ(rows(path, "SELECT id FROM pos_menu_items"), (std::vector<QStringList>{{"menu-9"}}));
  EXPECT_TRUE(rows(path, "SELECT id FROM pos_tickets").empty());

  // Text that is not JSON is stored, and the mirror stays as it was.
  await(s->write("{not json"));
  EXPECT_EQ(await(s->read()), QString("{not json"));
  // Text that cannot be parsed still moves the former primary to the backup, which leaves the last
  // good state within reach.
  EXPECT_EQ(await(s->readBackup()), jsonText(smaller));
  EXPECT_EQ(rows(path, "SELECT id FROM pos_menu_items"), (std::vector<QStringList>{{"menu-9"}}));

  // JSON that is not an object is stored, and the mirror ends up empty.
  await(s->write("[1, 2]"));
  EXPECT_EQ(await(s->read()), QString("[1, 2]"));
  // These are the six tables filled from the snapshot lists. app_state is left out because it does
  // hold the new text.
  for (const char* table : {"pos_tickets", "pos_menu_items", "pos_inventory_items",
                            "pos_stock_movements", "pos_cash_movements", "pos_sync_queue"}) {
    EXPECT_TRUE(rows(path, QString("SELECT * FROM %1").arg(table)).empty()) << table;
  }
}

// A save that hands over the object with its text fills the database as the text alone does,
// also for numbers that are not finite in the object (null in the text) and for blank text.
TEST_F(LocalStateStorageTest, ASnapshotInPiecesFillsTheSameRowsAsItsText) {
  // Values that are not finite are put where the mirror reads a text, a price, a ticket line and a
  // user name. JSON has no form for them, so the object and its text differ at these places, and
  // the rows must follow the text.
  Json snapshot = sampleSnapshot();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  snapshot["menuItems"][0]["name"] = nan;
  snapshot["menuItems"][0]["price"] = std::numeric_limits<double>::infinity();
  snapshot["tickets"][0]["lines"][0]["item"]["price"] = nan;
  snapshot["cashMovements"][0]["userName"] = nan;
  const QByteArray text = core::writeJsonUtf8(snapshot);
  Json second = sampleSnapshot();
  second.erase("tickets");

  // Two namespaces give two files, so the two ways of writing can be compared table by table after
  // the same sequence of saves.
  auto byText = storage(QStringLiteral("by-text"));
  auto byObject = storage(QStringLiteral("by-object"));
  // The second round writes a snapshot without tickets, which checks that rows from the first
  // round are removed in the same way on both paths.
  for (const Json* written : {&snapshot, &second}) {
    await(byText->write(QString::fromUtf8(core::writeJsonUtf8(*written))));
    await(byObject->writeSnapshot(SnapshotText::of(*written), false));
    for (const char* table : {"app_state", "pos_tickets", "pos_menu_items", "pos_inventory_items",
                              "pos_stock_movements", "pos_cash_movements", "pos_sync_queue"}) {
      SCOPED_TRACE(table);
      // Whole rows are compared, write times included, which works because the clock stands still
      // here. The first column is the key in each of these tables, so sorting by it gives a fixed
      // order.
      const QString sql = QString("SELECT * FROM %1 ORDER BY 1").arg(table);
      const auto expected = rows(byText->databasePath(), sql);
      // Two empty results would be equal without proving anything, so the first round requires
      // rows in every table. The second may have none, as its tickets are gone.
      EXPECT_TRUE(!expected.empty() || written == &second);
      EXPECT_EQ(rows(byObject->databasePath(), sql), expected);
    }
  }
  // After two rounds the backup is the first snapshot, and it has to be the same bytes as its
  // serialised text, nulls included.
  EXPECT_EQ(rows(byObject->databasePath(),
                 "SELECT state_value FROM app_state WHERE state_key = 'backup'")[0][0],
            QString::fromUtf8(text));

  // An object that is not one, and blank text.
  await(byObject->writeSnapshot(SnapshotText::of(Json::array({1})), false));
  EXPECT_EQ(await(byObject->read()), QString("[1]"));
  EXPECT_TRUE(rows(byObject->databasePath(), "SELECT id FROM pos_menu_items").empty());
  // Blank text given as a snapshot means clear, just as in a plain write: both the primary and the
  // backup are gone, not replaced by blanks.
  await(byObject->writeSnapshot(SnapshotText::whole(" \n"), false));
  EXPECT_EQ(await(byObject->read()), std::nullopt);
  EXPECT_EQ(await(byObject->readBackup()), std::nullopt);
}

// --- Clearing ---

TEST_F(LocalStateStorageTest, ClearingEmptiesEverythingAndDropsTheLegacyFilesOfTheEmptyNamespace) {
  struct Case {
    const char* ns;
    bool legacyKept;
  };
  for (const Case c : {Case{"", false}, Case{"restaurant-x", true}}) {
    SCOPED_TRACE(c.ns);
    auto s = storage(c.ns);
    // Two writes are needed so that a backup row exists too and clearing has both rows to remove.
    await(s->write(jsonText(sampleSnapshot())));
    await(s->write(jsonText(sampleSnapshot())));
    for (const char* name : {"app_state.json", "app_state.tmp.json", "app_state.backup.json"}) {
      writeFile(stateDir() + "/" + name, "{}");
    }

    // Text made of nothing but spaces, line breaks and tabs is the request to clear; it is not
    // stored and makes no backup of what was there.
    await(s->write(" \n\t "));
    const QString path = s->databasePath();
    EXPECT_TRUE(rows(path, "SELECT * FROM app_state").empty());
    for (const char* table : {"pos_tickets", "pos_menu_items", "pos_inventory_items",
                              "pos_stock_movements", "pos_cash_movements", "pos_sync_queue"}) {
      EXPECT_TRUE(rows(path, QString("SELECT * FROM %1").arg(table)).empty()) << table;
    }
    for (const char* name : {"app_state.json", "app_state.tmp.json", "app_state.backup.json"}) {
      // Only the empty namespace owns the legacy files. If clearing it left them, the next read
      // would take the old state over again, whereas clearing a named namespace must not touch
      // them.
      EXPECT_EQ(QFile::exists(stateDir() + "/" + name), c.legacyKept) << name;
    }
    // Here the legacy files still lie in the folder, so an empty result also shows that a named
    // namespace does not read them.
    if (c.legacyKept) {
      EXPECT_EQ(await(s->read()), std::nullopt);
    }
  }
}

// --- Legacy files ---

TEST_F(LocalStateStorageTest, LegacyPrimaryIsTakenOverOnlyForTheEmptyNamespace) {
  // The main legacy file is blank, which counts as holding no state, so the temporary file is the
  // one that supplies the text.
  writeFile(stateDir() + "/app_state.json", "  \n");
  writeFile(stateDir() + "/app_state.tmp.json", R"({"menuItems":[{"id":"menu-1","name":"Tea"}]})");
  writeFile(stateDir() + "/app_state.backup.json", R"({"old":true})");

  // The named storage goes first, while the files are still in place, to show that it neither
  // reads them nor uses them up.
  auto other = storage("restaurant-x");
  EXPECT_EQ(await(other->read()), std::nullopt);
  EXPECT_EQ(await(other->readBackup()), std::nullopt);

  auto s = storage();
  const QString legacy = R"({"menuItems":[{"id":"menu-1","name":"Tea"}]})";
  EXPECT_EQ(await(s->read()), legacy);
  const QString path = s->databasePath();
  EXPECT_EQ(rows(path, "SELECT state_value FROM app_state WHERE state_key = 'primary'"),
            (std::vector<QStringList>{{legacy}}));
  // Taking over a legacy text is a full write: the mirror is filled from it as well, not just the
  // primary row.
  EXPECT_EQ(rows(path, "SELECT id FROM pos_menu_items"), (std::vector<QStringList>{{"menu-1"}}));
  // The legacy backup becomes the backup row; the files are set aside, never read again.
  EXPECT_EQ(await(s->readBackup()), QString(R"({"old":true})"));
  EXPECT_EQ(rows(path, "SELECT state_value FROM app_state WHERE state_key = 'backup'"),
            (std::vector<QStringList>{{R"({"old":true})"}}));
  // All three files are renamed, the blank one too. The new names carry the clock's time with
  // dashes for the colons, so they no longer match the names the store looks for.
  EXPECT_EQ(QDir(stateDir()).entryList({"app_state*.json"}, QDir::Files, QDir::Name),
            (QStringList{"app_state.backup.taken-over-2026-08-08T14-03-55.json",
                         "app_state.taken-over-2026-08-08T14-03-55.json",
                         "app_state.tmp.taken-over-2026-08-08T14-03-55.json"}));

  // Once the database holds a primary, the legacy files no longer matter.
  writeFile(stateDir() + "/app_state.json", R"({"newer":true})");
  // The new main file is ignored because the primary in the database decides, not the file's age.
  EXPECT_EQ(await(s->read()), legacy);
}

TEST_F(LocalStateStorageTest, LegacyFileReadings) {
  auto s = storage();
  // No legacy files at all.
  EXPECT_EQ(await(s->read()), std::nullopt);
  EXPECT_EQ(await(s->readBackup()), std::nullopt);
  // A blank legacy backup is returned as it is.
  writeFile(stateDir() + "/app_state.backup.json", " ");
  EXPECT_EQ(await(s->readBackup()), QString(" "));
  // app_state.json wins over the temporary copy.
  writeFile(stateDir() + "/app_state.json", "{\"main\":1}");
  writeFile(stateDir() + "/app_state.tmp.json", "{\"tmp\":1}");
  EXPECT_EQ(await(s->read()), QString("{\"main\":1}"));

  // A file that is not UTF-8 is an error, not a silent empty state.
  auto fresh = storage();
  // The empty write removes the primary taken over above. With a primary in the database, the file
  // written next would not be looked at and the error could not show.
  await(fresh->write(""));
  // The bytes ff and fe do not occur in valid UTF-8, so the text cannot be decoded without losing
  // data.
  writeFile(stateDir() + "/app_state.json", "{\"x\":\"\xff\xfe\"}");
  EXPECT_THROW(await(fresh->read()), StorageError);
}

// --- Opening ---

TEST_F(LocalStateStorageTest, OlderFilesGetTheAddedMenuColumns) {
  auto s = storage();
  const QString path = s->databasePath();
  // Constructing the storage opens nothing yet, so the test can still create the folder and put an
  // older file in place before the first read.
  QDir().mkpath(stateDir());
  {
    SqliteDatabase old(path);
    old.execute(
        "CREATE TABLE pos_menu_items (id TEXT PRIMARY KEY, category_id TEXT NOT NULL, name TEXT "
        "NOT NULL, price REAL NOT NULL, cost REAL NOT NULL, available INTEGER NOT NULL, "
        "updated_at TEXT NOT NULL, payload_json TEXT NOT NULL)");
    old.execute("INSERT INTO pos_menu_items VALUES ('menu-old', 'c', 'Old', 1, 0, 1, 't', '{}')");
    // The old file carries the same version number that new files get. The missing columns
    // therefore have to be found by looking at the table, not by comparing versions.
    old.setUserVersion(1);
  }
  EXPECT_EQ(await(s->read()), std::nullopt);
  const auto columns = rows(
      path, "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('pos_menu_items')");
  // Eight original columns and three added ones make eleven. Added columns go to the end of the
  // table, hence the positions 8 to 10, unlike their place in a newly created one.
  ASSERT_EQ(columns.size(), 11u);
  EXPECT_EQ(columns[8], (QStringList{"name_ar", "TEXT", "1", "''"}));
  EXPECT_EQ(columns[9], (QStringList{"description_en", "TEXT", "1", "''"}));
  EXPECT_EQ(columns[10], (QStringList{"description_ar", "TEXT", "1", "''"}));
  // The row that was there before takes the column defaults, so readers find empty text and not
  // null.
  EXPECT_EQ(rows(path, "SELECT name_ar, description_en FROM pos_menu_items"),
            (std::vector<QStringList>{{"", ""}}));
  // Tables the old file lacked are created in the same opening.
  EXPECT_EQ(rows(path, "SELECT count(*) FROM sqlite_master WHERE name = 'app_state'"),
            (std::vector<QStringList>{{"1"}}));
}

TEST_F(LocalStateStorageTest, NewerSchemaVersionIsMarkedOne) {
  auto s = storage();
  QDir().mkpath(stateDir());
  {
    SqliteDatabase newer(s->databasePath());
    newer.setUserVersion(7);
  }
  // A higher version number does not stop the store: the file is opened, its number is set back to
  // 1, and writes and reads go on.
  await(s->write("{}"));
  EXPECT_EQ(rows(s->databasePath(), "PRAGMA user_version"), (std::vector<QStringList>{{"1"}}));
  EXPECT_EQ(await(s->read()), QString("{}"));
}

TEST_F(LocalStateStorageTest, AFileThatIsNotADatabaseIsMovedAsideOnceAndANewOneMade) {
  const QString kept = stateDir() + "/quorvel_pos_local.rescue-2026-08-08T14-03-55.db";
  // The first content has nothing of a database. The second is the 16 byte header string with its
  // closing zero byte, so it looks right at the start but has nothing after it; the explicit
  // length keeps that zero byte.
  for (const QByteArray& garbage : {QByteArray(4096, 'x'), QByteArray("SQLite format 3\0", 16)}) {
    SCOPED_TRACE(garbage.left(6).toStdString());
    auto s = storage();
    writeFile(s->databasePath(), garbage);
    const bool withLog = garbage.startsWith('x');
    // A write-ahead log belongs to its database file, so it has to move along under the matching
    // name and not be applied to the new file.
    if (withLog) writeFile(s->databasePath() + "-wal", "log of it");
    // The first read finds no data, and says where the file went.
    EXPECT_EQ(await(s->read()), std::nullopt);
    EXPECT_EQ(s->takeNotices(),
              QStringList{"The local database file could not be read as a database. It was kept "
                          "in " +
                          kept + ", and a new one was started."});
    EXPECT_EQ(readFile(kept), garbage);
    if (withLog) {
      EXPECT_EQ(readFile(kept + "-wal"), "log of it");
    }
    EXPECT_EQ(posixMode(kept), 0600u);
    // This session's saves land in the new file.
    await(s->write("{\"ok\":1}"));
    EXPECT_EQ(await(s->read()), QString("{\"ok\":1}"));
    // The storage is let go before the test overwrites the file it was working on.
    s.reset();

    // The same bytes coming back are not kept a second time.
    auto again = storage();
    writeFile(again->databasePath(), garbage);
    // A log left beside the file would belong to the database that was just overwritten, so it is
    // removed to leave the garbage alone, as in the comparison with the kept copy.
    QFile::remove(again->databasePath() + "-wal");
    EXPECT_EQ(await(again->read()), std::nullopt);
    // The notice still appears and names the earlier copy, since that one holds the same bytes.
    EXPECT_EQ(again->takeNotices().value(0).contains(kept), true);
    EXPECT_FALSE(QFile::exists(stateDir() + "/quorvel_pos_local.rescue-2026-08-08T14-03-55-2.db"));
    again.reset();
    // The clock does not move between rounds, so the next one expects the same file name and needs
    // it to be free.
    for (const QString& f : {kept, kept + "-wal"}) QFile::remove(f);
  }
}

TEST_F(LocalStateStorageTest, AFailedWriteLeavesEverythingAsItWas) {
  auto s = storage();
  const QString path = s->databasePath();
  await(s->write(jsonText(sampleSnapshot())));
  {
    SqliteDatabase other(path);
    // The trigger makes an insert into one mirror table fail in the middle of a write, after which
    // the whole transaction has to be undone.
    other.execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON pos_inventory_items BEGIN SELECT RAISE(ABORT, "
        "'disk says no'); END");
  }
  const auto before = rows(path, "SELECT * FROM app_state ORDER BY state_key");
  const auto menuBefore = rows(path, "SELECT * FROM pos_menu_items ORDER BY id");
  try {
    // This write would also empty the menu table, so a mirror change outside the transaction would
    // be seen in the comparison below.
    await(s->write(R"({"menuItems": [], "inventory": [{"id": "inv-2"}]})"));
    ADD_FAILURE() << "the write should fail";
  } catch (const StorageError& e) {
    // The message SQLite raises reaches the caller unchanged.
    EXPECT_STREQ(e.what(), "disk says no");
  }
  EXPECT_EQ(rows(path, "SELECT * FROM app_state ORDER BY state_key"), before);
  EXPECT_EQ(rows(path, "SELECT * FROM pos_menu_items ORDER BY id"), menuBefore);
  // The connection is still usable afterwards.
  await(s->write("{\"after\":1}"));
  EXPECT_EQ(await(s->read()), QString("{\"after\":1}"));
}

// --- Rescue copies ---

TEST_F(LocalStateStorageTest, RescueCopyKeepsTheDatabaseAndTheTextsBesideIt) {
  auto s = storage("restaurant-x");
  // With no texts given and nothing stored there is nothing to rescue, and an empty path says so.
  EXPECT_EQ(await(s->keepRescueCopy({})), QString());

  await(s->write("{broken"));
  const QString first = await(s->keepRescueCopy({"{broken", "[]"}));
  const QString base = stateDir() + "/quorvel_pos_local_restaurant-x.rescue-2026-08-08T14-03-55";
  EXPECT_EQ(first, base + ".db");
  // The texts go into one JSON array in the order given. That keeps even a broken text intact,
  // because it is escaped as a string.
  EXPECT_EQ(readFile(base + ".json"), R"(["{broken","[]"])");
  for (const QString& p : {first, base + ".json"}) {
    EXPECT_EQ(posixMode(p), 0600u) << p.toStdString();
  }
  // The copy is a database of its own that still holds the unreadable text.
  EXPECT_EQ(rows(first, "SELECT state_value FROM app_state"),
            (std::vector<QStringList>{{"{broken"}}));

  // A second rescue in the same second never replaces the first one.
  await(s->write("{}"));
  const QString second = await(s->keepRescueCopy({}));
  // The clock has not moved, so the base name is taken, and the data differs from the first copy;
  // the new copy gets the suffix -2.
  EXPECT_EQ(second, base + "-2.db");
  EXPECT_EQ(rows(first, "SELECT state_value FROM app_state"),
            (std::vector<QStringList>{{"{broken"}}));
  // No texts were handed over this time, so no JSON file is made beside the second copy.
  EXPECT_FALSE(QFile::exists(base + "-2.json"));
  // The same data kept again is the copy that holds it already.
  EXPECT_EQ(await(s->keepRescueCopy({})), second);
  // Asking again with the texts already kept beside the first copy adds nothing: the answer is the
  // database copy that matches the present data. Repeated failed starts thus do not fill the disk
  // with equal copies.
  EXPECT_EQ(await(s->keepRescueCopy({"{broken", "[]"})), second);
  EXPECT_FALSE(QFile::exists(base + "-3.db"));
  EXPECT_FALSE(QFile::exists(base + "-3.json"));
}

TEST_F(LocalStateStorageTest, RescueCopyOfAFileThatCannotBeOpened) {
  auto s = storage();
  // The bytes cannot be opened as a database, so the copy has to be made of the file itself.
  writeFile(s->databasePath(), "garbage");
  const QString copy = await(s->keepRescueCopy({}));
  EXPECT_EQ(readFile(copy), "garbage");

  // Without a database file only the texts are kept.
  QFile::remove(s->databasePath());
  // One second later the name ends in 56 and not 55, so it cannot be confused with the copy made
  // above.
  clock_->advanceSeconds(1);
  // The path returned is that of the JSON file, as there is no database copy to name.
  EXPECT_EQ(await(s->keepRescueCopy({"lost"})),
            stateDir() + "/quorvel_pos_local.rescue-2026-08-08T14-03-56.json");
}

}  // namespace
}  // namespace persistence::testing

namespace persistence::testing {
namespace {

// A text nested `depth` arrays deep at `path` of an otherwise ordinary snapshot.
QString deeplyNested(const char* prefix, int depth, const char* suffix) {
  // A depth of 2 between {"a": and } gives {"a":[[]]}, so the text is well formed and its depth is
  // the one thing unusual about it.
  return QString::fromUtf8(prefix) + QString(depth, '[') + QString(depth, ']') +
         QString::fromUtf8(suffix);
}

TEST_F(LocalStateStorageTest, ADatabaseFileItsOwnerMadeReadOnlyIsLeftAsItIs) {
  auto first = storage();
  await(first->write("{\"a\":1}"));
  const QString path = first->databasePath();
  first.reset();

  // Others lose their bits; the owner's stay as they are.
  for (const unsigned mode : {0644u, 0640u, 0606u}) {
    // The modes give group or others some access while the owner can read and write. Opening the
    // file brings each of them to 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    EXPECT_EQ(await(storage()->read()), QString("{\"a\":1}"));
    EXPECT_EQ(posixMode(path), 0600u) << std::oct << mode;
  }

  // Mode 0444 takes the write bit from the owner too. The store treats that as a decision to
  // respect: it reads the file but does not repair the mode, not even the bits of group and
  // others.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
  const QByteArray before = readFile(path);
  auto s = storage();
  EXPECT_EQ(await(s->read()), QString("{\"a\":1}"));  // still read
  try {
    await(s->write("{\"a\":2}"));
    ADD_FAILURE() << "written";
  } catch (const StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  // A null text is a request to clear, and that is a write as well, so it has to be refused in the
  // same way.
  EXPECT_THROW(await(s->write(QString())), StorageError);
  EXPECT_EQ(posixMode(path), 0444u);
  // Comparing the bytes shows that neither the opening nor the refused writes changed the file.
  EXPECT_EQ(readFile(path), before);
  ::chmod(QFile::encodeName(path).constData(), 0600);
}

TEST_F(LocalStateStorageTest, TheLegacyTemporaryFileStandsInForAnUnreadableMainFile) {
  const QString valid = "{\"settings\":{\"businessName\":\"From the temporary file\"}}";
  struct Case {
    const char* name;
    QByteArray main;
    QByteArray temporary;
    QString expected;
  };
  // The main file is passed over when it is not UTF-8, not JSON, not an object or nested too
  // deeply, provided the temporary one holds a readable object. A readable main file wins even
  // when the temporary one is readable too.
  const Case cases[] = {
      {"main not JSON", "{\"settings\": {", valid.toUtf8(), valid},
      {"main not an object", "[1, 2]", valid.toUtf8(), valid},
      {"main not UTF-8", "{\"a\":\"\xff\"}", valid.toUtf8(), valid},
      {"main nested too deeply", deeplyNested("{\"a\":", 5000, "}").toUtf8(), valid.toUtf8(),
       valid},
      // A temporary file that is no better leaves the main one, for the load to keep aside.
      {"both unreadable", "{broken", "[]", "{broken"},
      {"main readable", "{\"x\":1}", valid.toUtf8(), "{\"x\":1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clearing write removes the primary and the legacy files of the case before, so each case
    // starts with a database that has no primary to prefer.
    await(storage()->write(QString()));
    writeFile(stateDir() + "/app_state.json", c.main);
    writeFile(stateDir() + "/app_state.tmp.json", c.temporary);
    auto s = storage();
    EXPECT_EQ(await(s->read()), c.expected);
    // The text that was chosen is also what gets stored, so later reads agree with the first one.
    EXPECT_EQ(rows(s->databasePath(),
                   "SELECT state_value FROM app_state WHERE state_key = "
                   "'primary'"),
              (std::vector<QStringList>{{c.expected}}));
  }
}

// Deep nesting in a legacy file taken over on the worker at start: stored as text that is not a
// snapshot, before any copy is made, without reading it recursively.
TEST_F(LocalStateStorageTest, ALegacyFileNestedTooDeeplyIsTakenOverAsUnreadableText) {
  // 200,000 levels are enough to exhaust the stack of a parser or destructor that calls itself
  // once per level, which would end the process and not just fail the test.
  const QString deep = deeplyNested("{\"tickets\":[{\"id\":\"t1\",\"number\":", 200000, "}]}");
  writeFile(stateDir() + "/app_state.json", deep.toUtf8());
  auto s = storage();
  EXPECT_EQ(await(s->read()), deep);
  // The text does contain a ticket with an id, but text that does not count as a snapshot must not
  // fill the mirror, not even in part.
  EXPECT_TRUE(rows(s->databasePath(), "SELECT id FROM pos_tickets").empty());
}

TEST_F(LocalStateStorageTest, WithoutACopyOfUnreadableDataNothingIsWrittenOverIt) {
  auto s = std::make_shared<CopyFailingStorage>(QString(), clock_);
  // This storage refuses to make rescue copies until failCopies is cleared.
  await(s->write("garbage one"));
  await(s->write("garbage two"));
  // From here on the two stored texts count as data that could not be read and has no copy yet. An
  // ordinary write would push them out, so it must first get a copy made, and the reason given
  // here is what the caller sees when that fails.
  s->protectUnreadableData({"garbage two", "garbage one"}, "No space left on device");
  try {
    await(s->write("{\"clean\":true}"));
    ADD_FAILURE() << "written";
  } catch (const StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos);
  }
  // The path for snapshots needs the same guard as the one for plain text.
  EXPECT_THROW(await(s->writeSnapshot(SnapshotText::of(Json{{"clean", true}}), false)),
               StorageError);
  EXPECT_EQ(await(s->read()), QString("garbage two"));
  EXPECT_EQ(await(s->readBackup()), QString("garbage one"));

  // Once a copy can be made, it is made and the write goes on.
  s->failCopies = false;
  await(s->writeSnapshot(SnapshotText::of(Json{{"clean", true}}), false));
  EXPECT_EQ(await(s->read()), QString("{\"clean\":true}"));
  // Two files make one rescue: the database copy and the JSON file with the texts.
  EXPECT_EQ(QDir(stateDir()).entryList({"*.rescue-*"}, QDir::Files).size(), 2);

  // A write that replaces the data on purpose, and a reset, need no copy.
  s->failCopies = true;
  s->protectUnreadableData({"x"}, "No space left on device");
  // The true argument marks a write that is meant to replace the data, as an import does, so it
  // goes through although copies still fail.
  await(s->writeSnapshot(SnapshotText::of(Json{{"imported", true}}), true));
  EXPECT_EQ(await(s->read()), QString("{\"imported\":true}"));
  s->protectUnreadableData({"x"}, "No space left on device");
  await(s->write(QString()));
  // The reset lifted the protection along with the data. Copies still fail at this point, so this
  // plain write would be refused if it had not.
  await(s->write("{\"after\":\"reset\"}"));
  EXPECT_EQ(await(s->read()), QString("{\"after\":\"reset\"}"));
}

// --- Snapshots in pieces ---

SnapshotText ticketsSnapshot(const std::vector<std::pair<const char*, const char*>>& tickets) {
  Json list = Json::array();
  // The tickets differ in id and note alone; number and line are fixed, so a changed note changes
  // the payload but leaves the total at 2 x 1.5 = 3.0.
  for (const auto& [id, note] : tickets) {
    list.push_back({{"id", id},
                    {"number", "1"},
                    {"note", note},
                    {"lines", Json::array({{{"quantity", 2}, {"item", {{"price", 1.5}}}}})}});
  }
  return SnapshotText::of(Json{{"schemaVersion", 1}, {"tickets", list}});
}

TEST_F(LocalStateStorageTest, OnlyTheMirrorRowsOfChangedRecordsAreWritten) {
  auto s = storage();
  const QString path = s->databasePath();
  // The rowid tells an update in place from a delete followed by an insert, which the visible
  // columns alone would not show.
  const QString byRow = "SELECT rowid, id, payload_json, updated_at FROM pos_tickets ORDER BY id";
  const SnapshotText first = ticketsSnapshot({{"t1", "a"}, {"t2", "b"}, {"t3", "c"}});
  await(s->writeSnapshot(first, false));
  const auto before = rows(path, byRow);
  ASSERT_EQ(before.size(), 3u);

  clock_->advanceSeconds(5);
  // Against the first snapshot t1 is changed, t2 is gone, t3 is the same and t4 is new, so one
  // step covers each kind of difference.
  const SnapshotText next = ticketsSnapshot({{"t1", "changed"}, {"t3", "c"}, {"t4", "new"}});
  await(
      s->writeStep(stepBetween(*core::parseJson(first.joined()), *core::parseJson(next.joined()))));
  // A save is a journal entry, with the rows of what it changed in the same transaction.
  const auto after = rows(path, byRow);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0][0], before[0][0]);  // the same row, updated in place
  EXPECT_EQ(after[0][1], "t1");
  EXPECT_NE(after[0][2], before[0][2]);
  EXPECT_EQ(after[0][3], writeTime());
  // The comparison includes the write time. The clock moved five seconds in between, so a needless
  // rewrite of t3 would show.
  EXPECT_EQ(after[1], before[2]);  // left as it was
  EXPECT_EQ(after[2][1], "t4");
  EXPECT_EQ(after[2][3], writeTime());
  // The fold rewrites none of them.
  clock_->advanceSeconds(5);
  // The clock is advanced before the fold for the same reason: any row written by it would carry a
  // newer time.
  await(s->foldInBackground());
  EXPECT_EQ(rows(path, byRow), after);

  // The same rows as a text write of that snapshot gives, but for their write times.
  auto byText = storage("by-text");
  await(byText->write(QString::fromUtf8(next.joined())));
  // The time of writing is left out, because t3 keeps its old one here while the text write gives
  // every row the same.
  const QString sql = "SELECT id, number, total, payload_json FROM pos_tickets ORDER BY id";
  EXPECT_EQ(rows(path, sql), rows(byText->databasePath(), sql));
  EXPECT_EQ(await(s->readBackup()), QString::fromUtf8(first.joined()));
}

// The backup is the primary this storage wrote last, unless another connection wrote since.
TEST_F(LocalStateStorageTest, TheBackupFollowsWritesOfOtherConnections) {
  auto mine = storage();
  auto other = storage();
  await(mine->writeSnapshot(ticketsSnapshot({{"t1", "mine"}}), false));
  await(other->write("{\"other\":1}"));
  // The storage remembers its own last text, yet the file now holds another one. It has to notice
  // the other connection's write before it chooses the backup.
  await(mine->writeSnapshot(ticketsSnapshot({{"t1", "mine again"}}), false));
  EXPECT_EQ(await(mine->readBackup()), QString("{\"other\":1}"));
  // The other write had no tickets and so emptied the table. Working out the changes from the
  // remembered snapshot would update a row that no longer exists; the ticket being there shows
  // that the mirror was brought in line with the file.
  EXPECT_EQ(rows(mine->databasePath(),
                 "SELECT json_extract(payload_json, '$.note') FROM "
                 "pos_tickets"),
            (std::vector<QStringList>{{"mine again"}}));
}

// Saves while another program holds the database (an SQL tool with a transaction open) are
// confirmed at once, kept beside it, and go into the journal with their mirror rows once it lets
// go: nothing waits for the other program, nothing is told it failed.
TEST_F(LocalStateStorageTest, SavesWhileAnotherProgramHoldsTheDatabaseAreKeptBesideItAndGoIn) {
  auto s = storage();
  Json state = Json{{"schemaVersion", 1}, {"tickets", Json::array()}};
  await(s->writeSnapshot(SnapshotText::of(state), false));
  SqliteDatabase lock(s->databasePath());
  lock.execute("BEGIN IMMEDIATE");
  // The update sets the column to its own value, so the open transaction has really written, yet
  // its commit leaves the data the same.
  lock.execute("UPDATE app_state SET updated_at = updated_at");
  QElapsedTimer took;
  took.start();
  for (int n = 1; n <= 3; ++n) {
    Json next = state;
    next["tickets"].push_back({{"id", "t" + std::to_string(n)}, {"number", std::to_string(n)}});
    // Each step starts from the state the one before produced, so the steps give the right result
    // only when applied in order and without a gap.
    await(s->writeStep(stepBetween(state, next)));
    state = next;
  }
  // Three saves within two seconds, while the lock is held the whole time, show that none of them
  // sat waiting for it.
  EXPECT_LT(took.elapsed(), 2000);
  EXPECT_TRUE(QFile::exists(s->stepsFilePath()));
  lock.execute("COMMIT");
  QElapsedTimer waited;
  // The steps go into the database on their own once the lock is free, with no call from the test,
  // so it polls for the side file to disappear and gives up after five seconds.
  waited.start();
  while (QFile::exists(s->stepsFilePath()) && waited.elapsed() < 5000) QThread::msleep(20);
  EXPECT_FALSE(QFile::exists(s->stepsFilePath()));
  EXPECT_EQ(rows(s->databasePath(), "SELECT id FROM pos_tickets ORDER BY id"),
            (std::vector<QStringList>{{"t1"}, {"t2"}, {"t3"}}));
  // A new storage has nothing in memory, so this checks that the file alone yields the state with
  // all three steps applied.
  EXPECT_EQ(await(storage()->read()), QString::fromUtf8(core::writeJsonUtf8(state)));
}

// The copy of the store that an exit makes when its last save failed, on a disk that is full
// too (here: a limit on the size of files this process writes): whole or not at all.
TEST_F(LocalStateStorageTest, AnUnsavedCopyThatCannotBeWrittenWholeIsNotLeftCut) {
  auto s = storage();
  await(s->write("{\"a\":1}"));
  // The text is over 300,000 bytes, well past the 64 KiB limit set below, so writing it has to
  // stop part of the way.
  const QByteArray text = "{\"tickets\":\"" + QByteArray(300'000, 't') + "\"}";
  const auto unsavedFiles = [&] {
    return QDir(stateDir()).entryList({"*.unsaved-*"}, QDir::Files);
  };
  {
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going past the file size limit sends SIGXFSZ, which ends the process by default. With the
    // signal ignored the write call fails with an error, as it does on a full disk.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit is lowered. An ordinary process may raise it again up to the hard limit,
    // which the restoring call depends on.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString path = s->keepUnsaved(text);
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Limit and handler are put back before the checks, so that a failure report is not itself cut
    // short by the limit.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(path, QString());
    // An empty path is not enough; the half written file must be gone too, or it could later be
    // taken for a whole copy.
    EXPECT_TRUE(unsavedFiles().isEmpty()) << unsavedFiles().join(", ").toStdString();
  }
  // With room, the copy is the text, whole.
  const QString path = s->keepUnsaved(text);
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(readFile(path), text);
  EXPECT_EQ(posixMode(path), 0600u);
}

TEST_F(LocalStateStorageTest, NewFilesGetTheirPagesAndOlderOnesKeepTheirs) {
  auto s = storage();
  await(s->write("{\"a\":1}"));
  EXPECT_EQ(rows(s->databasePath(), "PRAGMA page_size"), (std::vector<QStringList>{{"16384"}}));

  const QString old = stateDir() + "/quorvel_pos_local_older.db";
  {
    SqliteDatabase db(old);
    db.execute("PRAGMA page_size = 65536");
    db.execute(
        "CREATE TABLE app_state (state_key TEXT PRIMARY KEY, state_value TEXT NOT NULL, "
        "updated_at TEXT NOT NULL)");
    db.execute("INSERT INTO app_state VALUES ('primary', '{\"kept\":true}', 't')");
  }
  auto older = storage("older");
  await(older->write("{\"b\":2}"));
  // The close has to finish within the time given, which also makes sure that the page size is
  // read after the work at the end of the run is done.
  ASSERT_TRUE(older->close(std::chrono::seconds(5)));
  // Nobody waits for a rebuild of the whole file at the end of a run.
  EXPECT_EQ(rows(old, "PRAGMA page_size"), (std::vector<QStringList>{{"65536"}}));
  EXPECT_EQ(await(storage("older")->read()), QString("{\"b\":2}"));
  // The primary written by hand into the old file became the backup, so the file was used as it
  // was and not replaced.
  EXPECT_EQ(await(storage("older")->readBackup()), QString("{\"kept\":true}"));
}

}  // namespace
}  // namespace persistence::testing

namespace persistence::testing {
namespace {

// A real database that lost its end (a copy stopped half way, a full disk) is as unreadable as
// random bytes: it goes aside whole and this session's saves land in a new file.
TEST_F(LocalStateStorageTest, ADatabaseCutShortIsMovedAsideAndTheSessionSaves) {
  const QString kept = stateDir() + "/quorvel_pos_local.rescue-2026-08-08T14-03-55.db";
  // The cuts leave 10, 50 and 90 percent of the file. In each case the start is intact, so the
  // header looks valid and the loss has to be noticed from the missing pages.
  for (int tenth : {1, 5, 9}) {
    SCOPED_TRACE(tenth);
    // The clock stands still, so each round expects the same rescue name; removing the folder
    // frees it.
    QDir(stateDir()).removeRecursively();
    auto s = storage();
    // A text of 400,000 characters spreads over many pages, so even the cut at nine tenths loses
    // some of them.
    const QString big = "{\"note\":\"" + QString(400000, 'n') + "\"}";
    await(s->write(big));
    // The added space makes the second text differ from the first, and the write leaves a primary
    // and a backup of that size in the file.
    await(s->write(big + " "));
    // The storage is let go first, so the file is read and cut while it is no longer in use.
    s.reset();
    QByteArray cut = readFile(stateDir() + "/quorvel_pos_local.db");
    cut.truncate(cut.size() * tenth / 10);
    writeFile(stateDir() + "/quorvel_pos_local.db", cut);

    auto again = storage();
    EXPECT_EQ(await(again->read()), std::nullopt);
    EXPECT_EQ(again->takeNotices().value(0).contains(kept), true);
    // The damaged file is kept byte for byte, so whatever can still be recovered from it stays
    // available.
    EXPECT_EQ(readFile(kept), cut);
    await(again->write("{\"ok\":1}"));
    EXPECT_EQ(await(again->read()), QString("{\"ok\":1}"));
  }
}

}  // namespace
}  // namespace persistence::testing
