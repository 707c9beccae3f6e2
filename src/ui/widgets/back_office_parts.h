#pragma once

// What the back-office screens share: the screen as one scrolling column, and the round icon
// buttons of their rows.
//
// Use, in a screen's constructor:
//   QVBoxLayout* column = ui::makeScrollingColumn(this, "locationsScroll");
//   column->addWidget(...);                    // the page's parts, top to bottom
//   auto* edit = ui::makeIconButton("edit", "Edit branch", "edit", row);   // tool tip and name

#include <QString>

class QPushButton;
class QVBoxLayout;
class QWidget;

namespace ui {

// Gives `screen` a scroll area (named `scrollName`) over a page and returns the page's column,
// with the screens' margins and spacing.
QVBoxLayout* makeScrollingColumn(QWidget* screen, const QString& scrollName, int spacing = 12);

// A 40 px round button that shows only its Material icon; the tool tip also names it for screen
// readers.
QPushButton* makeIconButton(const QString& icon, const QString& tooltip, const QString& name,
                            QWidget* parent);

}  // namespace ui
