#pragma once

// The date picker of the program: a calendar between an earliest and a latest date, opened at an
// initial date, with "Cancel" and "OK". Opened with open(); it deletes itself when closed.
//
// Use:
//   auto* picker = new ui::DatePickerDialog(initial, QDate(year - 5, 1, 1), QDate(year + 1, 1, 1),
//                                           this);
//   connect(picker, &QDialog::accepted, this, [this, picker] { from_ = picker->date(); });
//   picker->open();
// Tests find it as "datePicker" with "datePickerCalendar", "datePickerOk" and "datePickerCancel".

#include <QDate>
#include <QDialog>

class QCalendarWidget;

namespace ui {

class DatePickerDialog : public QDialog {
  Q_OBJECT

 public:
  DatePickerDialog(const QDate& initial, const QDate& earliest, const QDate& latest,
                   QWidget* parent = nullptr);

  QDate date() const;

 private:
  QCalendarWidget* calendar_;
};

}  // namespace ui
