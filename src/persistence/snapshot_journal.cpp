/*
 * Turns a step between two snapshots into a self-checking journal entry, and applies such entries
 * to a snapshot text. An entry is a header line, then parts whose lines give the byte lengths of
 * the fields that follow, then a SHA-256 line over all of it. Reading checks the digest first,
 * parses the parts into a step, and applying then changes members and list records by id. An older
 * form, told apart by its header, is applied by position instead and needs exactly the text it was
 * made for.
 */
#include <QCryptographicHash>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "persistence/snapshot_step.h"

namespace persistence {
namespace {

using Record = SnapshotText::Record;
using Member = SnapshotText::Member;

// This header is a whole line, while the older one ends in a space because two sizes follow it on
// the same line.
constexpr std::string_view kMagic2 = "quorvel-journal 2";
constexpr std::string_view kMagic1 = "quorvel-journal 1 ";
// "sha256 " + 64 hexadecimal digits + "\n".
constexpr qsizetype kDigestLine = 7 + 64 + 1;

// --- Writing ---

void appendNumber(QByteArray& out, qsizetype n) { out += QByteArray::number(n); }

void appendField(QByteArray& out, const QByteArray& bytes) { out += bytes; }

// Builds one entry in a single buffer. Lengths stand ahead of the fields, so a field may hold line
// feeds or any other bytes without escaping.
class EntryWriter {
 public:
  EntryWriter() {
    out_.append(kMagic2.data(), static_cast<qsizetype>(kMagic2.size()));
    out_ += '\n';
  }

  // A line of a word and numbers, then a line of the fields as they are.
  void line(const char* word, std::initializer_list<qsizetype> numbers,
            std::initializer_list<const QByteArray*> fields) {
    out_ += word;
    for (const qsizetype n : numbers) {
      out_ += ' ';
      appendNumber(out_, n);
    }
    out_ += '\n';
    for (const QByteArray* f : fields) appendField(out_, *f);
    out_ += '\n';
  }

  // The digest covers everything up to, but not including, the word "sha256". The buffer is moved
  // out, so this is the last call on a writer.
  QByteArray finish() {
    const QByteArray digest = QCryptographicHash::hash(out_, QCryptographicHash::Sha256).toHex();
    out_ += "sha256 ";
    out_ += digest;
    out_ += '\n';
    return std::move(out_);
  }

 private:
  QByteArray out_;
};

// --- Reading ---

class EntryReader {
 public:
  // Reads between two pointers without copying: the views it gives are valid only as long as the
  // entry's bytes. A call that fails leaves the position where it was.
  EntryReader(const char* from, const char* to) : p_(from), end_(to) {}

  // The next line's text, without its line feed.
  bool line(std::string_view& out) {
    const auto* feed =
        static_cast<const char*>(std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_)));
    if (feed == nullptr) return false;
    out = std::string_view(p_, static_cast<std::size_t>(feed - p_));
    p_ = feed + 1;
    return true;
  }

  // `n` bytes as they are.
  bool bytes(qsizetype n, std::string_view& out) {
    // Compares with the bytes left rather than computing `p_ + n`, which a huge length from the
    // entry could carry past the buffer.
    if (n < 0 || end_ - p_ < n) return false;
    out = std::string_view(p_, static_cast<std::size_t>(n));
    p_ += n;
    return true;
  }

  bool lineFeed() {
    if (p_ >= end_ || *p_ != '\n') return false;
    ++p_;
    return true;
  }

  const char* position() const { return p_; }

 private:
  const char* p_;
  const char* end_;
};

// The numbers after a word: "put 7 0 12 300" read with word "put" and four outputs. Exactly as
// many numbers as asked for, each a whole number of at least 0.
bool numbers(std::string_view line, std::string_view word, std::initializer_list<qsizetype*> out) {
  // The space after the word is required, so a longer word that merely begins with this one does
  // not match.
  if (line.size() <= word.size() || line.substr(0, word.size()) != word ||
      line[word.size()] != ' ') {
    return false;
  }
  const char* p = line.data() + word.size();
  const char* end = line.data() + line.size();
  for (qsizetype* n : out) {
    if (p == end || *p != ' ') return false;
    ++p;
    long long v = 0;
    const auto [next, error] = std::from_chars(p, end, v);
    // A number too large for the type is refused here too, as from_chars reports it as an error.
    if (error != std::errc() || next == p || v < 0) return false;
    *n = static_cast<qsizetype>(v);
    p = next;
  }
  // Anything left over, such as a fifth number where four were asked for, refuses the line.
  return p == end;
}

