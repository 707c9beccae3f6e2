// What the app state tells people and what is on disk: orders confirmed only once saved, saves
// that a steady stream cannot hold back, a database held by another program, imports that would
// empty the store.

#include <sys/stat.h>

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

#include "app_fixture.h"
#include "http/local_routes.h"

namespace {

using apptest::waitUntil;
using store::InMemoryPosStore;

std::shared_ptr<const models::Ticket> ticketWithTable(InMemoryPosStore& s, const QString& table) {
  for (const auto& t : s.tickets()) {
    if (t && t->carPlate == table) return t;
  }
  return nullptr;
}

// One column of the rows of a query on a connection of its own (as an SQL tool reads the file).
QStringList fileColumn(const QString& dbPath, const QString& sql) {
  persistence::SqliteDatabase db(dbPath, true);
  persistence::SqliteStatement query(db.handle(), sql);
  QStringList out;
  while (query.step()) out << query.text(0);
  return out;
}

int journalEntries(const QString& dbPath) {
  if (fileColumn(dbPath, "SELECT name FROM sqlite_master WHERE name = 'app_state_journal'")
          .isEmpty()) {
    return 0;
  }
  // The saves in it; a fold leaves one row that marks how far it reached.
  return fileColumn(dbPath,
                    "SELECT count(*) FROM app_state_journal WHERE entry NOT LIKE "
                    "'%journal folded%'")
      .value(0)
      .toInt();
}

QString primaryRow(const QString& dbPath) {
  return fileColumn(dbPath, "SELECT state_value FROM app_state WHERE state_key = 'primary'")
      .value(0);
}

struct FileTimes {
  qint64 size = -1;
  long long modifiedNs = 0;
  bool operator==(const FileTimes&) const = default;
};

FileTimes fileTimes(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {static_cast<qint64>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

QStringList unsavedFiles(const QString& dbPath) {
  return QDir(QFileInfo(dbPath).absolutePath())
      .entryList({QStringLiteral("*.unsaved-*.json")}, QDir::Files);
}

class AppDurabilityTest : public apptest::AppFixture {
 protected:
  // Data of an earlier run: the phone menu switched on, with one item.
  void prepareMenu() {
    auto s = InMemoryPosStore::seeded();
    s->updateSettings([](models::PosSettings& st) {
      st.quorvelPortalConnected = true;
      st.businessName = QStringLiteral("Harbour Grill");
    });
    store::internals(*s).insert(apptest::burger());
    auto storage = std::shared_ptr<persistence::LocalStateStorage>(
        persistence::createLocalStateStorage(QString()));
    persistence::LocalPosPersistence(storage).save(*s).waitForFinished();
    storage->close(std::chrono::seconds(5));
  }

  int ticketsWithTable(const QString& table) {
    int n = 0;
    for (const auto& t : store().tickets()) n += t && t->carPlate == table ? 1 : 0;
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
  EXPECT_TRUE(store().settings().backupStatus.startsWith("Local save failed."))
      << store().settings().backupStatus.toStdString();
  // The staff see that the guest was not given the order's number.
  const auto ticket = ticketWithTable(store(), "9");
  ASSERT_TRUE(waitUntil([&] { return ticket->notConfirmedToGuest; }));
}

// Another program holds the database (an SQL tool with a transaction open) while guests order:
// each order is kept beside the database, durably, and confirmed; none is told it was not saved,
// and all go into the database once it lets go.
TEST_F(AppDurabilityTest, OrdersWhileAnotherProgramHoldsTheDatabaseAreConfirmed) {
  prepareMenu();
  startAndSettle();
  {
    persistence::SqliteDatabase other(dbPath());
    other.execute("BEGIN IMMEDIATE");
    other.execute("UPDATE app_state SET updated_at = updated_at");
    for (int i = 0; i < 3; ++i) {
      const auto answer =
          apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "6"));
      EXPECT_EQ(answer.status, 201) << answer.body.toStdString();
    }
    EXPECT_TRUE(QFile::exists(dbPath() + ".steps"));
    other.execute("COMMIT");
  }
  EXPECT_TRUE(waitUntil([&] {
    return fileColumn(dbPath(), "SELECT count(*) FROM pos_tickets WHERE car_plate = '6'") ==
           QStringList{"3"};
  }));
  EXPECT_TRUE(waitUntil([&] { return !QFile::exists(dbPath() + ".steps"); }));
  for (const auto& t : store().tickets()) {
    if (t->carPlate == "6") {
      EXPECT_FALSE(t->notConfirmedToGuest);
    }
  }
}

// A guest told that the order could not be saved may send it again: the counter keeps one order,
// marked for the staff until the guest has its number, and knows the order's key after a restart.
TEST_F(AppDurabilityTest, AnOrderSentAgainWithItsKeyIsAnsweredWithTheOrderItMade) {
  prepareMenu();
  startAndSettle();
  const QByteArray body =
      R"({"customerRef":"7","orderMode":"table","orderKey":"3f9a0c1e","items":[{"menuItemId":"burger","quantity":1}]})";
  storage_->failWrites = true;
  EXPECT_EQ(apptest::httpRequest("POST", url("/api/orders"), body).status, 503);
  ASSERT_EQ(ticketsWithTable("7"), 1);
  const auto ticket = ticketWithTable(store(), "7");
  EXPECT_EQ(ticket->guestOrderKey, "3f9a0c1e");
  ASSERT_TRUE(waitUntil([&] { return ticket->notConfirmedToGuest; }));

  storage_->failWrites = false;
  const auto again = apptest::httpRequest("POST", url("/api/orders"), body);
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(core::parseJson(again.body)->value("orderNo", std::string()),
            ticket->number.toStdString());
  EXPECT_EQ(ticketsWithTable("7"), 1);
  ASSERT_TRUE(waitUntil([&] { return !ticket->notConfirmedToGuest; }));

  // Another key is another order.
  QByteArray other = body;
  other.replace("3f9a0c1e", "77d2");
  EXPECT_EQ(apptest::httpRequest("POST", url("/api/orders"), other).status, 201);
  EXPECT_EQ(ticketsWithTable("7"), 2);

  state_.reset();
  startApp();
  const auto afterRestart = apptest::httpRequest("POST", url("/api/orders"), body);
  EXPECT_EQ(afterRestart.status, 201);
  EXPECT_EQ(core::parseJson(afterRestart.body)->value("orderNo", std::string()),
            ticket->number.toStdString());
  EXPECT_EQ(ticketsWithTable("7"), 2);
}

TEST_F(AppDurabilityTest, AReadOnlyDatabaseRefusesOrdersInsteadOfConfirmingThem) {
  prepareMenu();
  ASSERT_EQ(::chmod(QFile::encodeName(dbPath()).constData(), 0400), 0);
  startApp();
  const auto answer =
      apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "4"));
  EXPECT_EQ(answer.status, 503) << answer.body.toStdString();
  EXPECT_EQ(ticketsWithTable("4"), 1);
  // A session that may not write keeps nothing aside at its end either.
  EXPECT_TRUE(state_->shutDown());
  EXPECT_TRUE(unsavedFiles(dbPath()).isEmpty());
  ::chmod(QFile::encodeName(dbPath()).constData(), 0600);
}

