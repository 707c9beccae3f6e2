#pragma once

// The pieces the date and time texts of the order lists and the books are built from.
//
// Use:
//   twoDigits(time.hour()) + u':' + twoDigits(time.minute())   // "09:05"

#include <QString>

namespace ui {

// A month, day, hour or minute in two digits ("07"); a number of more digits as it is.
inline QString twoDigits(int value) {
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace ui
