/*
 * Parses JSON with simdjson and presents it as small views, each a kind tag beside the raw bytes
 * of a simdjson element. A parse fills a document that owns the parsed values and their text; the
 * views, keys and strings reached from its root point back into it, so the document must outlive
 * them. Lookup by key goes through an index built on first use and recycled through a per-thread
 * pool, where a repeated key shows its last value. The member iterators and the fingerprint bypass
 * that index and meet the members as written.
 */
#include "core/json_view.h"

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "core/json_fingerprint.h"

namespace core {
namespace {

using simdjson::dom::element;

// Views and iterators carry simdjson's objects as plain bytes, which is valid only while these
// types stay trivially copyable and keep this size.
static_assert(sizeof(element) == 16 && std::is_trivially_copyable_v<element>);
static_assert(sizeof(simdjson::dom::array::iterator) == 16 &&
              std::is_trivially_copyable_v<simdjson::dom::array::iterator>);
static_assert(JsonDocument::kPadding >= static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));

// Copies the bytes out instead of casting the pointer, so the raw storage needs no T living in it
// and no particular alignment.
template <typename T>
T load(const unsigned char* raw) {
  T value;
  std::memcpy(static_cast<void*>(&value), raw, sizeof value);
  return value;
}

template <typename T>
void store(unsigned char* raw, const T& value) {
  std::memcpy(raw, static_cast<const void*>(&value), sizeof value);
}

// A cheap hash of a key from its length and its first and last eight bytes (or all of a shorter
// one): keys that share both ends only meet in the same slot, where they are compared whole.
std::uint32_t keyHash(std::string_view key) {
  // From 8 to 15 bytes the two reads overlap, which does no harm. Below 8 the tail stays 0, and
  // the length in the mix separates "a" from "a" followed by a zero byte.
  const std::size_t n = key.size();
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  if (n >= 8) {
    std::memcpy(&head, key.data(), 8);
    std::memcpy(&tail, key.data() + n - 8, 8);
  } else {
    std::memcpy(&head, key.data(), n);
  }
  const std::uint64_t h = (head * 0x9E3779B97F4A7C15ULL) ^ ((tail + n) * 0xC2B2AE3D27D4EB4FULL);
  return static_cast<std::uint32_t>(h >> 32) ^ static_cast<std::uint32_t>(h);
}

}  // namespace

// The key refers to text inside the parsed document, so it stays valid when the member is moved or
// the list is rebuilt.
struct JsonView::Member {
  std::string_view key;
  JsonView value;
};

struct JsonView::Members {
  std::vector<Member> list;
  std::vector<std::uint32_t> table;  // the duplicate check's slots, kept for the next object
  std::size_t cursor = 0;            // readers ask in the order the writer wrote: look there first
};

namespace {

constexpr std::size_t kPooledMembers = 256;

}  // namespace

// The indexes no view holds any more, with their lists' room, for the next objects read on this
// thread.
std::vector<JsonView::Members*>& JsonView::freeMembers() {
  // One pool per thread, so taking and returning an index needs no lock. Its destructor frees what
  // is left when the thread ends.
  struct Pool {
    std::vector<Members*> free;
    ~Pool() {
      for (Members* m : free) delete m;
    }
  };
  thread_local Pool pool;
  return pool.free;
}

void JsonView::RecycleMembers::operator()(Members* members) const noexcept {
  // The members' own views may hold indexes too; they go back first.
  members->list.clear();
  // Clearing the list kept its capacity, but the next object may be shorter than the old cursor,
  // so the cursor starts again at 0.
  members->cursor = 0;
  // The pool's size is read only now, because clearing the list may have sent nested indexes
  // through this same function and filled it.
  std::vector<Members*>& free = freeMembers();
  if (free.size() < kPooledMembers) {
    try {
      free.push_back(members);
      return;
    } catch (...) {
    }
  }
  // Reached when the pool is full or could not grow. The failed push is swallowed above because
  // this deleter must not throw.
  delete members;
}

JsonView::JsonView() = default;
JsonView::~JsonView() = default;

