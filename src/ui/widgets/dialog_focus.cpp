/*
 * Picks the widget that typing goes to by walking the focus chain once round from the dialog,
 * unless the caller names a field.
 */
#include "ui/widgets/dialog_focus.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ui {

namespace {

bool takesTyping(QWidget* w) {
  if (auto* line = qobject_cast<QLineEdit*>(w)) return !line->isReadOnly();
  if (auto* text = qobject_cast<QPlainTextEdit*>(w)) return !text->isReadOnly();
  if (auto* text = qobject_cast<QTextEdit*>(w)) return !text->isReadOnly();
  return qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w);
}

}  // namespace

QWidget* firstField(QWidget* dialog) {
  if (!dialog) return nullptr;
  for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain()) {
    // A drop-down's own line edit is reached through the drop-down.
    if (qobject_cast<QComboBox*>(w->parentWidget()) && qobject_cast<QLineEdit*>(w)) continue;
    if (!dialog->isAncestorOf(w) || !takesTyping(w)) continue;
    // isVisibleTo() answers as if the dialog were shown, so the search also works before it opens,
    // while a field in a hidden part is still passed over.
    if (!w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(dialog)) continue;
    return w;
  }
  return nullptr;
}

void focusFirstField(QDialog* dialog, QWidget* field) {
  if (!field) field = firstField(dialog);
  if (field) field->setFocus(Qt::OtherFocusReason);
}

void openInFirstField(QDialog* dialog, QWidget* field) {
  // Opened first, so that the focus set next replaces whatever the dialog took on showing.
  dialog->open();
  focusFirstField(dialog, field);
}

}  // namespace ui
