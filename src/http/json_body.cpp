#include "http/json_body.h"

#include <QStringDecoder>
#include <vector>

#include "core/json_view.h"
#include "core/text.h"
#include "http/http_message.h"

namespace http {
namespace {

// A guest's order is three levels deep; a body of the allowed size could otherwise nest deep
// enough to make every later step that walks it slow.
constexpr int kMaxBodyDepth = 32;

const char kNestedTooDeeply[] = "Request body is nested too deeply.";
const char kTooManyMembers[] = "Request body has too many members in one object.";

// Whether every object of the document has at most kMaxBodyMembers members as written (a repeated
// key counts each time). Walked without recursion.
bool membersWithinLimit(const core::JsonView& root) {
  std::vector<core::JsonView> pending;
  pending.push_back(root);
  while (!pending.empty()) {
    const core::JsonView value = std::move(pending.back());
    pending.pop_back();
    if (value.is_array()) {
      for (const core::JsonView& element : value) {
        if (element.is_array() || element.is_object()) pending.push_back(element);
      }
    } else if (value.is_object()) {
      int members = 0;
      for (auto it = value.membersBegin(); it != value.membersEnd(); ++it) {
        if (++members > kMaxBodyMembers) return false;
        core::JsonView member = it.value();
        if (member.is_array() || member.is_object()) pending.push_back(std::move(member));
      }
    }
  }
  return true;
}

}  // namespace

core::Json readJsonBody(const QByteArray& body) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(body);
  if (decoder.hasError()) throw FormatError(QStringLiteral("Invalid UTF-8 in the request body."));
  if (core::isBlank(text)) return core::Json::object();
  // Parsed into simdjson's tape first, whose cost follows the size of the text; only a body with
  // objects of a size an order can use becomes a tree of values.
  if (const std::unique_ptr<core::JsonDocument> document =
          core::JsonDocument::parse(body, kMaxBodyDepth)) {
    const core::JsonView root = document->root();
    if (!membersWithinLimit(root)) throw FormatError(QString::fromUtf8(kTooManyMembers));
    return root.is_object() ? root.toJson() : core::Json::object();
  }
  // Not read there (not JSON, too deep, or numbers beyond its range that the tree reads): the
  // tree's own parser says why, or reads it, with the same member limit.
  core::JsonParseFailure failure;
  std::optional<core::Json> value = core::parseJson(body, kMaxBodyDepth, &failure, kMaxBodyMembers);
  if (!value) {
    throw FormatError(failure.tooDeep          ? QString::fromUtf8(kNestedTooDeeply)
                      : failure.tooManyMembers ? QString::fromUtf8(kTooManyMembers)
                                               : failure.message);
  }
  return value->is_object() ? std::move(*value) : core::Json::object();
}

}  // namespace http