// The index stays behind: a copy costs only a few bytes and builds an index of its own if it is
// asked for members.
JsonView::JsonView(const JsonView& other) : kind_(other.kind_) {
  std::memcpy(raw_, other.raw_, sizeof raw_);
}

JsonView& JsonView::operator=(const JsonView& other) {
  if (this != &other) {
    kind_ = other.kind_;
    std::memcpy(raw_, other.raw_, sizeof raw_);
    // The old index goes last, since `other` may be a view held inside it, as when a view is
    // assigned one of its own members.
    members_.reset();
  }
  return *this;
}

JsonView::JsonView(JsonView&&) noexcept = default;
JsonView& JsonView::operator=(JsonView&&) noexcept = default;

// This kind has no simdjson element behind it, so a method must check the kind before it loads
// raw_.
JsonView JsonView::emptyObject() {
  JsonView v;
  v.kind_ = Kind::emptyObject;
  return v;
}

std::string_view JsonView::string() const {
  if (kind_ != Kind::string) return {};
  return std::string_view(load<element>(raw_).get_string().value_unsafe());
}

bool JsonView::boolean() const {
  return kind_ == Kind::boolean && load<element>(raw_).get_bool().value_unsafe();
}

// simdjson reports an integer above INT64_MAX as UINT64, so such a value gives 0 here and has to
// be read with uint64(). A 0 alone does not tell a real zero from another kind.
std::int64_t JsonView::int64() const {
  return kind_ == Kind::int64 ? load<element>(raw_).get_int64().value_unsafe() : 0;
}

std::uint64_t JsonView::uint64() const {
  return kind_ == Kind::uint64 ? load<element>(raw_).get_uint64().value_unsafe() : 0;
}

double JsonView::float64() const {
  return kind_ == Kind::float64 ? load<element>(raw_).get_double().value_unsafe() : 0;
}

// The element is copied into the view, so callers may pass the address of a local.
JsonView JsonView::wrap(const void* simdjsonElement) {
  const element& e = *static_cast<const element*>(simdjsonElement);
  JsonView v;
  store(v.raw_, e);
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY:
      v.kind_ = Kind::array;
      break;
    case simdjson::dom::element_type::OBJECT:
      v.kind_ = Kind::object;
      break;
    case simdjson::dom::element_type::INT64:
      v.kind_ = Kind::int64;
      break;
    case simdjson::dom::element_type::UINT64:
      v.kind_ = Kind::uint64;
      break;
    case simdjson::dom::element_type::DOUBLE:
      v.kind_ = Kind::float64;
      break;
    case simdjson::dom::element_type::STRING:
      v.kind_ = Kind::string;
      break;
    case simdjson::dom::element_type::BOOL:
      v.kind_ = Kind::boolean;
      break;
    case simdjson::dom::element_type::NULL_VALUE:
      v.kind_ = Kind::null;
      break;
  }
  return v;
}

JsonView JsonView::Iterator::operator*() const {
  const element e = *load<simdjson::dom::array::iterator>(raw_);
  return wrap(&e);
}

JsonView::Iterator& JsonView::Iterator::operator++() {
  auto it = load<simdjson::dom::array::iterator>(raw_);
  ++it;
  store(raw_, it);
  return *this;
}

bool JsonView::Iterator::operator!=(const Iterator& other) const {
  return load<simdjson::dom::array::iterator>(raw_) !=
         load<simdjson::dom::array::iterator>(other.raw_);
}

namespace {

// Writes over the start of the iterator object, so raw_ must remain its first member.
JsonView::Iterator makeIterator(const simdjson::dom::array::iterator& it) {
  JsonView::Iterator out;
  std::memcpy(reinterpret_cast<unsigned char*>(&out), &it, sizeof it);
  return out;
}

}  // namespace

JsonView::Iterator JsonView::begin() const {
  if (kind_ != Kind::array) return Iterator();
  return makeIterator(load<element>(raw_).get_array().value_unsafe().begin());
}

JsonView::Iterator JsonView::end() const {
  if (kind_ != Kind::array) return Iterator();
  return makeIterator(load<element>(raw_).get_array().value_unsafe().end());
}

