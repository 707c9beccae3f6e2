/*
 * Hands out strictly increasing microsecond values, even when the clock stalls or steps back.
 */
#include "core/ids.h"

namespace core {

std::int64_t IdGenerator::nextMicros() {
  std::int64_t us = clock_->now().microsecondsSinceEpoch();
  if (us <= last_) us = last_ + 1;
  last_ = us;
  return us;
}

}  // namespace core
