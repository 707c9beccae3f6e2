/*
 * Holds a snapshot's JSON text as pieces, one per top-level key and, within a list, one per
 * element. The pieces come from a JSON object through of(), or from stored bytes through split(),
 * which cuts them with a small scanner and does not parse the text as a whole; joined() puts the
 * brackets, commas and colons back between them. A list's elements lie in a RecordChain, whose
 * runs can be shared by several chains and are copied before one chain changes them. Its runs_,
 * starts_ and runBytes_ are parallel, and finding a record or sizing the text relies on them
 * agreeing.
 */
#include "persistence/snapshot_text.h"

#include <QHash>
#include <QPair>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/json_text.h"
#include "core/lenient.h"
#include "persistence/snapshot_step.h"

namespace persistence {
namespace {

// The order must be that of the MirroredList values: both lookups below cast between an index here
// and the enum.
constexpr std::array<const char*, kMirroredListCount> kListKeys = {
    "menuItems", "inventory", "tickets", "stockMovements", "cashMovements", "pendingSyncChanges"};

// The mirror's reading of a record id: the text form of any value but null, which the text
// also has for a number that is not finite.
QString recordId(const core::Json& record, std::string_view idKey = "id") {
  const core::Json& id = core::lenient::field(record, std::string(idKey).c_str());
  if (id.is_null() || (id.is_number_float() && !std::isfinite(id.get<double>()))) return {};
  return core::lenient::textForm(id);
}

// Copies nothing: the result points into the scanned bytes, so it is good only while their buffer
// lives and stays unchanged.
QByteArray view(const char* from, const char* to) {
  return QByteArray::fromRawData(from, static_cast<qsizetype>(to - from));
}

// --- A scanner of compact JSON text: it finds where values end, without reading them ---

// The end of the string whose opening quote is at `p`, past its closing quote; null when the text
// ends first.
const char* skipString(const char* p, const char* end) {
  ++p;
  while (true) {
    const auto* quote =
        static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (quote == nullptr) return nullptr;
    // A quote behind an odd number of backslashes is part of the string.
    const char* b = quote;
    while (b > p && b[-1] == '\\') --b;
    // In "a\"b" the second quote has one backslash before it, so the search goes on behind it;
    // after two backslashes, which are one escaped backslash, the quote would close the string.
    if (((quote - b) & 1) == 0) return quote + 1;
    p = quote + 1;
  }
}

bool isStructural(char c) { return c == ',' || c == ']' || c == '}' || c == ':'; }
bool isBlankByte(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The end of the value that begins at `p`; null when it is not plainly a compact value.
const char* skipValue(const char* p, const char* end) {
  if (p >= end) return nullptr;
  const char c = *p;
  if (c == '"') return skipString(p, end);
  // Walks to the bracket that brings the depth back to 0. Strings are jumped over as a whole, so
  // brackets and blanks inside them count for nothing.
  if (c == '{' || c == '[') {
    int depth = 0;
    while (p < end) {
      const char d = *p;
      if (d == '"') {
        p = skipString(p, end);
        if (p == nullptr) return nullptr;
        // skipString already stands past the closing quote; the step at the end of the loop would
        // lose a byte.
        continue;
      }
      if (d == '{' || d == '[') {
        ++depth;
      } else if (d == '}' || d == ']') {
        if (--depth == 0) return p + 1;
      } else if (isBlankByte(d)) {
        return nullptr;  // not the compact form: the pieces would not join back to it
      }
      ++p;
    }
    return nullptr;
  }
  const char* start = p;
  // A number, true, false or null has no closing mark: it runs up to the next structural byte or
  // the end of the text.
  while (p < end && !isStructural(*p) && *p != '[' && *p != '{' && *p != '"') {
    if (isBlankByte(*p)) return nullptr;
    ++p;
  }
  // Nothing before the structural byte means that a value is absent, as between the commas of
  // [1,,2].
  return p == start ? nullptr : p;
}

// The value of the top-level key `idKey` of a record text as the mirror reads ids. Plain cases (an
// object whose only such key holds a string without escapes) are read here; anything else is
// parsed.
QString idOfRecord(const char* from, const char* to, std::string_view idKey = "id") {
  if (to - from < 2 || *from != '{') return {};
  const auto isKey = [&](const char* key, const char* keyEnd) {
    // The range from key to keyEnd includes both quotes, hence the 2 and the comparison from the
    // second byte.
    return static_cast<std::size_t>(keyEnd - key) == idKey.size() + 2 &&
           std::memcmp(key + 1, idKey.data(), idKey.size()) == 0;
  };
  const auto plainString = [](const char* value, const char* valueEnd) {
    return *value == '"' &&
           std::memchr(value, '\\', static_cast<std::size_t>(valueEnd - value)) == nullptr;
  };
  const char* p = from + 1;
  const char* idValue = nullptr;
  const char* idEnd = nullptr;
  int found = 0;
  // Leaving this loop early keeps p short of the last byte, so the record is not taken as plain
  // and goes to the parser below.
  while (p < to && *p == '"') {
    const char* keyEnd = skipString(p, to);
    if (keyEnd == nullptr || keyEnd >= to || *keyEnd != ':') break;
    const char* valueEnd = skipValue(keyEnd + 1, to);
    if (valueEnd == nullptr) break;
    if (isKey(p, keyEnd)) {
      ++found;
      idValue = keyEnd + 1;
      idEnd = valueEnd;
    }
    p = valueEnd;
    if (p < to && *p == ',') ++p;
  }
  const bool plain = p == to - 1 && *p == '}';
  if (plain && found == 0) return {};
  // With the key present twice, or a value that is a number or has escapes, the parser and
  // recordId decide, so that the id is the same as the one of() gives for the parsed record.
  if (plain && found == 1 && plainString(idValue, idEnd)) {
    // The quotes are cut off: "T1" is 4 bytes long, of which 2 are the id.
    return QString::fromUtf8(idValue + 1, static_cast<qsizetype>(idEnd - idValue - 2));
  }
  const std::optional<core::Json> parsed =
      core::parseJson(QByteArray::fromRawData(from, static_cast<qsizetype>(to - from)));
  return parsed && parsed->is_object() ? recordId(*parsed, idKey) : QString();
}

}  // namespace

const char* mirroredListKey(MirroredList list) { return kListKeys[static_cast<int>(list)]; }

std::optional<MirroredList> mirroredListOfKey(std::string_view key) {
  for (int i = 0; i < kMirroredListCount; ++i) {
    if (key == kListKeys[i]) return static_cast<MirroredList>(i);
  }
  return std::nullopt;
}

// --- RecordChain ---

namespace {

// Runs are made this long; a run that grows twice as long is split.
constexpr std::size_t kRunLength = 256;

}  // namespace

// Up to 512 records stay in one run; more are cut by 256, so 600 become runs of 256, 256 and 88.
RecordChain::RecordChain(std::vector<SnapshotRecord> records) : size_(records.size()) {
  if (records.empty()) return;
  if (records.size() <= 2 * kRunLength) {
    runs_.push_back(std::make_shared<const Run>(std::move(records)));
  } else {
    for (std::size_t from = 0; from < records.size(); from += kRunLength) {
      const std::size_t to = std::min(records.size(), from + kRunLength);
      runs_.push_back(std::make_shared<const Run>(std::make_move_iterator(records.begin() + from),
                                                  std::make_move_iterator(records.begin() + to)));
    }
  }
  runBytes_.reserve(runs_.size());
  for (const auto& run : runs_) runBytes_.push_back(bytesOf(*run));
  restart();
}

qsizetype RecordChain::bytesOf(const Run& run) {
  qsizetype bytes = 0;
  for (const SnapshotRecord& record : run) bytes += record.text.size();
  return bytes;
}

// Derives starts_ and both totals anew from runs_ and runBytes_, which must already match. Runs of
// 256, 256 and 88 records give the starts 0, 256 and 512 and a size of 600. Needed after a change
// that moves the records behind it.
void RecordChain::restart() {
  starts_.resize(runs_.size());
  std::size_t at = 0;
  qsizetype bytes = 0;
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    starts_[r] = at;
    at += runs_[r]->size();
    bytes += runBytes_[r];
  }
  size_ = at;
  textBytes_ = bytes;
}

// Gives the run and the place in it of record i, which must be below size_. With starts 0, 256 and
// 512, record 300 is found by the first start above it, 512; the run before that is run 1, and the
// place is 300 - 256 = 44.
std::pair<std::size_t, std::size_t> RecordChain::locate(std::size_t i) const {
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), i);
  const auto run = static_cast<std::size_t>(it - starts_.begin()) - 1;
  return {run, i - starts_[run]};
}

