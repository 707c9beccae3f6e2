#include <gtest/gtest.h>

#include <cmath>

#include "core/lenient.h"

using core::Json;
using namespace core::lenient;

namespace {
Json j(const char* text) { return *core::parseJson(QByteArray(text)); }

enum class Pay { cash, card, voucher };
}  // namespace

template <>
struct core::EnumInfo<Pay> {
  static constexpr std::array<std::pair<Pay, std::u16string_view>, 3> values{
      {{Pay::cash, u"cash"}, {Pay::card, u"card"}, {Pay::voucher, u"voucher"}}};
};

TEST(LenientReaders, Numbers) {
  EXPECT_EQ(_int(j("12.7")), 12);
  EXPECT_EQ(_int(j("-2.9")), -2);
  EXPECT_EQ(_int(j("\"12\"")), 12);
  EXPECT_EQ(_int(j("\" -12 \"")), -12);
  EXPECT_EQ(_int(j("\"12.5\""), 7), 7);
  EXPECT_EQ(_int(j("1e300"), 7), 7);           // out of range
  EXPECT_EQ(_int(j("4294967296"), 7), 7);      // beyond int
  EXPECT_EQ(_int64(j("4294967296"), 7), 4294967296LL);
  EXPECT_EQ(_int(j("true"), 3), 3);
  EXPECT_EQ(_int(Json(std::nan("")), 3), 3);
  EXPECT_DOUBLE_EQ(_double(j("2")), 2.0);
  EXPECT_DOUBLE_EQ(_double(j("\"2.5\"")), 2.5);
  EXPECT_DOUBLE_EQ(_double(j("\"1e3\"")), 1000.0);
  EXPECT_DOUBLE_EQ(_double(j("true"), 9), 9);
  EXPECT_DOUBLE_EQ(_double(j("\"NaN\""), 9), 9);
  EXPECT_DOUBLE_EQ(_double(j("\"inf\""), 9), 9);
  EXPECT_DOUBLE_EQ(_double(Json(INFINITY), 9), 9);
  EXPECT_DOUBLE_EQ(_double(j("null"), 4), 4);
}

TEST(LenientReaders, TextsBooleansAndEnums) {
  EXPECT_EQ(_enumByName(j("\"card\""), Pay::cash), Pay::card);
  EXPECT_EQ(_enumByName(j("\"Cash\""), Pay::voucher), Pay::voucher);
  EXPECT_EQ(_enumByName(j("\" cash\""), Pay::voucher), Pay::voucher);
  EXPECT_EQ(_enumByName(j("1"), Pay::voucher), Pay::voucher);
  EXPECT_FALSE(_nullableString(j("\"\"")).has_value());
  EXPECT_EQ(_nullableString(j("\"   \"")).value(), "   ");
  EXPECT_FALSE(_nullableString(j("5")).has_value());
  EXPECT_EQ(_string(j("\" a \""), "d"), " a ");
  EXPECT_EQ(_string(j("5"), "d"), "d");
  EXPECT_TRUE(_bool(j("true"), false));
  EXPECT_FALSE(_bool(j("\"true\""), false));
  EXPECT_FALSE(_bool(j("1"), false));
}

TEST(LenientReaders, DatesListsAndMaps) {
  const auto now = core::DateTime::fromMicrosecondsSinceEpoch(42);
  EXPECT_EQ(_date(j("\"nope\""), now), now);
  EXPECT_FALSE(_nullableDate(j("\"nope\"")).has_value());
  EXPECT_FALSE(_nullableDate(j("\"\"")).has_value());
  EXPECT_FALSE(_nullableDate(j("12")).has_value());
  EXPECT_EQ(_date(j("\"2024-01-02T03:04:05.006Z\""), now).toIso8601(), "2024-01-02T03:04:05.006Z");
  EXPECT_EQ(_stringList(j("[1, \"a\", true, 2.5, null]")),
            QStringList({"1", "a", "true", "2.5", "null"}));
  EXPECT_EQ(_intList(j("[3, \"2\", 0, -1, \"x\", 4.9]")), QList<int>({3, 2, 4}));
  EXPECT_TRUE(_stringList(j("{}")).isEmpty());
  for (const char* t : {"[1]", "3", "null", "\"x\""}) EXPECT_EQ(_map(j(t)), Json::object()) << t;
  EXPECT_EQ(_map(j("{\"a\":1}"))["a"], 1);
  EXPECT_TRUE(_field(j("[1]"), "a").is_null());
  EXPECT_EQ(_field(j("{\"a\":1}"), "a"), 1);
}
