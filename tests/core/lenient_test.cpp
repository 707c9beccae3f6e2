/*
 * Feeds the lenient readers well-formed and odd JSON values and checks what each one gives back. A
 * value of the wrong kind, out of range or unreadable yields the caller's fallback, no value or an
 * empty container. The number readers take both JSON numbers and numeric texts, while the readers
 * for texts, booleans and enum names convert nothing from another kind. The enum declared here
 * exists only to exercise the lookup by name.
 */
#include "core/lenient.h"

#include <gtest/gtest.h>

#include <cmath>

using core::Json;
using namespace core::lenient;

namespace {
// The text must be valid JSON, because the parse result is dereferenced without a look.
Json j(const char* text) { return *core::parseJson(QByteArray(text)); }

enum class Pay { cash, card, voucher };
}  // namespace

// This specialisation has to stand in a namespace that encloses core, so not in the anonymous one
// above, and before enumByName is first used with Pay.
template <>
struct core::EnumInfo<Pay> {
  static constexpr std::array<std::pair<Pay, std::u16string_view>, 3> values{
      {{Pay::cash, u"cash"}, {Pay::card, u"card"}, {Pay::voucher, u"voucher"}}};
};

// A JSON number loses its fraction toward zero (-2.9 gives -2), but a text must already hold a
// whole number: "12.5" gives the fallback 7, not 12.
TEST(LenientReaders, Numbers) {
  EXPECT_EQ(asInt(j("12.7")), 12);
  EXPECT_EQ(asInt(j("-2.9")), -2);
  EXPECT_EQ(asInt(j("\"12\"")), 12);
  EXPECT_EQ(asInt(j("\" -12 \"")), -12);
  EXPECT_EQ(asInt(j("\"12.5\""), 7), 7);
  EXPECT_EQ(asInt(j("1e300"), 7), 7);       // out of range
  EXPECT_EQ(asInt(j("4294967296"), 7), 7);  // beyond int
  EXPECT_EQ(asInt64(j("4294967296"), 7), 4294967296LL);
  EXPECT_EQ(asInt(j("true"), 3), 3);
  EXPECT_EQ(asInt(Json(std::nan("")), 3), 3);
  EXPECT_DOUBLE_EQ(asDouble(j("2")), 2.0);
  EXPECT_DOUBLE_EQ(asDouble(j("\"2.5\"")), 2.5);
  EXPECT_DOUBLE_EQ(asDouble(j("\"1e3\"")), 1000.0);
  EXPECT_DOUBLE_EQ(asDouble(j("true"), 9), 9);
  EXPECT_DOUBLE_EQ(asDouble(j("\"NaN\""), 9), 9);
  EXPECT_DOUBLE_EQ(asDouble(j("\"inf\""), 9), 9);
  EXPECT_DOUBLE_EQ(asDouble(Json(INFINITY), 9), 9);
  EXPECT_DOUBLE_EQ(asDouble(j("null"), 4), 4);
}

TEST(LenientReaders, TextsBooleansAndEnums) {
  EXPECT_EQ(enumByName(j("\"card\""), Pay::cash), Pay::card);
  EXPECT_EQ(enumByName(j("\"Cash\""), Pay::voucher), Pay::voucher);
  EXPECT_EQ(enumByName(j("\" cash\""), Pay::voucher), Pay::voucher);
  EXPECT_EQ(enumByName(j("1"), Pay::voucher), Pay::voucher);
  EXPECT_FALSE(asNullableString(j("\"\"")).has_value());
  EXPECT_EQ(asNullableString(j("\"   \"")).value(), "   ");
  EXPECT_FALSE(asNullableString(j("5")).has_value());
  EXPECT_EQ(asString(j("\" a \""), "d"), " a ");
  EXPECT_EQ(asString(j("5"), "d"), "d");
  EXPECT_TRUE(asBool(j("true"), false));
  EXPECT_FALSE(asBool(j("\"true\""), false));
  EXPECT_FALSE(asBool(j("1"), false));
}

TEST(LenientReaders, DatesListsAndMaps) {
  const auto now = core::DateTime::fromMicrosecondsSinceEpoch(42);
  EXPECT_EQ(asDate(j("\"nope\""), now), now);
  EXPECT_FALSE(asNullableDate(j("\"nope\"")).has_value());
  EXPECT_FALSE(asNullableDate(j("\"\"")).has_value());
  EXPECT_FALSE(asNullableDate(j("12")).has_value());
  EXPECT_EQ(asDate(j("\"2024-01-02T03:04:05.006Z\""), now).toIso8601(), "2024-01-02T03:04:05.006Z");
  EXPECT_EQ(asStringList(j("[1, \"a\", true, 2.5, null]")),
            QStringList({"1", "a", "true", "2.5", "null"}));
  // Entries that give no positive number are dropped, not replaced: 0, -1 and "x" vanish, "2" is
  // read as 2 and 4.9 is cut to 4.
  EXPECT_EQ(asIntList(j("[3, \"2\", 0, -1, \"x\", 4.9]")), QList<int>({3, 2, 4}));
  EXPECT_TRUE(asStringList(j("{}")).isEmpty());
  for (const char* t : {"[1]", "3", "null", "\"x\""}) EXPECT_EQ(asMap(j(t)), Json::object()) << t;
  EXPECT_EQ(asMap(j("{\"a\":1}"))["a"], 1);
  // A view of the object itself: reading a document never copies it.
  const Json object = j("{\"a\":{\"b\":2}}");
  EXPECT_EQ(&asMap(object), &object);
  EXPECT_EQ(&asMap(object["a"]), &object["a"]);
  EXPECT_TRUE(field(j("[1]"), "a").is_null());
  EXPECT_EQ(field(j("{\"a\":1}"), "a"), 1);
}
