#pragma once

// Dialogs that fit the window they open over: each opens at its content's size, never larger
// than that window (less a margin) and never outside it; when the window is too small its
// content scrolls inside and its buttons, which stand below the scrolling part, stay visible.
//
// Use, in a dialog:
//   auto* scroll = new ui::DialogScrollArea(this);   // the fields, not the buttons
//   scroll->setWidget(fields);
//   column->addWidget(scroll, 1);
//   column->addWidget(buttonRow);
//   ui::setDialogWidth(this, 420);   // the width it asks for; less when the window is narrower
//   open();                          // fitted when shown, and again when its content changes
// installDialogFitting() (the theme does it) fits every dialog of the application that way, also
// those built without a DialogScrollArea: those are kept within the window, but cannot scroll.

#include <QScrollArea>

class QApplication;
class QDialog;

namespace ui {

// A scroll area that asks for the whole height of its content at the width it gets, so that the
// dialog around it is as tall as its content when there is room, and scrolls only when there is
// not. It never scrolls sideways: its content takes the area's width.
class DialogScrollArea : public QScrollArea {
  Q_OBJECT

 public:
  explicit DialogScrollArea(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The width a dialog asks for (0: its content's own width).
void setDialogWidth(QDialog* dialog, int width);
// The part of the screen a dialog may take: the window it opens over, less a margin (the screen's
// available area for a dialog without a parent), in global coordinates.
QRect dialogRoom(const QDialog* dialog);
// Sizes the dialog to its content within dialogRoom() and centres it over its window.
void fitDialogToWindow(QDialog* dialog);
// Fits every dialog when it is shown and when its content changes size afterwards.
void installDialogFitting(QApplication& app);

}  // namespace ui
