// What the app state tells people and what is on disk: orders confirmed only once saved, saves
// that a steady stream cannot hold back, a database held by another program, imports that would
// empty the store.

#include <sys/stat.h>

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "app_fixture.h"
#include "http/local_routes.h"

namespace {

using apptest::waitUntil;
using store::InMemoryPosStore;

class AppDurabilityTest : public apptest::AppFixture {
 protected:
  // Data of an earlier run: the phone menu switched on, with one item.
  void prepareMenu() {
    auto s = InMemoryPosStore::seeded();
    s->settings.quorvelPortalConnected = true;
    s->settings.businessName = QStringLiteral("Harbour Grill");
    s->menuItems.push_back(apptest::burger());
    auto storage = std::shared_ptr<persistence::LocalStateStorage>(
        persistence::createLocalStateStorage(QString()));
    persistence::LocalPosPersistence(storage).save(*s).waitForFinished();
    storage->close(std::chrono::seconds(5));
  }

  int ticketsWithTable(const QString& table) {
    int n = 0;
    for (const auto& t : store().tickets) n += t && t->carPlate == table ? 1 : 0;
    return n;
  }

  QNetworkAccessManager network_;
  QNetworkReply* postOrder(const char* table) {
    QNetworkRequest request{QUrl(url("/api/orders"))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    return network_.post(request, apptest::guestOrderBody("burger", table));
  }
};

TEST_F(AppDurabilityTest, AGuestOrderIsConfirmedOnlyOnceItIsOnDisk) {
  prepareMenu();
  startAndSettle();
  storage_->holdWrites = true;
  QNetworkReply* reply = postOrder("5");
  // In the store at once, but not confirmed while its save is held back.
  ASSERT_TRUE(waitUntil([&] { return ticketsWithTable("5") == 1; }));
  apptest::pump(600);
  EXPECT_FALSE(reply->isFinished());
  ASSERT_GE(storage_->heldCount(), 1);
  storage_->release();
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
  const auto stored = apptest::storedSnapshot(dbPath());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(core::writeJsonUtf8((*stored)["tickets"]).contains("\"carPlate\":\"5\""));
  reply->deleteLater();
}

TEST_F(AppDurabilityTest, AnOrderWhoseSaveFailsIsRefusedWith503AndStaysForTheStaff) {
  prepareMenu();
  startAndSettle();
  storage_->failWrites = true;
  const auto answer =
      apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "9"));
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(core::parseJson(answer.body)->value("error", std::string()), http::kNotStoredMessage);
  EXPECT_EQ(ticketsWithTable("9"), 1);
  EXPECT_TRUE(store().settings.backupStatus.startsWith("Local save failed."))
      << store().settings.backupStatus.toStdString();
}

TEST_F(AppDurabilityTest, AReadOnlyDatabaseRefusesOrdersInsteadOfConfirmingThem) {
  prepareMenu();
  ASSERT_EQ(::chmod(QFile::encodeName(dbPath()).constData(), 0400), 0);
  startApp();
  const auto answer =
      apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "4"));
  EXPECT_EQ(answer.status, 503) << answer.body.toStdString();
  EXPECT_EQ(ticketsWithTable("4"), 1);
  ::chmod(QFile::encodeName(dbPath()).constData(), 0600);
}

TEST_F(AppDurabilityTest, ASteadyStreamOfChangesIsSavedAtLeastOnceASecond) {
  startAndSettle();
  const std::size_t before = storage_->writes.size();
  QElapsedTimer streaming;
  streaming.start();
  std::vector<qint64> changedAt;
  // A change every 200 ms for three seconds: the 350 ms debounce alone would never end.
  while (streaming.elapsed() < 3000) {
    rename(QStringLiteral("Grill ") + QString::number(changedAt.size()));
    changedAt.push_back(clock_.elapsed());
    apptest::pump(200);
  }
  std::vector<qint64> writtenAt;
  for (std::size_t i = before; i < storage_->writes.size(); ++i) {
    writtenAt.push_back(storage_->writes[i].atMs);
  }
  ASSERT_GE(writtenAt.size(), 2u);
  // The first change waits at most the longest delay (and a little for the loop).
  EXPECT_LE(writtenAt.front() - changedAt.front(), 1200);
  for (std::size_t i = 1; i < writtenAt.size(); ++i) {
    EXPECT_LE(writtenAt[i] - writtenAt[i - 1], 1300) << "between saves " << i - 1 << " and " << i;
  }
}