const SnapshotRecord& RecordChain::operator[](std::size_t i) const {
  const auto [run, at] = locate(i);
  return (*runs_[run])[at];
}

RecordChain::Run& RecordChain::own(std::size_t run) {
  // Copy on write: another chain that holds this run keeps the old one, and this chain goes on
  // with its own copy. Each change of a record has to come through here.
  if (runs_[run].use_count() != 1) runs_[run] = std::make_shared<const Run>(*runs_[run]);
  // Only this chain holds the run: changing it changes no other chain.
  return const_cast<Run&>(*runs_[run]);
}

void RecordChain::push_back(SnapshotRecord record) {
  // A short last run that another chain shares is taken over (copied) rather than followed by a
  // new run: records put in one by one at the end, a save after another, would otherwise leave a
  // run per record, and every walk over the chain as long as the number of saves.
  if (runs_.empty() || runs_.back()->size() >= kRunLength) {
    runs_.push_back(std::make_shared<const Run>());
    starts_.push_back(size_);
    runBytes_.push_back(0);
  }
  // The text's size is read before the record is moved away below.
  runBytes_.back() += record.text.size();
  textBytes_ += record.text.size();
  own(runs_.size() - 1).push_back(std::move(record));
  ++size_;
}

// No record changes its place, so starts_ stays right and only the byte counts are adjusted, by
// the difference between the new and the old text.
void RecordChain::replace(std::size_t i, SnapshotRecord record) {
  const auto [run, at] = locate(i);
  Run& r = own(run);
  const qsizetype change = record.text.size() - r[at].text.size();
  runBytes_[run] += change;
  textBytes_ += change;
  r[at] = std::move(record);
}

