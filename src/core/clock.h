#pragma once

#include <memory>

#include "core/date_time.h"

namespace core {

// Where "now" comes from. The program passes one clock down; tests pass a fixed one.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() const = 0;  // local time
};

class SystemClock final : public Clock {
 public:
  DateTime now() const override;
};

// A clock that stands still until it is moved: for tests.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(DateTime t) : t_(t) {}
  DateTime now() const override { return t_; }
  void set(DateTime t) { t_ = t; }
  void advanceMicroseconds(std::int64_t us) { t_ = t_.addMicroseconds(us); }
  void advanceSeconds(std::int64_t s) { t_ = t_.addSeconds(s); }

 private:
  DateTime t_;
};

std::shared_ptr<Clock> systemClock();

}  // namespace core