TEST_F(AppDurabilityTest, ABackupWithoutTheStoresDataIsRefusedAndAnImportKeepsWhatItReplaces) {
  prepareMenu();
  startAndSettle();
  const QString backups = data_.path() + "/Downloads/Quorvel Backups";

  // Any JSON object is not a backup: nothing changes and nothing is written.
  QFile hello(data_.path() + "/hello.json");
  ASSERT_TRUE(hello.open(QIODevice::WriteOnly));
  hello.write("{\"hello\":1}");
  hello.close();
  dialogs_->answer = hello.fileName();
  ASSERT_TRUE(
      waitUntil([f = state_->scope()->callbacks().onImportBackup()] { return f.isFinished(); }));
  EXPECT_EQ(store().settings.backupStatus, "Backup import failed. Select a valid Quorvel backup.");
  EXPECT_EQ(store().settings.businessName, "Harbour Grill");
  EXPECT_TRUE(QDir(backups).entryList(QDir::Files).isEmpty());

  // A real backup: the data it replaces is kept in a backup file first, which the status names.
  auto other = InMemoryPosStore::seeded();
  other->settings.businessName = QStringLiteral("Other Place");
  dialogs_->answer = writeBackupFile(*other, QStringLiteral("other.json"));
  ASSERT_TRUE(
      waitUntil([f = state_->scope()->callbacks().onImportBackup()] { return f.isFinished(); }));
  EXPECT_EQ(store().settings.businessName, "Other Place");
  const QStringList kept = QDir(backups).entryList(QDir::Files);
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(store().settings.backupStatus,
            "Backup import completed. The data it replaced was saved in " + backups + "/" +
                kept[0] + ".");
  QFile keptFile(backups + "/" + kept[0]);
  ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
  EXPECT_TRUE(keptFile.readAll().contains("Harbour Grill"));
}

TEST_F(AppDurabilityTest, ADatabaseHeldByAnotherProgramIsWaitedForAndNothingIsWrittenOverIt) {
  prepareMenu();
  persistence::SqliteDatabase other(dbPath());
  other.execute("BEGIN EXCLUSIVE");
  other.execute("UPDATE app_state SET updated_at = updated_at");
  app::AppStateOptions o = options();
  o.loadTimeout = std::chrono::milliseconds(1500);
  o.loadRetryDelay = std::chrono::milliseconds(100);
  state_ = std::make_unique<app::AppState>(std::move(o));
  state_->start();
  ASSERT_TRUE(waitUntil(
      [&] { return state_->loadingMessage() == "Waiting for the local database..."; }, 5000));
  EXPECT_EQ(state_->store(), nullptr);
  // Held for long: it says so, and still writes nothing.
  ASSERT_TRUE(waitUntil(
      [&] {
        return state_->loadingMessage() ==
               "The local database is held by another program. Quorvel writes nothing until it is "
               "free, and keeps trying.";
      },
      8000));
  EXPECT_EQ(state_->store(), nullptr);
  EXPECT_TRUE(storage_->writes.empty());
  other.execute("COMMIT");
  // Free again: the restaurant's own data, not a clean session.
  ASSERT_TRUE(waitUntil([&] { return state_->store() != nullptr; }, 8000));
  EXPECT_EQ(store().settings.businessName, "Harbour Grill");
  EXPECT_TRUE(state_->loadingMessage().isEmpty());
}

TEST_F(AppDurabilityTest, AFileThatIsNoDatabaseIsShownOverTheFirstScreenUntilDismissed) {
  QDir().mkpath(data_.stateDir());
  QFile garbage(dbPath());
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write(QByteArray(2048, 'q'));
  garbage.close();
  startApp();
  const QString notice = state_->startupNotice();
  EXPECT_TRUE(
      notice.startsWith("The local database file could not be read as a database. It was "
                        "kept in " +
                        data_.stateDir() + "/quorvel_pos_local.rescue-"))
      << notice.toStdString();
  EXPECT_TRUE(store().settings.backupStatus.contains(notice))
      << store().settings.backupStatus.toStdString();
  // The clean session saves: the first administrator made now is there at the next start.
  rename(QStringLiteral("Fresh Start"));
  ASSERT_TRUE(waitUntil([&] { return apptest::storedBusinessName(dbPath()) == "Fresh Start"; }));
  state_->dismissStartupNotice();
  EXPECT_TRUE(state_->startupNotice().isEmpty());
  state_.reset();
  startApp();
  EXPECT_EQ(store().settings.businessName, "Fresh Start");
  EXPECT_TRUE(state_->startupNotice().isEmpty());
}

}  // namespace
