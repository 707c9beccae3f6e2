/*
 * Cuts a UTF-8 JSON text into pieces at places its own content picks, names each piece by its
 * hash, writes and reads the stamps text, and finds values in compact JSON without parsing it
 * whole. mirrorPieces scans the text once, carrying nesting depth, string state and a rolling
 * hash, within the limits of the shape it is given. The compact readers share endOfCompactValue
 * and return offsets into the full text, so a value found by one can be handed to the next.
 * Nothing is kept between calls except the constant table and shapes.
 */
#include "cloud/mirror_pieces.h"

#include <QCryptographicHash>
#include <algorithm>
#include <array>
#include <cstdint>

#include "core/json.h"
#include "core/json_text.h"

namespace cloud {

namespace {

// The rolling hash's table: fixed for good, since every installation must cut the same text in
// the same places for the pieces to be shared.
constexpr std::array<std::uint64_t, 256> makeGearTable() {
  std::array<std::uint64_t, 256> table{};
  std::uint64_t state = 0x5155'4f52'5645'4c31ull;  // any fixed seed
  // Unsigned arithmetic wraps modulo 2^64, so the table comes out the same on every platform.
  // Another seed, step or mix would move the cuts, and pieces already stored would no longer
  // match.
  for (auto& entry : table) {
    state += 0x9e37'79b9'7f4a'7c15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11ebull;
    entry = z ^ (z >> 31);
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kGear = makeGearTable();

// A match takes the key, two quotes and a colon: "tickets": is 7 + 3 = 10 bytes. Testing that
// length first keeps the reads inside the text.
bool beginsMemberOf(QByteArrayView text, qsizetype at, const std::vector<QByteArray>& keys) {
  for (const QByteArray& key : keys) {
    const qsizetype n = key.size();
    if (at + n + 3 > text.size() || text[at] != '"') continue;
    if (text.sliced(at + 1, n) == QByteArrayView(key) && text[at + 1 + n] == '"' &&
        text[at + 2 + n] == ':')
      return true;
  }
  return false;
}

// Kinds in the order of the stamps text: tickets last, where new orders join at the end.
int kindRank(store::RecordKind kind) {
  // Other kinds rank by their enum value, so reordering the enum reorders the text and changes its
  // pieces.
  return kind == store::RecordKind::ticket ? store::kRecordKindCount : static_cast<int>(kind);
}

void appendJsonText(QByteArray& out, const QString& text) {
  out += core::writeJsonUtf8(core::jsonText(text));
}

// The end of the value that begins at `at` (one past its last byte); -1 when the text ends first.
qsizetype endOfCompactValue(QByteArrayView text, qsizetype at, qsizetype end) {
  if (at >= end) return -1;
  const char first = text[at];
  if (first == '"') {
    for (qsizetype i = at + 1; i < end; ++i) {
      if (text[i] == '\\') {
        // Steps over the escaped byte, so that an escaped quote does not end the string.
        ++i;
      } else if (text[i] == '"') {
        return i + 1;
      }
    }
    return -1;
  }
  if (first == '{' || first == '[') {
    // One counter serves both bracket kinds, which is enough for well-formed JSON; strings are
    // jumped over whole, since a bracket inside one must not count.
    int depth = 0;
    for (qsizetype i = at; i < end; ++i) {
      const char c = text[i];
      if (c == '"') {
        const qsizetype after = endOfCompactValue(text, i, end);
        if (after < 0) return -1;
        i = after - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return -1;
  }
  // A number, true, false or null runs to the next delimiter or to the end; no bytes at all give
  // -1.
  qsizetype i = at;
  while (i < end && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
  return i > at ? i : -1;
}

}  // namespace

// For {"a":1} at offset 0, the key's end is 4 and the value's end 6, which yields the key a and
// the stretch from 5 of size 1. An empty object gives an empty list, not none.
std::optional<std::vector<JsonMemberStretch>> compactObjectMembers(QByteArrayView text,
                                                                   JsonStretch object) {
  const qsizetype end = object.from + object.size;
  if (object.size < 2 || end > text.size() || text[object.from] != '{' || text[end - 1] != '}')
    return std::nullopt;
  std::vector<JsonMemberStretch> out;
  qsizetype i = object.from + 1;
  const qsizetype last = end - 1;
  while (i < last) {
    if (text[i] != '"') return std::nullopt;
    const qsizetype keyEnd = endOfCompactValue(text, i, last);
    if (keyEnd < 0 || keyEnd >= last || text[keyEnd] != ':') return std::nullopt;
    const qsizetype valueEnd = endOfCompactValue(text, keyEnd + 1, last);
    if (valueEnd < 0) return std::nullopt;
    out.push_back(JsonMemberStretch{text.sliced(i + 1, keyEnd - i - 2).toByteArray(),
                                    JsonStretch{keyEnd + 1, valueEnd - keyEnd - 1}});
    i = valueEnd;
    if (i < last && text[i++] != ',') return std::nullopt;
  }
  return out;
}

// A nested list counts as one element: [10,[2,3]] gives the stretches (1, size 2) and (4, size 5).
std::optional<std::vector<JsonStretch>> compactArrayElements(QByteArrayView text,
                                                             JsonStretch array) {
  const qsizetype end = array.from + array.size;
  if (array.size < 2 || end > text.size() || text[array.from] != '[' || text[end - 1] != ']')
    return std::nullopt;
  std::vector<JsonStretch> out;
  qsizetype i = array.from + 1;
  const qsizetype last = end - 1;
  while (i < last) {
    const qsizetype valueEnd = endOfCompactValue(text, i, last);
    if (valueEnd < 0) return std::nullopt;
    out.push_back(JsonStretch{i, valueEnd - i});
    i = valueEnd;
    if (i < last && text[i++] != ',') return std::nullopt;
  }
  return out;
}

// Stops at the first member with this key, so what follows it is not looked at. The stretch must
// lie within the text and end at the object's closing brace.
std::optional<QString> compactTextMember(QByteArrayView text, JsonStretch object,
                                         QByteArrayView key) {
  const qsizetype end = object.from + object.size;
  if (object.size < 2 || text[object.from] != '{') return std::nullopt;
  qsizetype i = object.from + 1;
  const qsizetype last = end - 1;
  while (i < last && text[i] == '"') {
    const qsizetype keyEnd = endOfCompactValue(text, i, last);
    if (keyEnd < 0 || keyEnd >= last || text[keyEnd] != ':') return std::nullopt;
    const qsizetype valueEnd = endOfCompactValue(text, keyEnd + 1, last);
    if (valueEnd < 0) return std::nullopt;
    if (text.sliced(i + 1, keyEnd - i - 2) == key) {
      const QByteArrayView value = text.sliced(keyEnd + 1, valueEnd - keyEnd - 1);
      if (value.size() < 2 || value[0] != '"') return std::nullopt;
      const QByteArrayView inner = value.sliced(1, value.size() - 2);
      // Without a backslash the bytes are the text itself; only escaped values pay for the JSON
      // parser.
      if (!inner.contains('\\')) return QString::fromUtf8(inner);
      const std::optional<core::Json> parsed = core::parseJson(value.toByteArray());
      if (!parsed || !parsed->is_string()) return std::nullopt;
      return core::fromStd(parsed->get<std::string>());
    }
    i = valueEnd;
    if (i < last && text[i++] != ',') return std::nullopt;
  }
  return std::nullopt;
}

const MirrorPiecesShape& snapshotPiecesShape() {
  static const MirrorPiecesShape shape = [] {
    MirrorPiecesShape s;
    // The minimum of 16 KiB plus an average wait of 2^15 bytes (32 KiB) makes the 48 KiB. Changing
    // a number here moves the cuts, so most pieces would be written anew.
    s.boundaryDepth = 2;
    s.minimumBytes = 16 * 1024;
    s.hashBits = 15;
    s.ownPieceKeys = {"settings", "tickets", "deductStockPurchasesFromCash"};
    return s;
  }();
  return shape;
}

const MirrorPiecesShape& stampPiecesShape() {
  static const MirrorPiecesShape shape = [] {
    MirrorPiecesShape s;
    // Depth 1 allows cuts between the records' arrays only; the commas inside one are at depth 2.
    // The size is 4 KiB + 2^13 bytes, about 12 KiB.
    s.boundaryDepth = 1;
    s.minimumBytes = 4 * 1024;
    s.hashBits = 13;
    return s;
  }();
  return shape;
}

std::vector<MirrorPiece> mirrorPieces(QByteArrayView text, const MirrorPiecesShape& shape) {
  std::vector<MirrorPiece> out;
  const qsizetype n = text.size();
  if (n == 0) return {MirrorPiece{}};
  // With 15 bits the top 15 bits of the hash must be zero. The high bits are used because they
  // depend on the most bytes, the low ones just on the last few. hashBits must be from 1 to 64, or
  // the shift is undefined.
  const std::uint64_t mask = ~std::uint64_t{0} << (64 - shape.hashBits);
  qsizetype start = 0;
  qsizetype units = 0;            // UTF-16 code units of the piece so far
  qsizetype lastBoundary = -1;    // the last record boundary inside the piece
  qsizetype unitsAtBoundary = 0;  // the units before it
  bool hit = false;               // the hash picked a place: the next boundary ends the piece
  std::uint64_t hash = 0;
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  // The cut may lie behind the scan, so the units after it are carried over: 180,000 units with
  // the boundary at 179,000 leave 1,000 in the new piece.
  const auto cut = [&](qsizetype at, qsizetype unitsBefore) {
    out.push_back(MirrorPiece{start, at - start});
    start = at;
    units -= unitsBefore;
    lastBoundary = -1;
    unitsAtBoundary = 0;
    hit = false;
  };
  for (qsizetype i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Sizes are checked only where a character starts, so a forced cut cannot split one.
    // Characters of four UTF-8 bytes take two UTF-16 units.
    if ((b & 0xC0) != 0x80) {  // a character begins here
      const qsizetype charUnits = b >= 0xF0 ? 2 : 1;
      if (units + charUnits > shape.maximumUnits && i > start) {
        if (lastBoundary > start) {
          cut(lastBoundary, unitsAtBoundary);
        } else {
          cut(i, units);
        }
      }
      units += charUnits;
    }
    // Not reset at a cut: the hash depends on the last 64 bytes alone, so after a change the later
    // cuts fall into step again.
    hash = (hash << 1) + kGear[b];
    if (!hit && i + 1 - start >= shape.minimumBytes && (hash & mask) == 0) hit = true;
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (b == '\\') {
        escaped = true;
      } else if (b == '"') {
        inString = false;
      }
      continue;
    }
    switch (b) {
      case '"':
        inString = true;
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        --depth;
        break;
      case ',': {
        // Depth and string state describe the whole text, not the piece, and so they survive a
        // cut.
        if (depth > shape.boundaryDepth) break;
        const qsizetype at = i + 1;
        // An own-piece key cuts even below the minimum: in {"a":1,"tickets":[]} the first piece is
        // the 7 bytes up to and including the comma.
        if ((depth == 1 && beginsMemberOf(text, at, shape.ownPieceKeys)) || hit) {
          cut(at, units);
        } else {
          lastBoundary = at;
          unitsAtBoundary = units;
        }
        break;
      }
      default:
        break;
    }
  }
  if (start < n) out.push_back(MirrorPiece{start, n - start});
  return out;
}

QString mirrorPieceName(QByteArrayView bytes) {
  const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  return QLatin1Char('c') + QString::fromLatin1(hash.left(40));
}

bool isMirrorPiece(const QString& name, QByteArrayView bytes) {
  // Hashes the bytes again, so a truncated or altered piece is told from the one named.
  return mirrorPieceName(bytes) == name;
}

QByteArray mirrorStampsText(const store::CopyStamps& stamps) {
  struct Entry {
    store::RecordKey key;
    const store::RecordStamp* stamp;
  };
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(stamps.stamps.size() + stamps.unstamped.size()));
  for (auto it = stamps.stamps.cbegin(); it != stamps.stamps.cend(); ++it)
    entries.push_back(Entry{it.key(), &it.value()});
  // A key in both collections is written once, with its stamp.
  for (const store::RecordKey& key : stamps.unstamped)
    if (!stamps.stamps.contains(key)) entries.push_back(Entry{key, nullptr});
  // Sorting makes the text depend on the content and not on the containers' order, so equal stamps
  // give equal pieces.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const int ra = kindRank(a.key.kind);
    const int rb = kindRank(b.key.kind);
    if (ra != rb) return ra < rb;
    return a.key.id < b.key.id;
  });
  QByteArray out;
  out.reserve(static_cast<qsizetype>(entries.size()) * 80 + 2);
  out += '[';
  bool first = true;
  for (const Entry& e : entries) {
    if (!first) out += ',';
    first = false;
    out += '[';
    appendJsonText(out, store::recordKindName(e.key.kind));
    out += ',';
    appendJsonText(out, e.key.id);
    out += ',';
    // An unstamped record m-1 becomes ["menuItem","m-1","","",0].
    appendJsonText(out, e.stamp ? e.stamp->changedAt.toIso8601() : QString());
    out += ',';
    appendJsonText(out, e.stamp ? e.stamp->installationId : QString());
    out += e.stamp && e.stamp->removed ? ",1]" : ",0]";
  }
  out += ']';
  return out;
}

std::optional<store::CopyStamps> readMirrorStampsText(const QByteArray& utf8) {
  const std::optional<core::Json> parsed = core::parseJson(utf8);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  store::CopyStamps out;
  for (const core::Json& entry : *parsed) {
    if (!entry.is_array() || entry.size() < 5 || !entry[0].is_string() || !entry[1].is_string() ||
        !entry[2].is_string() || !entry[3].is_string())
      continue;
    store::RecordKind kind;
    if (!store::recordKindFromName(core::fromStd(entry[0].get<std::string>()), kind)) continue;
    const store::RecordKey key{kind, core::fromStd(entry[1].get<std::string>())};
    const bool removed = entry[4].is_number() && entry[4].get<double>() != 0;
    const std::string at = entry[2].get<std::string>();
    if (at.empty()) {
      // A tombstone without a time is dropped, as it could not be ordered against other changes.
      if (!removed) out.unstamped.insert(key);
      continue;
    }
    const std::optional<core::DateTime> time = core::DateTime::parse(std::string_view(at));
    if (!time) continue;
    out.stamps.insert(
        key, store::RecordStamp{*time, core::fromStd(entry[3].get<std::string>()), removed});
  }
  return out;
}

}  // namespace cloud
