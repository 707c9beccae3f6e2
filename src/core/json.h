#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

namespace core {

// JSON values are held in nlohmann's insertion-ordered form; texts are written by json_text.h.
using Json = nlohmann::ordered_json;

// Conversions between QString (UTF-16) and the UTF-8 strings the JSON values hold.
inline std::string toStd(const QString& s) { return s.toStdString(); }
inline QString fromStd(const std::string& s) { return QString::fromStdString(s); }
// A text as a JSON string value; ASCII texts skip the detour through a QByteArray (the snapshot
// writes hundreds of thousands of them).
Json jsonText(const QString& s);

// How deep a JSON text or document from outside (stored rows, backup files, cloud documents) may
// nest: arrays and objects count one level each, the outermost included. The deepest document the
// program writes, the store snapshot, has 8 levels. Anything deeper is unreadable data: copying,
// comparing or hashing a value recurses once per level, so a value of unbounded depth could
// overflow the stack wherever it goes.
inline constexpr int kMaxJsonDepth = 64;

// Why a text was not read.
struct JsonParseFailure {
  bool tooDeep = false;         // valid so far, but nested deeper than the limit
  bool tooManyMembers = false;  // valid so far, but an object has more members than the limit
  QString message;              // the parser's own sentence for a text that is not JSON
};

// Parses a JSON text from outside. Nullopt when it is not JSON, nests deeper than `maxDepth` or
// (when `maxMembers` is above 0) has an object of more than `maxMembers` members, a repeated key
// counting each time; the reason goes into `failure` when one is given. Nothing recurses per level
// while parsing. A member is found in a list as it is added, so a text from someone who may mean
// harm is read with a member limit: without one, its cost grows with the square of its members.
std::optional<Json> parseJson(const QByteArray& utf8, int maxDepth = kMaxJsonDepth,
                              JsonParseFailure* failure = nullptr, int maxMembers = 0);
std::optional<Json> parseJson(const QString& text, int maxDepth = kMaxJsonDepth,
                              JsonParseFailure* failure = nullptr);

// Whether a value nests at most `maxDepth` levels (counted as parseJson counts them); checked
// without recursion, for documents that reach the program already parsed.
bool jsonDepthWithin(const Json& value, int maxDepth = kMaxJsonDepth);

}  // namespace core
