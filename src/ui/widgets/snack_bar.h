#pragma once

// A short message at the bottom of the window that goes away by itself after 4 s; a newer one
// replaces the one shown. For refusals and results that need no answer ("Table removed.").
//
// Use:
//   ui::showSnackBar(this, QStringLiteral("Select a branch first."));
// Tests find it as the window's child QLabel named "snackBar".

#include <QString>

#include "core/result.h"

class QLabel;
class QWidget;

namespace ui {

inline constexpr int kSnackBarMilliseconds = 4000;

QLabel* showSnackBar(QWidget* anyWidgetOfTheWindow, const QString& text,
                     int milliseconds = kSnackBarMilliseconds);

// A store operation's refusal said where the person is: its sentence, or `fallback` for a
// refusal that has none, on the snack bar of `where`'s window. True when it was refused.
//   if (ui::showRefusal(this, store.selectBranch(id), QStringLiteral("..."))) return;
template <typename T>
bool showRefusal(QWidget* where, const core::Result<T>& result, const QString& fallback = {}) {
  if (result.ok()) return false;
  const QString sentence = result.sentence().isEmpty() ? fallback : result.sentence();
  if (where && !sentence.isEmpty()) showSnackBar(where, sentence);
  return true;
}

}  // namespace ui
