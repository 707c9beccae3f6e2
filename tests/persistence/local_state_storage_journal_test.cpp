// The SQLite storage's journal, its folding into the snapshot, the writer's lock, a database held
// by another program, and a storage that never answers.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include "core/json_text.h"
#include "event_loop_support.h"
#include "persistence/database_tables.h"
#include "persistence/local_pos_persistence.h"
#include "persistence/local_state_storage.h"
#include "persistence/snapshot_step.h"
#include "persistence/steps_file.h"
#include "persistence/store_snapshot.h"
#include "storage_fixture.h"
#include "support/store_internals.h"

namespace persistence::testing {
namespace {

using core::Json;

Json ticket(const char* id, const char* note) {
  return Json{{"id", id},
              {"number", "1001"},
              {"note", note},
              {"lines", Json::array({{{"quantity", 2}, {"item", {{"price", 1.5}}}}})}};
}

// A snapshot of the usual shape: the members a journal entry is made of.
Json snapshot(std::vector<Json> tickets, const char* status = "") {
  return Json{{"schemaVersion", 1},
              {"settings", {{"backupStatus", status}}},
              {"tickets", Json(tickets)},
              {"ticketCounter", 1000 + static_cast<int>(tickets.size())}};
}

QString text(const Json& j) { return core::compactJson(j); }

class JournalTest : public LocalStateStorageTest {
 protected:
  QString dbPath() const { return stateDir() + "/quorvel_pos_local.db"; }
  // The saves in the journal (not its marker of how far the primary row goes).
  std::vector<QStringList> journal() const {
    if (rows(dbPath(), "SELECT 1 FROM sqlite_master WHERE name = 'app_state_journal'").empty()) {
      return {};
    }
    return rows(dbPath(),
                "SELECT seq, entry FROM app_state_journal WHERE entry NOT LIKE 'quorvel-journal "
                "folded%' ORDER BY seq");
  }
  QString row(const char* key) const {
    const auto found =
        rows(dbPath(), QStringLiteral("SELECT state_value FROM app_state WHERE state_key = '%1'")
                           .arg(QLatin1String(key)));
    return found.empty() ? QString() : found[0][0];
  }
  QStringList rescueFiles() const {
    return QDir(stateDir()).entryList({"*.rescue-*"}, QDir::Files | QDir::System, QDir::Name);
  }
};

TEST_F(JournalTest, SavesAreStepsThatTheNextReadAppliesAndThatFoldIntoTheSnapshot) {
  auto s = storage();
  const Json first = snapshot({ticket("t1", "a")});
  const Json second = snapshot({ticket("t2", "new"), ticket("t1", "a")}, "Saved.");
  const Json third = snapshot({ticket("t2", "paid"), ticket("t1", "a")}, "Saved.");
  save(*s, first);  // the first write into a new file is whole
  save(*s, second);
  save(*s, third);
  save(*s, third);  // nothing changed: nothing written
  EXPECT_EQ(row("primary"), text(first));
  ASSERT_EQ(journal().size(), 2u);
  // An entry holds what changed, not the ticket that stayed.
  EXPECT_TRUE(journal()[1][1].contains("paid"));
  EXPECT_FALSE(journal()[1][1].contains("\"note\":\"a\""));

  // Another reader (the next start) sees the last save.
  EXPECT_EQ(await(storage()->read()), text(third));

  // Folded in: the snapshot rows hold it, and the journal is empty; the mirror rows are as the
  // saves wrote them.
  const QString saved = writeTime();
  clock_->advanceSeconds(3);
  await(s->foldInBackground());
  EXPECT_EQ(row("primary"), text(third));
  EXPECT_EQ(row("backup"), text(first));
  EXPECT_TRUE(journal().empty());
  EXPECT_EQ(rows(dbPath(),
                 "SELECT id, json_extract(payload_json, '$.note'), updated_at FROM "
                 "pos_tickets ORDER BY id"),
            (std::vector<QStringList>{{"t1", "a", saved}, {"t2", "paid", saved}}));
  // And steps go on from there.
  save(*s, snapshot({ticket("t2", "closed"), ticket("t1", "a")}));
  EXPECT_EQ(journal().size(), 1u);
  EXPECT_EQ(await(storage()->read()), text(snapshot({ticket("t2", "closed"), ticket("t1", "a")})));
}

TEST_F(JournalTest, EachSaveWritesTheMirrorRowsOfWhatItChangedAndTheFileAloneHoldsIt) {
  auto s = storage();
  const QString start = writeTime();
  save(*s, snapshot({ticket("t1", "a"), ticket("t3", "c")}));
  clock_->advanceSeconds(1);
  const QString second = writeTime();
  save(*s, snapshot({ticket("t2", "new"), ticket("t1", "a"), ticket("t3", "c")}));
  // Another connection (an SQL tool) sees the new ticket's row at once; the others stay.
  const char* const mirror =
      "SELECT id, json_extract(payload_json, '$.note'), updated_at FROM pos_tickets ORDER BY id";
  EXPECT_EQ(
      rows(dbPath(), mirror),
      (std::vector<QStringList>{{"t1", "a", start}, {"t2", "new", second}, {"t3", "c", start}}));
  clock_->advanceSeconds(1);
  const QString third = writeTime();
  const Json last = snapshot({ticket("t2", "paid"), ticket("t1", "a")});
  save(*s, last);  // t2 changed, t3 went
  const std::vector<QStringList> now{{"t1", "a", start}, {"t2", "paid", third}};
  EXPECT_EQ(rows(dbPath(), mirror), now);
  ASSERT_EQ(journal().size(), 2u);

  // The main file alone, copied between saves, holds every save within a moment of it, mirror
  // rows included.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QDir().mkpath(elsewhere.path() + "/Quorvel"));
  const QString copy = elsewhere.path() + "/Quorvel/quorvel_pos_local.db";
  QElapsedTimer waited;
  waited.start();
  do {
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(dbPath(), copy));
    if (rows(copy, mirror) == now) break;
    QThread::msleep(50);
  } while (waited.elapsed() < 2000);
  EXPECT_EQ(rows(copy, mirror), now);
  {
    ScopedEnv there("APPDATA", elsewhere.path().toUtf8());
    EXPECT_EQ(await(storage()->read()), text(last));
  }

