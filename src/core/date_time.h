#pragma once

#include <QString>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace core {

// A point in time to the microsecond, read in local time or in UTC. QDateTime stops at
// milliseconds, and the stored texts carry microseconds, so the program keeps its own type.
class DateTime {
 public:
  DateTime() = default;  // the epoch, in local time

  static DateTime fromMicrosecondsSinceEpoch(std::int64_t us, bool utc = false);
  // Builds a time from its calendar fields in local time (or UTC); out-of-range fields carry over.
  static DateTime fromFields(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0, int millisecond = 0, int microsecond = 0,
                             bool utc = false);

  std::int64_t microsecondsSinceEpoch() const { return us_; }
  std::int64_t millisecondsSinceEpoch() const;
  bool isUtc() const { return utc_; }
  DateTime toUtc() const { return fromMicrosecondsSinceEpoch(us_, true); }
  DateTime toLocal() const { return fromMicrosecondsSinceEpoch(us_, false); }

  DateTime addMicroseconds(std::int64_t us) const {
    return fromMicrosecondsSinceEpoch(us_ + us, utc_);
  }
  DateTime addMilliseconds(std::int64_t ms) const { return addMicroseconds(ms * 1000); }
  DateTime addSeconds(std::int64_t s) const { return addMicroseconds(s * 1000000); }
  DateTime addMinutes(std::int64_t m) const { return addSeconds(m * 60); }
  DateTime addDays(std::int64_t d) const { return addSeconds(d * 86400); }

  // Calendar fields in this time's own zone (local or UTC).
  int year() const;
  int month() const;  // 1..12
  int day() const;    // 1..31
  int hour() const;   // 0..23
  int minute() const;
  int second() const;
  int millisecond() const;
  int microsecond() const;  // 0..999, the part below the millisecond
  int weekday() const;      // 1 = Monday .. 7 = Sunday

  // "2024-03-05T14:07:09.120" with three more digits when the microseconds are not zero, and
  // "Z" for UTC; years outside 0..9999 get a sign and six digits.
  QString toIso8601() const;

  // Lenient reading of stored texts: a date ("2024-03-05"), a date and time with "T" or a blank,
  // minutes, seconds and any number of fraction digits optional, with or without a zone ("Z",
  // "+03:00", "+0300", "+03"). A text with a zone reads as UTC, one without as local time.
  static std::optional<DateTime> parse(const QString& text);
  // The same for UTF-8 text (a stored document's string, read without a QString first).
  static std::optional<DateTime> parse(std::string_view utf8);

  friend bool operator==(const DateTime& a, const DateTime& b) { return a.us_ == b.us_; }
  friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) {
    return a.us_ <=> b.us_;
  }

 private:
  struct Fields {
    int year, month, day, hour, minute, second, ms, us, weekday;
  };
  Fields fields() const;

  std::int64_t us_ = 0;
  bool utc_ = false;
};

}  // namespace core
