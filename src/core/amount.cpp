#include "core/amount.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace core {

QString amountText(double value, int decimals) {
  if (!std::isfinite(value)) return QString::number(value);
  // The exact decimal expansion of the double (glibc prints it exactly), rounded by hand so
  // that ties go away from zero rather than to the even digit.
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  const int len = std::snprintf(nullptr, 0, "%.1100f", magnitude);
  std::string s(static_cast<std::size_t>(len) + 1, '\0');
  std::snprintf(s.data(), s.size(), "%.1100f", magnitude);
  s.resize(static_cast<std::size_t>(len));
  const std::size_t dot = s.find('.');
  std::string intPart = s.substr(0, dot);
  std::string frac = s.substr(dot + 1);
  std::string kept = frac.substr(0, static_cast<std::size_t>(decimals));
  const bool roundUp = frac.size() > static_cast<std::size_t>(decimals) &&
                       frac[static_cast<std::size_t>(decimals)] >= '5';
  std::string digits = intPart + kept;
  if (roundUp) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0) {
      if (digits[static_cast<std::size_t>(i)] == '9') {
        digits[static_cast<std::size_t>(i)] = '0';
        --i;
      } else {
        ++digits[static_cast<std::size_t>(i)];
        break;
      }
    }
    if (i < 0) digits.insert(digits.begin(), '1');
  }
  const std::size_t intLen = digits.size() - static_cast<std::size_t>(decimals);
  std::string out = digits.substr(0, intLen);
  if (decimals > 0) out += "." + digits.substr(intLen);
  bool allZero = true;
  for (char c : digits) allZero = allZero && c == '0';
  if (negative && !allZero) out.insert(out.begin(), '-');
  return QString::fromStdString(out);
}

}  // namespace core