  // The fold leaves the rows as they are.
  clock_->advanceSeconds(1);
  await(s->foldInBackground());
  EXPECT_TRUE(journal().empty());
  EXPECT_EQ(rows(dbPath(), mirror), now);
}

// A whole write (a backup imported, a text handed over whole) takes the journal's place: the
// primary row holds it, the backup row what the primary held with the journal applied only as far
// as the row went, and the saves after it are steps against it.
TEST_F(JournalTest, AWholeWriteTakesTheJournalsPlaceAndTheNextSavesAreStepsAgainstIt) {
  auto s = storage();
  save(*s, snapshot({ticket("t1", "a")}));
  save(*s, snapshot({ticket("t1", "b")}));
  ASSERT_EQ(journal().size(), 1u);
  const Json other{{"schemaVersion", 1}, {"tickets", Json::array({ticket("t9", "other")})}};
  await(s->write(text(other)));
  EXPECT_TRUE(journal().empty());
  EXPECT_EQ(row("primary"), text(other));
  EXPECT_EQ(row("backup"), text(snapshot({ticket("t1", "a")})));
  EXPECT_EQ(rows(dbPath(), "SELECT id FROM pos_tickets"), (std::vector<QStringList>{{"t9"}}));
  follows(*s, other);
  const Json after{{"schemaVersion", 1}, {"tickets", Json::array({ticket("t9", "paid")})}};
  save(*s, after);
  EXPECT_EQ(journal().size(), 1u);
  EXPECT_EQ(await(storage()->read()), text(after));
}

TEST_F(JournalTest, AtTheEndOfTheRunTheFileIsThePlainDatabaseAgain) {
  auto s = storage();
  save(*s, snapshot({ticket("t1", "a")}));
  save(*s, snapshot({ticket("t1", "b")}));
  ASSERT_TRUE(QFile::exists(dbPath() + "-wal"));
  ASSERT_TRUE(s->close(std::chrono::seconds(5)));
  s.reset();
  EXPECT_FALSE(QFile::exists(dbPath() + "-wal"));
  EXPECT_EQ(rows(dbPath(), "PRAGMA journal_mode"), (std::vector<QStringList>{{"delete"}}));
  // Just the tables of the database's own form.
  EXPECT_EQ(rows(dbPath(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<QStringList>{{"app_state"},
                                      {"pos_cash_movements"},
                                      {"pos_inventory_items"},
                                      {"pos_menu_items"},
                                      {"pos_record_stamps"},
                                      {"pos_stock_movements"},
                                      {"pos_sync_queue"},
                                      {"pos_tickets"}}));
  EXPECT_EQ(row("primary"), text(snapshot({ticket("t1", "b")})));
  EXPECT_EQ(row("backup"), text(snapshot({ticket("t1", "a")})));
}

TEST_F(JournalTest, ASessionThatRefusesWritesLeavesTheFileAsItFoundItAtTheEnd) {
  // The earlier session has not folded its journal in yet: it runs on while this one starts.
  auto earlier = storage();
  save(*earlier, snapshot({ticket("t1", "a")}));
  save(*earlier, snapshot({ticket("t1", "b")}));
  ASSERT_EQ(journal().size(), 1u);
  auto s = storage();
  EXPECT_EQ(await(s->read()), text(snapshot({ticket("t1", "b")})));
  s->refuseWrites(QStringLiteral("Nothing is saved in this session."));
  EXPECT_THROW(save(*s, snapshot({ticket("t1", "c")})), StorageError);
  ASSERT_TRUE(s->close(std::chrono::seconds(5)));
  s.reset();
  // Nothing folded, nothing rewritten.
  EXPECT_EQ(journal().size(), 1u);
  EXPECT_EQ(row("primary"), text(snapshot({ticket("t1", "a")})));
  EXPECT_EQ(await(storage()->read()), text(snapshot({ticket("t1", "b")})));
}

TEST_F(JournalTest, AStorageThatGoesAwayWithoutClosingLeavesThePlainDatabaseToo) {
  {
    auto s = storage();
    save(*s, snapshot({ticket("t1", "a")}));
    save(*s, snapshot({ticket("t1", "b")}));
    ASSERT_EQ(journal().size(), 1u);
  }
  EXPECT_FALSE(QFile::exists(dbPath() + "-wal"));
  EXPECT_EQ(rows(dbPath(), "PRAGMA journal_mode"), (std::vector<QStringList>{{"delete"}}));
  EXPECT_TRUE(rows(dbPath(), "SELECT 1 FROM sqlite_master WHERE name LIKE 'app_state_%'").empty());
  EXPECT_EQ(row("primary"), text(snapshot({ticket("t1", "b")})));
  EXPECT_EQ(row("backup"), text(snapshot({ticket("t1", "a")})));
}

// A damaged entry is kept aside in a rescue file, and the journal goes on without it: the entries
// after it still apply (each names its records by id), and it is kept once.
TEST_F(JournalTest, AStepThatCannotBeReadIsKeptAsideAndTheStepsAfterItStillApply) {
  auto s = storage();
  save(*s, snapshot({ticket("t1", "a")}));
  save(*s, snapshot({ticket("t1", "b")}));
  save(*s, snapshot({ticket("t1", "c"), ticket("t2", "x")}));
  save(*s, snapshot({ticket("t1", "d"), ticket("t2", "x")}));
  {
    SqliteDatabase db(dbPath());
    db.execute(
        "UPDATE app_state_journal SET entry = replace(entry, '\"c\"', '\"y\"') WHERE seq = "
        "(SELECT seq FROM app_state_journal ORDER BY seq LIMIT 1 OFFSET 1)");
  }
  const std::vector<QStringList> steps = journal();
  ASSERT_EQ(steps.size(), 3u);
  s.reset();  // its end finds the damaged entry too, and folds nothing

  auto reader = storage();
  // The ticket the damaged step put is missing; the step after it changed t1 all the same.
  EXPECT_EQ(await(reader->read()), text(snapshot({ticket("t1", "d")})));
  const QStringList kept = rescueFiles();
  ASSERT_EQ(kept.size(), 1);
  const QString keptPath = stateDir() + "/" + kept[0];
  EXPECT_EQ(reader->takeNotices(),
            QStringList{"1 saved step(s) of the local database could not be read; they were kept "
                        "in " +
                        keptPath + "."});
  EXPECT_EQ(readFile(keptPath), core::writeJsonUtf8(Json::array({steps[1][1].toStdString()})));
  EXPECT_EQ(posixMode(keptPath), 0600u);
  // The journal holds what was read: another start keeps nothing a second time.
  EXPECT_EQ(journal().size(), 2u);
  EXPECT_EQ(await(storage()->read()), text(snapshot({ticket("t1", "d")})));
  EXPECT_EQ(rescueFiles().size(), 1);

  follows(*reader, snapshot({ticket("t1", "d")}));
  save(*reader, snapshot({ticket("t1", "e")}));
  EXPECT_EQ(await(storage()->read()), text(snapshot({ticket("t1", "e")})));
}

// Saves held beside the database (its `.steps` file) that a crash left damaged: the records that
// cannot be read are kept in a rescue file and said, and those after them are still replayed.
TEST_F(JournalTest, ADamagedStepsFileKeepsWhatItCannotReadAsideAndReplaysTheRest) {
  const Json base = snapshot({ticket("t0", "a")});
  std::vector<Json> states{base};
  std::vector<QByteArray> records;
  for (int n = 1; n <= 4; ++n) {
    std::vector<Json> tickets;
    for (int i = 0; i <= n; ++i) tickets.push_back(ticket(("t" + std::to_string(i)).c_str(), "a"));
    states.push_back(snapshot(tickets));
    records.push_back(stepsRecord(100 + n, "2026-08-08T14:03:5" + QString::number(n),
                                  journalEntry(stepBetween(states[n - 1], states[n]))));
  }
  const auto ids = [](const std::optional<QString>& text) {
    std::vector<std::string> out;
    if (!text) return out;
    const std::optional<Json> parsed = core::parseJson(*text);
    for (const Json& t : (*parsed)["tickets"]) out.push_back(t["id"]);
    return out;
  };
  const struct {
    const char* what;
    std::function<QByteArray()> file;
    std::vector<std::string> read;
  } cases[] = {
      {"one byte of the second record's entry changed",
       [&] {
         QByteArray two = records[1];
         two[two.size() - 10] = two[two.size() - 10] == 'x' ? 'y' : 'x';
         return records[0] + two + records[2] + records[3];
       },
       {"t0", "t1", "t3", "t4"}},
      {"the second record's first line garbled",
       [&] {
         QByteArray two = records[1];
         two.replace(0, 4, "stqp");
         return records[0] + two + records[2] + records[3];
       },
       {"t0", "t1", "t3", "t4"}},
      {"the file cut in its first record",
       [&] { return records[0].left(records[0].size() / 2); },
       {"t0"}},
      {"the last record cut short",
       [&] { return records[0] + records[1] + records[2] + records[3].left(40); },
       {"t0", "t1", "t2", "t3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const QString& f : QDir(stateDir()).entryList(QDir::Files)) {
      QFile::remove(stateDir() + "/" + f);
    }
    {
      auto s = storage();
      save(*s, base);
      ASSERT_TRUE(s->close(std::chrono::seconds(5)));
    }
    auto s = storage();
    writeFile(s->stepsFilePath(), c.file());
    EXPECT_EQ(ids(await(s->read())), c.read);
    const QStringList kept = rescueFiles();
    ASSERT_EQ(kept.size(), 1);
    const QStringList notices = s->takeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].endsWith("could not be read; they were kept in " + stateDir() + "/" +
                                    kept[0] + "."))
        << notices[0].toStdString();
    // What was read is in the journal now, and the file is gone: the next start reads the same.
    EXPECT_FALSE(QFile::exists(s->stepsFilePath()));
    EXPECT_EQ(ids(await(storage()->read())), c.read);
    EXPECT_EQ(rescueFiles().size(), 1);
  }
}

TEST_F(JournalTest, ADatabaseHeldByAnotherProgramIsBusyNotBroken) {
  {
    auto s = storage();
    save(*s, snapshot({ticket("t1", "kept")}));
    ASSERT_TRUE(s->close(std::chrono::seconds(5)));  // at rest: no write-ahead log
  }
  SqliteDatabase other(dbPath());
  other.execute("BEGIN EXCLUSIVE");
  other.execute("UPDATE app_state SET updated_at = updated_at");
  auto s = storage();
  try {
    await(s->read());
    ADD_FAILURE() << "read while another program held the file";
  } catch (const StorageError& e) {
    EXPECT_TRUE(e.busy()) << e.what();
  }
  other.execute("COMMIT");
  EXPECT_EQ(await(s->read()), text(snapshot({ticket("t1", "kept")})));
}

TEST_F(JournalTest, WhileAnotherProgramWritesTheFileThisOneOnlyReadsAndFollows) {
  {
    auto writer = storage();
    save(*writer, snapshot({ticket("t1", "a")}));
  }
  HeldLock lock(dbPath());
  auto follower = storage();
  EXPECT_EQ(await(follower->read()), text(snapshot({ticket("t1", "a")})));
  EXPECT_TRUE(follower->followsAnotherWriter());
  EXPECT_FALSE(await(follower->changedSinceRead()));
  try {
    save(*follower, snapshot({ticket("t1", "mine")}));
    ADD_FAILURE() << "a follower wrote";
  } catch (const StorageError& e) {
    EXPECT_STREQ(e.what(),
                 "Another Quorvel program on this computer is using this local database, so this "
                 "one only shows its data and saves nothing.");
  }
  EXPECT_EQ(row("primary"), text(snapshot({ticket("t1", "a")})));
  // What the other program commits is news, and the next read has it.
  {
    SqliteDatabase other(dbPath());
    other.execute("UPDATE app_state SET state_value = '{\"other\":2}' WHERE state_key = 'primary'");
  }
  EXPECT_TRUE(await(follower->changedSinceRead()));
  EXPECT_EQ(await(follower->read()), QString("{\"other\":2}"));
  EXPECT_FALSE(await(follower->changedSinceRead()));
}

TEST_F(JournalTest, TheTicketOpenAtTheCounterIsShownByAProgramThatFollowsIt) {
  {
    auto writer = std::shared_ptr<LocalStateStorage>(storage());
    auto counter = store::InMemoryPosStore::seeded();
    auto ticket = std::make_shared<models::Ticket>();
    ticket->id = QStringLiteral("ticket-open");
    ticket->number = QStringLiteral("1042");
    store::internals(*counter).insert(ticket);
    store::internals(*counter).setActiveTicket(ticket);
    LocalPosPersistence persistence(writer);
    await(persistence.save(*counter));
    EXPECT_EQ(rows(dbPath(), "SELECT session_value FROM app_state_session"),
              (std::vector<QStringList>{{"ticket-open"}}));
    // Not part of the snapshot: a start of the counter itself opens no ticket.
    const auto again = settled(LocalPosPersistence(storage()).load()).takeResult();
    EXPECT_EQ(again->activeTicket(), nullptr);
  }
  // The counter's program runs on (it holds the lock below), its row of what it has open with it.
  {
    SqliteDatabase counter(dbPath());
    counter.execute(
        "CREATE TABLE IF NOT EXISTS app_state_session (session_key TEXT PRIMARY KEY, "
        "session_value TEXT NOT NULL)");
    counter.execute(
        "INSERT OR REPLACE INTO app_state_session VALUES ('activeTicketId', 'ticket-open')");
  }
  HeldLock lock(dbPath());
  LocalPosPersistence display{std::shared_ptr<LocalStateStorage>(storage())};
  const auto shown = settled(display.load()).takeResult();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(display.storage().followsAnotherWriter());
  ASSERT_TRUE(shown->activeTicket());
  EXPECT_EQ(shown->activeTicket()->number, "1042");
}

// The counter's data: two users, two menu items and `tickets` tickets of the first one.
std::unique_ptr<store::InMemoryPosStore> counterData(int tickets) {
  auto counter = store::InMemoryPosStore::seeded();
  store::StoreInternals internals(*counter);
  for (const char* id : {"user-1", "user-2"}) {
    auto user = std::make_shared<models::AppUser>();
    user->id = QString::fromLatin1(id);
    user->name = user->id;
    internals.insert(user);
  }
  auto item = std::make_shared<models::MenuItem>();
  item->id = QStringLiteral("menu-burger");
  item->name = QStringLiteral("Burger");
  item->price = 2.5;
  internals.insert(item);
  auto tea = std::make_shared<models::MenuItem>();
  tea->id = QStringLiteral("menu-tea");
  tea->name = QStringLiteral("Tea");
  tea->price = 0.5;
  internals.insert(tea);
  for (int i = 0; i < tickets; ++i) {
    auto ticket = std::make_shared<models::Ticket>();
    ticket->id = QStringLiteral("ticket-%1").arg(i);
    ticket->number = QString::number(1000 + i);
    auto line = std::make_shared<models::TicketLine>();
    line->id = QStringLiteral("line-%1").arg(i);
    line->item = item;
    line->quantity = 1 + i % 3;
    ticket->lines.push_back(line);
    internals.insert(ticket);
  }
  return counter;
}

class FollowerTest : public JournalTest {
 protected:
  // What another program (the counter) commits: the journal entry from what the file holds to
  // `next`, as the counter's own save writes it.
  void commitAsTheCounter(const store::InMemoryPosStore& next) const {
    const QByteArray base =
        rows(dbPath(), "SELECT state_value FROM app_state WHERE state_key = 'primary'")[0][0]
            .toUtf8();
    std::optional<SnapshotText> pieces = SnapshotText::split(base);
    ASSERT_TRUE(pieces);
    for (const QStringList& row : journal())
      ASSERT_TRUE(applyJournalEntry(*pieces, row[1].toUtf8()));
    const std::optional<Json> stored = core::parseJson(pieces->joined());
    const std::optional<Json> now = core::parseJson(storeSnapshotText(next).joined());
    ASSERT_TRUE(stored && now);
    const SnapshotStep step = stepBetween(*stored, *now);
    ASSERT_TRUE(step.changesText());
    const std::optional<QByteArray> entry = journalEntry(step);
    SqliteDatabase other(dbPath());
    other.execute(
        "CREATE TABLE IF NOT EXISTS app_state_journal (seq INTEGER PRIMARY KEY, written_at TEXT "
        "NOT NULL, entry TEXT NOT NULL)");
    SqliteStatement insert(other.handle(),
                           "INSERT INTO app_state_journal (written_at, entry) VALUES ('now', ?)");
    insert.bindUtf8(1, *entry).run();
  }
};

TEST_F(FollowerTest, AFollowerTakesUpWhatTheCounterCommitsAndReadsOnlyTheRecordsThatChanged) {
  auto counter = counterData(50);
  {
    LocalPosPersistence writer{std::shared_ptr<LocalStateStorage>(storage())};
    await(writer.save(*counter));
    ASSERT_TRUE(writer.close(nullptr, std::chrono::seconds(5)));
  }
  HeldLock lock(dbPath());
  LocalPosPersistence display{std::shared_ptr<LocalStateStorage>(storage())};
  auto shown = settled(display.load()).takeResult();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(display.storage().followsAnotherWriter());
  // What a whole read of the file gives, as the next start would (the status line is each
  // program's own sentence).
  const auto asReadWhole = [this](const store::InMemoryPosStore& s) {
    LocalPosPersistence whole{std::shared_ptr<LocalStateStorage>(storage())};
    const auto withoutStatus = [](const store::InMemoryPosStore& of) {
      std::optional<Json> object = core::parseJson(storeSnapshotText(of).joined());
      (*object)["settings"]["backupStatus"] = "";
      return *object;
    };
    return withoutStatus(*settled(whole.load()).takeResult()) == withoutStatus(s);
  };

  // A new order and a status sentence, taken up into the store shown: the tickets that stayed
  // are the very records shown before, only the new one is read, and the result is what a whole
  // read gives; the status line stays the display's own.
  const store::RecordList<models::Ticket> before = shown->tickets();
  const QString ownStatus = shown->settings().backupStatus;
  auto order = std::make_shared<models::Ticket>(*counter->tickets().front());
  order->id = QStringLiteral("ticket-new");
  order->number = QStringLiteral("2000");
  store::internals(*counter).insert(order);
  counter->updateSettings(
      [](models::PosSettings& st) { st.backupStatus = QStringLiteral("Order 2000 saved."); });
  commitAsTheCounter(*counter);
  ASSERT_TRUE(await(display.storage().changedSinceRead()));
  EXPECT_EQ(settled(display.follow(*shown, false)).takeResult(), nullptr);
  EXPECT_TRUE(display.lastFollow().inPlace);
  EXPECT_EQ(display.lastFollow().recordsRead, 1u);
  EXPECT_TRUE(asReadWhole(*shown));
  ASSERT_EQ(shown->tickets().size(), 51u);
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(shown->tickets()[i], before[i]) << i;
  EXPECT_EQ(shown->tickets().back()->number, "2000");
  EXPECT_EQ(shown->tickets().back()->lines.front()->item, shown->menuItems().front());
  EXPECT_EQ(shown->settings().backupStatus, ownStatus);
  EXPECT_FALSE(await(display.storage().changedSinceRead()));

  // A menu edit, of an item no ticket names: changed where it stands, so that whoever holds it
  // sees the new price; the tickets stay, holding the menu's own items.
  const auto tea = shown->menuItems().back();
  counter->updateRecord(counter->menuItems().back(), [](models::MenuItem& m) { m.price = 0.75; });
  commitAsTheCounter(*counter);
  EXPECT_EQ(settled(display.follow(*shown, false)).takeResult(), nullptr);
  EXPECT_TRUE(asReadWhole(*shown));
  EXPECT_EQ(shown->menuItems().back(), tea);
  EXPECT_DOUBLE_EQ(tea->price, 0.75);
  EXPECT_EQ(shown->tickets().front(), before.front());
  EXPECT_EQ(shown->tickets().front()->lines.front()->item, shown->menuItems().front());

  // A store changed here, or a journal folded into the snapshot, is read whole.
  store::internals(*counter).erase(counter->tickets().back());
  commitAsTheCounter(*counter);
  auto next = settled(display.follow(*shown, true)).takeResult();
  ASSERT_TRUE(next);
  EXPECT_TRUE(asReadWhole(*next));
  EXPECT_EQ(next->tickets().size(), 50u);
  EXPECT_NE(next->tickets().front(), shown->tickets().front());
  shown = std::move(next);
  counter->updateSettings(
      [](models::PosSettings& st) { st.businessName = QStringLiteral("Folded"); });
  {
    // As the counter folds: the primary row written anew, the journal's entries gone.
    SqliteDatabase other(dbPath());
    SqliteStatement fold(other.handle(),
                         "INSERT OR REPLACE INTO app_state (state_key, state_value, updated_at) "
                         "VALUES ('primary', ?, 'later')");
    fold.bindUtf8(1, storeSnapshotText(*counter).joined()).run();
    other.execute("DELETE FROM app_state_journal");
  }
  next = settled(display.follow(*shown, false)).takeResult();
  ASSERT_TRUE(next);
  EXPECT_FALSE(display.lastFollow().inPlace);
  EXPECT_EQ(next->settings().businessName, "Folded");
  EXPECT_TRUE(asReadWhole(*next));
}

// A storage whose worker gets stuck in the system (a read of a pipe nobody writes) once asked for
// a rescue copy.
class StuckStorage : public IoLocalStateStorage {
 public:
  StuckStorage(const QString& pipe, std::shared_ptr<const core::Clock> clock)
      : IoLocalStateStorage(QString(), std::move(clock)), pipe_(pipe) {}