void RecordChain::insert(std::size_t i, SnapshotRecord record) {
  // The place behind the last record lies in no run, so locate() cannot serve it; this also covers
  // an empty chain.
  if (i == size_) {
    push_back(std::move(record));
    return;
  }
  const auto [run, at] = locate(i);
  Run& r = own(run);
  runBytes_[run] += record.text.size();
  r.insert(r.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
  // At 512 records the run keeps its first 256 and the others become a run right behind it. A run
  // built with 512 grows to 513 here and leaves a tail of 257.
  if (r.size() >= 2 * kRunLength) {
    auto tail =
        std::make_shared<const Run>(r.begin() + static_cast<std::ptrdiff_t>(kRunLength), r.end());
    r.resize(kRunLength);
    // Counted before the tail is moved into runs_, as the pointer is empty afterwards.
    const qsizetype tailBytes = bytesOf(*tail);
    runBytes_[run] -= tailBytes;
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(run) + 1, std::move(tail));
    runBytes_.insert(runBytes_.begin() + static_cast<std::ptrdiff_t>(run) + 1, tailBytes);
  }
  restart();
}

void RecordChain::erase(std::size_t i) {
  const auto [run, at] = locate(i);
  Run& r = own(run);
  runBytes_[run] -= r[at].text.size();
  r.erase(r.begin() + static_cast<std::ptrdiff_t>(at));
  // The emptied run goes together with its byte count, so that the two vectors still match when
  // restart() reads them.
  if (r.empty()) {
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(run));
    runBytes_.erase(runBytes_.begin() + static_cast<std::ptrdiff_t>(run));
  }
  restart();
}

// Takes the records from `from` up to `from + count`, which must lie within `other`. From runs of
// 256, 256 and 88, append(other, 200, 400) copies the last 56 of the first run, shares the second
// and copies the 88 of the third.
void RecordChain::append(const RecordChain& other, std::size_t from, std::size_t count) {
  std::size_t at = from;
  const std::size_t end = from + count;
  while (at < end) {
    const auto [run, offset] = other.locate(at);
    const auto& piece = other.runs_[run];
    const std::size_t take = std::min(piece->size() - offset, end - at);
    // Only a run taken whole and at least 128 long is shared. Shorter ones are copied in one by
    // one, which fills the last run and keeps the number of runs low.
    if (offset == 0 && take == piece->size() && take >= kRunLength / 2) {
      runs_.push_back(piece);  // a whole run, shared
      starts_.push_back(size_);
      runBytes_.push_back(other.runBytes_[run]);
      size_ += take;
      textBytes_ += other.runBytes_[run];
    } else {
      for (std::size_t k = 0; k < take; ++k) push_back((*piece)[offset + k]);
    }
    at += take;
  }
}

