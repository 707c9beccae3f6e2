#include "ui/widgets/date_picker.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/theme/theme.h"

namespace ui {

DatePickerDialog::DatePickerDialog(const QDate& initial, const QDate& earliest, const QDate& latest,
                                   QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("datePicker"));
  setWindowTitle(QStringLiteral("Select date"));
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(true);
  auto* column = new QVBoxLayout(this);
  calendar_ = new QCalendarWidget(this);
  calendar_->setObjectName(QStringLiteral("datePickerCalendar"));
  calendar_->setDateRange(earliest, latest);
  calendar_->setSelectedDate(initial);
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  column->addWidget(calendar_);
  auto* buttons = new QDialogButtonBox(this);
  auto* cancel = makeButton(QStringLiteral("Cancel"), ButtonKind::text);
  cancel->setObjectName(QStringLiteral("datePickerCancel"));
  auto* ok = makeButton(QStringLiteral("OK"), ButtonKind::text);
  ok->setObjectName(QStringLiteral("datePickerOk"));
  buttons->addButton(cancel, QDialogButtonBox::RejectRole);
  buttons->addButton(ok, QDialogButtonBox::AcceptRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
}

QDate DatePickerDialog::date() const { return calendar_->selectedDate(); }

}  // namespace ui
