// The program itself, started as a process the way scripts/run.sh starts it.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QProcess>

#include "app_test_support.h"
#include "persistence/local_pos_persistence.h"
#include "store/pos_store.h"

namespace {

using apptest::waitUntil;

class ProgramTest : public ::testing::Test {
 protected:
  // Starts quorvel-pos on the test's data folder, its local server on a free port.
  void startProgram(const QStringList& arguments = {QStringLiteral("/")}) {
    port_ = apptest::freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATA"), data_.path());
    env.insert(QStringLiteral("HOME"), data_.path());
    env.insert(QStringLiteral("USERPROFILE"), data_.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUORVEL_LOCAL_SERVER_PORT"), QString::number(port_));
    program_.setProcessEnvironment(env);
    program_.setProcessChannelMode(QProcess::MergedChannels);
    program_.start(QStringLiteral(QV_BINARY_DIR "/quorvel-pos"), arguments);
    ASSERT_TRUE(program_.waitForStarted(10'000));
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
  // Data of an earlier run: a menu item the guests' menu offers.
  void prepareMenu() {
    auto s = store::InMemoryPosStore::seeded();
    s->settings.quorvelPortalConnected = true;
    s->menuItems.push_back(std::make_shared<models::MenuItem>(models::MenuItemFields{
        .id = "burger", .categoryId = "cat-food", .name = "Burger", .price = 2}));
    persistence::LocalPosPersistence(persistence::createLocalStateStorage(QString()))
        .save(*s)
        .waitForFinished();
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

}  // namespace