// The last save at the end of the run fails (a full disk): what the store holds is kept in a file
// beside the database, stderr says where, and the run does not end as a success.
TEST_F(AppDurabilityTest, ALastSaveThatFailsKeepsTheStoreBesideTheDatabase) {
  prepareMenu();
  startAndSettle();
  storage_->failWrites = true;
  rename(QStringLiteral("Dockside Grill"));
  testing::internal::CaptureStderr();
  const bool kept = state_->shutDown();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(kept);
  const QStringList files = unsavedFiles(dbPath());
  ASSERT_EQ(files.size(), 1);
  QFile file(QFileInfo(dbPath()).absolutePath() + QLatin1Char('/') + files[0]);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("\"businessName\":\"Dockside Grill\""));
  EXPECT_NE(said.find("the last save failed (disk full); what it held was written to " +
                      QFile::encodeName(file.fileName()).toStdString()),
            std::string::npos)
      << said;
  EXPECT_FALSE(state_->shutDown());  // asked again: the same answer, nothing written twice
  EXPECT_EQ(unsavedFiles(dbPath()).size(), 1);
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
  EXPECT_EQ(store().settings().backupStatus,
            "Backup import failed. Select a valid Quorvel backup.");
  EXPECT_EQ(store().settings().businessName, "Harbour Grill");
  EXPECT_TRUE(QDir(backups).entryList(QDir::Files).isEmpty());

  // A real backup: the data it replaces is kept in a backup file first, which the status names.
  auto other = InMemoryPosStore::seeded();
  other->updateSettings(
      [](models::PosSettings& st) { st.businessName = QStringLiteral("Other Place"); });
  dialogs_->answer = writeBackupFile(*other, QStringLiteral("other.json"));
  ASSERT_TRUE(
      waitUntil([f = state_->scope()->callbacks().onImportBackup()] { return f.isFinished(); }));
  EXPECT_EQ(store().settings().businessName, "Other Place");
  const QStringList kept = QDir(backups).entryList(QDir::Files);
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(store().settings().backupStatus,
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
  EXPECT_EQ(store().settings().businessName, "Harbour Grill");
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
  EXPECT_TRUE(store().settings().backupStatus.contains(notice))
      << store().settings().backupStatus.toStdString();
  // The clean session saves: the first administrator made now is there at the next start.
  rename(QStringLiteral("Fresh Start"));
  ASSERT_TRUE(waitUntil([&] { return apptest::storedBusinessName(dbPath()) == "Fresh Start"; }));
  state_->dismissStartupNotice();
  EXPECT_TRUE(state_->startupNotice().isEmpty());
  state_.reset();
  startApp();
  EXPECT_EQ(store().settings().businessName, "Fresh Start");
  EXPECT_TRUE(state_->startupNotice().isEmpty());
}

