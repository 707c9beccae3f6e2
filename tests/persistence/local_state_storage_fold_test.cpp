// The journal folded into the snapshot rows in the background while saves go on: saves kept
// beside the database while a fold holds it, the backup row as the primary before the fold, the
// file after a crash in the middle of one, the end of a run with and without a fold, and a
// snapshot longer than one SQLite value.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <condition_variable>
#include <mutex>

#include "core/json_text.h"
#include "persistence/database_tables.h"
#include "persistence/local_state_storage.h"
#include "storage_fixture.h"

namespace persistence::testing {
namespace {

using core::Json;

Json foldTicket(const char* id, const char* note) {
  return Json{{"id", id},
              {"number", "1001"},
              {"note", note},
              {"lines", Json::array({{{"quantity", 1}, {"item", {{"price", 4.5}}}}})}};
}

Json foldSnapshot(std::vector<Json> tickets) {
  return Json{{"schemaVersion", 1},
              {"settings", {{"backupStatus", "Saved."}}},
              {"tickets", Json(tickets)},
              {"ticketCounter", 1000 + static_cast<int>(tickets.size())}};
}

QString foldText(const Json& j) { return core::compactJson(j); }

// A storage whose background fold can be held inside one of its two transactions, as a large
// store on a slow disk holds the database while it writes.
class HeldFoldStorage : public IoLocalStateStorage {
 public:
  using IoLocalStateStorage::IoLocalStateStorage;
  ~HeldFoldStorage() override {
    letGo();
    close(std::chrono::seconds(30));  // before this object's part of it is gone
  }

  void holdAt(int step) {
    std::lock_guard lock(mutex_);
    holdStep_ = step;
  }
  bool waitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_; });
  }
  void letGo() {
    std::lock_guard lock(mutex_);
    holdStep_ = 0;
    changed_.notify_all();
  }

 protected:
  void _insideFoldStep(int step) override {
    std::unique_lock lock(mutex_);
    if (step != holdStep_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return holdStep_ != step; });
    held_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int holdStep_ = 0;
  bool held_ = false;
};

class FoldTest : public LocalStateStorageTest {
 protected:
  std::unique_ptr<HeldFoldStorage> heldStorage() {
    auto made = std::make_unique<HeldFoldStorage>(QString(), clock_);
    forgetSaves(*made);
    return made;
  }
  QString dbPath() const { return stateDir() + "/quorvel_pos_local.db"; }
  // The saves in the journal (its marker of how far the primary row goes aside).
  int journalEntries() const {
    if (rows(dbPath(), "SELECT 1 FROM sqlite_master WHERE name = 'app_state_journal'").empty()) {
      return 0;
    }
    return rows(dbPath(),
                "SELECT count(*) FROM app_state_journal WHERE entry NOT LIKE 'quorvel-journal "
                "folded%'")[0][0]
        .toInt();
  }
  QString row(const char* key) const {
    const auto found =
        rows(dbPath(), QStringLiteral("SELECT state_value FROM app_state WHERE state_key = '%1'")
                           .arg(QLatin1String(key)));
    return found.empty() ? QString() : found[0][0];
  }
  std::vector<QStringList> ticketRows() const {
    return rows(dbPath(),
                "SELECT id, json_extract(payload_json, '$.note') FROM pos_tickets ORDER BY id");
  }

  const Json first_ = foldSnapshot({foldTicket("t1", "a")});
  const Json second_ = foldSnapshot({foldTicket("t2", "new"), foldTicket("t1", "a")});
  const Json third_ = foldSnapshot({foldTicket("t2", "paid"), foldTicket("t1", "a")});
  const Json fourth_ =
      foldSnapshot({foldTicket("t3", "new"), foldTicket("t2", "paid"), foldTicket("t1", "a")});
};