QByteArray copyOf(std::string_view bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString textOf(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Whether the entry ends in the digest of everything before it; `stop` is where that line begins.
bool digestHolds(QByteArrayView entry, const char** stop) {
  // The digest line is 72 bytes, so a 500-byte entry is hashed over its first 428. A shorter entry
  // gives a negative place and is refused before any byte is compared.
  const qsizetype digestAt = entry.size() - kDigestLine;
  if (digestAt < 0 || std::memcmp(entry.data() + digestAt, "sha256 ", 7) != 0 ||
      entry.back() != '\n') {
    return false;
  }
  const QByteArray digest =
      QCryptographicHash::hash(entry.first(digestAt), QCryptographicHash::Sha256).toHex();
  if (std::memcmp(digest.constData(), entry.data() + digestAt + 7, 64) != 0) return false;
  *stop = entry.data() + digestAt;
  return true;
}

// --- Applying ---

Member* memberOf(SnapshotText& text, std::string_view key) {
  // Members hold their keys in quoted form, so the plain key is quoted once and then compared as
  // bytes.
  const QByteArray name = quotedKey(key);
  for (Member& m : text.members()) {
    if (m.key == name) return &m;
  }
  return nullptr;
}

// The list's records given their ids, once: a step looks for records by id, and reading the id
// out of every record's text at every step would cost each step the whole list.
void keepIds(Member& m, std::string_view idKey) {
  if (m.idsKept) return;
  std::vector<Record> records;
  records.reserve(m.records.size());
  // Only the ids are new: the text is a QByteArray copy, which shares its bytes with the old
  // record.
  for (const Record& r : m.records) records.push_back(Record{recordIdOf(r.text, idKey), r.text});
  m.records = RecordChain(std::move(records));
  m.idsKept = true;
}

// The place of the record named `id`: first where the step puts it (a changed record mostly stays
// where it was), then from both ends at once (the records a save names stand mostly near one end
// of their list, the newest first or the newest last).
std::ptrdiff_t placeOf(const RecordChain& records, const QString& id, std::size_t hint) {
  // A hint equal to the list's size means no hint. With five records and no match the scan looks
  // at 0, 4, 1, 3, 2, so no place is visited twice.
  const std::size_t n = records.size();
  if (hint < n && records[hint].id == id) return static_cast<std::ptrdiff_t>(hint);
  for (std::size_t front = 0, back = n; front < back;) {
    if (records[front].id == id) return static_cast<std::ptrdiff_t>(front);
    ++front;
    if (front >= back) break;
    --back;
    if (records[back].id == id) return static_cast<std::ptrdiff_t>(back);
  }
  return -1;
}

}  // namespace

// Gives the elements of a JSON array as records, or nothing when the value does not split as a
// list. The value is wrapped as the only member of an object because SnapshotText::split works on
// whole objects.
std::optional<RecordChain> recordsOfList(const QByteArray& value, std::string_view idKey,
                                         bool withIds) {
  SnapshotText wrapper = [&] {
    QByteArray object = "{\"list\":";
    object += value;
    object += '}';
    std::optional<SnapshotText> split = SnapshotText::split(object);
    if (!split || split->members().size() != 1 || !split->members()[0].list) return SnapshotText();
    // The pieces are views into `object`: copied into pieces of their own.
    SnapshotText own;
    std::vector<Record> records;
    for (const Record& r : split->members()[0].records) {
      Record copy;
      copy.text = QByteArray(r.text.constData(), r.text.size());
      if (withIds) copy.id = recordIdOf(copy.text, idKey);
      records.push_back(std::move(copy));
    }
    own.list("list", RecordChain(std::move(records)));
    return own;
  }();
  if (wrapper.members().size() != 1) return std::nullopt;
  return wrapper.members()[0].records;
}

// Writes members first, then each list's drops before its puts, then stamps and the active ticket.
// All lengths are taken after conversion to UTF-8, so they count bytes and not characters.
QByteArray journalEntry(const SnapshotStep& step) {
  EntryWriter out;
  for (const auto& [key, value] : step.members) {
    const QByteArray k = QByteArray::fromStdString(key);
    out.line("member", {k.size(), value.size()}, {&k, &value});
  }
  for (const SnapshotStep::ListChange& list : step.lists) {
    const QByteArray k = QByteArray::fromStdString(list.key);
    for (const QString& drop : list.drops) {
      const QByteArray id = drop.toUtf8();
      out.line("drop", {k.size(), id.size()}, {&k, &id});
    }
    for (const SnapshotStep::Put& put : list.puts) {
      const QByteArray id = put.id.toUtf8();
      // The second number is the place in the list, not a length, so four numbers go with three
      // fields: "put 7 0 12 300" is a 7-byte key, place 0, a 12-byte id and 300 bytes of text.
      out.line("put", {k.size(), static_cast<qsizetype>(put.index), id.size(), put.text.size()},
               {&k, &id, &put.text});
    }
  }
  for (const StampRow& row : step.stamps.rows) {
    const QByteArray kind = row.kind.toUtf8();
    const QByteArray id = row.id.toUtf8();
    const QByteArray time = row.changedAt.toUtf8();
    const QByteArray installation = row.installationId.toUtf8();
    out.line("stamp",
             {kind.size(), id.size(), time.size(), installation.size(), row.removed ? 1 : 0},
             {&kind, &id, &time, &installation});
  }
  // No line is written for an empty id, so a reader leaves the step's active ticket as it was
  // initialised.
  if (!step.activeTicketId.isEmpty()) {
    const QByteArray id = step.activeTicketId.toUtf8();
    out.line("active", {id.size()}, {&id});
  }
  return out.finish();
}

// Looks at the header alone; the digest is checked when the entry is applied.
bool isPositionalEntry(QByteArrayView entry) {
  return entry.size() >= static_cast<qsizetype>(kMagic1.size()) &&
         std::memcmp(entry.data(), kMagic1.data(), kMagic1.size()) == 0;
}

std::optional<SnapshotStep> readJournalEntry(QByteArrayView entry) {
  const char* stop = nullptr;
  if (!digestHolds(entry, &stop)) return std::nullopt;
  // The reader ends where the digest line begins, so no part can run into it.
  EntryReader in(entry.data(), stop);
  std::string_view line;
  if (!in.line(line) || line != kMagic2) return std::nullopt;
  SnapshotStep step;
  // The lists in the order an entry first names them.
  const auto listOf = [&step](std::string_view key) -> SnapshotStep::ListChange& {
    // The reference given back may dangle once another list is added, so callers use it at once.
    for (SnapshotStep::ListChange& l : step.lists) {
      if (l.key == key) return l;
    }
    step.lists.push_back(SnapshotStep::ListChange{std::string(key), {}, {}});
    return step.lists.back();
  };
  while (in.position() < stop) {
    if (!in.line(line)) return std::nullopt;
    qsizetype a = 0, b = 0, c = 0, d = 0, e = 0;
    std::string_view f1, f2, f3, f4;
    if (numbers(line, "member", {&a, &b})) {
      if (!in.bytes(a, f1) || !in.bytes(b, f2) || !in.lineFeed()) return std::nullopt;
      step.members.emplace_back(std::string(f1), copyOf(f2));
    } else if (numbers(line, "drop", {&a, &b})) {
      if (!in.bytes(a, f1) || !in.bytes(b, f2) || !in.lineFeed()) return std::nullopt;
      listOf(f1).drops.push_back(textOf(f2));
    } else if (numbers(line, "put", {&a, &b, &c, &d})) {
      // `b` is skipped here because it is the place, not the length of a field.
      if (!in.bytes(a, f1) || !in.bytes(c, f2) || !in.bytes(d, f3) || !in.lineFeed()) {
        return std::nullopt;
      }
      listOf(f1).puts.push_back(
          SnapshotStep::Put{static_cast<std::size_t>(b), textOf(f2), copyOf(f3)});
    } else if (numbers(line, "stamp", {&a, &b, &c, &d, &e})) {
      // The fifth number is the removed flag, so nothing but 0 or 1 is accepted.
      if (e > 1 || !in.bytes(a, f1) || !in.bytes(b, f2) || !in.bytes(c, f3) || !in.bytes(d, f4) ||
          !in.lineFeed()) {
        return std::nullopt;
      }
      step.stamps.rows.push_back(StampRow{textOf(f1), textOf(f2), textOf(f3), textOf(f4), e == 1});
    } else if (numbers(line, "active", {&a})) {
      if (!in.bytes(a, f1) || !in.lineFeed()) return std::nullopt;
      step.activeTicketId = textOf(f1);
    } else {
      // An unknown word refuses the whole entry, since its fields could not be skipped without
      // knowing their lengths.
      return std::nullopt;
    }
  }
  if (in.position() != stop) return std::nullopt;
  return step;
}

// Counts how many records carry each id, built from the records on first use and kept in step by
// applyStep() afterwards. The records must have their ids by then, so keepIds() goes first.
QHash<QString, int>& StepIndex::idsOf(const std::string& key, const RecordChain& records) {
  const auto found = lists_.find(key);
  if (found != lists_.end()) return found->second;
  QHash<QString, int>& ids = lists_[key];
  ids.reserve(static_cast<qsizetype>(records.size()));
  for (const Record& r : records) ++ids[r.id];
  return ids;
}

// Applies a step by id, or returns false with `text` untouched. `index` may be null; it only
// spares searches for ids a list does not hold, and must then follow the same text from step to
// step.
bool applyStep(SnapshotText& text, const SnapshotStep& step, StepIndex* index) {
  if (!text.isObject()) return false;
  // Everything is checked before anything changes.
  for (const auto& [key, value] : step.members) {
    if (memberOf(text, key) == nullptr) return false;
  }
  for (const SnapshotStep::ListChange& list : step.lists) {
    const Member* m = memberOf(text, list.key);
    // Judged on the text before the step: a member that is not yet a list cannot take list
    // changes, even if the same step gives it one.
    if (m == nullptr || !m->list) return false;
  }
  for (const auto& [key, value] : step.members) {
    Member& m = *memberOf(text, key);
    // An array that splits becomes records with ids; any other value, or an array that does not
    // split, is kept as one piece of text.
    const std::optional<RecordChain> elements =
        value.startsWith('[') ? recordsOfList(value, listIdKey(key), true) : std::nullopt;
    // The counts belong to the records about to be replaced; they are made again if a list change
    // needs them.
    if (index != nullptr) index->forget(key);
    if (elements) {
      m.list = true;
      m.value.clear();
      m.records = *elements;
      m.idsKept = true;
    } else {
      m.list = false;
      m.records = RecordChain();
      m.value = value;
      m.idsKept = false;
    }
  }
  for (const SnapshotStep::ListChange& list : step.lists) {
    Member& m = *memberOf(text, list.key);
    keepIds(m, listIdKey(list.key));
    QHash<QString, int>* ids = index != nullptr ? &index->idsOf(list.key, m.records) : nullptr;
    // Takes out one record per call. With an id held twice the count goes from 2 to 1 and the
    // other record stays.
    const auto remove = [&](const QString& id, std::size_t hint) {
      if (ids != nullptr) {
        const auto held = ids->find(id);
        if (held == ids->end()) return;  // not in the list: nothing to look for
        if (--held.value() == 0) ids->erase(held);
      }
      const std::ptrdiff_t at = placeOf(m.records, id, hint);
      if (at >= 0) m.records.erase(static_cast<std::size_t>(at));
    };
    for (const QString& id : list.drops) remove(id, m.records.size());
    // All records to be put are taken out before any goes in, so places in rising order are those
    // of the finished list. From A B C, putting A at 1 and B at 2 leaves C, then C A, then C A B;
    // handling them one by one would give A C B.
    for (const SnapshotStep::Put& put : list.puts) remove(put.id, put.index);
    for (const SnapshotStep::Put& put : list.puts) {
      // A place past the end means the end.
      const std::size_t at = std::min(put.index, m.records.size());
      m.records.insert(at, Record{put.id, put.text});
      if (ids != nullptr) ++(*ids)[put.id];
    }
  }
  return true;
}

namespace {

// The older form: the member values and the runs of list elements of the text it was made for,
// which must be the text it is applied to (by its size).
bool applyPositionalEntry(SnapshotText& text, QByteArrayView entry) {
  // Changes are gathered in `changed` and moved into the text only after the last check, so a
  // refused entry leaves it as it was.
  if (!text.isObject()) return false;
  const char* stop = nullptr;
  if (!digestHolds(entry, &stop)) return false;
  EntryReader in(entry.data(), stop);
  std::string_view line;
  if (!in.line(line)) return false;
  qsizetype fromSize = 0;
  qsizetype toSize = 0;
  if (!numbers(line, "quorvel-journal 1", {&fromSize, &toSize}) || fromSize != text.size()) {
    return false;
  }
  const std::vector<Member>& current = text.members();
  std::vector<std::optional<Member>> changed(current.size());
  while (in.position() < stop) {
    if (!in.line(line)) return false;
    qsizetype keyLength = 0;
    qsizetype second = 0;
    std::string_view key;
    const bool isMember = numbers(line, "member", {&keyLength, &second});
    if (!isMember && !numbers(line, "list", {&keyLength, &second})) return false;
    if (!in.bytes(keyLength, key)) return false;
    std::size_t index = current.size();
    // The key is compared as the text holds it, without the quoting memberOf() does.
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (current[i].key.size() == keyLength &&
          std::memcmp(current[i].key.constData(), key.data(), key.size()) == 0) {
        index = i;
        break;
      }
    }
    if (index == current.size()) return false;
    // A member named a second time builds on its first change, not on the text's value.
    const Member& was = changed[index] ? *changed[index] : current[index];
    Member now;
    now.key = was.key;
    now.mirrored = was.mirrored;
    now.idsKept = was.mirrored.has_value();
    if (isMember) {
      std::string_view value;
      if (!in.bytes(second, value) || !in.lineFeed()) return false;
      now.value = copyOf(value);
      changed[index] = std::move(now);
      continue;
    }
    if (!in.lineFeed()) return false;
    static const RecordChain kNone;
    // A member that was not a list has nothing to copy from, so any "copy" on it is refused below.
    const RecordChain& old = was.list ? was.records : kNone;
    now.list = true;
    for (qsizetype step = 0; step < second; ++step) {
      if (!in.line(line)) return false;
      qsizetype a = 0;
      qsizetype b = 0;
      if (numbers(line, "copy", {&a, &b})) {
        // Subtracting instead of adding `a` and `b` avoids overflow. With 10 old elements "copy 7
        // 3" takes the last three, and "copy 7 4" is refused because 4 exceeds 10 - 7.
        if (b == 0 || a > static_cast<qsizetype>(old.size()) ||
            b > static_cast<qsizetype>(old.size()) - a) {
          return false;
        }
        now.records.append(old, static_cast<std::size_t>(a), static_cast<std::size_t>(b));
        continue;
      }
      std::string_view record;
      if (!numbers(line, "record", {&a}) || !in.bytes(a, record) || !in.lineFeed()) return false;
      Record r;
      r.text = copyOf(record);
      if (now.mirrored) r.id = recordIdOf(r.text, "id");
      now.records.push_back(std::move(r));
    }
    changed[index] = std::move(now);
  }
  if (in.position() != stop) return false;
  // No member is added, removed or renamed, so the size moves only by the changed values: a text
  // of 1000 bytes whose one changed value grows from 40 to 55 must match a stated size of 1015.
  qsizetype size = text.size();
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (changed[i]) size += changed[i]->valueSize() - current[i].valueSize();
  }
  if (size != toSize) return false;
  std::vector<Member>& members = text.members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (changed[i]) members[i] = std::move(*changed[i]);
  }
  return true;
}

}  // namespace

// Picks the form by its header. `stamps` and `index` may be null; stamps are appended only after
// the step was applied, and the older form brings none.
bool applyJournalEntry(SnapshotText& text, QByteArrayView entry, StampRows* stamps,
                       StepIndex* index) {
  if (isPositionalEntry(entry)) {
    // It rewrites its lists from runs of the old ones: what the index knew of them is gone.
    if (index != nullptr) *index = StepIndex();
    return applyPositionalEntry(text, entry);
  }
  const std::optional<SnapshotStep> step = readJournalEntry(entry);
  if (!step || !applyStep(text, *step, index)) return false;
  if (stamps != nullptr) {
    stamps->rows.insert(stamps->rows.end(), step->stamps.rows.begin(), step->stamps.rows.end());
  }
  return true;
}

}  // namespace persistence