// The database holds the store as it was left: a start that only says so on the status line
// writes nothing, neither at once nor at its end; the first order after it is one small step.
// (The first start on data without this installation's id writes the id.)
TEST_F(AppDurabilityTest, AStartThatChangesNothingWritesNothing) {
  prepareMenu();
  startApp();
  const QString installation = store().settings().installedDeviceId;
  ASSERT_FALSE(installation.isEmpty());
  ASSERT_TRUE(waitUntil([&] {
    const auto stored = apptest::storedSnapshot(dbPath());
    return stored && (*stored)["settings"].value("installedDeviceId", std::string()) ==
                         installation.toStdString();
  }));
  state_.reset();

  const QString stored = primaryRow(dbPath());
  const FileTimes before = fileTimes(dbPath());
  app::AppStateOptions o = options();
  o.saveDelay = std::chrono::milliseconds(20);
  o.longestSaveDelay = std::chrono::milliseconds(50);
  startApp(o);
  EXPECT_EQ(store().settings().installedDeviceId, installation);
  ASSERT_TRUE(waitUntil(
      [&] { return store().settings().backupStatus.startsWith("Local Quorvel server running"); }));
  apptest::pump(300);  // many times the save delay
  EXPECT_TRUE(storage_->writes.empty());
  state_.reset();  // the end of the run
  EXPECT_EQ(fileTimes(dbPath()), before);
  for (const char* companion : {"-wal", "-journal", ".steps"}) {
    EXPECT_FALSE(QFile::exists(dbPath() + companion)) << companion;
  }

  startApp(o);
  const auto answer =
      apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "5"));
  EXPECT_EQ(answer.status, 201);
  // The order is a step in the journal (its print jobs may follow in a step of their own on a
  // busy machine), never a rewrite of the stored whole.
  const int steps = journalEntries(dbPath());
  EXPECT_GE(steps, 1);
  EXPECT_LE(steps, 3);
  EXPECT_EQ(primaryRow(dbPath()), stored);
  EXPECT_EQ(fileColumn(dbPath(), "SELECT car_plate FROM pos_tickets"), QStringList{"5"});
}