// For an object this builds the index and counts distinct keys: {"a":1,"a":2} has size 1.
std::size_t JsonView::size() const {
  if (kind_ == Kind::array) return load<element>(raw_).get_array().value_unsafe().size();
  if (kind_ == Kind::object) return index().list.size();
  return 0;
}

// Builds the index at the first call and returns the same one afterwards. It changes members_
// inside a const method, and find() moves the cursor, so threads must not share one view without a
// lock.
const JsonView::Members& JsonView::index() const {
  if (members_) return *members_;
  std::vector<Members*>& free = freeMembers();
  if (free.empty()) {
    members_.reset(new Members());
  } else {
    members_.reset(free.back());
    free.pop_back();
  }
  // Any other kind keeps an empty list, so forEachMember() visits nothing for it.
  if (kind_ != Kind::object) return *members_;
  std::vector<Member>& list = members_->list;
  const simdjson::dom::object object = load<element>(raw_).get_object().value_unsafe();
  list.reserve(object.size());
  for (const auto field : object) {
    list.push_back(Member{field.key, wrap(&field.value)});
  }
  // A repeated key: the first place, the last value. Small objects compare pairs; larger ones
  // go through a table of key hashes.
  bool repeated = false;
  // At 12 members this is at most 66 key comparisons, with no table to clear.
  if (list.size() <= 12) {
    for (std::size_t i = 1; i < list.size() && !repeated; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (list[i].key == list[j].key) {
          repeated = true;
          break;
        }
      }
    }
  } else {
    // A power of two lets the mask below replace a division, and at least two slots per member
    // guarantee a free one, so every probe ends. 100 members need 200 slots and get 256.
    std::size_t slots = 32;
    while (slots < list.size() * 2) slots *= 2;
    std::vector<std::uint32_t>& table = members_->table;  // index + 1 of a member, 0 for free
    table.assign(slots, 0);
    for (std::size_t i = 0; i < list.size() && !repeated; ++i) {
      for (std::size_t s = keyHash(list[i].key) & (slots - 1);; s = (s + 1) & (slots - 1)) {
        if (table[s] == 0) {
          table[s] = static_cast<std::uint32_t>(i + 1);
          break;
        }
        // An occupied slot may only be a hash collision, so the whole keys decide; different keys
        // move on to the next slot.
        if (list[table[s] - 1].key == list[i].key) {
          repeated = true;
          break;
        }
      }
    }
  }
  if (repeated) {
    // With a:1, b:2, a:3 the first two enter at places 0 and 1; the second a finds place 0 and
    // replaces the value there, leaving a:3, b:2.
    std::vector<Member> unique;
    std::unordered_map<std::string_view, std::size_t> place;
    for (Member& m : list) {
      const auto [it, isNew] = place.try_emplace(m.key, unique.size());
      if (isNew) {
        unique.push_back(std::move(m));
      } else {
        unique[it->second].value = std::move(m.value);
      }
    }
    list = std::move(unique);
  }
  return *members_;
}

void JsonView::forEachMember(
    const std::function<void(std::string_view, const JsonView&)>& visit) const {
  for (const Member& m : index().list) visit(m.key, m.value);
}

// Returns a copy without its index, so keep the result when reading several members of a nested
// object; finding it again would index it again. A missing key and a view that is not an object
// give the same default view.
JsonView JsonView::find(std::string_view key) const {
  if (kind_ != Kind::object) return JsonView();
  const Members& members = index();
  const std::vector<Member>& list = members.list;
  const std::size_t n = list.size();
  // Starts at the cursor and wraps round once. In a, b, c, finding a leaves the cursor at b, so
  // asking for b next hits at the first comparison. A miss compares all n members and leaves the
  // cursor where it was.
  for (std::size_t k = 0, i = members.cursor; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
    if (list[i].key.size() == key.size() && list[i].key == key) {
      members_->cursor = i + 1 == n ? 0 : i + 1;
      return list[i].value;
    }
  }
  return JsonView();
}

