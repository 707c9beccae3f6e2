// The program itself, started as a process the way scripts/run.sh starts it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <map>
#include <set>

#include "app/app_state.h"
#include "app_test_support.h"
#include "persistence/local_pos_persistence.h"
#include "store/pos_store.h"
#include "support/screenshots.h"
#include "support/store_internals.h"
#include "ui/app_root.h"
#include "ui/theme/theme.h"
#include "ui/widgets/wrapping_text.h"

namespace {

using apptest::waitUntil;

class ProgramTest : public ::testing::Test {
 protected:
  // Starts quorvel-pos on the test's data folder, its local server on a free port.
  void startProgram(const QStringList& arguments = {QStringLiteral("/")}) {
    port_ = apptest::freePort();
    startCopy(program_, port_, arguments);
  }
  // Starts quorvel-pos as `program` on the test's data folder, its local server on `port`.
  void startCopy(QProcess& program, quint16 port, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATA"), data_.path());
    env.insert(QStringLiteral("HOME"), data_.path());
    env.insert(QStringLiteral("USERPROFILE"), data_.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUORVEL_LOCAL_SERVER_PORT"), QString::number(port));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QV_BINARY_DIR "/quorvel-pos"), arguments);
    ASSERT_TRUE(program.waitForStarted(10'000));
  }
  ~ProgramTest() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(10'000);
    }
  }

  QString url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QString::fromLatin1(path));
  }
  apptest::HttpAnswer health() { return apptest::httpRequest("GET", url("/health"), {}, 1000); }
  bool serving() {
    return waitUntil([&] { return health().status == 200; }, 20'000);
  }
  // The tickets of the stored snapshot.
  core::Json storedTickets() const {
    const auto snapshot = apptest::storedSnapshot(data_.databasePath());
    return snapshot && snapshot->contains("tickets") ? (*snapshot)["tickets"] : core::Json::array();
  }
  // Data of an earlier run: a menu item the guests' menu offers; with `cashier`, also a
  // cashier who signs in with 1234 and a table on the floor.
  void prepareMenu(bool cashier = false) {
    auto s = store::InMemoryPosStore::seeded();
    s->updateSettings([](models::PosSettings& st) { st.quorvelPortalConnected = true; });
    store::internals(*s).insert(std::make_shared<models::MenuItem>(models::MenuItemFields{
        .id = "burger", .categoryId = "cat-food", .name = "Burger", .price = 2}));
    if (cashier) {
      ASSERT_TRUE(s->createFirstAdmin(QStringLiteral("Sara"), QStringLiteral("1234")));
      s->addTable(QStringLiteral("loc1"), QStringLiteral("T1"), 4, QStringLiteral("Hall"));
      s->logout();
    }
    auto storage = std::shared_ptr<persistence::LocalStateStorage>(
        persistence::createLocalStateStorage(QString()));
    persistence::LocalPosPersistence(storage).save(*s).waitForFinished();
    storage->close(std::chrono::seconds(5));
  }
  // The phone-menu orders the program lists now: id to order number.
  std::map<std::string, std::string> listedOrders() {
    const auto answer = apptest::httpRequest("GET", url("/api/orders"));
    std::map<std::string, std::string> out;
    const auto list = core::parseJson(answer.body);
    if (!list || !list->is_array()) return out;
    for (const auto& order : *list) {
      out[order.value("id", std::string())] = order.value("orderNo", std::string());
    }
    return out;
  }

  apptest::TempDataFolder data_;
  QProcess program_;
  quint16 port_ = 0;
};

TEST_F(ProgramTest, OnAnEmptyDataFolderTheDatabaseAppearsAndTheLocalServerAnswers) {
  startProgram();
  EXPECT_TRUE(
      waitUntil([&] { return apptest::storedSnapshot(data_.databasePath()).has_value(); }, 20'000))
      << program_.readAll().toStdString();
  ASSERT_TRUE(serving()) << program_.readAll().toStdString();
  const auto answer = health();
  EXPECT_EQ(answer.status, 200);
  EXPECT_FALSE(answer.body.isEmpty());

  // It runs until it is stopped, and a stop ends it cleanly.
  ::kill(static_cast<pid_t>(program_.processId()), SIGTERM);
  ASSERT_TRUE(program_.waitForFinished(20'000));
  EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program_.exitCode(), 0) << program_.readAll().toStdString();
}

TEST_F(ProgramTest, AGuestOrderIsOnDiskWhenItIsConfirmedAndSurvivesAKill) {
  prepareMenu();
  startProgram();
  ASSERT_TRUE(serving()) << program_.readAll().toStdString();

  const auto posted =
      apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "12"));
  ASSERT_EQ(posted.status, 201) << posted.body.toStdString();
  // Confirmed means stored: on disk before the answer came, not a debounce later.
  ASSERT_EQ(storedTickets().size(), 1u);
  const auto orders = apptest::httpRequest("GET", url("/api/orders"));
  EXPECT_TRUE(orders.body.contains("Table 12") || orders.body.contains("\"12\""))
      << orders.body.toStdString();
  const QString note = QString::fromStdString(storedTickets()[0].value("note", std::string()));
  EXPECT_TRUE(note.startsWith("Quorvel order - Table ")) << note.toStdString();

  // Killed without warning, after the write: the order is still there, and the next start has it.
  program_.kill();
  ASSERT_TRUE(program_.waitForFinished(10'000));
  ASSERT_EQ(storedTickets().size(), 1u);
  startProgram();
  ASSERT_TRUE(serving());
  const auto again = apptest::httpRequest("GET", url("/api/orders"));
  EXPECT_TRUE(again.body.contains(
      QByteArray::fromStdString(storedTickets()[0].value("number", std::string()))))
      << again.body.toStdString();
}

TEST_F(ProgramTest, AnOrderPostedJustBeforeAStopIsStillSaved) {
  prepareMenu();
  startProgram();
  ASSERT_TRUE(serving());
  ASSERT_EQ(apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "3"))
                .status,
            201);
  ::kill(static_cast<pid_t>(program_.processId()), SIGTERM);  // within the debounce
  ASSERT_TRUE(program_.waitForFinished(20'000));
  EXPECT_EQ(storedTickets().size(), 1u);
}

TEST_F(ProgramTest, EveryConfirmedOrderSurvivesKillsDuringAStreamAndNoNumberIsGivenTwice) {
  prepareMenu();
  QRandomGenerator random(20261216);
  std::map<std::string, std::string> confirmed;  // id to the order number the guest was told
  for (int round = 0; round < 3; ++round) {
    startProgram();
    ASSERT_TRUE(serving()) << program_.readAll().toStdString();
    // What was confirmed before is all there, under the numbers the guests were told.
    const auto listed = listedOrders();
    for (const auto& [id, number] : confirmed) {
      const auto it = listed.find(id);
      ASSERT_NE(it, listed.end()) << "confirmed order " << id << " lost before round " << round;
      EXPECT_EQ(it->second, number) << id;
    }
    // A stream of orders, killed without warning somewhere in it.
    QElapsedTimer streaming;
    streaming.start();
    const int killAfter = 300 + static_cast<int>(random.bounded(900));
    while (streaming.elapsed() < killAfter) {
      const auto answer = apptest::httpRequest("POST", url("/api/orders"),
                                               apptest::guestOrderBody("burger", "7"), 2000);
      if (answer.status != 201) continue;
      const auto summary = core::parseJson(answer.body);
      ASSERT_TRUE(summary.has_value());
      confirmed[summary->value("id", std::string())] = summary->value("orderNo", std::string());
    }
    program_.kill();
    ASSERT_TRUE(program_.waitForFinished(10'000));
  }
  startProgram();
  ASSERT_TRUE(serving());
  const auto listed = listedOrders();
  for (const auto& [id, number] : confirmed) {
    const auto it = listed.find(id);
    ASSERT_NE(it, listed.end()) << "confirmed order " << id << " lost";
    EXPECT_EQ(it->second, number) << id;
  }
  // A number is one order's: neither among the orders kept nor for an order placed now.
  std::set<std::string> numbers;
  for (const auto& [id, number] : listed) EXPECT_TRUE(numbers.insert(number).second) << number;
  const auto next =
      apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "8"));
  ASSERT_EQ(next.status, 201);
  EXPECT_FALSE(numbers.count(core::parseJson(next.body)->value("orderNo", std::string())));
  EXPECT_GT(confirmed.size(), 3u);
}

TEST_F(ProgramTest, ASecondProgramOnTheSameDataOnlyReadsItAndFollowsTheFirst) {
  prepareMenu();
  startProgram();
  ASSERT_TRUE(serving()) << program_.readAll().toStdString();
  ASSERT_EQ(apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "1"))
                .status,
            201);

  // The customer display started on the same data folder, beside the counter.
  app::AppStateOptions options;
  options.launch = app::LaunchLocation::fromText(QStringLiteral("/customer-display"));
  options.settings.localServerPort = apptest::freePort();
  options.serverAddress = QHostAddress(QHostAddress::LocalHost);
  options.followInterval = std::chrono::milliseconds(200);
  std::shared_ptr<apptest::RecordingStorage> reads;
  options.storageFactory = [&reads](const QString& ns) {
    reads = std::make_shared<apptest::RecordingStorage>(
        std::shared_ptr<persistence::LocalStateStorage>(persistence::createLocalStateStorage(ns)));
    return reads;
  };
  app::AppState display(std::move(options));
  display.start();
  ASSERT_TRUE(waitUntil([&] { return display.store() != nullptr; }, 10'000));
  auto quorvelOrders = [&] {
    int n = 0;
    for (const auto& t : display.store()->tickets()) {
      n += t && t->saleType == models::SaleType::quorvel ? 1 : 0;
    }
    return n;
  };
  EXPECT_TRUE(display.followsAnotherWriter());
  EXPECT_EQ(display.localServer(), nullptr);  // guests' orders go to the counter alone
  EXPECT_TRUE(display.store()->settings().backupStatus.contains(
      "Another Quorvel program on this computer is using this data."))
      << display.store()->settings().backupStatus.toStdString();
  EXPECT_EQ(quorvelOrders(), 1);

  // What the counter saves reaches the display within a second or so, into the very store it
  // shows: no new store, no screen built again.
  const store::InMemoryPosStore* shown = display.store();
  int rebuilds = 0;
  QObject::connect(&display, &app::AppState::rebuildRequested, [&rebuilds] { ++rebuilds; });
  ASSERT_EQ(apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "2"))
                .status,
            201);
  EXPECT_TRUE(waitUntil([&] { return quorvelOrders() == 2; }, 3000));
  EXPECT_EQ(display.store(), shown);
  EXPECT_EQ(rebuilds, 0);
  // It took up only what the counter committed: the snapshot was read whole once, at its start.
  EXPECT_EQ(reads->wholeReads, 1);
  // It makes no changes of its own, so none are written over the counter's data.
  display.store()->updateSettings([](models::PosSettings& s) { s.businessName = "Display"; });
  EXPECT_NE(display.store()->settings().businessName, "Display");
  apptest::pump(1500);
  const auto stored = apptest::storedSnapshot(data_.databasePath());
  ASSERT_TRUE(stored);
  EXPECT_NE((*stored)["settings"].value("businessName", std::string()), "Display");
}

// The cashier starts the program again because its window is hidden: the second copy, on the
// data folder the first one is using, says so in its window at once, refuses a sale with its
// sentence wherever it is tried, writes nothing, and gives no number: the first copy's orders
// are numbered as if it were not there.
TEST_F(ProgramTest, ASecondCopyOnDataInUseRefusesASaleWritesNothingAndGivesNoNumber) {
  prepareMenu(true);
  startProgram();
  ASSERT_TRUE(serving()) << program_.readAll().toStdString();
  const auto first =
      apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "1"));
  ASSERT_EQ(first.status, 201) << first.body.toStdString();
  const std::string firstNumber = core::parseJson(first.body)->value("orderNo", std::string());

