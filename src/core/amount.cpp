#include "core/amount.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace core {

QString amountText(double value, int decimals) {
  if (!std::isfinite(value)) return QString::number(value);
  if (decimals < 0) decimals = 0;
  if (decimals > 20) decimals = 20;
  // The exact decimal expansion of the double, rounded by hand so that ties go away from zero
  // rather than to the even digit. At most 309 integer digits, the point and 1100 decimals, which
  // hold the exact expansion of any double. to_chars writes "." whatever the process's locale.
  static constexpr int kCap = 1500;
  char exact[kCap];
  const auto written =
      std::to_chars(exact, exact + kCap, std::fabs(value), std::chars_format::fixed, 1100);
  if (written.ec != std::errc()) return QString::number(value, 'f', decimals);
  const char* dot = static_cast<const char*>(std::memchr(exact, '.', written.ptr - exact));
  if (dot == nullptr) return QString::number(value, 'f', decimals);
  const int intLen = static_cast<int>(dot - exact);

  // digits = integer part followed by the kept decimals, with one spare place in front for a
  // carry out of the top digit.
  char digits[kCap];
  digits[0] = '0';
  std::memcpy(digits + 1, exact, static_cast<std::size_t>(intLen));
  std::memcpy(digits + 1 + intLen, dot + 1, static_cast<std::size_t>(decimals));
  int n = 1 + intLen + decimals;
  if (dot[1 + decimals] >= '5') {
    int i = n - 1;
    while (digits[i] == '9') digits[i--] = '0';
    ++digits[i];
  }
  const int start = digits[0] == '0' ? 1 : 0;
  bool allZero = true;
  for (int i = start; i < n; ++i) allZero = allZero && digits[i] == '0';

  QString out;
  out.reserve(n + 2);
  if (std::signbit(value) && !allZero) out += u'-';
  const int pointAt = n - decimals;
  for (int i = start; i < n; ++i) {
    if (i == pointAt) out += u'.';
    out += QLatin1Char(digits[i]);
  }
  return out;
}

}  // namespace core
