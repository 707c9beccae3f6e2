/*
 * Drives a whole app state, with its store, local server and database file, and checks the results
 * from outside. Tests change the store, pump the event loop until the debounced save has run, then
 * read the database file back or look at the writes recorded in storage_. Switches on storage_
 * hold, fail or delay the disk, and dialogs_->answer stands in for the user's choice in a file
 * dialog, so it has to be set before an import or export begins. The later groups use the same
 * pattern for loading, namespace switches, backups, reset and the update check.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "app/error_capture.h"
#include "app_fixture.h"
#include "core/json_text.h"
#include "http/lan_address.h"
#include "http/local_server_controller.h"
#include "persistence/fake_file_dialogs.h"
#include "persistence/local_pos_persistence.h"
#include "persistence/store_snapshot.h"

namespace {

using apptest::burger;
using apptest::pump;
using apptest::RecordingStorage;
using apptest::waitUntil;
using store::InMemoryPosStore;

// Adds nothing to AppFixture; it only gives the tests their suite name. Members such as state_,
// storage_, dialogs_ and data_ are inherited.
class AppStateTest : public apptest::AppFixture {};

// ------------------------------------------------------------------------------ debounce

TEST_F(AppStateTest, AChangeIsOnDiskThreeHundredFiftyMillisecondsAfterTheLastChangeAndNotBefore) {
  startApp();
  ASSERT_TRUE(waitUntil([&] { return apptest::storedSnapshot(dbPath()).has_value(); }));
  pump(400);  // nothing of the start is left waiting

  // Timeline: the first rename would be due at 350 ms, but the second at about 200 ms restarts the
  // wait, so the only write is due at about 550 ms. Without the restart the first name would be on
  // disk about 150 ms after the second change.
  rename(QStringLiteral("First"));
  pump(200);
  rename(QStringLiteral("Second"));  // the debounce starts again here
  QElapsedTimer sinceLast;
  sinceLast.start();
  qint64 seenAt = -1;
  ASSERT_TRUE(waitUntil(
      [&] {
        if (apptest::storedBusinessName(dbPath()) == QLatin1String("Second")) {
          // The time is taken in the poll that first sees the new name. Polling can only add to
          // it, so a late look never turns a correct write into a failure.
          seenAt = sinceLast.elapsed();
          return true;
        }
        // Never the first name on its own: it was replaced within the debounce.
        EXPECT_NE(apptest::storedBusinessName(dbPath()), QStringLiteral("First"));
        // Inside a lambda that returns bool only the EXPECT macros can be used, because a failing
        // ASSERT returns without a value.
        return false;
      },
      5000));
  EXPECT_GE(seenAt, 350);
}

TEST_F(AppStateTest, TenChangesInABurstMakeAtMostTwoWrites) {
  startAndSettle();
  // Starting the app writes as well, so the writes are counted from here and not from zero.
  const std::size_t before = storage_->writes.size();
  for (int i = 0; i < 10; ++i) {
    rename(QStringLiteral("Burst %1").arg(i));
    // Ten rounds of 5 ms take about 50 ms, far below the 350 ms debounce, which normally leaves
    // one write. The bound of two also admits one debounce running out in the middle of a slow
    // burst.
    pump(5);
  }
  ASSERT_TRUE(waitUntil([&] { return apptest::storedBusinessName(dbPath()) == "Burst 9"; }));
  // Longer than a debounce, so a surplus write would have arrived before the count is taken.
  pump(600);
  const std::size_t made = storage_->writes.size() - before;
  EXPECT_GE(made, 1u);
  EXPECT_LE(made, 2u);
}

TEST_F(AppStateTest, ChangesTheStoreMarksNotToSaveAreNotSaved) {
  startAndSettle();
  const std::size_t before = storage_->writes.size();
  // The change does reach the settings in memory; memoryOnly is what keeps it from starting a
  // save.
  store().updateSettings([](models::PosSettings& s) { s.businessName = "Not saved"; },
                         store::ChangeOrigin::counter, store::ChangeReach::memoryOnly);
  pump(600);
  EXPECT_EQ(storage_->writes.size(), before);
  EXPECT_NE(apptest::storedBusinessName(dbPath()), "Not saved");
  // An ordinary change must still be saved afterwards, which proves that the silence above came
  // from memoryOnly and not from a save loop that had stopped.
  rename(QStringLiteral("Saved"));
  ASSERT_TRUE(waitUntil([&] { return apptest::storedBusinessName(dbPath()) == "Saved"; }));
}

// ------------------------------------------------------------------------------ save loop

TEST_F(AppStateTest, SavesNeverOverlapAndASaveOfAReplacedStoreNeverLandsOverTheNewOne) {
  startAndSettle();
  // A separate store with a name of its own is written to a backup file, so the texts "Imported"
  // and "Old store" tell which store a recorded write came from.
  auto imported = InMemoryPosStore::seeded();
  imported->updateSettings(
      [](models::PosSettings& s) { s.businessName = QStringLiteral("Imported"); });
  dialogs_->answer = writeBackupFile(*imported, QStringLiteral("imported.json"));

  // The old store's save is handed over and stays on its way (a slow disk).
  storage_->holdWrites = true;
  rename(QStringLiteral("Old store"));
  // A held write is already listed in storage_->writes although it has not reached the disk. The
  // checks below depend on this when they read writes.back() while the save is still held.
  ASSERT_TRUE(waitUntil([&] { return storage_->heldCount() == 1; }));
  // Kept to recognise the replaced store by its address. The test itself never reads through this
  // pointer once the import has begun.
  const InMemoryPosStore* old = state_->store();

  // Only the change of store is awaited here, not the future. The import has to replace the store
  // while the old write is still held, and its end is awaited after release().
  QFuture<void> importing = state_->importBackup();
  ASSERT_TRUE(waitUntil([&] { return state_->store() != old; }));
  EXPECT_EQ(store().settings().businessName, "Imported");
  pump(100);
  // The new store's save waits for the running one instead of running beside it.
  EXPECT_EQ(storage_->heldCount(), 1);
  EXPECT_EQ(storage_->writes.back().utf8Text.contains("Old store"), true);
  // A save asked for the replaced store is dropped.
  const std::size_t asked = storage_->writes.size();
  // An already finished future means that nothing was queued for the old store, so the caller has
  // nothing to wait for.
  EXPECT_TRUE(state_->persistLatestStore(old).isFinished());

  storage_->release();
  ASSERT_TRUE(waitUntil([&] { return importing.isFinished(); }));
  ASSERT_TRUE(waitUntil([&] { return apptest::storedBusinessName(dbPath()) == "Imported"; }));
  // The first write after the old one is the new store's.
  ASSERT_GT(storage_->writes.size(), asked);
  EXPECT_TRUE(storage_->writes[asked].utf8Text.contains("Imported"));
  pump(600);  // the import's own action entry is saved too, never the old store again
  EXPECT_EQ(apptest::storedBusinessName(dbPath()), "Imported");
  EXPECT_EQ(lastAction(store()), "Backup import completed.");
  // Looks at every write since the replacement, because a late save of the old store could be
  // overwritten again before the file is read and so go unnoticed there.
  for (std::size_t i = asked; i < storage_->writes.size(); ++i) {
    EXPECT_FALSE(storage_->writes[i].utf8Text.contains("Old store")) << i;
  }
}

TEST_F(AppStateTest, AChangeDuringASaveGivesOneMoreSaveOfTheLatestState) {
  startAndSettle();
  storage_->holdWrites = true;
  rename(QStringLiteral("During 0"));
  ASSERT_TRUE(waitUntil([&] { return storage_->heldCount() == 1; }));
  // The held write of "During 0" is already counted. The later before + 1 therefore means a single
  // write for all three following changes, and it carries "During 3".
  const std::size_t before = storage_->writes.size();
  for (int i = 1; i <= 3; ++i) {
    rename(QStringLiteral("During %1").arg(i));
    pump(400);  // each debounce ends while the first save still runs
  }
  EXPECT_EQ(storage_->writes.size(), before);
  storage_->release();
  ASSERT_TRUE(waitUntil([&] { return apptest::storedBusinessName(dbPath()) == "During 3"; }));
  // Leaves time for a needless second save to show up before the exact count is checked.
  pump(200);
  EXPECT_EQ(storage_->writes.size(), before + 1);
}

TEST_F(AppStateTest, AFailedSaveIsReportedOnceAndTriedAgainAtTheNextChange) {
  startAndSettle();
  storage_->failWrites = true;
  const std::size_t before = storage_->writes.size();
  rename(QStringLiteral("Not on disk"));
  // A write that fails is recorded too, so the attempt is recognised by the count and not by the
  // file.
  ASSERT_TRUE(waitUntil([&] { return storage_->writes.size() == before + 1; }));
  // The failure comes back through the event loop, and the store receives its status and log entry
  // only then.
  pump(50);
  const QString status =
      QStringLiteral("Local save failed. Try a smaller menu image or export a backup. disk full");
  EXPECT_EQ(store().settings().backupStatus, status);
  ASSERT_FALSE(store().appErrorLogs().empty());
  EXPECT_EQ(store().appErrorLogs().front()->source, "Local persistence");
  EXPECT_EQ(store().appErrorLogs().front()->severity, models::AppErrorSeverity::error);
  EXPECT_EQ(store().appErrorLogs().front()->error, "disk full");

  // 1000 ms is almost three debounces of 350 ms. If the status and log entry counted as changes to
  // save, each failure would cause the next attempt and the count would grow.
  pump(1000);  // the report is no change of its own: no save loop
  EXPECT_EQ(storage_->writes.size(), before + 1);
  EXPECT_EQ(store().settings().backupStatus, status);

  storage_->failWrites = false;
  rename(QStringLiteral("On disk"));
  ASSERT_TRUE(waitUntil([&] { return apptest::storedBusinessName(dbPath()) == "On disk"; }));
  // The error entry went with it.
  const auto stored = apptest::storedSnapshot(dbPath());
  EXPECT_TRUE(core::compactJson((*stored)["appErrorLogs"]).contains("disk full"));
}

TEST_F(AppStateTest, AChangeWaitingForItsSaveIsWrittenWhenTheProgramCloses) {
  startAndSettle();
  rename(QStringLiteral("Closing"));
  state_.reset();    // before the debounce ends
  storage_.reset();  // the last owner of the database: it finishes what it was handed
  // Read without waiting: with both owners gone nobody is left to write, so the name has to be in
  // the file already.
  EXPECT_EQ(apptest::storedBusinessName(dbPath()), "Closing");
}

// ------------------------------------------------------------------------------ loading

TEST_F(AppStateTest, FirstStartOnAnEmptyFolderMakesTheDatabaseWithASeededStore) {
  startApp();
  EXPECT_EQ(namespaces_, std::vector<QString>{QString()});
  ASSERT_TRUE(waitUntil([&] { return apptest::storedSnapshot(dbPath()).has_value(); }));
  EXPECT_EQ(apptest::storedBusinessName(dbPath()), "Quorvel");
  EXPECT_TRUE(store().needsFirstAdminSetup());
  // Errors caught outside the app state go to this global store, so it has to be the current one.
  // The namespace and import tests check the same pointer after a replacement.
  EXPECT_EQ(app::globalErrorStore(), state_->store());
  EXPECT_EQ(store().printDispatch(), printing_);
  EXPECT_TRUE(state_->localServer()->running());
}

TEST_F(AppStateTest, LocalLinksNameTheMovedPortOfTheRunningServer) {
  auto o = options();
  // Read before the options are moved into startApp. The port must differ from 3000 for the test
  // to show that the links follow the setting and not a fixed number.
  const quint16 moved = o.settings.localServerPort;
  ASSERT_NE(moved, 3000);
  startApp(std::move(o));
  ASSERT_TRUE(state_->localServer()->running());
  ASSERT_EQ(state_->localServer()->port(), moved);
  const QString menu = QStringLiteral("http://192.168.1.20:") + QString::number(moved) + "/menu";
  EXPECT_EQ(store().customerMenuLink(), menu);
  // The mac and ip placeholders have to stay in the link literally; escaping the dollar signs or
  // brackets would change them.
  EXPECT_EQ(store().quorvelRouterCustomerMenuLink(), menu + "?mac=$(mac)&ip=$(ip)");
  EXPECT_EQ(store().settings().backupStatus, "Local Quorvel server running: " + menu);
  // The link leads to the guests' page of that server.
  EXPECT_EQ(apptest::httpRequest("GET", url("/menu")).status, 200);
}

TEST_F(AppStateTest, ALoadThatDoesNotFinishInTimeStartsASeededSessionAndTheLateStoreIsDropped) {
  // Data from an earlier run, which the slow load would find.
  saveEarlierRun(QStringLiteral("Earlier"));
  // Reads stay unanswered until answerReads() below, so the load makes no progress at all and the
  // 100 ms limit is reached.
  readsNeverAnswer_ = true;
  auto o = options();
  o.loadTimeout = std::chrono::milliseconds(100);
  state_ = std::make_unique<app::AppState>(std::move(o));
  state_->start();
  ASSERT_TRUE(waitUntil([&] { return state_->store() != nullptr; }));
  EXPECT_EQ(store().settings().businessName, "Quorvel");
  // Only the fixed beginning of the status is compared. The exact reason is checked in the log
  // entry below.
  EXPECT_TRUE(store().settings().backupStatus.startsWith(
      "Local database could not open on this device. Started a clean local session. "))
      << store().settings().backupStatus.toStdString();
  ASSERT_FALSE(store().appErrorLogs().empty());
  const auto& entry = *store().appErrorLogs().front();
  EXPECT_EQ(entry.message, "Local database could not open. Started a clean session.");
  EXPECT_EQ(entry.error, "Local database startup timed out.");
  EXPECT_EQ(entry.source, "Local database");
  EXPECT_EQ(entry.severity, models::AppErrorSeverity::error);

  const InMemoryPosStore* seeded = state_->store();
  // The slow load gets its answer after all. The store pointer and the business name must both
  // stay those of the clean session.
  storage_->answerReads();
  pump(300);
  EXPECT_EQ(state_->store(), seeded);
  EXPECT_EQ(store().settings().businessName, "Quorvel");
  // The clean session never writes over the data it could not read in time.
  rename(QStringLiteral("Later"));
  // 1500 ms covers more than four debounces of 350 ms, so a save of the clean session would have
  // replaced "Earlier" by now.
  pump(1500);
  EXPECT_EQ(apptest::storedBusinessName(dbPath()), "Earlier");
}

TEST_F(AppStateTest, ALoadSlowerThanTheTimeOutThatKeepsGettingOnOpensTheData) {
  // Four times the time-out, reading all the while.
  state_ = std::make_unique<app::AppState>(
      slowLoad(std::chrono::milliseconds(1'200), std::chrono::milliseconds(300)));
  state_->start();
  // While it reads, the progress page says so.
  ASSERT_TRUE(waitUntil([&] { return !state_->loadingMessage().isEmpty(); }));
  EXPECT_EQ(state_->loadingMessage(),
            "Still reading the local data. Quorvel waits for it as long as the reading gets on.");
  // There is no store until the load ends, so nothing may be read through store() before the next
  // wait has succeeded.
  EXPECT_EQ(state_->store(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return state_->store() != nullptr; }));
  EXPECT_EQ(store().settings().businessName, "Earlier");
  EXPECT_TRUE(state_->loadingMessage().isEmpty());
  EXPECT_TRUE(state_->startupNotice().isEmpty()) << state_->startupNotice().toStdString();
  // It is a session like any other: its changes are saved.
  rename(QStringLiteral("Later"));
  EXPECT_TRUE(waitUntil([&] { return apptest::storedBusinessName(dbPath()) == "Later"; }));
}

TEST_F(AppStateTest, ADataFolderThatMayNotBeWrittenShowsItsDataReadOnlyWithTheReason) {
  saveEarlierRun(QStringLiteral("Earlier"));
  // The owner's write bit is what counts, also for an administrator whom the system would let
  // write.
  const QString folder = QFileInfo(dbPath()).absolutePath();
  const QByteArray encoded = QFile::encodeName(folder);
  // 0555 leaves reading and entering the folder but takes away writing, so the database can still
  // be opened while no file can be created next to it. It is checked before the guard exists, as a
  // failed chmod leaves nothing to restore.
  ASSERT_EQ(::chmod(encoded.constData(), 0555), 0);
  // Gives the owner full rights back on every way out, also when an ASSERT returns early.
  // Otherwise the folder would stay write-protected and its files could not be removed.
  struct Restore {
    QByteArray path;
    ~Restore() { ::chmod(path.constData(), 0700); }
  } restore{encoded};
  // Hidden and system entries are listed too, so that a side file left next to the database would
  // show up in the comparison at the end.
  const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  const QByteArray bytes = apptest::fileBytes(dbPath());

  startApp();
  EXPECT_EQ(store().settings().businessName, "Earlier");
  const QString reason =
      "The folder of the local database " + folder +
      " may not be written, so its data is shown read-only and nothing is saved.";
  EXPECT_TRUE(state_->startupNotice().contains(reason)) << state_->startupNotice().toStdString();
  // The change is accepted in memory; it is the save that is refused, and the refusal puts the
  // reason into the status.
  rename(QStringLiteral("Later"));
  ASSERT_TRUE(waitUntil([&] { return store().settings().backupStatus.contains(reason); }))
      << store().settings().backupStatus.toStdString();
  // The comparison waits until the app state is gone, so that closing it is also covered by the
  // promise to leave the folder as it was.
  state_.reset();
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), files);
  EXPECT_EQ(apptest::fileBytes(dbPath()), bytes);
}

TEST_F(AppStateTest, TheNextStartLoadsWhatWasSaved) {
  startApp();
  rename(QStringLiteral("Kept"));
  ASSERT_TRUE(waitUntil([&] { return apptest::storedBusinessName(dbPath()) == "Kept"; }));
  // The first session has to be gone before the second opens the same database, so that the name
  // can only come from the file.
  state_.reset();
  startApp();
  EXPECT_EQ(store().settings().businessName, "Kept");
}

TEST_F(AppStateTest, ARestaurantRouteKeepsItsOwnDatabase) {
  auto o = options();
  // The route is turned into a namespace: "Cafe-One" becomes "restaurant-cafe-one", in lower case,
  // and this is appended to the database's file name.
  o.launch = app::LaunchLocation::fromText(QStringLiteral("/r/Cafe-One"));
  startApp(std::move(o));
  EXPECT_EQ(state_->persistenceNamespace(), "restaurant-cafe-one");
  ASSERT_TRUE(waitUntil([&] {
    return apptest::storedSnapshot(data_.databasePath("quorvel_pos_local_restaurant-cafe-one.db"))
        .has_value();
  }));
  // The main database must not be created in passing by a start with a restaurant route.
  EXPECT_FALSE(QFileInfo::exists(dbPath()));
}

TEST_F(AppStateTest, ANamespaceSwitchSavesTheStoreLeavesItAndLoadsTheOtherData) {
  startApp();
  rename(QStringLiteral("Main data"));
  const InMemoryPosStore* before = state_->store();
  // No pause after the rename: its debounce is still running, so the switch itself has to save the
  // change before it leaves the store.
  QFuture<void> switching = state_->switchPersistenceNamespace(QStringLiteral("restaurant-other"));
  // While one switch is running a second one is turned down with a finished future. The namespace
  // check below confirms that "restaurant-third" had no effect.
  EXPECT_TRUE(state_->switchPersistenceNamespace(QStringLiteral("restaurant-third")).isFinished());
  ASSERT_TRUE(waitUntil([&] { return switching.isFinished(); }));
  EXPECT_EQ(apptest::storedBusinessName(dbPath()), "Main data");
  EXPECT_NE(state_->store(), before);
  EXPECT_EQ(state_->persistenceNamespace(), "restaurant-other");
  EXPECT_EQ(namespaces_.back(), "restaurant-other");
  EXPECT_EQ(store().settings().businessName, "Quorvel");
  EXPECT_EQ(&state_->scope()->store(), state_->store());
  EXPECT_EQ(app::globalErrorStore(), state_->store());
  EXPECT_TRUE(state_->localServer()->running());
  rename(QStringLiteral("Other data"));
  ASSERT_TRUE(waitUntil([&] {
    return apptest::storedBusinessName(
               data_.databasePath("quorvel_pos_local_restaurant-other.db")) == "Other data";
  }));
  // The change made after the switch must not end up in the database that was left.
  EXPECT_EQ(apptest::storedBusinessName(dbPath()), "Main data");
}

// ------------------------------------------------------------------------------ backups

TEST_F(AppStateTest, ExportWritesTheBackupWhereChosenOrIntoTheDefaultFolder) {
  startApp();
  rename(QStringLiteral("Exported"));
  const QString chosen = data_.path() + QStringLiteral("/chosen.json");
  dialogs_->answer = chosen;
  // The export starts once, when the lambda is created and its future captured. Calling
  // exportBackup() in the body would start another export at each poll.
  ASSERT_TRUE(waitUntil([f = state_->exportBackup()] { return f.isFinished(); }));
  EXPECT_EQ(lastAction(store()), "Backup export saved: " + chosen);
  QFile file(chosen);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const auto parsed = core::parseJson(file.readAll());
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["settings"]["businessName"], "Exported");
  EXPECT_TRUE(dialogs_->requests.back().save);
  EXPECT_TRUE(dialogs_->requests.back().suggestedName.startsWith("quorvel-backup-"));

  // An export without a chosen path is not given up: unlike a cancelled import, it falls back to a
  // folder of its own.
  dialogs_->answer.reset();  // cancelled: the default folder
  ASSERT_TRUE(waitUntil([f = state_->exportBackup()] { return f.isFinished(); }));
  const QString action = lastAction(store());
  ASSERT_TRUE(action.startsWith("Backup export saved: " + data_.path() +
                                "/Downloads/Quorvel Backups/quorvel-backup-"))
      << action.toStdString();
  // Cutting off the fixed beginning of the action text leaves the full path, which must name a
  // real file.
  EXPECT_TRUE(QFileInfo::exists(action.mid(QStringLiteral("Backup export saved: ").size())));
}

TEST_F(AppStateTest, ImportReplacesTheStoreKeepsTheUserAndMovesTheLocalServer) {
  startApp();
  ASSERT_TRUE(store().createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("4321")));
  // Writing the running store to a snapshot and reading it back gives an independent copy that
  // contains the same user. This is what lets the import keep the owner signed in.
  auto backup = persistence::storeFromSnapshot(persistence::storeToSnapshot(store()), {});
  backup->updateSettings([](models::PosSettings& s) {
    s.businessName = QStringLiteral("From backup");
    s.quorvelPortalConnected = true;
  });
  // The guest order below asks for "burger", so the item has to be in the imported data.
  store::internals(*backup).insert(burger());
  dialogs_->answer = writeBackupFile(*backup, QStringLiteral("backup.json"));
  const quint16 port = state_->localServer()->port();

  ASSERT_TRUE(waitUntil([f = state_->importBackup()] { return f.isFinished(); }));
  EXPECT_EQ(store().settings().businessName, "From backup");
  ASSERT_TRUE(store().currentUser());
  EXPECT_EQ(store().currentUser()->name, "Owner");
  // Compares the records themselves, not their names: a current user still taken from the replaced
  // store would have the right name and yet fail here.
  EXPECT_EQ(store().currentUser(), store().users().front());  // the imported record of that user
  EXPECT_EQ(lastAction(store()), "Backup import completed.");
  EXPECT_EQ(&state_->scope()->store(), state_->store());
  EXPECT_EQ(app::globalErrorStore(), state_->store());
  ASSERT_TRUE(waitUntil([&] { return apptest::storedBusinessName(dbPath()) == "From backup"; }));

  // Guests' orders land in the imported store.
  ASSERT_EQ(state_->localServer()->port(), port);
  const auto answer =
      apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "7"));
  EXPECT_EQ(answer.status, 201) << answer.body.toStdString();
  ASSERT_EQ(store().tickets().size(), 1u);
  EXPECT_TRUE(store().tickets().front()->note.startsWith("Quorvel order - Table "));
  // Its kitchen ticket and receipt went to the printing service the app state set.
  EXPECT_TRUE(waitUntil([&] { return printing_->jobs == 2; })) << printing_->jobs;
  EXPECT_EQ(store().printDispatch(), printing_);
}

TEST_F(AppStateTest, ImportOfAFileThatIsNotABackupKeepsTheDataAndCancelIsOnlyLogged) {
  startApp();
  rename(QStringLiteral("Current"));
  const InMemoryPosStore* current = state_->store();
  const QString path = data_.path() + QStringLiteral("/notes.txt");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("shopping list");
  }
  dialogs_->answer = path;
  ASSERT_TRUE(waitUntil([f = state_->importBackup()] { return f.isFinished(); }));
  EXPECT_EQ(state_->store(), current);
  EXPECT_EQ(store().settings().backupStatus,
            "Backup import failed. Select a valid Quorvel backup.");
  EXPECT_EQ(store().appErrorLogs().front()->source, "Backup import");

  dialogs_->answer.reset();
  ASSERT_TRUE(waitUntil([f = state_->importBackup()] { return f.isFinished(); }));
  EXPECT_EQ(state_->store(), current);
  EXPECT_EQ(lastAction(store()), "Backup import cancelled.");
}

TEST_F(AppStateTest, ResetKeepsAccountUsersAndSettingsAndDropsTheDay) {
  startApp();
  ASSERT_TRUE(store().createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("4321")));
  store::internals(store()).insert(burger());
  store().openQuickSale();
  // The seeded menu is empty, so the last item is the burger inserted above. It gives the open
  // ticket some content for the reset to drop.
  EXPECT_TRUE(store().addItem(store().menuItems().back()));
  store().updateSettings([](models::PosSettings& s) { s.businessName = QStringLiteral("Kept"); });
  models::RestaurantAccount account = store().restaurantAccount();
  account.restaurantName = QStringLiteral("Grill House");
  store::internals(store()).setRestaurantAccount(account);
  ASSERT_EQ(store().tickets().size(), 1u);
  // The changes have to be on disk before the writes are counted. A save still waiting would take
  // the index at which the clearing write is expected below.
  ASSERT_TRUE(waitUntil([&] { return apptest::storedBusinessName(dbPath()) == "Kept"; }));
  pump(100);
  const std::size_t before = storage_->writes.size();

  ASSERT_TRUE(waitUntil([f = state_->resetLocalDatabase()] { return f.isFinished(); }));
  EXPECT_TRUE(store().tickets().empty());
  EXPECT_EQ(store().menuItems().size(), 0u);  // the seeded menu
  EXPECT_EQ(store().settings().businessName, "Kept");
  EXPECT_EQ(store().restaurantAccount().restaurantName, "Grill House");
  EXPECT_EQ(store().users().size(), 1u);
  ASSERT_TRUE(store().currentUser());
  EXPECT_EQ(store().currentUser()->name, "Owner");
  EXPECT_EQ(store().pendingSyncChangeCount(), 0);
  EXPECT_EQ(store().settings().backupStatus, "Local database reset completed");

  // First the stored rows were cleared, then the new store was saved with its reset status.
  ASSERT_GE(storage_->writes.size(), before + 2);
  EXPECT_TRUE(storage_->writes[before].utf8Text.trimmed().isEmpty());
  EXPECT_TRUE(storage_->writes[before + 1].utf8Text.contains(
      "Local database reset completed. Account, payment, and online setup preserved."));
  ASSERT_TRUE(waitUntil([&] {
    // Between the clearing and the new save there may be no snapshot to read, so a missing one
    // only means to poll again.
    const auto stored = apptest::storedSnapshot(dbPath());
    return stored && (*stored)["tickets"].empty() &&
           (*stored)["settings"]["backupStatus"] == "Local database reset completed";
  }));
  // The automatic backup row no longer holds the day either.
  const auto backupRow = apptest::storedSnapshot(dbPath(), "backup");
  // The backup row may be absent, and then there is no old day left in it to check.
  if (backupRow) {
    EXPECT_TRUE((*backupRow)["tickets"].empty());
  }
}

TEST_F(AppStateTest, RetryOnlineSyncSaysWhyTheCloudDoesNotSync) {
  startApp();
  ASSERT_TRUE(waitUntil([f = state_->retryOnlineSync()] { return f.isFinished(); }));
  EXPECT_EQ(store().settings().backupStatus, "Offline only. Cloud sync is disabled.");
  // Everything the cloud needs by way of settings is filled in here, so the remaining reason is
  // the missing connection and the status has to change accordingly.
  store().updateSettings([](models::PosSettings& s) {
    s.databaseMode = models::DatabaseMode::hybridOfflineFirst;
    s.firebaseProjectId = QStringLiteral("project");
    s.firestoreRestaurantPath = QStringLiteral("restaurants/grill");
  });
  // The future is not awaited: in this case the status is set before the call returns.
  state_->retryOnlineSync();
  EXPECT_EQ(store().settings().backupStatus,
            "Cloud is not connected on this device. Cloud sync did not run.");
}

TEST_F(AppStateTest, CallbacksOfTheScopeRunTheAppStatesWork) {
  startApp();
  dialogs_->answer.reset();
  // A cancelled import leaves an action in the log, which is enough to see that the callback
  // reached the app state.
  const auto& callbacks = state_->scope()->callbacks();
  ASSERT_TRUE(waitUntil([f = callbacks.onImportBackup()] { return f.isFinished(); }));
  EXPECT_EQ(lastAction(store()), "Backup import cancelled.");
}

// ------------------------------------------------------------------------------ update check

class HeldUpdates final : public app::AppUpdateService {
 public:
  bool canCheckAppUpdates() const override { return true; }
  QFuture<std::optional<app::AppUpdateInfo>> checkAppUpdate() override {
    promise = std::make_shared<QPromise<std::optional<app::AppUpdateInfo>>>();
    promise->start();
    return promise->future();
  }
  void answer(app::AppUpdateInfo info) {
    promise->addResult(std::optional<app::AppUpdateInfo>(info));
    // A result alone does not complete the future; code waiting for its end goes on only after
    // this call.
    promise->finish();
  }
  std::shared_ptr<QPromise<std::optional<app::AppUpdateInfo>>> promise;
};

TEST_F(AppStateTest, AnAvailableUpdateIsOfferedOnceAndALateAnswerIsIgnored) {
  auto updates = std::make_shared<HeldUpdates>();
  auto o = options();
  o.updateService = updates;
  startApp(std::move(o));
  app::AppUpdateInfo info;
  info.updateAvailable = true;
  info.latestVersion = QStringLiteral("v0.2.0+20");
  updates->answer(info);
  ASSERT_TRUE(waitUntil([&] { return state_->appUpdateInfo().has_value(); }));
  EXPECT_FALSE(state_->updateRequired());
  EXPECT_TRUE(state_->takeOptionalUpdatePrompt());
  // Taking the prompt uses it up, although the update information itself stays available.
  EXPECT_FALSE(state_->takeOptionalUpdatePrompt());

  // A check slower than its time-out has no effect.
  state_.reset();
  auto late = std::make_shared<HeldUpdates>();
  auto slow = options();
  slow.updateService = late;
  slow.updateCheckTimeout = std::chrono::milliseconds(50);
  startApp(std::move(slow));
  // Four times the 50 ms limit, so the check has been given up before the answer arrives.
  pump(200);
  // The late answer reports a required update on top of the available one. Even this must leave
  // the app state without update information.
  info.updateRequired = true;
  late->answer(info);
  pump(200);
  EXPECT_FALSE(state_->appUpdateInfo().has_value());
}

}  // namespace