  // The second copy, on the counter's route as the desktop starts it, in a window of its own.
  app::AppStateOptions options;
  options.launch = app::LaunchLocation::fromText(QStringLiteral("/"));
  options.settings.localServerPort = apptest::freePort();
  options.serverAddress = QHostAddress(QHostAddress::LocalHost);
  options.followInterval = std::chrono::milliseconds(200);
  app::AppState second(std::move(options));
  ui::AppRoot root(second);
  root.resize(testsupport::kCounter.width, testsupport::kCounter.height);
  root.show();
  second.start();
  ASSERT_TRUE(waitUntil([&] { return second.store() != nullptr; }, 10'000));
  apptest::pump(50);
  ASSERT_TRUE(second.followsAnotherWriter());
  auto* notice = root.findChild<QFrame*>(QStringLiteral("followerNotice"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(root.findChild<ui::WrappingText*>(QStringLiteral("followerNoticeText"))->value(),
            app::kFollowerNotice);
  auto click = [&](const char* name) {
    auto* widget = root.findChild<QWidget*>(QString::fromUtf8(name));
    ASSERT_NE(widget, nullptr) << name;
    ASSERT_TRUE(widget->isVisible()) << name;
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    apptest::pump(30);
  };
  auto refusalShown = [&] {
    const auto* bar = root.findChild<QLabel*>(QStringLiteral("snackBar"));
    return bar && bar->isVisible() && bar->text() == app::kFollowerRefusal;
  };

  // Signed in on the PIN pad, into the POS module: a quick sale is refused where it is tried.
  for (const char* key : {"pinKey1", "pinKey2", "pinKey3", "pinKey4", "pinSignIn"}) click(key);
  ASSERT_NE(second.store()->currentUser(), nullptr);
  click("moduleCard0");
  click("saleQuick");
  EXPECT_TRUE(waitUntil(refusalShown, 2000));
  EXPECT_EQ(second.store()->activeTicket(), nullptr);
  const auto* editor = root.findChild<QWidget*>(QStringLiteral("ticketEditor"));
  EXPECT_TRUE(!editor || !editor->isVisible());
  for (const char* language : {"en", "ar"}) {
    ui::applyInterfaceLanguage(QString::fromLatin1(language));
    for (const auto& size : {testsupport::kPhone, testsupport::kCounter}) {
      testsupport::saveScreenshot(root, QStringLiteral("second_copy_refused_") + language, size);
    }
  }
  ui::applyInterfaceLanguage(QStringLiteral("en"));
  // A table without an order opens none; the guest's order (the first copy's) opens to be
  // looked at, and an item added to it is refused too.
  const QString table = second.store()->tables().front()->id;
  click(("tableCard-" + table).toUtf8().constData());
  EXPECT_EQ(second.store()->activeTicket(), nullptr);
  const auto guestOrder = second.store()->tickets().front();
  second.store()->selectTicket(guestOrder);
  apptest::pump(50);
  ASSERT_EQ(second.store()->activeTicket(), guestOrder);
  const core::Result<> added = second.store()->addItem(second.store()->menuItemById("burger"));
  EXPECT_TRUE(added.refusedFor(store::InMemoryPosStore::kChangesRefused));
  EXPECT_EQ(added.sentence(), app::kFollowerRefusal);
  EXPECT_EQ(guestOrder->lines.size(), 1u);
  // Nor does the local server of this copy take guests' orders: there is none.
  EXPECT_EQ(second.localServer(), nullptr);

  // The first copy gives the next number as if the second were not there, and the database
  // holds its two orders and nothing of the second copy's.
  // A guest's order at table `table` gets the number `after` numbers past the first one.
  auto expectNumber = [&](const char* table, int after) {
    const auto answer =
        apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", table));
    ASSERT_EQ(answer.status, 201);
    EXPECT_EQ(core::parseJson(answer.body)->value("orderNo", std::string()),
              std::to_string(std::stoll(firstNumber) + after));
  };
  expectNumber("2", 1);
  ASSERT_EQ(storedTickets().size(), 2u);
  for (const auto& ticket : storedTickets()) {
    EXPECT_EQ(ticket.value("saleType", std::string()), "quorvel");
  }
  // The second copy shows what the first one saves.
  EXPECT_TRUE(waitUntil([&] { return second.store()->tickets().size() == 2; }, 5000));

  // The program itself started a second time on the folder: it runs beside the first one, takes
  // no guests' orders, and leaves the data and the numbering as they are.
  QProcess again;
  const quint16 againPort = apptest::freePort();
  startCopy(again, againPort, {QStringLiteral("/")});
  apptest::pump(3000);
  EXPECT_EQ(again.state(), QProcess::Running) << again.readAll().toStdString();
  EXPECT_NE(apptest::httpRequest("GET", QStringLiteral("http://127.0.0.1:%1/health").arg(againPort),
                                 {}, 1000)
                .status,
            200);
  again.terminate();
  EXPECT_TRUE(again.waitForFinished(10'000));
  expectNumber("3", 2);
  EXPECT_EQ(storedTickets().size(), 3u);
}

TEST_F(ProgramTest, APipeInThePlaceOfTheDatabaseDoesNotKeepTheProgramFromStoppingOrSaving) {
  QDir().mkpath(data_.stateDir());
  ASSERT_EQ(::mkfifo(QFile::encodeName(data_.databasePath()).constData(), 0600), 0);
  startProgram();
  ASSERT_TRUE(serving()) << program_.readAll().toStdString();
  EXPECT_TRUE(
      waitUntil([&] { return apptest::storedSnapshot(data_.databasePath()).has_value(); }, 10'000));
  QElapsedTimer stopping;
  stopping.start();
  ::kill(static_cast<pid_t>(program_.processId()), SIGTERM);
  ASSERT_TRUE(program_.waitForFinished(20'000));
  EXPECT_LT(stopping.elapsed(), 10'000);
  EXPECT_EQ(program_.exitCode(), 0) << program_.readAll().toStdString();
  EXPECT_EQ(QDir(data_.stateDir()).entryList({"*.rescue-*"}, QDir::System | QDir::Files).size(), 1);
}

}  // namespace
