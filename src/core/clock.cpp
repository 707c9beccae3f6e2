/*
 * Reads the system clock in whole microseconds and shares one clock object across the process.
 */
#include "core/clock.h"

#include <chrono>

namespace core {

DateTime SystemClock::now() const {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // `false` makes the fields read as local time; the count stays UTC-based.
  return DateTime::fromMicrosecondsSinceEpoch(us, false);
}

std::shared_ptr<Clock> systemClock() {
  // Built once, on the first call, even when threads race.
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace core
