#pragma once

#include <QString>

namespace core {

// Amounts are shown with three decimals. An exact half goes away from zero (0.0625 is "0.063",
// -0.0625 is "-0.063"); otherwise the nearest text of the exact binary value is taken.
QString amountText(double value, int decimals = 3);

// Money compares equal within a thousandth.
inline bool amountsEqual(double a, double b) {
  const double d = a - b;
  return d <= 0.001 && d >= -0.001;
}

}  // namespace core
