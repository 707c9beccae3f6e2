#include "app/error_capture.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <stdexcept>
#include <thread>

#include "app/app_state.h"
#include "app_test_support.h"
#include "persistence/local_state_storage.h"
#include "store/pos_store.h"
#include "support/child_test_process.h"

namespace {

using apptest::pump;
using apptest::waitUntil;
using models::AppErrorSeverity;

class ErrorCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::installAppErrorLogging();
    app::setGlobalErrorStore(store_.get());
  }
  void TearDown() override { app::clearGlobalErrorStore(store_.get()); }

  const models::AppErrorLog& newest() const { return *store_->appErrorLogs().front(); }

  std::unique_ptr<store::InMemoryPosStore> store_ = store::InMemoryPosStore::seeded();
};

// Run in a child by the test below: a click whose handler throws, then more input.
TEST_F(ErrorCaptureTest, DISABLED_ClickHandlerThrows) {
  if (qEnvironmentVariableIsEmpty("QV_CLICK_CHILD")) GTEST_SKIP() << "run by its parent test";
  QWidget window;
  auto* failing = new QPushButton(QStringLiteral("Fail"), &window);
  failing->setObjectName(QStringLiteral("failingButton"));
  auto* working = new QPushButton(QStringLiteral("Work"), &window);
  working->move(0, 40);
  int worked = 0;
  QObject::connect(failing, &QPushButton::clicked,
                   [] { throw std::runtime_error("The printer list could not be read."); });
  QObject::connect(working, &QPushButton::clicked, [&] { ++worked; });
  window.show();

  QTest::mouseClick(failing, Qt::LeftButton);
  ASSERT_EQ(store_->appErrorLogs().size(), 1u);
  EXPECT_EQ(newest().severity, AppErrorSeverity::error);
  EXPECT_EQ(newest().source, "Qt Widgets");
  EXPECT_EQ(newest().message, "The printer list could not be read.");
  EXPECT_EQ(newest().error, "The printer list could not be read.");
  EXPECT_EQ(newest().context,
            "while handling MouseButtonRelease for QPushButton \"failingButton\"");

  // The program goes on taking input, also on the button that failed.
  QTest::mouseClick(working, Qt::LeftButton);
  QTest::mouseClick(failing, Qt::LeftButton);
  EXPECT_EQ(worked, 1);
  EXPECT_EQ(store_->appErrorLogs().size(), 2u);
}

// Qt's input dispatch does not free its own small copies (a guard pointer, a text) when an
// exception passes through it, so the click runs in a child process without the leak check.
TEST(ErrorCapture, AnErrorThrownInAScreensClickHandlerIsLoggedAndTheProgramGoesOn) {
  QProcess child;
  QProcessEnvironment env = testsupport::childTestEnvironment();
  env.insert(QStringLiteral("QV_CLICK_CHILD"), QStringLiteral("1"));
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"),
               QStringLiteral("--gtest_filter=ErrorCaptureTest.DISABLED_ClickHandlerThrows")});
  ASSERT_TRUE(child.waitForFinished(60'000));
  const QString output = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST_F(ErrorCaptureTest, AnErrorThrownInsideATimerIsLoggedAsABackgroundError) {
  int later = 0;
  QTimer::singleShot(0, [] { app::guarded([] { throw std::runtime_error("sync step broke"); }); });
  QTimer::singleShot(5, [&] { ++later; });
  ASSERT_TRUE(waitUntil([&] { return later == 1; }));
  ASSERT_EQ(store_->appErrorLogs().size(), 1u);
  EXPECT_EQ(newest().severity, AppErrorSeverity::fatal);
  EXPECT_EQ(newest().message, "A background app error was caught.");
  EXPECT_EQ(newest().source, "Uncaught async error");
  EXPECT_EQ(newest().error, "sync step broke");

  // A timer outside the guard still cannot end the program: the application's notify catches
  // it as the error of an event handler.
  QTimer::singleShot(0, [] { throw std::logic_error("unguarded timer"); });
  QTimer::singleShot(5, [&] { ++later; });
  ASSERT_TRUE(waitUntil([&] { return later == 2; }));
  ASSERT_EQ(store_->appErrorLogs().size(), 2u);
  EXPECT_EQ(newest().severity, AppErrorSeverity::error);
  EXPECT_EQ(newest().source, "Qt Core");
  EXPECT_EQ(newest().error, "unguarded timer");
}

TEST_F(ErrorCaptureTest, CriticalMessagesOfThePlatformAreLoggedAsRuntimeErrors) {
  qCritical("The display server went away.");
  ASSERT_EQ(store_->appErrorLogs().size(), 1u);
  EXPECT_EQ(newest().severity, AppErrorSeverity::fatal);
  EXPECT_EQ(newest().message, "An app runtime error was caught.");
  EXPECT_EQ(newest().source, "Platform dispatcher");
  EXPECT_EQ(newest().error, "The display server went away.");
  EXPECT_EQ(newest().context, "");

  // From another thread the entry is made on the UI thread, which owns the store.
  std::thread([] { qCritical("worker trouble"); }).join();
  ASSERT_TRUE(waitUntil([&] { return store_->appErrorLogs().size() == 2u; }));
  EXPECT_EQ(newest().error, "worker trouble");

  qWarning("only a warning");
  EXPECT_EQ(store_->appErrorLogs().size(), 2u);
}

TEST_F(ErrorCaptureTest, ErrorsBeforeTheFirstStoreAreDropped) {
  app::clearGlobalErrorStore(store_.get());
  qCritical("too early");
  app::guarded([] { throw std::runtime_error("too early"); });
  EXPECT_TRUE(store_->appErrorLogs().empty());
  EXPECT_EQ(app::globalErrorStore(), nullptr);
}

// The app state's own asynchronous steps report what escapes them through the same guard: a
// reset whose clearing of the database fails ends as a background error and keeps the data.
TEST(AppStateErrors, AFailedResetIsABackgroundErrorAndTheDataStays) {
  apptest::TempDataFolder data;
  std::shared_ptr<apptest::RecordingStorage> storage;
  app::AppStateOptions o;
  o.launch = app::LaunchLocation::fromText(QStringLiteral("/"));
  o.settings.localServerPort = apptest::freePort();
  o.serverAddress = QHostAddress(QHostAddress::LocalHost);
  o.storageFactory = [&storage](const QString& ns) {
    storage = std::make_shared<apptest::RecordingStorage>(
        std::shared_ptr<persistence::LocalStateStorage>(persistence::createLocalStateStorage(ns)));
    storage->failClear = true;
    return storage;
  };
  app::AppState state(std::move(o));
  state.start();
  ASSERT_TRUE(waitUntil([&] { return state.store() != nullptr; }));
  store::InMemoryPosStore* before = state.store();
  before->updateSettings([](models::PosSettings& s) { s.businessName = QStringLiteral("Stays"); });

  ASSERT_TRUE(waitUntil([f = state.resetLocalDatabase()] { return f.isFinished(); }));
  EXPECT_EQ(state.store(), before);
  ASSERT_FALSE(before->appErrorLogs().empty());
  const auto& entry = *before->appErrorLogs().front();
  EXPECT_EQ(entry.severity, AppErrorSeverity::fatal);
  EXPECT_EQ(entry.message, "A background app error was caught.");
  EXPECT_EQ(entry.source, "Uncaught async error");
  EXPECT_EQ(entry.error, "clear refused");
  ASSERT_TRUE(
      waitUntil([&] { return apptest::storedBusinessName(data.databasePath()) == "Stays"; }));
}

}  // namespace
