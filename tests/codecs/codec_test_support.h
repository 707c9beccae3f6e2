#pragma once

#include <QByteArray>
#include <QString>

#include "core/clock.h"
#include "core/date_time.h"
#include "core/json.h"

namespace codecs::testing {

inline core::Json j(const char* text) { return *core::parseJson(QByteArray(text)); }
inline core::Json j(const QString& text) { return *core::parseJson(text.toUtf8()); }

// The clock the records under test are made with.
inline const core::FixedClock& fixedClock() {
  static const core::FixedClock clock(core::DateTime::fromFields(2025, 3, 7, 14, 5, 9, 120));
  return clock;
}

}  // namespace codecs::testing
