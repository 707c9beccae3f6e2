/*
 * Compares before it writes, so an unchanged text sets nothing. The layout helper first drops
 * widgets no longer wanted, then rebuilds the order only if the two lists differ.
 */
#include "ui/widgets/refresh.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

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

bool syncLayoutWidgets(QBoxLayout* layout, const std::vector<QWidget*>& shown,
                       const std::vector<QWidget*>& next) {
  for (QWidget* old : shown) {
    if (std::find(next.begin(), next.end(), old) == next.end()) {
      layout->removeWidget(old);
      old->hide();
      // Deferred, so a widget whose own signal led here stays valid until control returns to the
      // event loop.
      old->deleteLater();
    }
  }
  if (next == shown) return false;
  // All are taken out before any goes back, so index i is the final place and other items, such as
  // a trailing stretch, end up behind them.
  for (QWidget* w : next) layout->removeWidget(w);
  for (std::size_t i = 0; i < next.size(); ++i) {
    layout->insertWidget(static_cast<int>(i), next[i]);
    next[i]->show();
  }
  return true;
}

}  // namespace ui
