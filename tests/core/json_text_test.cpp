/*
 * Pins down the exact text that the JSON helpers write and how deep a text or value they accept.
 * Numbers, escapes and key order are compared character by character in the compact, indented and
 * canonical layouts. The depth tests go far past the parser's limit with texts and values of
 * 100,000 levels and more, which code that called itself once per level could not be relied on to
 * survive.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using core::Json;

// Digits are the fewest that read back as the same double, so 0.1 + 0.2 needs seventeen. The
// layout changes at two borders: 1e20 is written out but 1e21 takes an exponent, and 1e-6 is
// written out but 5e-7 is not. Whole numbers get ".0" only without an exponent.
TEST(JsonNumberLayout, DoublesAsEcmaScriptWithPointZero) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.0, "2.0"},
      {0.1, "0.1"},
      {1500.0, "1500.0"},
      {1e15, "1000000000000000.0"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {5e-7, "5e-7"},
      {1e-6, "0.000001"},
      {1.25e-7, "1.25e-7"},
      {123.456, "123.456"},
      {-7.5, "-7.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::doubleText(c.value), c.text) << c.text;
}

TEST(JsonNumberLayout, IntegersStayIntegersAndNonFiniteIsNull) {
  // The integer 5 and the double 5.0 stand side by side to show that the value's type, not its
  // size, decides about the point.
  Json v = Json::array({5, 5.0, -3, std::numeric_limits<double>::infinity(), std::nan("")});
  EXPECT_EQ(core::compactJson(v), "[5,5.0,-3,null,null]");
  // A parsed "5.0" keeps its point; a parsed "5" stays an integer.
  EXPECT_EQ(core::compactJson(*core::parseJson(QStringLiteral("[5.0,5]"))), "[5.0,5]");
}

TEST(JsonText, CompactIndentedAndCanonical) {
  Json v = Json::object();
  // Added out of alphabetical order: the compact and indented layouts keep b, a, e, l, while the
  // canonical one sorts them.
  v["b"] = 1;
  v["a"] = Json::array({true, nullptr, "x"});
  // Empty containers stay on one line as {} and [], even in the indented layout.
  v["e"] = Json::object();
  v["l"] = Json::array();
  EXPECT_EQ(core::compactJson(v), R"({"b":1,"a":[true,null,"x"],"e":{},"l":[]})");
  EXPECT_EQ(core::indentedJson(v),
            "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null,\n    \"x\"\n  ],\n  \"e\": {},\n"
            "  \"l\": []\n}");
  EXPECT_EQ(core::canonicalJson(v), R"({"a":[true,null,"x"],"b":1,"e":{},"l":[]})");
}

TEST(JsonText, CanonicalKeysSortByUtf16CodeUnits) {
  // U+FF21 (one UTF-16 unit, 0xFF21) sorts after U+1F600 (surrogates 0xD83D...) in UTF-16 order,
  // though its UTF-8 bytes come first.
  Json v = Json::object();
  v["\xEF\xBC\xA1"] = 1;      // U+FF21
  v["\xF0\x9F\x98\x80"] = 2;  // U+1F600
  v["Z"] = 3;
  v["a"] = 4;
  EXPECT_EQ(core::canonicalJson(v).toStdString(),
            "{\"Z\":3,\"a\":4,\"\xF0\x9F\x98\x80\":2,\"\xEF\xBC\xA1\":1}");
}

TEST(JsonText, StringEscapes) {
  Json v = std::string("q\"b\\s/\n\r\t\b\f\x01\x1f \xd8\xb9");
  EXPECT_EQ(core::compactJson(v).toStdString(),
            "\"q\\\"b\\\\s/\\n\\r\\t\\b\\f\\u0001\\u001f \xd8\xb9\"");
}

// Long texts are scanned several bytes at a time: every character that needs an escape is still
// found wherever it falls, next to multi-byte characters too.
TEST(JsonText, StringEscapesAnywhereInLongTexts) {
  const std::string filler = "abcdefghijklmnop\xd8\xb9\xe2\x82\xac";  // 21 bytes
  struct Special {
    char raw;
    const char* written;
  };
  // 0x7f is the counterexample: it is a control character, but it has to come out unescaped.
  const Special specials[] = {{'"', "\\\""},       {'\\', "\\\\"},    {'\n', "\\n"},
                              {'\x1f', "\\u001f"}, {'\0', "\\u0000"}, {'\x7f', "\x7f"}};
  for (const Special& special : specials) {
    // The end counts as a position too, which makes 22 for each character. Positions 17, 19 and 20
    // split a multi-byte character, whose bytes are still expected unchanged around the insertion.
    for (std::size_t at = 0; at <= filler.size(); ++at) {
      SCOPED_TRACE(testing::Message() << int(special.raw) << " at " << at);
      std::string raw = filler;
      raw.insert(at, 1, special.raw);
      std::string expected = filler;
      expected.insert(at, special.written);
      EXPECT_EQ(core::writeJsonUtf8(Json(raw)).toStdString(), "\"" + expected + "\"");
    }
  }
}

namespace {

// [[[ ... ]]] nested `depth` levels, built without recursion.
Json nestedArrays(int depth) {
  // The innermost array is already level one, so the loop adds depth - 1 more.
  Json v = Json::array();
  for (int i = 1; i < depth; ++i) {
    Json outer = Json::array();
    // Moving hands the nest on without copying it; a copy at each level would make the work grow
    // with the square of the depth.
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

QByteArray nestedText(int depth, char open = '[', char close = ']') {
  return QByteArray(depth, open) + QByteArray(depth, close);
}

}  // namespace

TEST(JsonDepth, TextsNestedDeeperThanTheLimitAreNotRead) {
  const int limit = core::kMaxJsonDepth;
  // The limit itself is still allowed; one level more is refused.
  EXPECT_TRUE(core::parseJson(nestedText(limit)).has_value());
  core::JsonParseFailure failure;
  EXPECT_FALSE(core::parseJson(nestedText(limit + 1), limit, &failure).has_value());
  EXPECT_TRUE(failure.tooDeep);
  // Far deeper than any stack holds: refused at the limit, nothing built further.
  EXPECT_FALSE(core::parseJson(nestedText(200'000)).has_value());
  QByteArray objects;
  for (int i = 0; i < 100'000; ++i) objects += "{\"a\":";
  objects += "1" + QByteArray(100'000, '}');
  EXPECT_FALSE(core::parseJson(objects).has_value());
  // Depth counts arrays and objects alike; a smaller limit is the caller's.
  EXPECT_TRUE(core::parseJson(QByteArray(R"({"a":[{"b":[]}]})"), 4).has_value());
  // Object, array, object and array make four levels in the text above; the extra array here is
  // the fifth.
  EXPECT_FALSE(core::parseJson(QByteArray(R"({"a":[{"b":[[]]}]})"), 4).has_value());
  // Text that is not JSON says why, with the parser's message and no prefix of its own.
  EXPECT_FALSE(core::parseJson(QByteArray("{\"a\":"), limit, &failure).has_value());
  // The same failure object was marked too deep earlier, so this also shows that a new parse
  // resets it. Column 6 is one past the five characters given.
  EXPECT_FALSE(failure.tooDeep);
  EXPECT_TRUE(failure.message.startsWith(u"parse error at line 1, column 6: syntax error"))
      << failure.message.toStdString();
}

TEST(JsonDepth, ValuesAreMeasuredWithoutRecursion) {
  EXPECT_TRUE(core::jsonDepthWithin(Json(5)));
  EXPECT_TRUE(core::jsonDepthWithin(nestedArrays(core::kMaxJsonDepth)));
  EXPECT_FALSE(core::jsonDepthWithin(nestedArrays(core::kMaxJsonDepth + 1)));
  Json wide = Json::object();
  wide["shallow"] = 1;
  // Placed after a shallow member, so looking at the first member alone would not do. The object
  // around it adds one level to the 300,000, hence the 300,001 below.
  wide["deep"] = nestedArrays(300'000);
  EXPECT_FALSE(core::jsonDepthWithin(wide));
  EXPECT_TRUE(core::jsonDepthWithin(wide, 300'001));
}

TEST(JsonText, AnyDepthIsWrittenWithoutRecursion) {
  const int depth = 300'000;
  const Json deep = nestedArrays(depth);
  EXPECT_EQ(core::writeJsonUtf8(deep), nestedText(depth));
  // Only three levels here: at 300,000 the indentation alone would come to about 180 billion
  // spaces.
  const QString indented = core::indentedJson(nestedArrays(3));
  EXPECT_EQ(indented, "[\n  [\n    []\n  ]\n]");
  Json objects = Json::object();
  for (int i = 0; i < depth; ++i) {
    Json outer = Json::object();
    // "b" goes in before "a" at each level, so the sorting has work to do all the way down. Two
    // levels would give {"a":{"a":{},"b":1},"b":1}.
    outer["b"] = 1;
    outer["a"] = std::move(objects);
    objects = std::move(outer);
  }
  const QByteArray canonical = core::writeJsonUtf8(objects, core::JsonLayout::Canonical);
  QByteArray expected;
  for (int i = 0; i < depth; ++i) expected += R"({"a":)";
  expected += "{}";
  for (int i = 0; i < depth; ++i) expected += R"(,"b":1})";
  EXPECT_EQ(canonical, expected);
}
