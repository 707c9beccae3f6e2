#pragma once

// A short message at the bottom of the window that goes away by itself after 4 s; a newer one
// replaces the one shown. For refusals and results that need no answer ("Table removed.").
//
// Use:
//   ui::showSnackBar(this, QStringLiteral("Select a branch first."));
// Tests find it as the window's child QLabel named "snackBar".

#include <QString>

class QLabel;
class QWidget;

namespace ui {

inline constexpr int kSnackBarMilliseconds = 4000;

QLabel* showSnackBar(QWidget* anyWidgetOfTheWindow, const QString& text,
                     int milliseconds = kSnackBarMilliseconds);

}  // namespace ui
