#include "core/json.h"

#include <vector>

namespace core {

namespace {

// The library's own value builder, refusing to open a level beyond the limit (and, when it has
// one, an object's member beyond the member limit). The parser itself keeps its state on the
// heap, so this is the only place the depth needs watching.
class DepthLimitedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  DepthLimitedBuilder(Json& result, int maxDepth, int maxMembers)
      : dom_(result, false), maxDepth_(maxDepth), maxMembers_(maxMembers) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) {
    return dom_.number_float(value, text);
  }
  bool string(string_t& value) { return dom_.string(value); }
  bool binary(binary_t& value) { return dom_.binary(value); }
  bool start_object(std::size_t size) { return open() && dom_.start_object(size); }
  bool key(string_t& value) {
    // Only an object takes keys: the innermost open level is the one they belong to.
    if (maxMembers_ > 0 && ++members_.back() > maxMembers_) {
      tooManyMembers_ = true;
      return false;
    }
    return dom_.key(value);
  }
  bool end_object() {
    close();
    return dom_.end_object();
  }
  bool start_array(std::size_t size) { return open() && dom_.start_array(size); }
  bool end_array() {
    close();
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  bool tooDeep() const { return tooDeep_; }
  bool tooManyMembers() const { return tooManyMembers_; }
  const std::string& error() const { return error_; }

 private:
  bool open() {
    if (++depth_ > maxDepth_) {
      tooDeep_ = true;
      return false;
    }
    if (maxMembers_ > 0) members_.push_back(0);
    return true;
  }
  void close() {
    --depth_;
    if (maxMembers_ > 0) members_.pop_back();
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  int maxDepth_;
  int maxMembers_;
  int depth_ = 0;
  std::vector<int> members_;  // per open level, with a member limit: the members read so far
  bool tooDeep_ = false;
  bool tooManyMembers_ = false;
  std::string error_;
};

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; callers show the rest.
QString parserMessage(const std::string& what) {
  QString text = QString::fromStdString(what);
  if (text.startsWith(u'[')) {
    const qsizetype end = text.indexOf(QStringLiteral("] "));
    if (end > 0) text = text.mid(end + 2);
  }
  return text;
}

}  // namespace

Json jsonText(const QString& s) {
  const qsizetype size = s.size();
  const QChar* chars = s.constData();
  std::string out(static_cast<std::size_t>(size), '\0');
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t c = chars[i].unicode();
    if (c >= 0x80) return Json(s.toStdString());
    out[static_cast<std::size_t>(i)] = static_cast<char>(c);
  }
  return Json(std::move(out));
}

std::optional<Json> parseJson(const QByteArray& utf8, int maxDepth, JsonParseFailure* failure,
                              int maxMembers) {
  Json value;
  DepthLimitedBuilder builder(value, maxDepth, maxMembers);
  if (Json::sax_parse(utf8.constBegin(), utf8.constEnd(), &builder)) return value;
  if (failure != nullptr) {
    failure->tooDeep = builder.tooDeep();
    failure->tooManyMembers = builder.tooManyMembers();
    failure->message = builder.tooDeep() ? QStringLiteral("The JSON text is nested too deeply.")
                       : builder.tooManyMembers()
                           ? QStringLiteral("An object of the JSON text has too many members.")
                           : parserMessage(builder.error());
  }
  return std::nullopt;
}

std::optional<Json> parseJson(const QString& text, int maxDepth, JsonParseFailure* failure) {
  return parseJson(text.toUtf8(), maxDepth, failure);
}

bool jsonDepthWithin(const Json& value, int maxDepth) {
  // Containers still to look into, each with its own depth.
  std::vector<std::pair<const Json*, int>> pending;
  pending.emplace_back(&value, 1);
  while (!pending.empty()) {
    const auto [current, depth] = pending.back();
    pending.pop_back();
    if (current->is_object()) {
      if (depth > maxDepth) return false;
      for (const auto& member : current->get_ref<const Json::object_t&>()) {
        if (member.second.is_structured()) pending.emplace_back(&member.second, depth + 1);
      }
    } else if (current->is_array()) {
      if (depth > maxDepth) return false;
      for (const Json& element : current->get_ref<const Json::array_t&>()) {
        if (element.is_structured()) pending.emplace_back(&element, depth + 1);
      }
    }
  }
  return true;
}

}  // namespace core
