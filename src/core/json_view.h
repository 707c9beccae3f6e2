#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace simdjson::dom {
class document;
class parser;
}  // namespace simdjson::dom

// Reading large JSON texts without building a tree of owned values: a text parsed by simdjson
// into its compact tape, and views of the values in it. The views answer what the record readers
// ask of core::Json (the same types, texts and numbers), so one reader serves both.
namespace core {

// One value of a parsed document; valid while the document lives. A default view is null, as a
// missing member reads.
class JsonView {
 public:
  JsonView();
  ~JsonView();
  // A copy does not take the member index along; it builds its own when asked.
  JsonView(const JsonView& other);
  JsonView& operator=(const JsonView& other);
  JsonView(JsonView&&) noexcept;
  JsonView& operator=(JsonView&&) noexcept;

  static JsonView emptyObject();

  bool is_null() const { return kind_ == Kind::null; }
  bool is_boolean() const { return kind_ == Kind::boolean; }
  bool is_string() const { return kind_ == Kind::string; }
  bool is_number_integer() const { return kind_ == Kind::int64 || kind_ == Kind::uint64; }
  // Integers above the range of int64 only (core::Json calls every integer from 0 up unsigned;
  // the readers give both the same values).
  bool is_number_unsigned() const { return kind_ == Kind::uint64; }
  bool is_number_float() const { return kind_ == Kind::float64; }
  bool is_array() const { return kind_ == Kind::array; }
  bool is_object() const { return kind_ == Kind::object || kind_ == Kind::emptyObject; }

  std::string_view string() const;
  bool boolean() const;
  std::int64_t int64() const;
  std::uint64_t uint64() const;
  double float64() const;

  // Array elements, in order (none for anything else): for (const JsonView& e : array).
  class Iterator {
   public:
    JsonView operator*() const;
    Iterator& operator++();
    bool operator!=(const Iterator& other) const;

   private:
    friend class JsonView;
    alignas(8) unsigned char raw_[16] = {};
  };
  Iterator begin() const;
  Iterator end() const;
  std::size_t size() const;

  // The value of an object's member, null when there is none or this is no object. A key that
  // appears twice has the later value, as core::Json reads it.
  JsonView find(std::string_view key) const;
  // An object's members in order; a repeated key counts once, at its first place with its last
  // value (core::Json's reading again).
  void forEachMember(const std::function<void(std::string_view, const JsonView&)>& visit) const;

  // An object's members exactly as the text holds them, repeated keys and all (none for anything
  // else), without the index that find() builds: for a walk over every value, such as a
  // fingerprint. for (auto it = v.membersBegin(); it != v.membersEnd(); ++it) it.key() ...
  class MemberIterator {
   public:
    std::string_view key() const;
    JsonView value() const;
    MemberIterator& operator++();
    bool operator!=(const MemberIterator& other) const;

   private:
    friend class JsonView;
    alignas(8) unsigned char raw_[16] = {};
  };
  MemberIterator membersBegin() const;
  MemberIterator membersEnd() const;

  // The value as a core::Json, for the rare reader that needs its text form.
  Json toJson() const;

 private:
  friend class JsonDocument;
  friend class JsonPieceParser;
  enum class Kind { null, boolean, string, int64, uint64, float64, array, object, emptyObject };
  struct Member;
  struct Members;
  // Indexes go back to a pool of the thread when their view goes, so that reading many small
  // objects one after another does not allocate one each.
  struct RecycleMembers {
    void operator()(Members* members) const noexcept;
  };
  static std::vector<Members*>& freeMembers();
  const Members& index() const;
  // The view of a simdjson::dom::element.
  static JsonView wrap(const void* simdjsonElement);

  Kind kind_ = Kind::null;
  alignas(8) unsigned char raw_[16] = {};  // simdjson's element (a place on the tape), kept opaque
  mutable std::unique_ptr<Members, RecycleMembers> members_;
};

// A JSON text parsed once. Parsing fails on anything that is not strict JSON, on containers
// nested `depthLimit` levels deep or deeper (at the limit itself only when a value sits in the
// deepest one), on numbers beyond 64-bit integers or doubles and on text that is not UTF-8: a
// caller that must read such texts as core::Json does reads them with it instead.
class JsonDocument {
 public:
  // The text may come with room for the parser behind its end (capacity - size >= 64 bytes);
  // otherwise it is copied once. A leading byte order mark is skipped, as core::Json does.
  static std::unique_ptr<JsonDocument> parse(const QByteArray& utf8, int depthLimit);
  ~JsonDocument();
  JsonView root() const;

  // The room the parser needs behind a text's last byte.
  static constexpr qsizetype kPadding = 64;

 private:
  JsonDocument();
  std::unique_ptr<simdjson::dom::document> document_;
};

// Many small texts parsed one after another into the same buffers (the elements of a large
// array, each read and dropped before the next): the memory is that of the largest piece, not of
// the whole. The same rules as JsonDocument::parse.
class JsonPieceParser {
 public:
  JsonPieceParser();
  ~JsonPieceParser();
  JsonPieceParser(const JsonPieceParser&) = delete;
  JsonPieceParser& operator=(const JsonPieceParser&) = delete;

  // The root of the `size` bytes at `data`, valid until the next parse; none when they are not
  // JSON by those rules. The JsonDocument::kPadding bytes behind the piece must be readable.
  std::optional<JsonView> parse(const char* data, std::size_t size, int depthLimit);

 private:
  std::unique_ptr<simdjson::dom::parser> parser_;
  std::unique_ptr<simdjson::dom::document> document_;
  std::size_t capacity_ = 0;
  int depth_ = 0;
};

}  // namespace core
