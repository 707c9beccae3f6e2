/*
 * Draws bounded numbers either from the operating system's generator or from a fixed list that
 * repeats.
 */
#include "core/secure_random.h"

#include <QRandomGenerator>

namespace core {

std::uint32_t SystemSecureRandom::bounded(std::uint32_t bound) {
  return QRandomGenerator::system()->bounded(bound);
}

std::uint32_t SequenceRandom::bounded(std::uint32_t bound) {
  // Also keeps the modulo below from dividing by a size of zero.
  if (values_.empty()) return 0;
  // next_ counts draws and is wrapped only here: the values {5, 7} with bound 4 give 1, 3, 1.
  const std::uint32_t v = values_[next_ % values_.size()];
  ++next_;
  return bound == 0 ? 0 : v % bound;
}

// Every caller shares this one instance, created on first use.
std::shared_ptr<SecureRandom> systemSecureRandom() {
  static const std::shared_ptr<SecureRandom> random = std::make_shared<SystemSecureRandom>();
  return random;
}

}  // namespace core
