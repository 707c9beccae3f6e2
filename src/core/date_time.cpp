#include "core/date_time.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>
#include <array>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace core {
namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }

QString pad(int value, int width) { return QString::number(value).rightJustified(width, u'0'); }

// An hour of local wall time whose offset from UTC is known to hold for all of it.
struct HourOffset {
  std::int64_t hour = std::numeric_limits<std::int64_t>::min();  // wall time in hours
  std::int64_t offsetMs = 0;                                     // wall time - UTC
};

// The local zone, looked up again only when TZ changes: Qt's own local time asks the C library,
// which checks /etc/localtime on every conversion. No zone when Qt cannot read it, and then the
// library's local time is used as before.
struct ZoneCache {
  bool known = false;
  std::optional<std::string> tz;
  std::optional<QTimeZone> zone;
  // Reading local times asks the zone once per hour of wall time instead of once per time
  // (documents hold tens of thousands of them, mostly near each other).
  std::array<HourOffset, 256> hours;
};

ZoneCache& zoneCache() {
  thread_local ZoneCache cache;
  const char* tz = std::getenv("TZ");
  std::optional<std::string> current =
      tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
  if (!cache.known || current != cache.tz) {
    cache.known = true;
    cache.tz = std::move(current);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    cache.zone = zone.isValid() ? std::optional<QTimeZone>(zone) : std::nullopt;
    cache.hours.fill(HourOffset{});
  }
  return cache;
}

const QTimeZone* localZone(ZoneCache& cache) { return cache.zone ? &*cache.zone : nullptr; }

const QTimeZone* localZone() { return localZone(zoneCache()); }

constexpr std::int64_t kMsPerHour = 3600000;
constexpr std::int64_t kMsPerDay = 86400000;
constexpr qint64 kEpochJulianDay = 2440588;  // 1970-01-01

// The UTC milliseconds of a local wall time (`wallMs`: the wall time counted as if it were UTC)
// when no change of the zone's offset comes within two days of its hour, so that the zone's own
// conversion comes to wall time minus one fixed offset; none near a change, in a gap or an
// overlap, and in a zone that does not list its changes: the caller then asks the zone itself.
std::optional<std::int64_t> cachedLocalToUtc(ZoneCache& cache, const QTimeZone& zone,
                                             std::int64_t wallMs) {
  const std::int64_t hour = floorDiv(wallMs, kMsPerHour);
  HourOffset& slot = cache.hours[static_cast<std::size_t>(floorMod(hour, 256))];
  if (slot.hour != hour) {
    if (!zone.hasTransitions()) return std::nullopt;
    const std::int64_t hourWall = hour * kMsPerHour;
    const QDate date = QDate::fromJulianDay(floorDiv(hourWall, kMsPerDay) + kEpochJulianDay);
    const QTime time =
        QTime::fromMSecsSinceStartOfDay(static_cast<int>(floorMod(hourWall, kMsPerDay)));
    const QDateTime start(date, time, zone);
    if (!start.isValid()) return std::nullopt;
    const std::int64_t startUtc = start.toMSecsSinceEpoch();
    const QTimeZone::OffsetData next =
        zone.nextTransition(QDateTime::fromMSecsSinceEpoch(startUtc - 2 * kMsPerDay, Qt::UTC));
    if (next.atUtc.isValid() && next.atUtc.toMSecsSinceEpoch() <= startUtc + 2 * kMsPerDay) {
      return std::nullopt;
    }
    slot.hour = hour;
    slot.offsetMs = hourWall - startUtc;
  }
  return wallMs - slot.offsetMs;
}

QString yearText(int y) {
  if (y >= 0 && y <= 9999) return pad(y, 4);
  if (y < 0 && y >= -9999) return QStringLiteral("-") + pad(-y, 4);
  return (y < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(y < 0 ? -y : y, 6);
}

}  // namespace

DateTime DateTime::fromMicrosecondsSinceEpoch(std::int64_t us, bool utc) {
  DateTime t;
  t.us_ = us;
  t.utc_ = utc;
  return t;
}

DateTime DateTime::fromFields(int year, int month, int day, int hour, int minute, int second,
                              int millisecond, int microsecond, bool utc) {
  // Carry months into years and everything below a day into days, as calendar arithmetic does.
  const std::int64_t monthIndex = static_cast<std::int64_t>(year) * 12 + (month - 1);
  const int y = static_cast<int>(floorDiv(monthIndex, 12));
  const int m = static_cast<int>(floorMod(monthIndex, 12)) + 1;
  const std::int64_t dayUs =
      ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000000LL +
      static_cast<std::int64_t>(millisecond) * 1000 + microsecond;
  const std::int64_t extraDays = floorDiv(dayUs, 86400000000LL);
  const std::int64_t restUs = floorMod(dayUs, 86400000000LL);
  const QDate date = QDate(y, m, 1).addDays(day - 1 + extraDays);
  const std::int64_t restMs = restUs / 1000;
  const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(restMs));
  // The zone is looked up once: each lookup reads TZ from the environment.
  ZoneCache* cache = utc ? nullptr : &zoneCache();
  const QTimeZone* zone = cache ? localZone(*cache) : nullptr;
  if (zone != nullptr && date.isValid()) {
    const std::int64_t wallMs = (date.toJulianDay() - kEpochJulianDay) * kMsPerDay + restMs;
    if (const auto utcMs = cachedLocalToUtc(*cache, *zone, wallMs)) {
      return fromMicrosecondsSinceEpoch(*utcMs * 1000 + restUs % 1000, false);
    }
  }
  const QDateTime qt = utc    ? QDateTime(date, time, Qt::UTC)
                       : zone ? QDateTime(date, time, *zone)
                              : QDateTime(date, time);
  return fromMicrosecondsSinceEpoch(qt.toMSecsSinceEpoch() * 1000 + restUs % 1000, utc);
}

