#pragma once

// What a person sees wrong on a shown screen, found from its widgets after a real show and
// layout pass: a visible label or button whose text does not fit its rectangle, a button cut off
// by its window or by a view around it (one that scrolls away inside a scroll area is fine), a
// dialog that lies outside the window it opens over, and two visible sibling widgets that
// overlap.
//
//   window.show(); testsupport::settleLayout();
//   const auto faults = testsupport::layoutFaults(window);   // the window and its open dialogs
//   EXPECT_TRUE(faults.empty()) << testsupport::describe(faults);
//
// A widget whose text is cut on purpose (an ellipsis the screen's rule asks for) carries the
// property "qvElides"; one drawn over others on purpose (a snack bar, a badge on a picture)
// carries "qvOverlay". Both are set where the widget is made, in the program.

#include <QString>
#include <vector>

class QDialog;
class QWidget;

namespace testsupport {

struct LayoutFault {
  QString widget;   // its path of object names (or class names) from the window down
  QString problem;  // what is wrong, with the rectangles
};

// Rounds of layout and paint until nothing is pending any more (views that rearrange themselves
// at a width make their parents lay out again).
void settleLayout();
// The visible dialogs opened over `window`.
std::vector<QDialog*> openDialogs(const QWidget& window);
// The faults of the window and of every visible dialog opened over it.
std::vector<LayoutFault> layoutFaults(QWidget& window);
QString describe(const std::vector<LayoutFault>& faults);
// Saves what the window shows, with its open dialogs drawn where they stand, as
// <build folder>/screenshots/<name>.png; returns the file.
QString saveWindowPicture(QWidget& window, const QString& name);

}  // namespace testsupport