 protected:
  QString _keepRescueCopy(const QStringList&) override {
    QFile never(pipe_);
    never.open(QIODevice::ReadOnly);  // blocks: nobody opens the other end
    return QString();
  }

 private:
  QString pipe_;
};

TEST_F(JournalTest, AStorageStuckInTheSystemIsGivenUpOnAndItsTextKeptBeside) {
  const QString pipe = tmp_.path() + "/never";
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  auto stuck = std::make_unique<StuckStorage>(pipe, clock_);
  save(*stuck, snapshot({ticket("t1", "a")}));
  QFuture<QString> never = stuck->keepRescueCopy({});
  QElapsedTimer waited;
  waited.start();
  EXPECT_FALSE(stuck->close(std::chrono::milliseconds(300)));
  EXPECT_LT(waited.elapsed(), 3000);
  const QString kept = stuck->keepUnsaved("{\"ticketCounter\":1001}");
  EXPECT_EQ(kept, stateDir() + "/quorvel_pos_local.unsaved-2026-08-08T14-03-55.json");
  EXPECT_EQ(readFile(kept), "{\"ticketCounter\":1001}");
  EXPECT_EQ(posixMode(kept), 0600u);
  EXPECT_FALSE(never.isFinished());
  // Its thread is still inside the system: the storage stays alive until the program ends.
  static auto* const leftRunning = new std::vector<std::unique_ptr<StuckStorage>>();
  leftRunning->push_back(std::move(stuck));
}

// A storage whose worker works long without a statement of the database (as a whole large store
// is put together and written): waited for, not given up on.
class SlowStorage : public IoLocalStateStorage {
 public:
  SlowStorage(const QString& scratch, std::shared_ptr<const core::Clock> clock)
      : IoLocalStateStorage(QString(), std::move(clock)), scratch_(scratch) {}