std::int64_t DateTime::millisecondsSinceEpoch() const { return floorDiv(us_, 1000); }

DateTime::Fields DateTime::fields() const {
  const std::int64_t ms = floorDiv(us_, 1000);
  const int subMs = static_cast<int>(floorMod(us_, 1000));
  const QTimeZone* zone = utc_ ? nullptr : localZone();
  const QDateTime qt = utc_   ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
                       : zone ? QDateTime::fromMSecsSinceEpoch(ms, *zone)
                              : QDateTime::fromMSecsSinceEpoch(ms);
  const QDate d = qt.date();
  const QTime t = qt.time();
  return Fields{d.year(),   d.month(), d.day(), t.hour(),     t.minute(),
                t.second(), t.msec(),  subMs,   d.dayOfWeek()};
}

int DateTime::year() const { return fields().year; }
int DateTime::month() const { return fields().month; }
int DateTime::day() const { return fields().day; }
int DateTime::hour() const { return fields().hour; }
int DateTime::minute() const { return fields().minute; }
int DateTime::second() const { return fields().second; }
int DateTime::millisecond() const { return fields().ms; }
int DateTime::microsecond() const { return fields().us; }
int DateTime::weekday() const { return fields().weekday; }

QString DateTime::toIso8601() const {
  const Fields f = fields();
  QString s = yearText(f.year) + u'-' + pad(f.month, 2) + u'-' + pad(f.day, 2) + u'T' +
              pad(f.hour, 2) + u':' + pad(f.minute, 2) + u':' + pad(f.second, 2) + u'.' +
              pad(f.ms, 3);
  if (f.us != 0) s += pad(f.us, 3);
  if (utc_) s += u'Z';
  return s;
}

namespace {

// The form this program writes, "2024-03-05T14:07:09.120" with more or fewer fraction digits and
// an optional "Z", read without the general pattern; the fields are the ones the pattern gives,
// handed to the same conversion. Anything else (another form, a sign, a zone offset, digits that
// are not ASCII) is none, and the general reading decides.
template <typename Char>
std::optional<DateTime> parseWrittenForm(const Char* text, std::size_t size) {
  auto digit = [&](std::size_t i) {
    const auto c = static_cast<char32_t>(text[i]);
    return c >= U'0' && c <= U'9' ? static_cast<int>(c - U'0') : -1;
  };
  auto number = [&](std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      const int d = digit(i);
      if (d < 0) return -1;
      value = value * 10 + d;
    }
    return value;
  };
  auto is = [&](std::size_t i, char c) { return static_cast<char32_t>(text[i]) == char32_t(c); };
  if (size < 19 || !is(4, '-') || !is(7, '-') || !is(10, 'T') || !is(13, ':') || !is(16, ':')) {
    return std::nullopt;
  }
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  const int hour = number(11, 2);
  const int minute = number(14, 2);
  const int second = number(17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  std::size_t at = 19;
  int six = 0;  // the first six fraction digits, filled up with zeros
  if (at < size && is(at, '.')) {
    const std::size_t first = ++at;
    while (at < size && digit(at) >= 0) {
      if (at - first < 6) six = six * 10 + digit(at);
      ++at;
    }
    if (at == first) return std::nullopt;
    for (std::size_t n = at - first; n < 6; ++n) six *= 10;
  }
  bool utc = false;
  if (at < size && is(at, 'Z')) {
    utc = true;
    ++at;
  }
  if (at != size) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return DateTime::fromFields(year, month, day, hour, minute, second, six / 1000, six % 1000, utc);
}

}  // namespace

std::optional<DateTime> DateTime::parse(std::string_view utf8) {
  if (auto fast = parseWrittenForm(utf8.data(), utf8.size())) return fast;
  return parse(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::optional<DateTime> DateTime::parse(const QString& text) {
  if (auto fast = parseWrittenForm(text.utf16(), static_cast<std::size_t>(text.size()))) {
    return fast;
  }
  static const QRegularExpression re(QStringLiteral(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
      R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
  const auto m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  auto num = [&](int i) { return m.captured(i).isEmpty() ? 0 : m.captured(i).toInt(); };
  const int year = m.captured(1).toInt();
  const int month = num(2);
  const int day = num(3);
  const int hour = num(4);
  const int minute = num(5);
  const int second = num(6);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  int ms = 0;
  int us = 0;
  const QString frac = m.captured(7);
  if (!frac.isEmpty()) {
    const QString six = (frac.left(6) + QStringLiteral("000000")).left(6);
    ms = six.left(3).toInt();
    us = six.mid(3, 3).toInt();
  }
  const bool hasZone = !m.captured(8).isEmpty();
  DateTime t = fromFields(year, month, day, hour, minute, second, ms, us, hasZone);
  if (hasZone && !m.captured(9).isEmpty()) {
    const int sign = m.captured(9) == QStringLiteral("-") ? -1 : 1;
    const int offsetMinutes = num(10) * 60 + num(11);
    t = t.addMinutes(-sign * offsetMinutes);
  }
  return t;
}

}  // namespace core
