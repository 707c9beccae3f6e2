#pragma once

// The guard of what people see: every screen and dialog of a list is opened as a person opens
// it, in a real window at 390x844 and 1366x768, in English and in Arabic, after a real show and
// layout pass, and checked for texts that do not fit, buttons and dialogs outside the window and
// overlapping siblings (support/layout_check.h). Each picture it checks is saved as
// <build folder>/screenshots/guard_<name>_<language>_<size>.png.
//
// A list of screens is a table; another part of the program adds its own table and one test:
//   std::vector<screenguard::GuardedScreen> backOfficeScreens() {
//     return {{"inventory", [](auto& f) { return screenguard::counterShell(f); },
//              [](auto& f, QWidget& window) { screenguard::openModule(window, 5); }}};
//   }
//   TEST(ScreenGuard, BackOffice) { screenguard::guardScreens(backOfficeScreens()); }

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "support/screen_fixture.h"

class QWidget;

namespace screenguard {

struct GuardedScreen {
  const char* name;
  // Sets the store up and makes the window's content (a counter shell, a screen of its own).
  std::function<std::unique_ptr<QWidget>(testsupport::ScreenFixture&)> build;
  // What a person does once the window is shown: opens a module, taps a table, opens a dialog.
  std::function<void(testsupport::ScreenFixture&, QWidget&)> act = {};
};

// Opens each screen at both sizes in both languages and reports what does not fit.
void guardScreens(const std::vector<GuardedScreen>& screens);

// A counter's store (tables, a menu with sizes and an open price, Arabic names) with an
// administrator, signed in unless `signedIn` is false.
void useCounterStore(testsupport::ScreenFixture& f, bool signedIn = true);
// The counter's root screen, as the route "/" shows it.
std::unique_ptr<QWidget> counterShell(testsupport::ScreenFixture& f);

// Steps of a person, each followed by a layout pass.
void openModule(QWidget& window, int index);
void click(QWidget& window, const QString& name);
// Taps the category's chip and then the item's card of the ticket editor's menu.
void tapMenuItem(QWidget& window, const QString& categoryId, const QString& itemId);
void settle();

}  // namespace screenguard
