// Views of a parsed document answer member lookups as core::Json does (a repeated key keeps its
// first place and its last value), also when the indexes of objects read before are handed on to
// the next ones.
#include "core/json_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/json_text.h"

namespace {

using core::Json;
using core::JsonDocument;
using core::JsonView;

QByteArray padded(const char* text) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(std::strlen(text)) + JsonDocument::kPadding);
  out.append(text);
  return out;
}

// Each key looked up in the view gives the tree's value for it (null for none).
void expectLookups(const JsonView& object, const Json& keys, const Json& want) {
  for (const auto& key : keys) {
    const std::string k = key.get<std::string>();
    EXPECT_EQ(object.find(k).toJson(), want.value(k, Json())) << k;
  }
}

TEST(JsonView, LookupsAnswerAsTheTreeOneObjectAfterAnother) {
  // Small and large objects (the large ones index through a table of key hashes), keys that
  // share their first or last eight bytes, repeats, and objects inside objects.
  const char* text = R"([
    {"a": 1, "b": "x", "a": 2},
    {"portalSessionToken": 1, "portalSessionTimestamp": 2, "portalSessionSignature": 3,
     "readyNotificationStatus": 4, "receiptNotificationStatus": 5, "k6": 6, "k7": 7, "k8": 8,
     "k9": 9, "k10": 10, "k11": 11, "k12": 12, "k13": 13, "portalSessionToken": 14},
    {"inner": {"x": 1, "x": 2}, "other": {"y": [1, {"z": 3}]}, "": "empty key"},
    {"a": 5},
    {}
  ])";
  const auto document = JsonDocument::parse(padded(text), 16);
  ASSERT_TRUE(document);
  const Json tree = *core::parseJson(QByteArray(text));
  ASSERT_EQ(tree.size(), document->root().size());
  std::size_t i = 0;
  for (const JsonView& element : document->root()) {
    SCOPED_TRACE(i);
    const Json& expected = tree[i++];
    Json keys = Json::array();
    for (auto it = expected.begin(); it != expected.end(); ++it) keys.push_back(it.key());
    keys.push_back("missing");
    // Twice, in the written order and backwards, so the lookups do not only follow the writer.
    expectLookups(element, keys, expected);
    Json reversed = Json::array();
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) reversed.push_back(*it);
    expectLookups(element, reversed, expected);
    EXPECT_EQ(element.toJson(), expected);
    // A member's own object, looked up while its parent is indexed too.
    const JsonView inner = element.find("inner");
    EXPECT_EQ(inner.find("x").int64(), inner.is_object() ? 2 : 0);
  }
}

TEST(JsonView, TheMembersAsWrittenKeepRepeatsAndOrder) {
  const auto document = JsonDocument::parse(padded(R"({"b": 1, "a": [2], "b": {"c": 3}})"), 8);
  ASSERT_TRUE(document);
  std::vector<std::string> walked;
  const JsonView root = document->root();
  for (auto it = root.membersBegin(); it != root.membersEnd(); ++it) {
    walked.push_back(std::string(it.key()) + "=" +
                     core::compactJson(it.value().toJson()).toStdString());
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"b=1", "a=[2]", "b={\"c\":3}"}));
  // Anything but an object has none.
  for (const JsonView& none : {root.find("a"), root.find("missing"), JsonView::emptyObject()}) {
    EXPECT_FALSE(none.membersBegin() != none.membersEnd());
  }
}

}  // namespace