namespace {

JsonView::MemberIterator makeMemberIterator(const simdjson::dom::object::iterator& it) {
  static_assert(sizeof(simdjson::dom::object::iterator) == 16 &&
                std::is_trivially_copyable_v<simdjson::dom::object::iterator>);
  JsonView::MemberIterator out;
  std::memcpy(reinterpret_cast<unsigned char*>(&out), &it, sizeof it);
  return out;
}

}  // namespace

std::string_view JsonView::MemberIterator::key() const {
  return load<simdjson::dom::object::iterator>(raw_).key();
}

JsonView JsonView::MemberIterator::value() const {
  const element e = load<simdjson::dom::object::iterator>(raw_).value();
  return wrap(&e);
}

JsonView::MemberIterator& JsonView::MemberIterator::operator++() {
  auto it = load<simdjson::dom::object::iterator>(raw_);
  ++it;
  store(raw_, it);
  return *this;
}

bool JsonView::MemberIterator::operator!=(const MemberIterator& other) const {
  return load<simdjson::dom::object::iterator>(raw_) !=
         load<simdjson::dom::object::iterator>(other.raw_);
}

// Walks the document directly: no index is built, and a repeated key appears each time it was
// written.
JsonView::MemberIterator JsonView::membersBegin() const {
  if (kind_ != Kind::object) return MemberIterator();
  return makeMemberIterator(load<element>(raw_).get_object().value_unsafe().begin());
}

JsonView::MemberIterator JsonView::membersEnd() const {
  if (kind_ != Kind::object) return MemberIterator();
  return makeMemberIterator(load<element>(raw_).get_object().value_unsafe().end());
}

// Recurses once per level, so the depth limit given to the parse also bounds the stack used here.
Json JsonView::toJson() const {
  switch (kind_) {
    case Kind::null:
      return Json(nullptr);
    case Kind::boolean:
      return Json(boolean());
    case Kind::string:
      return Json(std::string(string()));
    case Kind::int64:
      return Json(int64());
    case Kind::uint64:
      return Json(uint64());
    case Kind::float64:
      return Json(float64());
    case Kind::emptyObject:
      return Json::object();
    case Kind::array: {
      Json out = Json::array();
      for (const JsonView& e : *this) out.push_back(e.toJson());
      return out;
    }
    case Kind::object: {
      Json out = Json::object();
      // Goes through the index, so repeated keys are already merged. The ordered Json searches its
      // list for each key added, so the cost grows with the square of the member count.
      forEachMember([&out](std::string_view key, const JsonView& value) {
        out[std::string(key)] = value.toJson();
      });
      return out;
    }
  }
  return Json();
}

namespace {

void mix(std::uint64_t& h, std::uint64_t v) {
  // Multiplies to 128 bits and folds the high half onto the low one, so the upper bits of the
  // product also count. The running hash is an input, which makes the result depend on order.
  const unsigned __int128 r =
      static_cast<unsigned __int128>(h ^ v ^ 0xa0761d6478bd642fULL) * 0xe7037ed1a0b428dbULL;
  h = static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

void mixText(std::uint64_t& h, std::string_view text) {
  // The length goes in first because the last piece is padded with zeros: without it "ab" and "ab"
  // plus a zero byte would mix alike. An 11-byte text mixes 11, one full word, then 3 bytes with
  // five zeros.
  mix(h, text.size());
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, text.data() + i, 8);
    mix(h, v);
  }
  if (i < text.size()) {
    std::uint64_t v = 0;
    std::memcpy(&v, text.data() + i, text.size() - i);
    mix(h, v);
  }
}