// --- SnapshotText ---

qsizetype SnapshotText::Member::valueSize() const {
  if (!list) return value.size();
  // Two brackets, a comma between neighbours and the texts: three records of 10 bytes make 2 + 2 +
  // 30 = 34. The byte total is kept by the chain, so no walk over the records is needed.
  return 2 + (records.empty() ? 0 : static_cast<qsizetype>(records.size()) - 1) +
         records.textBytes();
}

QByteArray SnapshotText::Member::valueText() const {
  if (!list) return value;
  QByteArray out;
  out.reserve(valueSize());
  out += '[';
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i != 0) out += ',';
    out += records[i].text;
  }
  out += ']';
  return out;
}

// The value is stored as it is, even if it is an array; records of its own are made only by
// list(), of() and split().
void SnapshotText::member(std::string_view key, QByteArray value) {
  Member m;
  m.key = quotedKey(key);
  m.value = std::move(value);
  members_.push_back(std::move(m));
}

void SnapshotText::list(std::string_view key, RecordChain records,
                        std::optional<MirroredList> mirrored) {
  Member m;
  m.key = quotedKey(key);
  m.list = true;
  m.records = std::move(records);
  m.mirrored = mirrored;
  m.idsKept = mirrored.has_value();
  members_.push_back(std::move(m));
}

SnapshotText SnapshotText::whole(QByteArray text) {
  SnapshotText out;
  out.whole_ = std::move(text);
  return out;
}

// Must be exact to the byte, since joined() allocates this much and fills it without checking
// bounds.
qsizetype SnapshotText::size() const {
  if (whole_) return whole_->size();
  qsizetype total = 2 + (members_.empty() ? 0 : static_cast<qsizetype>(members_.size()) - 1);
  for (const Member& m : members_) total += m.key.size() + 1 + m.valueSize();
  return total;
}

QByteArray SnapshotText::joined() const {
  if (whole_) return *whole_;
  // The buffer starts uninitialized and the writes below fill it completely; a change to what is
  // written here needs the same change in size() and valueSize().
  QByteArray out(size(), Qt::Uninitialized);
  char* p = out.data();
  auto copy = [&p](const QByteArray& bytes) {
    std::memcpy(p, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    p += bytes.size();
  };
  *p++ = '{';
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const Member& m = members_[i];
    if (i != 0) *p++ = ',';
    copy(m.key);
    *p++ = ':';
    if (!m.list) {
      copy(m.value);
      continue;
    }
    *p++ = '[';
    for (std::size_t r = 0; r < m.records.size(); ++r) {
      if (r != 0) *p++ = ',';
      copy(m.records[r].text);
    }
    *p++ = ']';
  }
  *p++ = '}';
  return out;
}

SnapshotText SnapshotText::of(const core::Json& snapshot) {
  // Anything but an object has no members to cut it into and is kept as one text.
  if (!snapshot.is_object()) return whole(core::writeJsonUtf8(snapshot));
  SnapshotText out;
  for (const auto& [key, value] : snapshot.get_ref<const core::Json::object_t&>()) {
    Member m;
    m.key = core::writeJsonUtf8(core::Json(key));
    if (!value.is_array()) {
      m.value = core::writeJsonUtf8(value);
      out.members_.push_back(std::move(m));
      continue;
    }
    m.list = true;
    m.mirrored = mirroredListOfKey(key);
    m.idsKept = m.mirrored.has_value();
    m.records.reserve(value.size());
    for (const core::Json& element : value) {
      // Ids are worked out only for mirrored lists; in the others they stay empty, which idsKept
      // being false tells.
      m.records.push_back(
          Record{m.mirrored ? recordId(element) : QString(), core::writeJsonUtf8(element)});
    }
    out.members_.push_back(std::move(m));
  }
  return out;
}

QString SnapshotText::idOf(QByteArrayView recordText) {
  return idOfRecord(recordText.data(), recordText.data() + recordText.size());
}

