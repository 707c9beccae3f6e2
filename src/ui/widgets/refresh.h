#pragma once

// Helpers for refreshing a screen in place on the scope's changed(): they touch a widget only
// when its value differs, so a field being typed into keeps its text, cursor and focus, and
// nothing flickers or loses its selection.
//
// Use, in a screen's refresh():
//   ui::syncText(nameLabel_, store.settings.businessName);
//   ui::syncEditText(noteField_, ticket->note);   // skipped while the user types in it
//   ui::setShown(banner_, hasBanner);

#include <QString>

class QAbstractButton;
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

}  // namespace ui
