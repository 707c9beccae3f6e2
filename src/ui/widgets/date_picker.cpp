#include "ui/widgets/date_picker.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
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
  // The calendar asks for rows of its font's height, but the theme's header sections (8 px of
  // padding) would keep each row taller than that, pushing the last week out of sight. Its rows
  // share the height it is given instead, and it is given a little more than it asks, for rows a
  // finger can hit.
  if (auto* days = calendar_->findChild<QTableView*>()) {
    days->verticalHeader()->setMinimumSectionSize(1);
    days->horizontalHeader()->setMinimumSectionSize(1);
  }
  calendar_->setMinimumHeight(calendar_->sizeHint().height() + 7 * 6);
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