// While the fold holds the database, a save is confirmed all the same (kept beside the file),
// and goes into the journal with its mirror rows once the step is done. The fold leaves the
// primary row the snapshot as saved when it began, and the backup row what the primary held.
TEST_F(FoldTest, SavesGoOnWhileAFoldHoldsTheDatabaseAndTheBackupIsThePrimaryBeforeIt) {
  auto s = heldStorage();
  save(*s, first_);  // the first write into a new file is whole
  save(*s, second_);
  save(*s, third_);
  ASSERT_EQ(journalEntries(), 2);
  EXPECT_TRUE(s->foldPending());

  for (int step : {1, 2}) {
    SCOPED_TRACE(step);
    if (step == 2) {
      // Again from the start: the rows as the first fold found them.
      s.reset();
      QDir(stateDir()).removeRecursively();
      s = heldStorage();
      save(*s, first_);
      save(*s, second_);
      save(*s, third_);
    }
    s->holdAt(step);
    QFuture<void> fold = s->foldInBackground();
    ASSERT_TRUE(s->waitUntilHeld());
    save(*s, fourth_);  // confirmed with the fold still holding the database
    EXPECT_FALSE(fold.isFinished());
    EXPECT_TRUE(QFile::exists(s->stepsFilePath()));
    s->letGo();
    await(fold);

    EXPECT_EQ(row("primary"), foldText(third_));
    EXPECT_EQ(row("backup"), foldText(first_));
    EXPECT_EQ(journalEntries(), 1);
    EXPECT_FALSE(QFile::exists(s->stepsFilePath()));
    EXPECT_EQ(ticketRows(), (std::vector<QStringList>{{"t1", "a"}, {"t2", "paid"}, {"t3", "new"}}));
    EXPECT_TRUE(s->foldPending());
    EXPECT_EQ(await(storage()->read()), foldText(fourth_));
  }

  // The next fold: the backup is again the primary before it, and the journal is empty.
  await(s->foldInBackground());
  EXPECT_EQ(row("primary"), foldText(fourth_));
  EXPECT_EQ(row("backup"), foldText(third_));
  EXPECT_EQ(journalEntries(), 0);
  EXPECT_FALSE(s->foldPending());
}

// The main file alone holds every save confirmed during and after a fold within a moment: a save
// kept beside the database while the fold held it, and the saves after it, without another save
// to carry them.
TEST_F(FoldTest, TheMainFileAloneHoldsTheSavesDuringAndAfterAFold) {
  auto s = heldStorage();
  save(*s, first_);
  save(*s, second_);
  save(*s, third_);
  s->holdAt(2);
  QFuture<void> fold = s->foldInBackground();
  ASSERT_TRUE(s->waitUntilHeld());
  save(*s, fourth_);  // kept beside the database
  s->letGo();
  await(fold);
  const Json fifth =
      foldSnapshot({foldTicket("t3", "paid"), foldTicket("t2", "paid"), foldTicket("t1", "a")});
  save(*s, fifth);

  const auto mainFileAlone = [&] {
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.path() + "/alone.db";
    if (!QFile::copy(dbPath(), copy)) return std::vector<QStringList>();
    return rows(copy,
                "SELECT id, json_extract(payload_json, '$.note') FROM pos_tickets ORDER BY id");
  };
  const std::vector<QStringList> all{{"t1", "a"}, {"t2", "paid"}, {"t3", "paid"}};
  // The main file follows the log within a moment of the last save.
  std::vector<QStringList> found = mainFileAlone();
  for (int i = 0; i < 100 && found != all; ++i) {
    QThread::msleep(50);
    found = mainFileAlone();
  }
  EXPECT_EQ(found, all);
}

