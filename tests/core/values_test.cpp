/*
 * Pins down the exact text of amounts and times, how times are read, how ids grow and how texts
 * are trimmed and cut. Most tests walk a table of inputs and expected results and name the row
 * that fails. A time is either UTC or local, so local cases are compared by instant or by a text
 * that is the same in any zone. One test changes the TZ variable of the whole process and puts the
 * earlier state back at its end.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <string_view>
#include <vector>

#include "core/amount.h"
#include "core/clock.h"
#include "core/date_time.h"
#include "core/ids.h"
#include "core/json_text.h"
#include "core/lenient.h"
#include "core/text.h"
#include "support/decimal_comma_locale.h"

using core::DateTime;

// The rounding looks at the binary value, not at the digits typed: 0.0625 is an exact half and
// goes up to 0.063, while 1.0005 is stored slightly too small and goes down. A negative amount
// that rounds to nothing loses its sign, so -0.0004 gives "0.000".
TEST(AmountText, ThreeDecimalsHalfAwayFromZero) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0625, "0.063"},
      {-0.0625, "-0.063"},
      {0.0, "0.000"},
      {1.0, "1.000"},
      {2.5, "2.500"},
      {0.0005, "0.001"},
      {1.0005, "1.000"},  // 1.0005 is just below
      {0.1 + 0.2, "0.300"},
      {-0.0004, "0.000"},
      {999.9995, "1000.000"},
      {12.3456, "12.346"},
      {1234567.891, "1234567.891"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::amountText(c.value), c.text) << c.text;
}

// The program's numbers read and write the same under a locale whose decimal mark is a comma
// (the C library's formatting follows the locale that Qt takes from the environment at start).
TEST(LocaleIndependence, NumbersAreTheSameTextUnderADecimalCommaLocale) {
  // Has to come before the checks, which would otherwise run under the usual locale and prove
  // nothing. A comma is no decimal mark even here, so "2,5" is refused.
  QV_UNDER_DECIMAL_COMMA_LOCALE(locale);
  EXPECT_EQ(core::amountText(1234.5675), "1234.568");
  EXPECT_EQ(core::amountText(-0.0625), "-0.063");
  EXPECT_EQ(core::amountText(7.7), "7.700");
  EXPECT_EQ(core::doubleText(2.5), "2.5");
  EXPECT_EQ(core::compactJson(core::Json::array({0.1, 5.0, 1e21})), "[0.1,5.0,1e+21]");
  EXPECT_EQ(core::lenient::parseDoubleText(QStringLiteral("2.5")), 2.5);
  EXPECT_EQ(core::lenient::parseDoubleText(QStringLiteral("2,5")), std::nullopt);
  EXPECT_EQ(core::lenient::asDouble((*core::parseJson(QByteArray("[1.25]")))[0], 0), 1.25);
  EXPECT_EQ(QString::number(0.5), "0.5");
}

// 1.001 - 1.0 comes out as about 0.00099999999999989 in binary, just inside the limit; 1.0011 is
// clearly outside it.
TEST(AmountEquality, WithinOneThousandth) {
  EXPECT_TRUE(core::amountsEqual(1.0, 1.001));
  EXPECT_TRUE(core::amountsEqual(1.0, 0.9995));
  EXPECT_FALSE(core::amountsEqual(1.0, 1.0011));
}

// Microseconds are added only when they are not zero, and "Z" only for UTC. Fields beyond their
// range carry over: month 13 of 2024 is January 2025, and hour 24 of the 1st is midnight of the
// 2nd.
TEST(DateTimeText, MillisecondsAlwaysMicrosecondsWhenSet) {
  const struct {
    DateTime t;
    const char* text;
  } cases[] = {
      {DateTime::fromFields(2024, 3, 5, 14, 7, 9, 120, 0, true), "2024-03-05T14:07:09.120Z"},
      {DateTime::fromFields(2024, 3, 5, 14, 7, 9, 120, 456, true), "2024-03-05T14:07:09.120456Z"},
      {DateTime::fromFields(2024, 3, 5, 14, 7, 9, 0, 0, false), "2024-03-05T14:07:09.000"},
      {DateTime::fromFields(999, 1, 2, 0, 0, 0, 0, 7, false), "0999-01-02T00:00:00.000007"},
      {DateTime::fromFields(2024, 13, 1, 24, 0, 0, 0, 0, true), "2025-01-02T00:00:00.000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.t.toIso8601(), c.text) << c.text;
}

// An offset is taken off to reach UTC, so 17:07:09+03:00 becomes 14:07:09Z. Digits after the sixth
// are cut, not rounded: .1234567 gives .123456. Month 13 is refused here, though fromFields
// carries it over.
TEST(DateTimeText, ParsesWithAndWithoutZone) {
  const struct {
    const char* text;
    const char* utcText;  // nullptr: must not parse
    bool utc;
  } cases[] = {
      {"2024-03-05T14:07:09.120Z", "2024-03-05T14:07:09.120Z", true},
      {"2024-03-05T14:07:09.120456Z", "2024-03-05T14:07:09.120456Z", true},
      {"2024-03-05T14:07:09.1234567Z", "2024-03-05T14:07:09.123456Z", true},
      {"2024-03-05T17:07:09+03:00", "2024-03-05T14:07:09.000Z", true},
      {"2024-03-05 17:07+0300", "2024-03-05T14:07:00.000Z", true},
      {"20240305T140709Z", "2024-03-05T14:07:09.000Z", true},
      {"2024-03-05", nullptr, false},
      {"2024-03-05T14:07:09.120", nullptr, false},
      {"not a date", nullptr, false},
      {"2024-13-05", nullptr, false},
      {"", nullptr, false},
  };
  for (const auto& c : cases) {
    const auto t = DateTime::parse(QString::fromUtf8(c.text));
    // A null utcText has two meanings in this table. Rows that begin with 2024-03-05 must parse as
    // local times, whose UTC text would depend on the machine's zone; the others must not parse at
    // all.
    const bool shouldParse =
        c.utcText != nullptr || std::string(c.text).rfind("2024-03-05", 0) == 0;
    ASSERT_EQ(t.has_value(), shouldParse) << c.text;
    if (!t) continue;
    EXPECT_EQ(t->isUtc(), c.utc) << c.text;
    if (c.utcText) {
      EXPECT_EQ(t->toIso8601(), c.utcText) << c.text;
    }
  }
  // A local text reads back to itself.
  const auto local = DateTime::parse(QStringLiteral("2024-03-05T14:07:09.120"));
  EXPECT_EQ(local->toIso8601(), "2024-03-05T14:07:09.120");
  EXPECT_EQ(DateTime::parse(QStringLiteral("2024-03-05"))->toIso8601(), "2024-03-05T00:00:00.000");
}

// The form the program writes is read by a shortcut; every other form, and the written form
// with anything out of place, goes on to the general reading. Both entry points agree.
TEST(DateTimeText, TheWrittenFormAndItsNearMisses) {
  // Some fields may overflow and others not. 24:00:00 is the next midnight and 30 February 2024
  // becomes 1 March, but second 60, hour 25, day 32 and month 0 are refused. A negative offset is
  // added: 14:07:09.120-01:30 gives 15:37:09.120Z.
  const struct {
    const char* text;
    const char* utcText;  // nullptr: must not parse
  } cases[] = {
      {"2024-03-05T14:07:09Z", "2024-03-05T14:07:09.000Z"},
      {"2024-03-05T14:07:09.1Z", "2024-03-05T14:07:09.100Z"},
      {"2024-03-05T14:07:09.0000019Z", "2024-03-05T14:07:09.000001Z"},
      {"2024-03-05T14:07:09,5Z", "2024-03-05T14:07:09.500Z"},
      {"2024-03-05T14:07:09z", "2024-03-05T14:07:09.000Z"},
      {"2024-03-05T14:07:09 Z", "2024-03-05T14:07:09.000Z"},
      {"+2024-03-05T14:07:09Z", "2024-03-05T14:07:09.000Z"},
      {"2024-03-05T24:00:00Z", "2024-03-06T00:00:00.000Z"},
      {"2024-02-30T10:00:00Z", "2024-03-01T10:00:00.000Z"},
      {"2024-03-05T14:07:09.120-01:30", "2024-03-05T15:37:09.120Z"},
      {"2024-03-05T14:07:09.Z", nullptr},
      {"2024-03-05T14:07:60Z", nullptr},
      {"2024-03-05T25:00:00Z", nullptr},
      {"2024-00-05T14:07:09Z", nullptr},
      {"2024-03-32T14:07:09Z", nullptr},
      {"2024-03-05T14:07:09.120Zx", nullptr},
      {"2024-03-05T14:07:0xZ", nullptr},
      {"2024-03-05T14:07:09ZZ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto fromText = DateTime::parse(QString::fromUtf8(c.text));
    const auto fromUtf8 = DateTime::parse(std::string_view(c.text));
    // Both results are held to the same expectation first, so the one test of fromText below also
    // covers the use of fromUtf8.
    ASSERT_EQ(fromText.has_value(), c.utcText != nullptr);
    ASSERT_EQ(fromUtf8.has_value(), c.utcText != nullptr);
    if (!fromText) continue;
    EXPECT_TRUE(fromText->isUtc());
    EXPECT_EQ(fromText->toIso8601(), c.utcText);
    EXPECT_EQ(fromUtf8->toIso8601(), c.utcText);
    EXPECT_TRUE(fromUtf8->isUtc());
  }
}

// Local times read as the zone itself converts them, also in the days around a change of its
// offset (gaps, repeated hours, half-hour changes) and in whatever order they come.
TEST(DateTimeText, LocalTimesReadAsTheZoneConvertsThem) {
  // The value alone cannot tell an unset variable from an empty one, so both facts are kept for
  // the end.
  const QByteArray savedTz = qgetenv("TZ");
  const bool hadTz = qEnvironmentVariableIsSet("TZ");
  const struct {
    const char* zone;
    QDate from;  // four days from here are read
  } windows[] = {
      {"Europe/Berlin", QDate(2026, 3, 27)},      {"Europe/Berlin", QDate(2026, 10, 23)},
      {"Australia/Lord_Howe", QDate(2026, 4, 3)}, {"Australia/Lord_Howe", QDate(2026, 10, 2)},
      {"America/Santiago", QDate(2026, 4, 3)},    {"Asia/Muscat", QDate(2026, 1, 1)},
      {"Europe/Berlin", QDate(1890, 1, 1)},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(std::string(w.zone) + " " + w.from.toString(Qt::ISODate).toStdString());
    // The local zone of the process changes with each window, and parse has to follow it. The
    // expected instant comes from a QTimeZone made by name.
    qputenv("TZ", w.zone);
    const QTimeZone zone(w.zone);
    ASSERT_TRUE(zone.isValid());
    std::vector<std::pair<QDateTime, QString>> times;
    // The step of 433 seconds does not divide an hour, so the 799 times of a window fall on ever
    // different minutes and seconds.
    for (qint64 s = 0; s < 4 * 86400; s += 7 * 60 + 13) {
      // The wall time is counted in UTC, which has no gaps, so the hours that the zone skips or
      // repeats are among the texts.
      const QDateTime wall = QDateTime(w.from, QTime(0, 0), Qt::UTC).addSecs(s).addMSecs(s % 1000);
      times.emplace_back(wall, wall.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    }
    // Going both ways crosses each change of offset from either side.
    for (const bool backwards : {false, true}) {
      for (std::size_t i = 0; i < times.size(); ++i) {
        const auto& [wall, text] = times[backwards ? times.size() - 1 - i : i];
        const auto read = DateTime::parse(text);
        ASSERT_TRUE(read) << text.toStdString();
        EXPECT_EQ(read->millisecondsSinceEpoch(),
                  QDateTime(wall.date(), wall.time(), zone).toMSecsSinceEpoch())
            << text.toStdString();
      }
    }
  }
  if (hadTz) {
    qputenv("TZ", savedTz);
  } else {
    qunsetenv("TZ");
  }
}

// The local text carries no zone, yet reading it back must give the same instant, microseconds
// included. One microsecond before the epoch belongs to the last second of 1969; a division that
// cuts toward zero would put it in 1970. Weekdays count from Monday as 1.
TEST(DateTimeText, LocalAndUtcAreTheSameInstant) {
  const auto t = DateTime::fromMicrosecondsSinceEpoch(1709647629120456, false);
  EXPECT_EQ(t.toUtc().toIso8601(), "2024-03-05T14:07:09.120456Z");
  EXPECT_EQ(DateTime::parse(t.toIso8601())->microsecondsSinceEpoch(), t.microsecondsSinceEpoch());
  EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1, true).toIso8601(),
            "1969-12-31T23:59:59.999999Z");
  EXPECT_EQ(DateTime::fromFields(2024, 3, 5, 0, 0, 0, 0, 0, true).weekday(), 2);  // a Tuesday
}

// An id is the clock's microseconds or the last id plus one, whichever is larger. At 1000 two
// calls give 1000 and 1001, although their prefixes differ; with the clock back at 500 comes 1002,
// and at 5000 the clock leads again.
TEST(IdGenerator, StrictlyIncreasingEvenWhenTheClockStandsStill) {
  auto clock = std::make_shared<core::FixedClock>(DateTime::fromMicrosecondsSinceEpoch(1000));
  core::IdGenerator ids(clock);
  EXPECT_EQ(ids.next(QStringLiteral("ticket-")), "ticket-1000");
  EXPECT_EQ(ids.next(QStringLiteral("line-")), "line-1001");
  clock->set(DateTime::fromMicrosecondsSinceEpoch(500));  // clock moved back
  EXPECT_EQ(ids.nextMicros(), 1002);
  clock->set(DateTime::fromMicrosecondsSinceEpoch(5000));
  EXPECT_EQ(ids.nextMicros(), 5000);
}

// The zero-width space U+200B is not counted as space and stays, unlike the byte order mark and
// the no-break space.
TEST(TextHelpers, TrimDropsUnicodeSpaceAndByteOrderMark) {
  EXPECT_EQ(core::trimText(QString::fromUtf16(u"\uFEFF\u00A0 a b\u3000\t\n")), "a b");
  EXPECT_EQ(core::trimText(QStringLiteral("   ")), "");
  EXPECT_EQ(core::trimText(QString::fromUtf16(u"\u200Bx")), QString::fromUtf16(u"\u200Bx"));
  EXPECT_TRUE(core::isBlank(QString::fromUtf16(u"\uFEFF")));
}

// Lengths are in UTF-16 units, and the emoji takes two. A cut at 3 would keep only its first half,
// so that is dropped too and "ab" is left. The ellipsis comes on top of the limit, and "\r\n"
// turns into two spaces, one for each character.
TEST(TextHelpers, CuttingNeverSplitsASurrogatePair) {
  const QString s = QString::fromUtf16(u"ab\U0001F600cd");  // a b (hi lo) c d
  EXPECT_EQ(core::cutText(s, 3), "ab");
  EXPECT_EQ(core::cutText(s, 4), QString::fromUtf16(u"ab\U0001F600"));
  EXPECT_EQ(core::cutText(s, 10), s);
  EXPECT_EQ(core::cutWithEllipsis(s, 3), "ab...");
  EXPECT_EQ(core::cutWithEllipsis(QStringLiteral("abc"), 3), "abc");
  EXPECT_EQ(core::singleLine(QStringLiteral("a\tb\r\nc")), "a b  c");
  EXPECT_EQ(core::asciiLower(QString::fromUtf16(u"AbÇ")), QString::fromUtf16(u"abÇ"));
}