// Here beside the views, so that the walk's many small calls are inlined.
void addValue(std::uint64_t& h, const JsonView& value) {
  // Each kind mixes a number of its own before its content, so the integer 1, the double 1.0 and
  // the text "1" feed different sequences into the hash.
  if (value.is_null()) {
    mix(h, 1);
  } else if (value.is_boolean()) {
    mix(h, value.boolean() ? 3 : 2);
  } else if (value.is_string()) {
    mix(h, 4);
    mixText(h, value.string());
  } else if (value.is_number_unsigned()) {
    mix(h, 5);
    mix(h, value.uint64());
  } else if (value.is_number_integer()) {
    mix(h, 6);
    mix(h, static_cast<std::uint64_t>(value.int64()));
  } else if (value.is_number_float()) {
    mix(h, 7);
    // Uses the bit pattern, so 0.0 and -0.0 count as different.
    mix(h, std::bit_cast<std::uint64_t>(value.float64()));
  } else if (value.is_array()) {
    mix(h, 8);
    // The element count marks where the array ends, keeping [[1],2] apart from [[1,2]].
    mix(h, value.size());
    for (const JsonView& element : value) addValue(h, element);
  } else {
    mix(h, 9);
    for (auto it = value.membersBegin(); it != value.membersEnd(); ++it) {
      mixText(h, it.key());
      addValue(h, it.value());
    }
    // An end mark takes the place of a count, as size() would build the index and leave out
    // repeated keys.
    mix(h, 10);
  }
}

}  // namespace

// Member order counts: the same members written in another order normally give another print.
std::uint64_t fingerprintAsWritten(const JsonView& value) {
  std::uint64_t h = 0x243f6a8885a308d3ULL;
  addValue(h, value);
  return h;
}

JsonDocument::JsonDocument() : document_(std::make_unique<simdjson::dom::document>()) {}
JsonDocument::~JsonDocument() = default;

// Gives null for any failure, empty input included. The document keeps its own copy of the texts,
// so `utf8` may go away afterwards.
std::unique_ptr<JsonDocument> JsonDocument::parse(const QByteArray& utf8, int depthLimit) {
  const char* data = utf8.constData();
  std::size_t size = static_cast<std::size_t>(utf8.size());
  // Skips a UTF-8 byte order mark. The end of the data does not move, so the room computed below
  // still holds.
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    data += 3;
    size -= 3;
  }
  // The parser reads in blocks and may look past the end: it wants room there.
  const bool padded = utf8.capacity() - utf8.size() >= kPadding;
  simdjson::dom::parser parser;
  // The parser's own count may stop a level earlier than `depthLimit` (it counts a value inside
  // the deepest container too); it never reads deeper.
  if (parser.allocate(size, static_cast<std::size_t>(depthLimit)) != simdjson::SUCCESS) {
    return nullptr;
  }
  std::unique_ptr<JsonDocument> doc(new JsonDocument());
  // Without enough spare capacity the last argument makes simdjson parse from a padded copy of its
  // own.
  const auto parsed = parser.parse_into_document(*doc->document_, data, size, !padded);
  if (parsed.error() != simdjson::SUCCESS) return nullptr;
  return doc;
}

JsonView JsonDocument::root() const {
  const element e = document_->root();
  return JsonView::wrap(&e);
}

JsonPieceParser::JsonPieceParser()
    : parser_(std::make_unique<simdjson::dom::parser>()),
      document_(std::make_unique<simdjson::dom::document>()) {}
JsonPieceParser::~JsonPieceParser() = default;

// Each call overwrites the one document, so views from the previous piece must no longer be used.
std::optional<JsonView> JsonPieceParser::parse(const char* data, std::size_t size, int depthLimit) {
  // Allocates only for a larger piece or another depth, and never shrinks: with capacity 4096, a
  // 3000-byte piece reuses the buffers and a 5000-byte one raises the capacity to 5000.
  if (size > capacity_ || depthLimit != depth_) {
    const std::size_t capacity = std::max<std::size_t>({size, capacity_, 4096});
    if (parser_->allocate(capacity, static_cast<std::size_t>(depthLimit)) != simdjson::SUCCESS) {
      return std::nullopt;
    }
    // Recorded only after the allocation succeeded, so a failed one is tried again at the next
    // call that needs it.
    capacity_ = capacity;
    depth_ = depthLimit;
  }
  // `false` forbids the padded copy, so the caller must provide at least simdjson's padding in
  // readable bytes after `size`.
  const auto parsed = parser_->parse_into_document(*document_, data, size, false);
  if (parsed.error() != simdjson::SUCCESS) return std::nullopt;
  const element e = document_->root();
  return JsonView::wrap(&e);
}

}  // namespace core