std::string_view listIdKey(std::string_view listKey) {
  if (listKey == "quorvelSessions") return "token";
  if (listKey == "eInvoices") return "ticketId";
  return "id";
}

QString recordIdOf(QByteArrayView recordText, std::string_view idKey) {
  return idOfRecord(recordText.data(), recordText.data() + recordText.size(), idKey);
}

// The pieces are views into `utf8`, so its bytes must outlive them. Gives none for text that is
// not a compact object, such as one with blanks between values, a repeated key or bytes behind the
// closing brace; the caller then has no half-cut result to deal with.
std::optional<SnapshotText> SnapshotText::split(const QByteArray& utf8) {
  const char* p = utf8.constData();
  const char* const end = p + utf8.size();
  if (end - p < 2 || *p != '{') return std::nullopt;
  SnapshotText out;
  ++p;
  if (*p == '}') return p + 1 == end ? std::optional<SnapshotText>(std::move(out)) : std::nullopt;
  while (true) {
    if (p >= end || *p != '"') return std::nullopt;
    const char* keyEnd = skipString(p, end);
    if (keyEnd == nullptr || keyEnd >= end || *keyEnd != ':') return std::nullopt;
    Member m;
    m.key = view(p, keyEnd);
    // Compares the keys as written, quotes included.
    for (const Member& other : out.members_) {
      if (other.key == m.key) return std::nullopt;
    }
    p = keyEnd + 1;
    if (p < end && *p == '[') {
      m.list = true;
      // The key without its quotes, as mirroredListOfKey() expects it.
      const std::string_view name(m.key.constData() + 1,
                                  static_cast<std::size_t>(m.key.size() - 2));
      m.mirrored = mirroredListOfKey(name);
      m.idsKept = m.mirrored.has_value();
      ++p;
      if (p < end && *p == ']') {
        ++p;
      } else {
        while (true) {
          // After a comma an element must follow: in [1,] the scanner meets the bracket at once
          // and gives null, which ends the split.
          const char* elementEnd = skipValue(p, end);
          if (elementEnd == nullptr) return std::nullopt;
          m.records.push_back(
              Record{m.mirrored ? idOfRecord(p, elementEnd) : QString(), view(p, elementEnd)});
          p = elementEnd;
          if (p < end && *p == ',') {
            ++p;
            continue;
          }
          if (p < end && *p == ']') {
            ++p;
            break;
          }
          return std::nullopt;
        }
      }
    } else {
      const char* valueEnd = skipValue(p, end);
      if (valueEnd == nullptr) return std::nullopt;
      m.value = view(p, valueEnd);
      p = valueEnd;
    }
    out.members_.push_back(std::move(m));
    if (p < end && *p == ',') {
      ++p;
      continue;
    }
    // The brace has to be the last byte, otherwise joining the pieces would not give the text
    // back.
    if (p < end && *p == '}' && p + 1 == end) return out;
    return std::nullopt;
  }
}

// Rows are matched by kind and id together. A newer row takes the place of the one it matches, and
// one without a match goes to the end; when `newer` has `all` set, it replaces everything held so
// far.
void StampRows::merge(StampRows newer) {
  if (newer.all || empty()) {
    *this = std::move(newer);
    return;
  }
  QHash<QPair<QString, QString>, std::size_t> at;
  at.reserve(static_cast<qsizetype>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) at.insert({rows[i].kind, rows[i].id}, i);
  for (StampRow& row : newer.rows) {
    const auto found = at.constFind({row.kind, row.id});
    if (found != at.cend()) {
      rows[found.value()] = std::move(row);
    } else {
      // Noted before the row is moved from, at the index it is about to get, so that a later row
      // of `newer` for the same record replaces it and adds no second one.
      at.insert({row.kind, row.id}, rows.size());
      rows.push_back(std::move(row));
    }
  }
}

// Puts quotes around the key and escapes nothing, so the key must hold no character that JSON
// needs escaped. For keys from a JSON object, of() uses the JSON writer instead.
QByteArray quotedKey(std::string_view key) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(key.size()) + 2);
  out += '"';
  out.append(key.data(), static_cast<qsizetype>(key.size()));
  out += '"';
  return out;
}

}  // namespace persistence
