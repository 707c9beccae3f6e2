#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "core/clock.h"

namespace core {

// Identifiers are a prefix and the microseconds since the epoch. Two ids made in one run never
// share their microseconds: the generator moves on by one when the clock has not.
class IdGenerator {
 public:
  explicit IdGenerator(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

  std::int64_t nextMicros();
  QString next(const QString& prefix) { return prefix + QString::number(nextMicros()); }

 private:
  std::shared_ptr<const Clock> clock_;
  std::int64_t last_ = INT64_MIN;
};

}  // namespace core
