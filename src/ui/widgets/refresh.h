#pragma once

// Helpers for refreshing a screen in place on the scope's changed(): they touch a widget only
// when its value differs, so a field being typed into keeps its text, cursor and focus, and
// nothing flickers or loses its selection.
//
// Use, in a screen's refresh():
//   ui::syncText(nameLabel_, store.settings().businessName);
//   ui::syncEditText(noteField_, ticket->note);   // skipped while the user types in it
//   ui::setShown(banner_, hasBanner);

#include <QString>
#include <utility>
#include <vector>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace ui {

void syncText(QLabel* label, const QString& text);
void syncText(QAbstractButton* button, const QString& text);
// Leaves a focused field alone: the user's typing wins over the store until they leave it.
void syncEditText(QLineEdit* field, const QString& text);
// Shows or hides a widget; never turns a widget without a parent into a window of its own.
void setShown(QWidget* widget, bool shown);

// Makes the first items of a box layout exactly `next`, in its order: widgets of `shown` that
// are not in `next` are deleted, the others are kept (with their state) and moved only when the
// order changed. Returns whether anything moved. For rows kept by id on every refresh.
bool syncLayoutWidgets(QBoxLayout* layout, const std::vector<QWidget*>& shown,
                       const std::vector<QWidget*>& next);
template <typename W>
bool syncLayoutWidgets(QBoxLayout* layout, std::vector<W*>& shown, std::vector<W*> next) {
  const bool moved = syncLayoutWidgets(layout, std::vector<QWidget*>(shown.begin(), shown.end()),
                                       std::vector<QWidget*>(next.begin(), next.end()));
  shown = std::move(next);
  return moved;
}

}  // namespace ui
