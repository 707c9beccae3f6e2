#include "ui/widgets/refresh.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace ui {

void syncText(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

void syncText(QAbstractButton* button, const QString& text) {
  if (button->text() != text) button->setText(text);
}

void syncEditText(QLineEdit* field, const QString& text) {
  if (field->hasFocus() || field->text() == text) return;
  field->setText(text);
}

void setShown(QWidget* widget, bool shown) {
  if (!shown) {
    widget->hide();
  } else if (widget->parentWidget()) {
    widget->show();
  } else {
    // Shown by the layout it is put into.
    widget->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
  }
}

}  // namespace ui
