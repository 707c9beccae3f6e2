#pragma once

// How drop-downs and spin boxes take input everywhere in the program:
// - the mouse wheel changes a drop-down's or a spin box's value only while it has the focus;
//   over one that has not, the wheel scrolls the page under it (a settings page scrolled past a
//   drop-down never changes it), and the wheel does not give them the focus;
// - a drop-down's list opens tall enough for all its entries (up to the window's height), with
//   no scroll arrow hiding the last one.
//
// Use: installInputGuards(app) once (the theme does it); nothing per widget.
//
// And for a field whose Enter runs an action of its own (pay, add):
//   ui::submitOnEnter(receivedField, this, [this] { completePayment(); });
// Enter then runs only that action: it never goes on to press a button of the dialog.

#include <functional>

class QApplication;
class QComboBox;
class QLineEdit;
class QObject;

namespace ui {

void installInputGuards(QApplication& app);
// The number of rows a drop-down's list shows at once: all of them, up to what the screen holds.
int visibleRowsOf(const QComboBox* box);
// Enter or Return in the field runs `action` (while `context` lives) and goes no further.
void submitOnEnter(QLineEdit* field, QObject* context, std::function<void()> action);

}  // namespace ui
