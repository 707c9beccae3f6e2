#pragma once

// The steps many screen tests take the same way: tapping a named button, reading a named label,
// choosing a date through the program's date picker, and the times of the fixture's year. One
// copy of each, so that the tests of a program built as one unit agree on what they mean.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QTest>

#include "core/clock.h"
#include "support/screen_fixture.h"

namespace testsupport {

// A time of 2026, the year of ScreenFixture::start().
inline core::DateTime at(int month, int day, int hour, int minute, int second = 0) {
  return core::DateTime::fromFields(2026, month, day, hour, minute, second);
}

// Taps the named button under `root` (a missing one fails the test) and lets what it does run.
inline void click(QWidget& root, const QString& name) {
  auto* button = ScreenFixture::child<QAbstractButton>(root, name);
  if (button) QTest::mouseClick(button, Qt::LeftButton);
  QApplication::processEvents();
}

// The named label's text; empty, and a failure, when there is none.
inline QString text(const QWidget& root, const QString& name) {
  auto* label = ScreenFixture::child<QLabel>(root, name);
  return label ? label->text() : QString();
}

// Chooses a date for one end of a range: the button opens the date picker, the calendar is set
// and the picker answered with OK.
inline void pickDate(QWidget& screen, const QString& button, const QDate& date) {
  click(screen, button);
  auto* picker = ScreenFixture::child<QDialog>(screen, QStringLiteral("datePicker"));
  ASSERT_NE(picker, nullptr);
  ScreenFixture::child<QCalendarWidget>(*picker, QStringLiteral("datePickerCalendar"))
      ->setSelectedDate(date);
  click(*picker, QStringLiteral("datePickerOk"));
}

}  // namespace testsupport