// A run that ends in the middle of a fold (a crash, a power cut) leaves the saves it kept beside
// the database: the next start reads them after the journal and takes them into it.
TEST_F(FoldTest, SavesKeptBesideTheDatabaseDuringAFoldAreReadAfterACrash) {
  auto s = heldStorage();
  save(*s, first_);
  save(*s, second_);
  save(*s, third_);
  s->holdAt(2);
  QFuture<void> fold = s->foldInBackground();
  ASSERT_TRUE(s->waitUntilHeld());
  save(*s, fourth_);

  // The files as the crash leaves them, copied elsewhere while the fold still holds the database.
  QTemporaryDir elsewhere;
  const QString there = elsewhere.path() + "/Quorvel";
  ASSERT_TRUE(QDir().mkpath(there));
  for (const char* suffix : {"", "-wal", ".steps"}) {
    if (QFile::exists(dbPath() + suffix)) {
      ASSERT_TRUE(QFile::copy(dbPath() + suffix, there + "/quorvel_pos_local.db" + suffix));
    }
  }
  ASSERT_TRUE(QFile::exists(there + "/quorvel_pos_local.db.steps"));
  s->letGo();
  await(fold);
  s.reset();

  ScopedEnv atTheCopy("APPDATA", elsewhere.path().toUtf8());
  {
    auto next = storage();
    EXPECT_EQ(await(next->read()), foldText(fourth_));
    EXPECT_FALSE(QFile::exists(next->stepsFilePath()));
    EXPECT_EQ(rows(there + "/quorvel_pos_local.db",
                   "SELECT id, json_extract(payload_json, '$.note') FROM pos_tickets ORDER BY id"),
              (std::vector<QStringList>{{"t1", "a"}, {"t2", "paid"}, {"t3", "new"}}));
    follows(*next, fourth_);
    const Json fifth = foldSnapshot({foldTicket("t3", "paid"), foldTicket("t2", "paid")});
    save(*next, fifth);
    EXPECT_EQ(await(storage()->read()), foldText(fifth));
  }
  EXPECT_EQ(rows(there + "/quorvel_pos_local.db",
                 "SELECT state_value FROM app_state WHERE state_key = 'primary'"),
            (std::vector<QStringList>{
                {foldText(foldSnapshot({foldTicket("t3", "paid"), foldTicket("t2", "paid")}))}}));
}

// A fold writes the snapshot rows only: every mirror row keeps the time of the save that wrote it
// (the fold does not rewrite them), also a save kept beside the database meanwhile. The end of the
// run after it leaves the plain file: no journal, no log beside it.
TEST_F(FoldTest, AFoldLeavesTheMirrorRowsAsTheSavesWroteThemAndTheEndOfTheRunThePlainFile) {
  auto s = heldStorage();
  const QString firstTime = writeTime();
  save(*s, first_);
  clock_->advanceSeconds(1);
  const QString secondTime = writeTime();
  save(*s, second_);
  clock_->advanceSeconds(1);
  const QString thirdTime = writeTime();
  save(*s, third_);
  clock_->advanceSeconds(1);
  const QString foldTime = writeTime();
  s->holdAt(1);
  QFuture<void> fold = s->foldInBackground();
  ASSERT_TRUE(s->waitUntilHeld());
  clock_->advanceSeconds(1);
  const QString laterTime = writeTime();
  save(*s, fourth_);
  s->letGo();
  await(fold);
  EXPECT_EQ(rows(dbPath(), "SELECT id, updated_at FROM pos_tickets ORDER BY id"),
            (std::vector<QStringList>{{"t1", firstTime}, {"t2", thirdTime}, {"t3", laterTime}}));
  EXPECT_EQ(rows(dbPath(), "SELECT state_key, updated_at FROM app_state ORDER BY state_key"),
            (std::vector<QStringList>{{"backup", foldTime}, {"primary", foldTime}}));
  EXPECT_NE(secondTime, foldTime);
  EXPECT_EQ(journalEntries(), 1);
  ASSERT_TRUE(s->close(std::chrono::seconds(5)));
  s.reset();
  EXPECT_EQ(row("primary"), foldText(fourth_));
  EXPECT_TRUE(rows(dbPath(), "SELECT 1 FROM sqlite_master WHERE name LIKE 'app_state_%'").empty());
  EXPECT_FALSE(QFile::exists(dbPath() + "-wal"));
  EXPECT_EQ(rows(dbPath(), "PRAGMA journal_mode")[0][0], "delete");
}

