#pragma once

// Where typing begins in a form dialog: its first field. Left to itself a dialog hands the
// keyboard focus to the first widget that takes it, which in ours is the scroll area around the
// fields or a button made before them, and what a cashier types at once is lost.
//
// Use:
//   auto* dialog = new VendorDialog(scope, nullptr, this);
//   ui::openInFirstField(dialog);            // window-modal, does not block
//   ui::openInFirstField(payment, received);  // a dialog whose typing starts elsewhere
// A dialog run with exec() calls focusFirstField(dialog) before it.

class QDialog;
class QWidget;

namespace ui {

// The first widget of the dialog's focus chain that takes typed input and can take the focus
// now: an editable text field or text box, a number box or a drop-down; null when there is none.
QWidget* firstField(QWidget* dialog);

// Gives `field`, or the dialog's first field, the focus: at once inside an active window, else
// when the dialog's window becomes active.
void focusFirstField(QDialog* dialog, QWidget* field = nullptr);

// Opens the dialog window-modal (it does not block) with the focus in `field` or its first field.
void openInFirstField(QDialog* dialog, QWidget* field = nullptr);

}  // namespace ui
