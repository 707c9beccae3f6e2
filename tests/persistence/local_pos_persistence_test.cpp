#include "persistence/local_pos_persistence.h"

#include <gtest/gtest.h>

#include "core/json_text.h"
#include "event_loop_support.h"
#include "persistence/store_snapshot.h"
#include "persistence/store_snapshot_internal.h"
#include "storage_fixture.h"

namespace persistence::testing {
namespace {

using store::InMemoryPosStore;
using StorePtr = std::unique_ptr<InMemoryPosStore>;

const QString kSeededStatus =
    QStringLiteral("Offline only. Local database is used on this device.");
const QString kRecovered =
    QStringLiteral("Recovered local database from the automatic local backup.");
const QString kCleanStart = QStringLiteral(
    "Local data could not be read and no valid automatic backup was available. "
    "Started a clean local session.");

QString snapshotText(const InMemoryPosStore& store) {
  return core::compactJson(storeToSnapshot(store));
}

QByteArray fixtureText() {
  QFile file(QStringLiteral(QV_FIXTURES_DIR "/store_snapshot_full.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

class LocalPosPersistenceTest : public LocalStateStorageTest {
 protected:
  LocalPosPersistenceTest() { reopen(); }

  void reopen(const QString& ns = QString()) {
    persistence_.reset();
    storage_ = storage(ns);
    persistence_ = std::make_unique<LocalPosPersistence>(storage_, services());
  }

  store::StoreServices services() const {
    store::StoreServices s;
    s.clock = clock_;
    return s;
  }

  // A store that sets every record kind, read from the full snapshot fixture.
  StorePtr fullStore() const {
    return storeFromSnapshot(*core::parseJson(fixtureText()), services());
  }

  StorePtr load() {
    QFuture<StorePtr> loaded = settled(persistence_->load());
    return loaded.takeResult();
  }

  std::string loadError() {
    try {
      settled(persistence_->load()).waitForFinished();
    } catch (const StorageError& e) {
      return e.what();
    }
    return "<no error>";
  }

  void write(const QString& text) { await(storage_->write(text)); }
  QString dbPath() const { return stateDir() + "/quorvel_pos_local.db"; }
  QString row(const QString& key) const {
    const auto found =
        rows(dbPath(), "SELECT state_value FROM app_state WHERE state_key = '" + key + "'");
    return found.empty() ? QStringLiteral("<none>") : found[0][0];
  }
  // The files a rescue copy made beside the database.
  QStringList rescueFiles() const {
    return QDir(stateDir()).entryList({"*.rescue-*"}, QDir::Files, QDir::Name);
  }

  std::shared_ptr<IoLocalStateStorage> storage_;
  std::unique_ptr<LocalPosPersistence> persistence_;
};

// --- load ---

TEST_F(LocalPosPersistenceTest, FirstStartGivesTheSeededStoreUnchanged) {
  const StorePtr store = load();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->settings().backupStatus, kSeededStatus);
  EXPECT_EQ(snapshotText(*store), snapshotText(*InMemoryPosStore::seeded(services())));
  EXPECT_TRUE(rescueFiles().isEmpty());
}

TEST_F(LocalPosPersistenceTest, SavedStoreLoadsBackWithTheSameRecords) {
  const StorePtr original = fullStore();
  await(persistence_->save(*original));
  const QString saved = row("primary");
  EXPECT_EQ(saved, snapshotText(*original));  // compact: no blanks or line breaks
  EXPECT_FALSE(saved.contains('\n'));

  reopen();
  const StorePtr loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(snapshotText(*loaded), saved);
  EXPECT_EQ(loaded->settings().backupStatus, original->settings().backupStatus);
  EXPECT_TRUE(rescueFiles().isEmpty());
}

// A primary that is not a snapshot object falls back to the backup row; the unreadable text is
// copied aside first, since the second save after this would drop it.
TEST_F(LocalPosPersistenceTest, UnreadablePrimaryRecoversTheBackup) {
  const QString good = snapshotText(*fullStore());
  for (const QString& bad : {QStringLiteral("not json {"), QStringLiteral("[1, 2]"),
                             QStringLiteral("\"text\""), QStringLiteral("{\"tickets\": ")}) {
    SCOPED_TRACE(bad.toStdString());
    write(QString());
    write(good);
    write(bad);
    ASSERT_EQ(row("backup"), good);

    reopen();
    const StorePtr store = load();
    ASSERT_TRUE(store);
    EXPECT_EQ(snapshotText(*store), [&] {
      StorePtr expected = fullStore();
      expected->updateSettings(
          [&](models::PosSettings& st) { st.backupStatus = store->settings().backupStatus; });
      return snapshotText(*expected);
    }());
    const QStringList kept = rescueFiles();
    ASSERT_EQ(kept.size(), 2) << kept.join(", ").toStdString();  // the .db and the .json
    const QString dbCopy = stateDir() + "/" + kept.filter(".db").value(0);
    EXPECT_EQ(store->settings().backupStatus,
              kRecovered + " Unreadable local data was kept in " + dbCopy + ".");
    EXPECT_EQ(readFile(stateDir() + "/" + kept.filter(".json").value(0)),
              core::compactJson(core::Json::array({bad.toStdString()})).toUtf8());
    // Nothing on disk was changed by the load.
    EXPECT_EQ(row("primary"), bad);
    EXPECT_EQ(row("backup"), good);
    for (const QString& f : kept) QFile::remove(stateDir() + "/" + f);
  }
}

// The backup row is the primary before the last fold: a primary row that cannot be read loses
// what the last fold brought in and what was saved after it, never more.
TEST_F(LocalPosPersistenceTest, ABrokenPrimaryLosesNoMoreThanTheLastFoldsWork) {
  const StorePtr store = fullStore();
  const auto saveAs = [&](const char* name) {
    store->updateSettings([&](models::PosSettings& st) { st.businessName = name; });
    await(persistence_->save(*store));
  };
  saveAs("Start");  // the first write is whole
  saveAs("Folded first");
  await(storage_->foldInBackground());
  saveAs("Folded last");
  await(storage_->foldInBackground());
  saveAs("After the folds");
  // One save in the journal (beside the row that marks how far the folds reached).
  ASSERT_EQ(
      rows(dbPath(), "SELECT count(*) FROM app_state_journal WHERE entry NOT LIKE '%folded%'"),
      (std::vector<QStringList>{{"1"}}));
  {
    SqliteDatabase other(dbPath());
    other.execute("UPDATE app_state SET state_value = 'not json {' WHERE state_key = 'primary'");
  }
  reopen();
  const StorePtr loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->settings().businessName, "Folded first");
  EXPECT_TRUE(loaded->settings().backupStatus.startsWith(kRecovered))
      << loaded->settings().backupStatus.toStdString();
}

TEST_F(LocalPosPersistenceTest, BothRowsUnreadableStartCleanKeepingACopy) {
  write("first garbage");
  write("[\"second\"]");

  const StorePtr store = load();
  ASSERT_TRUE(store);
  const QStringList kept = rescueFiles();
  ASSERT_EQ(kept.size(), 2) << kept.join(", ").toStdString();
  const QString dbCopy = stateDir() + "/" + kept.filter(".db").value(0);
  EXPECT_EQ(store->settings().backupStatus,
            kCleanStart + " Unreadable local data was kept in " + dbCopy + ".");
  EXPECT_EQ(rows(dbCopy, "SELECT state_key, state_value FROM app_state ORDER BY state_key"),
            rows(dbPath(), "SELECT state_key, state_value FROM app_state ORDER BY state_key"));
  EXPECT_EQ(posixMode(dbCopy), 0600u);
  EXPECT_EQ(readFile(stateDir() + "/" + kept.filter(".json").value(0)),
            R"(["[\"second\"]","first garbage"])");

  // Apart from the status line, it is the seeded store.
  StorePtr seeded = InMemoryPosStore::seeded(services());
  seeded->updateSettings(
      [&](models::PosSettings& st) { st.backupStatus = store->settings().backupStatus; });
  EXPECT_EQ(snapshotText(*store), snapshotText(*seeded));
  EXPECT_EQ(row("primary"), "[\"second\"]");
}

TEST_F(LocalPosPersistenceTest, UnreadableBackupAloneIsKeptButTheFirstStartStatusStays) {
  // Only the older file storage can leave a backup without a primary.
  writeFile(stateDir() + "/app_state.backup.json", "broken");
  const StorePtr store = load();
  ASSERT_TRUE(store);
  const QStringList kept = rescueFiles();
  ASSERT_FALSE(kept.isEmpty());
  EXPECT_TRUE(store->settings().backupStatus.startsWith(kSeededStatus +
                                                        " Unreadable local data was kept in "));
}

// The legacy files are taken over once and set aside: a database damaged later never brings
// their old data (users, counters, numbers) back.
TEST_F(LocalPosPersistenceTest, LegacyStateFilesAreTakenOverOnceAndSetAside) {
  const StorePtr original = fullStore();
  const QString text = LocalPosPersistence::exportSnapshot(*original);
  writeFile(stateDir() + "/app_state.json", "   ");
  writeFile(stateDir() + "/app_state.tmp.json", text.toUtf8());

  const StorePtr store = load();
  ASSERT_TRUE(store);
  const QString keptAs = stateDir() + "/app_state.taken-over-2026-08-08T14-03-55.json, " +
                         stateDir() + "/app_state.tmp.taken-over-2026-08-08T14-03-55.json";
  EXPECT_EQ(store->settings().backupStatus,
            original->settings().backupStatus +
                " The data of the older local files was taken over into the local database; "
                "the files were kept as " +
                keptAs + ".");
  store->updateSettings(
      [&](models::PosSettings& st) { st.backupStatus = original->settings().backupStatus; });
  EXPECT_EQ(snapshotText(*store), snapshotText(*original));
  EXPECT_EQ(row("primary"), text);  // copied into the database as it was
  EXPECT_FALSE(QFile::exists(stateDir() + "/app_state.json"));
  EXPECT_FALSE(QFile::exists(stateDir() + "/app_state.tmp.json"));
  EXPECT_EQ(readFile(stateDir() + "/app_state.tmp.taken-over-2026-08-08T14-03-55.json"),
            text.toUtf8());

  // The database overwritten with other bytes: it goes aside, and the session starts clean.
  reopen();
  writeFile(dbPath(), QByteArray(8192, 'x'));
  const StorePtr afterDamage = load();
  ASSERT_TRUE(afterDamage);
  EXPECT_TRUE(afterDamage->tickets().empty());
  for (const auto& u : afterDamage->users()) EXPECT_NE(u->name, "Omar");
  EXPECT_TRUE(afterDamage->settings().backupStatus.contains("could not be read as a database"));
  // And cut to nothing.
  reopen();
  writeFile(dbPath(), QByteArray());
  const StorePtr afterCut = load();
  ASSERT_TRUE(afterCut);
  EXPECT_TRUE(afterCut->tickets().empty());
  EXPECT_TRUE(afterCut->settings().backupStatus.contains("was empty; a new one was started"));
  for (const QString& f : rescueFiles()) QFile::remove(stateDir() + "/" + f);

  // An unreadable legacy primary falls back to the legacy backup, which becomes the backup row.
  reopen();
  write(QString());
  writeFile(stateDir() + "/app_state.json", "{oops");
  writeFile(stateDir() + "/app_state.backup.json", text.toUtf8());
  const StorePtr recovered = load();
  ASSERT_TRUE(recovered);
  EXPECT_TRUE(recovered->settings().backupStatus.startsWith(kRecovered));
  EXPECT_EQ(recovered->settings().businessName, original->settings().businessName);
  EXPECT_FALSE(QFile::exists(stateDir() + "/app_state.backup.json"));

  // Another namespace never reads them.
  writeFile(stateDir() + "/app_state.json", text.toUtf8());
  reopen("restaurant-al-noor");
  EXPECT_EQ(load()->settings().backupStatus, kSeededStatus);
}

// A legacy file left in place by an older version beside a database that holds data goes aside
// at the next start, and is not read.
TEST_F(LocalPosPersistenceTest, LegacyFilesLeftBesideADatabaseWithDataGoAside) {
  const StorePtr store = fullStore();
  await(persistence_->save(*store));
  reopen();
  writeFile(stateDir() + "/app_state.json", R"({"users":[]})");
  const StorePtr loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->users().size(), store->users().size());
  EXPECT_FALSE(QFile::exists(stateDir() + "/app_state.json"));
  EXPECT_TRUE(loaded->settings().backupStatus.contains(
      "The older local files, whose data the local database already holds, were kept as " +
      stateDir() + "/app_state.taken-over-"));
}

TEST_F(LocalPosPersistenceTest, AFileThatIsNoDatabaseIsMovedAsideAndTheCleanSessionSaves) {
  const QByteArray garbage(4096, 'z');
  writeFile(dbPath(), garbage);
  const StorePtr store = load();
  ASSERT_TRUE(store);
  const QStringList kept = rescueFiles();
  ASSERT_EQ(kept.size(), 1);
  const QString copy = stateDir() + "/" + kept[0];
  EXPECT_EQ(readFile(copy), garbage);
  EXPECT_EQ(store->settings().backupStatus,
            kSeededStatus +
                " The local database file could not be read as a database. It was kept in " + copy +
                ", and a new one was started.");
  await(persistence_->save(*store));
  reopen();
  EXPECT_EQ(snapshotText(*load()), snapshotText(*store));
}

// A database whose pages are damaged inside (its header still fine): the load fails with
// SQLite's reason and where the copy of the file went, as sentences.
TEST_F(LocalPosPersistenceTest, ADamagedDatabaseFailsTheLoadSayingWhereItsCopyIs) {
  const StorePtr store = fullStore();
  await(persistence_->save(*store));
  reopen();
  ASSERT_TRUE(storage_->close(std::chrono::seconds(5)));
  {
    QFile file(dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    ASSERT_GT(size, 3 * 16384);
    file.seek(16384);
    file.write(QByteArray(static_cast<qsizetype>(size - 16384), '\xff'));
  }
  reopen();
  const std::string error = loadError();
  const QStringList kept = rescueFiles();
  ASSERT_EQ(kept.size(), 1) << error;
  EXPECT_NE(error.find(". A copy of the local database was kept in " +
                       (stateDir() + "/" + kept[0]).toStdString() + "."),
            std::string::npos)
      << error;
}

TEST_F(LocalPosPersistenceTest, LoadStillRunningWhenThePersistenceGoesIsCancelled) {
  QFuture<StorePtr> loading = persistence_->load();
  persistence_.reset();
  settled(loading);
  EXPECT_TRUE(loading.isCanceled());
}

// --- save and clear ---

TEST_F(LocalPosPersistenceTest, SaveAfterRecoveryMovesTheUnreadablePrimaryToTheBackup) {
  write(snapshotText(*fullStore()));
  write("garbage");
  const StorePtr store = load();
  ASSERT_TRUE(store->settings().backupStatus.startsWith(kRecovered));
  await(persistence_->save(*store));
  EXPECT_EQ(row("primary"), snapshotText(*store));
  EXPECT_EQ(row("backup"), "garbage");
}

TEST_F(LocalPosPersistenceTest, ClearRemovesTheStoredSnapshotsAndLegacyFiles) {
  await(persistence_->save(*fullStore()));
  await(persistence_->save(*fullStore()));
  writeFile(stateDir() + "/app_state.json", "{}");
  await(persistence_->clear());
  EXPECT_EQ(row("primary"), "<none>");
  EXPECT_EQ(row("backup"), "<none>");
  EXPECT_FALSE(QFile::exists(stateDir() + "/app_state.json"));
  EXPECT_EQ(rows(dbPath(), "SELECT count(*) FROM pos_tickets")[0][0], "0");
  EXPECT_EQ(load()->settings().backupStatus, kSeededStatus);
}

TEST_F(LocalPosPersistenceTest, SaveErrorsReachTheCaller) {
  // The state folder's place is taken by a file, so nothing can be opened.
  QDir(stateDir()).removeRecursively();
  writeFile(stateDir(), "a file");
  reopen();
  QFuture<void> saving = persistence_->save(*fullStore());
  EXPECT_THROW(saving.waitForFinished(), StorageError);
}

// --- import and export ---

TEST_F(LocalPosPersistenceTest, ExportedStoreImportsBack) {
  const StorePtr original = fullStore();
  const QString exported = LocalPosPersistence::exportSnapshot(*original);
  EXPECT_TRUE(exported.startsWith("{\n  \"schemaVersion\": 1,\n  \""))
      << exported.left(60).toStdString();

  const StorePtr imported = persistence_->importSnapshot(exported);
  ASSERT_TRUE(imported);
  EXPECT_EQ(snapshotText(*imported), snapshotText(*original));
  EXPECT_FALSE(QFile::exists(dbPath()));  // importing does not save

  // One of the snapshot's keys is enough: the rest take their defaults.
  const StorePtr few = persistence_->importSnapshot("{\"ticketCounter\": 1500}");
  ASSERT_TRUE(few);
  EXPECT_EQ(snapshotText(*few),
            snapshotText(*storeFromSnapshot(core::Json{{"ticketCounter", 1500}}, services())));
}

TEST_F(LocalPosPersistenceTest, BadImportIsRefusedWithItsMessage) {
  struct Case {
    const char* text;
    const char* message;  // the whole message, or a part of the parser's
    bool exact;
  };
  const Case cases[] = {
      {"[]", "Backup file is not a valid POS database.", true},
      {"42", "Backup file is not a valid POS database.", true},
      {"\"quorvel\"", "Backup file is not a valid POS database.", true},
      // An object that holds none of the store's data would only empty it.
      {"{}", "Backup file is not a valid POS database.", true},
      {"{\"hello\": 1}", "Backup file is not a valid POS database.", true},
      {"not a backup", "parse error", false},
      {"{\"tickets\": [", "parse error", false},
      {"", "parse error", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      persistence_->importSnapshot(QString::fromUtf8(c.text));
      ADD_FAILURE() << "accepted";
    } catch (const SnapshotFormatError& e) {
      if (c.exact) {
        EXPECT_STREQ(e.what(), c.message);
      } else {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace persistence::testing

namespace persistence::testing {
namespace {

QString deeplyNestedUsers(int depth) {
  return "{\"users\":[{\"id\":\"u1\",\"rights\":" + QString(depth, '[') + QString(depth, ']') +
         "}]}";
}

TEST_F(LocalPosPersistenceTest, UnreadableDataThatCannotBeCopiedIsNeverOverwritten) {
  auto failing = std::make_shared<CopyFailingStorage>(QString(), clock_);
  LocalPosPersistence persistence(failing, services());
  await(failing->write("first garbage"));
  await(failing->write("second garbage"));

  std::string error;
  try {
    settled(persistence.load()).waitForFinished();
  } catch (const StorageError& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("could not be copied aside"), std::string::npos) << error;
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;

  // The clean store the app then starts with is not saved over the data.
  const StorePtr clean = InMemoryPosStore::seeded(services());
  EXPECT_THROW(await(persistence.save(*clean)), StorageError);
  EXPECT_EQ(row("primary"), "second garbage");
  EXPECT_EQ(row("backup"), "first garbage");

  // A backup imported on purpose is saved.
  const StorePtr imported = persistence.importSnapshot(snapshotText(*fullStore()));
  await(persistence.save(*imported));
  EXPECT_EQ(row("primary"), snapshotText(*imported));
}

TEST_F(LocalPosPersistenceTest, ARecoveredStoreWhoseUnreadablePrimaryCannotBeCopiedIsNotSaved) {
  auto failing = std::make_shared<CopyFailingStorage>(QString(), clock_);
  LocalPosPersistence persistence(failing, services());
  await(failing->write(snapshotText(*fullStore())));
  await(failing->write("garbage"));
  const StorePtr store = settled(persistence.load()).takeResult();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->settings().backupStatus.startsWith(kRecovered));
  EXPECT_TRUE(store->settings().backupStatus.contains("No space left on device"));
  EXPECT_THROW(await(persistence.save(*store)), StorageError);
  EXPECT_EQ(row("primary"), "garbage");

  failing->failCopies = false;  // room again: the next save keeps a copy first
  await(persistence.save(*store));
  EXPECT_EQ(row("backup"), "garbage");
  EXPECT_EQ(rescueFiles().size(), 2);
}

// Nesting that would overflow the stack of a recursive reader: the stored primary reads as
// unreadable data (kept aside, then a clean start), a backup file is refused.
TEST_F(LocalPosPersistenceTest, TextsNestedTooDeeplyAreUnreadable) {
  const QString deep = deeplyNestedUsers(200000);
  write(deep);
  const StorePtr store = load();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->settings().backupStatus.startsWith(kCleanStart));
  EXPECT_EQ(rescueFiles().size(), 2);

  EXPECT_THROW(persistence_->importSnapshot(deep), SnapshotFormatError);
  // At the limit a text still reads.
  const StorePtr limit = persistence_->importSnapshot(deeplyNestedUsers(kSnapshotDepthLimit - 3));
  ASSERT_EQ(limit->users().size(), 1u);
  EXPECT_THROW(persistence_->importSnapshot(deeplyNestedUsers(kSnapshotDepthLimit - 2)),
               SnapshotFormatError);
}

}  // namespace
}  // namespace persistence::testing
