#pragma once

// What the operator console's emulator tests start from: empty emulators (with the rules file in
// force), a screen fixture whose scope reaches them, and the console screen opened over it.
//
//   class MyTest : public consoletest::ConsoleEmulatorTest {};
//   TEST_F(MyTest, X) { addOperator(); openConsole(); signInThroughTheForm(); ... }

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "emulator/emulator_support.h"
#include "support/screen_fixture.h"
#include "support/store_internals.h"
#include "ui/screens/super_admin_panel_screen.h"

namespace consoletest {

class ConsoleEmulatorTest : public cloud::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // No own restaurant in the directory.
    store::internals(f.store()).setRestaurantAccount({});
    f.scope().setCloudContextProvider([this] { return context(); });
  }

  void TearDown() override {
    screen.reset();
    QCoreApplication::processEvents();
    EmulatorTest::TearDown();
  }

  void openConsole() {
    screen = std::make_unique<ui::SuperAdminPanelScreen>(f.scope());
    screen->resize(testsupport::kCounter.width, testsupport::kCounter.height);
    screen->show();
  }

  template <typename T = QWidget>
  T* child(const QString& name) {
    return testsupport::ScreenFixture::child<T>(*screen, name);
  }
  void click(const QString& name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
  void type(const QString& name, const QString& text) {
    QLineEdit* field = child<QLineEdit>(name);
    field->clear();
    QTest::keyClicks(field, text);
  }
  QString shownText(const QString& name) {
    auto* label = child<QLabel>(name);
    return label && label->isVisible() ? label->text() : QString();
  }
  bool consoleShown() { return child<QWidget>(QStringLiteral("adminConsolePage"))->isVisible(); }
  // Waits for the start's session check to end (the login button stops "Checking...").
  bool settled(int ms = 20'000) {
    return cloud::testing::runUntil(
        [&] { return child<QPushButton>(QStringLiteral("loginButton"))->isEnabled(); }, ms);
  }

  // Through the login form, as the operator made by addOperator().
  bool signInThroughTheForm(const QString& email = QStringLiteral("boss@quorvel.test"),
                            const QString& password = QStringLiteral("operator-pass")) {
    type(QStringLiteral("loginUsername"), email);
    type(QStringLiteral("loginPassword"), password);
    click(QStringLiteral("loginButton"));
    return cloud::testing::runUntil([&] { return consoleShown(); }, 20'000);
  }

  testsupport::ScreenFixture f;
  std::unique_ptr<ui::SuperAdminPanelScreen> screen;
};

}  // namespace consoletest