 protected:
  QString _keepRescueCopy(const QStringList&) override {
    QElapsedTimer working;
    working.start();
    QFile file(scratch_);
    file.open(QIODevice::WriteOnly);
    const QByteArray block(64 * 1024, 'x');
    for (int round = 0; working.elapsed() < 600; ++round) {
      if (round % 2 == 0) {
        file.write(block);  // bytes written
      } else {
        volatile std::uint64_t sum = 0;  // processor time
        for (int i = 0; i < 2000000; ++i) sum = sum + static_cast<std::uint64_t>(i);
      }
    }
    return scratch_;
  }

 private:
  QString scratch_;
};

TEST_F(JournalTest, AStorageThatWorksLongIsWaitedFor) {
  SlowStorage slow(tmp_.path() + "/scratch", clock_);
  save(slow, snapshot({ticket("t1", "a")}));
  QFuture<QString> copy = slow.keepRescueCopy({});
  EXPECT_TRUE(slow.close(std::chrono::milliseconds(200)));
  EXPECT_TRUE(copy.isFinished());
}

TEST_F(JournalTest, APipeInThePlaceOfTheDatabaseIsMovedAsideWithoutBeingRead) {
  QDir().mkpath(stateDir());
  ASSERT_EQ(::mkfifo(QFile::encodeName(dbPath()).constData(), 0600), 0);
  auto s = storage();
  EXPECT_EQ(await(s->read()), std::nullopt);
  ASSERT_EQ(rescueFiles().size(), 1);
  save(*s, snapshot({ticket("t1", "a")}));
  EXPECT_EQ(await(storage()->read()), text(snapshot({ticket("t1", "a")})));
}

}  // namespace
}  // namespace persistence::testing