// A snapshot too large to fold at the end of the run leaves the file with its journal: complete
// and durable without the log beside it, every mirror row current. The next start reads every
// save, and a fold at a quiet time takes the journal in.
TEST_F(FoldTest, TheEndOfARunLeavesALargeSnapshotWithItsJournalAndTheNextStartReadsIt) {
  auto s = storage();
  s->setFoldAtCloseLimit(16);  // every snapshot here is "large"
  save(*s, first_);
  save(*s, second_);
  save(*s, third_);
  save(*s, fourth_);
  ASSERT_TRUE(s->close(std::chrono::seconds(5)));
  s.reset();
  EXPECT_FALSE(QFile::exists(dbPath() + "-wal"));
  EXPECT_EQ(row("primary"), foldText(first_));
  EXPECT_EQ(journalEntries(), 3);
  EXPECT_EQ(ticketRows(), (std::vector<QStringList>{{"t1", "a"}, {"t2", "paid"}, {"t3", "new"}}));
  // The file alone, as a copy taken now would be.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QDir().mkpath(elsewhere.path() + "/Quorvel"));
  ASSERT_TRUE(QFile::copy(dbPath(), elsewhere.path() + "/Quorvel/quorvel_pos_local.db"));
  {
    ScopedEnv atTheCopy("APPDATA", elsewhere.path().toUtf8());
    EXPECT_EQ(await(storage()->read()), foldText(fourth_));
  }
  auto next = storage();
  EXPECT_EQ(await(next->read()), foldText(fourth_));
  EXPECT_TRUE(next->foldPending());
  await(next->foldInBackground());
  EXPECT_EQ(row("primary"), foldText(fourth_));
  EXPECT_EQ(row("backup"), foldText(first_));
  EXPECT_EQ(journalEntries(), 0);
  EXPECT_FALSE(next->foldPending());
}

// A snapshot longer than one SQLite value may be is stored in pieces: saved whole and as steps,
// folded, read back, its backup too; one that fits is one row as before.
TEST_F(FoldTest, ASnapshotLongerThanOneValueIsStoredInPiecesAndReadBack) {
  std::vector<Json> tickets;
  for (int i = 0; i < 120; ++i) {
    tickets.push_back(foldTicket(
        ("t" + std::to_string(i)).c_str(),
        ("a note of some length, \u00e9 \xf0\x9f\x8d\x94 " + std::to_string(i)).c_str()));
  }
  const Json big = foldSnapshot(tickets);
  const qsizetype size = core::writeJsonUtf8(big).size();
  ASSERT_GT(size, 12'000);
  auto s = storage();
  s->setValueLimit(4'000);
  save(*s, big);
  const auto pieceRows = [&] {
    return rows(dbPath(), "SELECT count(*) FROM app_state WHERE state_key GLOB 'primary*'")[0][0]
        .toInt();
  };
  EXPECT_GT(pieceRows(), 3);
  // Each piece is whole text: no character cut in two.
  for (const QStringList& r :
       rows(dbPath(), "SELECT state_value FROM app_state WHERE state_key GLOB 'primary*'")) {
    EXPECT_FALSE(r[0].contains(QChar::ReplacementCharacter));
  }
  Json after = big;
  after["tickets"][3]["note"] = "changed";
  after["tickets"].push_back(foldTicket("t-new", "new"));
  save(*s, after);
  {
    auto reader = storage();
    reader->setValueLimit(4'000);
    EXPECT_EQ(await(reader->read()), foldText(after));
  }
  await(s->foldInBackground());
  EXPECT_EQ(journalEntries(), 0);
  {
    auto reader = storage();
    reader->setValueLimit(4'000);
    EXPECT_EQ(await(reader->read()), foldText(after));
    EXPECT_EQ(await(reader->readBackup()), foldText(big));
  }
  ASSERT_TRUE(s->close(std::chrono::seconds(5)));
  s.reset();
  // With SQLite's own limit the same file reads the same; a small snapshot is one row again.
  auto again = storage();
  EXPECT_EQ(await(again->read()), foldText(after));
  save(*again, first_);
  EXPECT_EQ(pieceRows(), 1);
  EXPECT_EQ(row("primary"), foldText(first_));
  EXPECT_EQ(await(again->readBackup()), foldText(after));
}

}  // namespace
}  // namespace persistence::testing
