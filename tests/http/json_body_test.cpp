// A posted body is read through simdjson's tape: it must come out as the tree's own parser reads
// it (values, repeated keys, the refusals and their sentences), and an object of more members
// than an order can use is refused before it becomes a tree.
#include "http/json_body.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json_text.h"
#include "http/http_message.h"

namespace http {
namespace {

// What the body gives: the object's text, or "refused: " and the sentence.
std::string outcome(const QByteArray& body) {
  try {
    return core::writeJson(readJsonBody(body)).toStdString();
  } catch (const FormatError& e) {
    return std::string("refused: ") + e.what();
  }
}

// The same by the tree's parser alone, with the body's depth limit and no member limit.
std::string treeOutcome(const QByteArray& body) {
  core::JsonParseFailure failure;
  const std::optional<core::Json> value = core::parseJson(body, 32, &failure);
  if (!value) {
    return "refused: " + (failure.tooDeep ? std::string("Request body is nested too deeply.")
                                          : failure.message.toStdString());
  }
  return core::writeJson(value->is_object() ? *value : core::Json::object()).toStdString();
}

QByteArray nested(int depth, char open, char close, const QByteArray& inner = "1") {
  QByteArray out;
  for (int i = 1; i < depth; ++i) out += open == '{' ? QByteArray("{\"k\":") : QByteArray(1, open);
  out += inner;
  for (int i = 1; i < depth; ++i) out += close;
  return "{\"a\":" + out + "}";
}

QByteArray membersObject(int n, const char* key = nullptr) {
  QByteArray out = "{";
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out +=
        '"' + (key ? QByteArray(key) : "k" + QByteArray::number(i)) + "\":" + QByteArray::number(i);
  }
  return out + "}";
}

TEST(JsonBody, ReadsAsTheTreesParserDoes) {
  const std::vector<QByteArray> bodies = {
      R"({"customerRef":"A1","items":[{"id":"burger","quantity":2}]})",
      R"({"a":1,"b":2,"a":3})",                        // a repeated key: first place, last value
      R"({"a":{"x":1,"x":[2]},"b":[{"y":1,"y":2}]})",  // repeats inside
      R"({"": "empty key", "a b": "\u00e9\ud83d\ude00 \" \\ \/ \b\f\n\r\t"})",
      R"({"n":[0,-0,1.0,-0.0,1e2,1E-2,2.5e+3,9007199254740993,-9223372036854775808]})",
      R"({"u":[9223372036854775807,9223372036854775808,18446744073709551615]})",
      R"({"big":18446744073709551616,"bigger":123456789012345678901234567890})",
      R"({"tiny":1e-400,"max":1.7976931348623157e308,"over":1e400})",
      R"({"hi":"\ud800"})",  // a lone surrogate
      R"({"lo":"\udc00x"})",
      R"({"nul":"\u0000"})",
      "{\"raw\":\"\x01\"}",  // a control character
      R"({"esc":"\x"})",
      "\xEF\xBB\xBF{\"bom\":1}",
      " \t\r\n{\"ws\" : [ 1 , 2 ] } \n",
      R"({"a":1} x)",
      R"({"a":1}{"b":2})",
      R"({"a":01})",
      R"({"a":.5})",
      R"({"a":1.})",
      R"({"a":tru})",
      R"({"a":NaN})",
      R"({'a':1})",
      R"({"a":1,})",
      "[1,2]",
      "\"text\"",
      "42",
      "null",
      "{",
      nested(31, '[', ']'),
      nested(32, '[', ']'),
      nested(33, '[', ']'),
      nested(32, '[', ']', "[]"),
      nested(32, '{', '}'),
      nested(32, '{', '}', "{}"),
      nested(33, '{', '}'),
      nested(32, '[', ']', "1e400"),
      nested(40, '[', ']', "x"),
  };
  for (const QByteArray& body : bodies) {
    SCOPED_TRACE(body.left(80).toStdString());
    EXPECT_EQ(outcome(body), treeOutcome(body));
  }
}

TEST(JsonBody, AnObjectOfMoreMembersThanAnOrderCanUseIsRefused) {
  const std::string refused = "refused: Request body has too many members in one object.";
  struct Case {
    const char* name;
    QByteArray body;
    bool accepted;
  };
  QByteArray longArray = "{\"items\":[";
  for (int i = 0; i < 20'000; ++i) longArray += i == 0 ? "0" : ",0";
  longArray += "]}";
  const std::vector<Case> cases = {
      {"32 members", membersObject(32), true},
      {"33 members", membersObject(33), false},
      {"33 times the same key", membersObject(33, "a"), false},
      {"20,000 members", membersObject(20'000), false},
      {"33 members in a line", R"({"items":[{"id":"burger"},)" + membersObject(33) + "]}", false},
      {"33 members deeper down", nested(5, '{', '}', membersObject(33)), false},
      // Elements of an array are no members; the order's own rule counts its lines.
      {"20,000 elements", longArray, true},
      // A number only the tree reads takes the tree's way, with the same limit.
      {"33 members and a number beyond 64 bits",
       membersObject(32).chopped(1) + R"(,"big":18446744073709551616})", false},
      {"32 members and a number beyond 64 bits",
       membersObject(31).chopped(1) + R"(,"big":18446744073709551616})", true},
      {"20,000 members and a syntax error at the end", membersObject(20'000) + ",", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = outcome(c.body);
    if (c.accepted) {
      EXPECT_EQ(got, treeOutcome(c.body));
    } else {
      EXPECT_EQ(got, refused);
    }
  }
}

}  // namespace
}  // namespace http
