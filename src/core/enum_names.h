#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace core {

// Enumerations are stored and shown by the names of their values. Each enumeration specialises
// EnumInfo with its values in declaration order:
//   template <> struct EnumInfo<PaymentType> {
//     static constexpr std::array<std::pair<PaymentType, std::u16string_view>, 3> values{...};
//   };
template <typename E>
struct EnumInfo;

template <typename E>
QString enumName(E value) {
  for (const auto& [v, name] : EnumInfo<E>::values) {
    if (v == value) return QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
  }
  return QString();
}

// Exact, case-sensitive match, first in declaration order.
template <typename E>
std::optional<E> enumFromName(const QString& name) {
  for (const auto& [v, n] : EnumInfo<E>::values) {
    if (QStringView(n.data(), static_cast<qsizetype>(n.size())) == name) return v;
  }
  return std::nullopt;
}

}  // namespace core
