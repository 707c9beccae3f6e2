#pragma once

// What the back-office screen tests share: finding the open dialog, typing into its fields as a
// cashier would, and pictures of a dialog at the size it opens with over a phone and over the
// counter.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/screen_fixture.h"
#include "support/screen_steps.h"
#include "support/screenshots.h"
#include "ui/widgets/form_dialog.h"

namespace backoffice_test {

// Shows a screen at the counter's size, as the window in front.
inline void showAtCounterSize(QWidget& screen) {
  screen.resize(testsupport::kCounter.width, testsupport::kCounter.height);
  screen.show();
  QApplication::setActiveWindow(&screen);
  QApplication::processEvents();
}

// The open dialog of that name over `screen` (closed ones are deleted on the next turn).
inline ui::FormDialog* openDialog(QWidget& screen, const QString& name) {
  QApplication::processEvents();
  for (ui::FormDialog* dialog : screen.findChildren<ui::FormDialog*>(name)) {
    if (dialog->isVisible()) return dialog;
  }
  return nullptr;
}

inline bool dialogOpen(QWidget& screen, const QString& name) {
  return openDialog(screen, name) != nullptr;
}

// Replaces the field's text by typing.
inline void typeInto(QWidget& root, const QString& name, const QString& text) {
  auto* field = testsupport::ScreenFixture::child<QLineEdit>(root, name);
  if (!field) return;
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  field->clear();
  if (!text.isEmpty()) QTest::keyClicks(field, text);
}

using testsupport::click;

inline void save(ui::FormDialog& dialog) { click(dialog, QStringLiteral("dialogSave")); }

// <name>_en/_ar pictures of a dialog, as wide as it opens over a phone and over the counter.
inline void saveDialogScreenshots(testsupport::ScreenFixture& f, QWidget& dialog,
                                  const QString& name, int height = 640) {
  const QString before = f.store().settings().languageCode;
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
    f.setLanguage(language);
    for (const testsupport::ScreenSize size : {testsupport::ScreenSize{358, height, "390x844"},
                                               testsupport::ScreenSize{460, height, "1366x768"}}) {
      EXPECT_FALSE(
          testsupport::saveScreenshot(dialog, name + QLatin1Char('_') + language, size).isEmpty());
    }
  }
  f.setLanguage(before);
}

}  // namespace backoffice_test
