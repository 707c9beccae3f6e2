#pragma once

// Mixed texts (a number and a Latin name inside an Arabic line, a count before English words in
// a right-to-left window) laid out by their own content: each part is isolated, so that the
// words of one part never run together with the number beside it.
//
// Use:
//   const QString line = ui::isolated(QString::number(qty)) + " x " + ui::isolated(name);
//   ui::layOutByContent(newOrdersButton, "2 new orders");   // left to right even in Arabic
// The isolates are invisible; texts that are compared or stored keep their plain form: only what
// is drawn is isolated.

#include <QString>

class QWidget;

namespace ui {

// The part between a first-strong isolate and its end: its direction comes from its own first
// letter, and it sits as one block in the line around it.
QString isolated(const QString& part);
// Each part between `separator`s isolated (a title "Quorvel - نقاط البيع").
QString isolatedParts(const QString& text, const QString& separator);
// The text without the isolates of isolated().
QString withoutIsolates(QString text);
// The widget lays its text out in the direction of the text's first strong letter, whatever the
// window's direction (an English count in an Arabic window reads "2 new orders").
void layOutByContent(QWidget* widget, const QString& text);

}  // namespace ui