// Orders posted all at once are confirmed together: a save holds every order that came before it
// began, and each guest waits for the save that holds the order, not for one of its own.
TEST_F(AppDurabilityTest, ABurstOfGuestOrdersIsConfirmedByAFewSaves) {
  prepareMenu();
  startAndSettle();
  const std::size_t savesBefore = storage_->writes.size();
  constexpr int kGuests = 200;
  std::vector<std::unique_ptr<QTcpSocket>> guests;
  std::vector<QByteArray> answers(kGuests);
  int closed = 0;
  const quint16 port = state_->localServer()->port();
  for (int i = 0; i < kGuests; ++i) {
    auto socket = std::make_unique<QTcpSocket>();
    QTcpSocket* raw = socket.get();
    const QByteArray body = apptest::guestOrderBody("burger", "9");
    QObject::connect(raw, &QTcpSocket::connected, raw, [raw, body] {
      raw->write(
          "POST /api/orders HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
          "application/json\r\nConnection: close\r\nContent-Length: " +
          QByteArray::number(body.size()) + "\r\n\r\n" + body);
    });
    QObject::connect(raw, &QTcpSocket::readyRead, raw,
                     [raw, &answers, i] { answers[i] += raw->readAll(); });
    QObject::connect(raw, &QTcpSocket::disconnected, raw, [&closed] { ++closed; });
    raw->connectToHost(QHostAddress::LocalHost, port);
    guests.push_back(std::move(socket));
  }
  ASSERT_TRUE(waitUntil([&] { return closed == kGuests; }, 30'000)) << closed;
  int created = 0;
  for (const QByteArray& a : answers) created += a.startsWith("HTTP/1.1 201") ? 1 : 0;
  EXPECT_EQ(created, kGuests);
  EXPECT_EQ(ticketsWithTable("9"), kGuests);
  const std::size_t saves = storage_->writes.size() - savesBefore;
  EXPECT_GE(saves, 1u);
  EXPECT_LE(saves, 20u);
}

// The small saves go into the stored snapshot in the background: after a quiet moment, and while
// changes never stop, at the latest after the longest time. The backup row is the primary before.
TEST_F(AppDurabilityTest, SavesAreFoldedIntoTheSnapshotWhenQuietAndWhileBusyAtTheLatest) {
  prepareMenu();
  compactionThreshold_ = 1;  // every save is worth a fold here
  app::AppStateOptions quiet = options();
  quiet.foldAfterQuiet = std::chrono::milliseconds(300);
  quiet.foldAtLatest = std::chrono::hours(1);
  startApp(quiet);
  rename(QStringLiteral("Quiet Grill"));
  ASSERT_TRUE(waitUntil([&] {
    return apptest::storedBusinessName(dbPath()) == "Quiet Grill" && journalEntries(dbPath()) == 0;
  }));
  const auto backup = apptest::storedSnapshot(dbPath(), "backup");
  ASSERT_TRUE(backup);
  EXPECT_EQ((*backup)["settings"].value("businessName", std::string()), "Harbour Grill");
  state_.reset();

  app::AppStateOptions busy = options();
  busy.foldAfterQuiet = std::chrono::hours(1);
  busy.foldAtLatest = std::chrono::milliseconds(500);
  startApp(busy);
  // A change every 100 ms: never a quiet moment.
  bool folded = false;
  QElapsedTimer streaming;
  streaming.start();
  for (int n = 0; !folded && streaming.elapsed() < 10'000; ++n) {
    rename(QStringLiteral("Busy Grill %1").arg(n));
    apptest::pump(100);
    folded = apptest::storedBusinessName(dbPath()).startsWith("Busy Grill");
  }
  EXPECT_TRUE(folded);
}

// The exit after orders of a store too large to fold in at once (here every store counts as
// one): the journal is left complete, nothing is rewritten, and the next start has every order.
TEST_F(AppDurabilityTest, AnExitAfterOrdersLeavesTheJournalAndTheNextStartHasEveryOrder) {
  prepareMenu();
  foldAtCloseLimit_ = 0;
  startAndSettle();
  const QString primaryBefore = primaryRow(dbPath());
  QStringList numbers;
  for (int i = 0; i < 6; ++i) {
    const auto answer =
        apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "7"));
    ASSERT_EQ(answer.status, 201);
  }
  for (const auto& t : store().tickets()) {
    if (t->carPlate == "7") numbers << t->number;
  }
  ASSERT_EQ(numbers.size(), 6);
  state_.reset();  // the end of the run, right after the orders

  EXPECT_EQ(primaryRow(dbPath()), primaryBefore);
  EXPECT_GE(journalEntries(dbPath()), 1);
  EXPECT_EQ(fileColumn(dbPath(), "SELECT count(*) FROM pos_tickets WHERE car_plate = '7'"),
            QStringList{"6"});
  for (const char* companion : {"-wal", ".steps"}) {
    EXPECT_FALSE(QFile::exists(dbPath() + companion)) << companion;
  }
  startApp();
  QStringList again;
  for (const auto& t : store().tickets()) {
    if (t->carPlate == "7") again << t->number;
  }
  EXPECT_EQ(again, numbers);
}

}  // namespace
