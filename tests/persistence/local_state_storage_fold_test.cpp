// The journal folded into the snapshot rows in the background while saves go on: saves kept
// beside the database while a fold holds it, the backup row as the primary before the fold, the
// file after a crash in the middle of one, and the end of a run after folds.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <condition_variable>
#include <mutex>

#include "core/json_text.h"
#include "persistence/local_state_storage.h"
#include "persistence/snapshot_journal.h"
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

// A storage whose background fold can be held inside one of its steps, as a large store on a slow
// disk holds the database while it writes.
class HeldFoldStorage : public IoLocalStateStorage {
 public:
  using IoLocalStateStorage::IoLocalStateStorage;
  ~HeldFoldStorage() override {
    letGo();
    close(std::chrono::seconds(30));  // before this object's part of it is gone
  }

  // Held inside the step's transaction, or (atCheckpoint) once it has ended, before the step's
  // checkpoint.
  void holdAt(int step, bool atCheckpoint = false) {
    std::lock_guard lock(mutex_);
    holdStep_ = step;
    holdAtCheckpoint_ = atCheckpoint;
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
  void _insideFoldStep(int step) override { hold(step, false); }
  void _beforeFoldCheckpoint(int step) override { hold(step, true); }

 private:
  void hold(int step, bool atCheckpoint) {
    std::unique_lock lock(mutex_);
    if (step != holdStep_ || atCheckpoint != holdAtCheckpoint_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return holdStep_ != step; });
    held_ = false;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int holdStep_ = 0;
  bool holdAtCheckpoint_ = false;
  bool held_ = false;
};

class FoldTest : public LocalStateStorageTest {
 protected:
  std::unique_ptr<HeldFoldStorage> heldStorage() {
    return std::make_unique<HeldFoldStorage>(QString(), clock_);
  }
  static void save(IoLocalStateStorage& s, const Json& j) {
    await(s.writeSnapshot(SnapshotText::of(j), false));
  }
  QString dbPath() const { return stateDir() + "/quorvel_pos_local.db"; }
  int journalEntries() const {
    if (rows(dbPath(), "SELECT 1 FROM sqlite_master WHERE name = 'app_state_journal'").empty()) {
      return 0;
    }
    return rows(dbPath(), "SELECT count(*) FROM app_state_journal")[0][0].toInt();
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

// The main file alone holds every save confirmed during and after a fold: a save while the fold's
// thread brings a step into it (the worker leaves checkpoints to that thread meanwhile) and the
// saves after it, without another save to carry them.
TEST_F(FoldTest, TheMainFileAloneHoldsTheSavesDuringAndAfterAFold) {
  auto s = heldStorage();
  save(*s, first_);
  save(*s, second_);
  save(*s, third_);
  s->holdAt(2, true);
  QFuture<void> fold = s->foldInBackground();
  ASSERT_TRUE(s->waitUntilHeld());
  save(*s, fourth_);  // into the database: the step's transaction has ended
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
  // The fold's thread may still be at its checkpoint when the fold counts as done.
  std::vector<QStringList> found = mainFileAlone();
  for (int i = 0; i < 100 && found != all; ++i) {
    QThread::msleep(50);
    found = mainFileAlone();
  }
  EXPECT_EQ(found, all);
}

// A run that ends in the middle of a fold (a crash, a power cut) leaves the saves it kept beside
// the database: the next start reads them after the journal, and its first save takes them in.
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
    const Json fifth = foldSnapshot({foldTicket("t3", "paid"), foldTicket("t2", "paid")});
    save(*next, fifth);
    EXPECT_FALSE(QFile::exists(next->stepsFilePath()));
    EXPECT_EQ(await(storage()->read()), foldText(fifth));
  }
  EXPECT_EQ(rows(there + "/quorvel_pos_local.db",
                 "SELECT state_value FROM app_state WHERE state_key = 'primary'"),
            (std::vector<QStringList>{
                {foldText(foldSnapshot({foldTicket("t3", "paid"), foldTicket("t2", "paid")}))}}));
}

// After folds in the background, the end of the run leaves the file as a whole write of the
// primary row leaves it: its mirror rows all carry that write's time.
TEST_F(FoldTest, TheEndOfARunAfterAFoldGivesEveryMirrorRowThePrimaryRowsTime) {
  auto s = storage();
  save(*s, first_);
  clock_->advanceSeconds(1);
  save(*s, second_);
  clock_->advanceSeconds(1);
  save(*s, third_);
  clock_->advanceSeconds(1);
  const QString foldTime = writeTime();
  await(s->foldInBackground());
  ASSERT_EQ(journalEntries(), 0);
  clock_->advanceSeconds(1);
  ASSERT_TRUE(s->close(std::chrono::seconds(5)));
  s.reset();
  EXPECT_EQ(rows(dbPath(), "SELECT id, updated_at FROM pos_tickets ORDER BY id"),
            (std::vector<QStringList>{{"t1", foldTime}, {"t2", foldTime}}));
  EXPECT_EQ(rows(dbPath(), "SELECT state_key, updated_at FROM app_state ORDER BY state_key"),
            (std::vector<QStringList>{{"backup", foldTime}, {"primary", foldTime}}));
  EXPECT_EQ(row("primary"), foldText(third_));
  EXPECT_EQ(row("backup"), foldText(first_));
  EXPECT_FALSE(QFile::exists(dbPath() + "-wal"));
}

// A fold with nothing saved meanwhile dates every mirror row as the primary row (so the end of the
// run has nothing to write); a save made while it does so keeps its own rows' time.
TEST_F(FoldTest, AQuietFoldDatesTheMirrorRowsAndASaveMeanwhileKeepsItsOwnTime) {
  for (const bool saveDuringTheStamp : {false, true}) {
    SCOPED_TRACE(saveDuringTheStamp);
    QDir(stateDir()).removeRecursively();
    auto s = heldStorage();
    save(*s, first_);
    clock_->advanceSeconds(1);
    save(*s, second_);
    clock_->advanceSeconds(1);
    const QString saveTime = writeTime();
    save(*s, third_);
    clock_->advanceSeconds(1);
    const QString foldTime = writeTime();
    if (saveDuringTheStamp) s->holdAt(3);
    QFuture<void> fold = s->foldInBackground();
    QString laterTime;
    if (saveDuringTheStamp) {
      ASSERT_TRUE(s->waitUntilHeld());
      clock_->advanceSeconds(1);
      laterTime = writeTime();
      save(*s, fourth_);
      s->letGo();
    }
    await(fold);
    const std::vector<QStringList> dated =
        rows(dbPath(), "SELECT id, updated_at FROM pos_tickets ORDER BY id");
    if (saveDuringTheStamp) {
      EXPECT_EQ(dated, (std::vector<QStringList>{
                           {"t1", foldTime}, {"t2", foldTime}, {"t3", laterTime}}));
      EXPECT_EQ(journalEntries(), 1);
    } else {
      EXPECT_EQ(dated, (std::vector<QStringList>{{"t1", foldTime}, {"t2", foldTime}}));
      EXPECT_NE(saveTime, foldTime);
    }
    EXPECT_EQ(row("primary"), foldText(third_));
    s.reset();
  }
}

}  // namespace
}  // namespace persistence::testing
