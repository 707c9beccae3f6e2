#include "persistence/snapshot_journal.h"

#include <QCryptographicHash>
#include <QHash>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace persistence {
namespace {

using Record = SnapshotText::Record;
using Member = SnapshotText::Member;

constexpr std::string_view kMagic = "quorvel-journal 1 ";

bool sameBytes(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  return a.constData() == b.constData() ||
         std::memcmp(a.constData(), b.constData(), static_cast<std::size_t>(a.size())) == 0;
}

// The same pointer and length: the same bytes, as long as the old piece still holds them.
bool samePiece(const QByteArray& a, const QByteArray& b) {
  return a.size() == b.size() && a.constData() == b.constData();
}

void appendNumber(QByteArray& out, qsizetype n) { out += QByteArray::number(n); }

// --- Writing an entry ---

class EntryWriter {
 public:
  void member(const Member& next) {
    out_ += "member ";
    appendNumber(out_, next.key.size());
    out_ += ' ';
    appendNumber(out_, next.value.size());
    out_ += '\n';
    out_ += next.key;
    out_ += next.value;
    out_ += '\n';
    ++changed_;
  }

  // The steps that make `next` out of `old` (the elements of the member as the database has it;
  // none when it was no list).
  // With `written` and `left`: the places of the new elements, and the ids of the old elements
  // that are not kept.
  void list(const RecordChain* old, const Member& next, bool searchContent,
            std::vector<std::size_t>* written = nullptr, std::vector<QString>* left = nullptr) {
    std::vector<Step> steps;
    const RecordChain none;
    const RecordChain& before = old ? *old : none;
    Matcher matcher(before, searchContent);
    std::vector<bool> kept(left ? before.size() : 0, false);
    std::size_t cursor = 0;
    for (std::size_t j = 0; j < next.records.size(); ++j) {
      const QByteArray& text = next.records[j].text;
      const std::ptrdiff_t i = matcher.find(text, cursor);
      if (i < 0) {
        steps.push_back(Step{-1, 0, j});
        if (written) written->push_back(j);
        continue;
      }
      const auto index = static_cast<std::size_t>(i);
      if (left) kept[index] = true;
      if (!steps.empty() && steps.back().from >= 0 &&
          static_cast<std::size_t>(steps.back().from) + steps.back().count == index) {
        ++steps.back().count;
      } else {
        steps.push_back(Step{i, 1, 0});
      }
      cursor = index + 1;
    }
    if (left) {
      std::size_t i = 0;
      for (const Record& r : before) {
        if (!kept[i++] && !r.id.isEmpty()) left->push_back(r.id);
      }
    }
    out_ += "list ";
    appendNumber(out_, next.key.size());
    out_ += ' ';
    appendNumber(out_, static_cast<qsizetype>(steps.size()));
    out_ += '\n';
    out_ += next.key;
    out_ += '\n';
    for (const Step& s : steps) {
      if (s.from >= 0) {
        out_ += "copy ";
        appendNumber(out_, s.from);
        out_ += ' ';
        appendNumber(out_, static_cast<qsizetype>(s.count));
        out_ += '\n';
        continue;
      }
      const QByteArray& text = next.records[s.record].text;
      out_ += "record ";
      appendNumber(out_, text.size());
      out_ += '\n';
      out_ += text;
      out_ += '\n';
    }
    ++changed_;
  }

  int changed() const { return changed_; }

  QByteArray finish(qsizetype fromSize, qsizetype toSize) {
    QByteArray entry;
    entry.reserve(out_.size() + 120);
    entry.append(kMagic.data(), static_cast<qsizetype>(kMagic.size()));
    appendNumber(entry, fromSize);
    entry += ' ';
    appendNumber(entry, toSize);
    entry += '\n';
    entry += out_;
    const QByteArray digest = QCryptographicHash::hash(entry, QCryptographicHash::Sha256).toHex();
    entry += "sha256 ";
    entry += digest;
    entry += '\n';
    return entry;
  }

 private:
  struct Step {
    std::ptrdiff_t from;  // first old element of a run, or -1 for a new element
    std::size_t count;
    std::size_t record;  // the new element's place, for a new element
  };

  // Finds an element of the old list with the same text: the one at the cursor first (lists
  // mostly stay in order), then the one holding the very same bytes, then the next one (an
  // element removed) with equal bytes. Only when the old elements came from the stored text (a
  // load), whose pieces no save shares, is any element with equal bytes looked for. The tables
  // are made only when a first look fails.
  class Matcher {
   public:
    Matcher(const RecordChain& old, bool searchContent) : searchContent_(searchContent) {
      old_.reserve(old.size());
      for (const Record& r : old) old_.push_back(&r);
    }

    std::ptrdiff_t find(const QByteArray& text, std::size_t cursor) {
      if (cursor < old_.size() && samePiece(old_[cursor]->text, text)) {
        return static_cast<std::ptrdiff_t>(cursor);
      }
      if (!byPointer_) {
        byPointer_.emplace();
        byPointer_->reserve(static_cast<qsizetype>(old_.size()));
        for (std::size_t i = 0; i < old_.size(); ++i) {
          byPointer_->insert(old_[i]->text.constData(), i);
        }
      }
      if (const auto it = byPointer_->constFind(text.constData());
          it != byPointer_->cend() && samePiece(old_[it.value()]->text, text)) {
        return static_cast<std::ptrdiff_t>(it.value());
      }
      for (std::size_t i = cursor; i < cursor + 2 && i < old_.size(); ++i) {
        if (sameBytes(old_[i]->text, text)) return static_cast<std::ptrdiff_t>(i);
      }
      if (!searchContent_) return -1;
      if (!byContent_) {
        byContent_.emplace();
        byContent_->reserve(static_cast<qsizetype>(old_.size()));
        for (std::size_t i = 0; i < old_.size(); ++i) byContent_->insert(qHash(old_[i]->text), i);
      }
      // Of equal texts, the first at or after the cursor, so that runs stay long; else the first.
      std::ptrdiff_t ahead = -1;
      std::ptrdiff_t behind = -1;
      const std::size_t key = qHash(text);
      for (auto it = byContent_->constFind(key); it != byContent_->cend() && it.key() == key;
           ++it) {
        const std::size_t i = it.value();
        if (!sameBytes(old_[i]->text, text)) continue;
        auto& best = i >= cursor ? ahead : behind;
        if (best < 0 || i < static_cast<std::size_t>(best)) best = static_cast<std::ptrdiff_t>(i);
      }
      const std::ptrdiff_t best = ahead >= 0 ? ahead : behind;
      return best;
    }

   private:
    std::vector<const Record*> old_;
    const bool searchContent_;
    std::optional<QHash<const char*, std::size_t>> byPointer_;
    std::optional<QMultiHash<std::size_t, std::size_t>> byContent_;
  };

  QByteArray out_;
  int changed_ = 0;
};

bool sameMemberPieces(const Member& a, const Member& b) {
  if (a.list != b.list) return false;
  if (!a.list) return samePiece(a.value, b.value);
  if (a.records.size() != b.records.size()) return false;
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    if (!samePiece(a.records[i].text, b.records[i].text)) return false;
  }
  return true;
}

// --- Reading an entry ---

class EntryReader {
 public:
  explicit EntryReader(const QByteArray& entry)
      : p_(entry.constData()), end_(entry.constData() + entry.size()) {}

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
  bool atEnd() const { return p_ == end_; }

 private:
  const char* p_;
  const char* end_;
};

// The numbers after a word: "copy 3 12" read with word "copy" gives 3 and 12.
bool numbers(std::string_view line, std::string_view word, qsizetype* a, qsizetype* b) {
  if (line.size() <= word.size() || line.substr(0, word.size()) != word ||
      line[word.size()] != ' ') {
    return false;
  }
  const char* p = line.data() + word.size() + 1;
  const char* end = line.data() + line.size();
  auto read = [&](qsizetype* out) {
    long long v = 0;
    const auto [next, error] = std::from_chars(p, end, v);
    if (error != std::errc() || next == p || v < 0) return false;
    *out = static_cast<qsizetype>(v);
    p = next;
    return true;
  };
  if (!read(a)) return false;
  if (b != nullptr) {
    if (p == end || *p != ' ') return false;
    ++p;
    if (!read(b)) return false;
  }
  return p == end;
}

QByteArray copyOf(std::string_view bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

CommittedSnapshot::CommittedSnapshot(SnapshotText text, QByteArray buffer)
    : text_(std::move(text)), buffer_(std::move(buffer)), size_(text_.size()) {}

std::optional<QByteArray> CommittedSnapshot::entryTo(const SnapshotText& next,
                                                     MirrorSteps* mirror) const {
  if (!text_.isObject() || !next.isObject()) return std::nullopt;
  const auto& before = text_.members();
  const auto& after = next.members();
  if (before.size() != after.size()) return std::nullopt;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!sameBytes(before[i].key, after[i].key)) return std::nullopt;
  }
  EntryWriter writer;
  for (std::size_t i = 0; i < after.size(); ++i) {
    const Member& old = before[i];
    const Member& now = after[i];
    if (sameMemberPieces(old, now)) continue;
    if (!now.list) {
      // A value that was a list is compared as the text it stands for.
      if (sameBytes(old.list ? old.valueText() : old.value, now.value)) continue;
      if (mirror && (now.mirrored || old.mirrored)) mirror->unknown = true;
      writer.member(now);
      continue;
    }
    if (old.list && old.records.size() == now.records.size()) {
      bool same = true;
      for (std::size_t r = 0; r < now.records.size() && same; ++r) {
        same = sameBytes(old.records[r].text, now.records[r].text);
      }
      if (same) continue;
    }
    if (mirror && now.mirrored && !old.list) mirror->unknown = true;
    const auto list = now.mirrored ? static_cast<std::size_t>(*now.mirrored) : 0;
    const bool steps = mirror != nullptr && now.mirrored.has_value();
    writer.list(old.list ? &old.records : nullptr, now, !buffer_.isEmpty(),
                steps ? &mirror->written[list] : nullptr, steps ? &mirror->left[list] : nullptr);
  }
  if (writer.changed() == 0) return QByteArray();
  return writer.finish(size_, next.size());
}

void CommittedSnapshot::adopt(SnapshotText next) {
  text_ = std::move(next);
  size_ = text_.size();
  buffer_.clear();  // the pieces are the new ones' own now
}

std::size_t CommittedSnapshot::shareWith(const SnapshotText& same) {
  if (!text_.isObject() || !same.isObject()) return 0;
  std::size_t shared = 0;
  // A piece of `same` when it has these bytes, else a copy that no longer needs the buffer.
  const auto take = [&](const QByteArray& own, const QByteArray* theirs) {
    if (theirs != nullptr && sameBytes(own, *theirs)) {
      ++shared;
      return *theirs;
    }
    return buffer_.isEmpty() ? own : QByteArray(own.constData(), own.size());
  };
  const auto& theirs = same.members();
  SnapshotText next;
  next.activeTicketId = text_.activeTicketId;
  std::vector<Member>& members = next.members();
  members.reserve(text_.members().size());
  for (std::size_t i = 0; i < text_.members().size(); ++i) {
    const Member& own = text_.members()[i];
    // The members stand in the same order in both texts when they are texts of one store.
    const Member* other =
        i < theirs.size() && sameBytes(theirs[i].key, own.key) ? &theirs[i] : nullptr;
    Member member;
    member.key = take(own.key, other ? &other->key : nullptr);
    member.list = own.list;
    member.mirrored = own.mirrored;
    if (!own.list) {
      member.value = take(own.value, other && !other->list ? &other->value : nullptr);
      members.push_back(std::move(member));
      continue;
    }
    const RecordChain* chain = other && other->list ? &other->records : nullptr;
    const std::size_t common = chain ? std::min(chain->size(), own.records.size()) : 0;
    std::size_t r = 0;
    while (r < own.records.size()) {
      // A stretch of records that are the same in both is taken as their runs.
      std::size_t end = r;
      while (end < common && own.records[end].id == (*chain)[end].id &&
             sameBytes(own.records[end].text, (*chain)[end].text)) {
        ++end;
      }
      if (end > r) {
        member.records.append(*chain, r, end - r);
        shared += end - r;
        r = end;
        continue;
      }
      const SnapshotRecord& record = own.records[r];
      member.records.push_back(SnapshotRecord{record.id, take(record.text, nullptr)});
      ++r;
    }
    members.push_back(std::move(member));
  }
  text_ = std::move(next);
  buffer_.clear();
  return shared;
}

bool CommittedSnapshot::apply(const QByteArray& entry) {
  if (!text_.isObject()) return false;
  EntryReader in(entry);
  std::string_view line;
  // The digest first: an entry that is not whole is not read any further.
  const qsizetype digestAt = entry.size() - (7 + 64 + 1);
  if (digestAt < 0 || std::memcmp(entry.constData() + digestAt, "sha256 ", 7) != 0 ||
      !entry.endsWith('\n')) {
    return false;
  }
  const QByteArray digest = QCryptographicHash::hash(QByteArrayView(entry.constData(), digestAt),
                                                     QCryptographicHash::Sha256)
                                .toHex();
  if (std::memcmp(digest.constData(), entry.constData() + digestAt + 7, 64) != 0) return false;

  if (!in.line(line) || line.substr(0, kMagic.size()) != kMagic) return false;
  qsizetype fromSize = 0;
  qsizetype toSize = 0;
  if (!numbers(line, "quorvel-journal 1", &fromSize, &toSize) || fromSize != size_) return false;

  // The members an entry changes are copied before they change: a failure half-way leaves the
  // snapshot as it was.
  const std::vector<Member>& current = text_.members();
  std::vector<std::optional<Member>> changed(current.size());
  const char* const stop = entry.constData() + digestAt;
  while (in.position() < stop) {
    if (!in.line(line)) return false;
    qsizetype keyLength = 0;
    qsizetype second = 0;
    std::string_view key;
    const bool isMember = numbers(line, "member", &keyLength, &second);
    if (!isMember && !numbers(line, "list", &keyLength, &second)) return false;
    if (!in.bytes(keyLength, key)) return false;
    std::size_t index = current.size();
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (current[i].key.size() == keyLength &&
          std::memcmp(current[i].key.constData(), key.data(), key.size()) == 0) {
        index = i;
        break;
      }
    }
    if (index == current.size()) return false;
    const Member& was = changed[index] ? *changed[index] : current[index];
    Member now;
    now.key = was.key;
    now.mirrored = was.mirrored;
    if (isMember) {
      std::string_view value;
      if (!in.bytes(second, value) || !in.lineFeed()) return false;
      now.value = copyOf(value);
      changed[index] = std::move(now);
      continue;
    }
    if (!in.lineFeed()) return false;
    static const RecordChain kNone;
    const RecordChain& old = was.list ? was.records : kNone;
    now.list = true;
    now.records.reserve(old.size() + 1);
    for (qsizetype step = 0; step < second; ++step) {
      if (!in.line(line)) return false;
      qsizetype a = 0;
      qsizetype b = 0;
      if (numbers(line, "copy", &a, &b)) {
        if (b == 0 || a > static_cast<qsizetype>(old.size()) ||
            b > static_cast<qsizetype>(old.size()) - a) {
          return false;
        }
        now.records.append(old, static_cast<std::size_t>(a), static_cast<std::size_t>(b));
        continue;
      }
      std::string_view text;
      if (!numbers(line, "record", &a, nullptr) || !in.bytes(a, text) || !in.lineFeed()) {
        return false;
      }
      Record r;
      r.text = copyOf(text);
      if (now.mirrored) r.id = SnapshotText::idOf(r.text);
      now.records.push_back(std::move(r));
    }
    changed[index] = std::move(now);
  }
  if (in.position() != stop) return false;

  qsizetype size = size_;
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (changed[i]) size += changed[i]->valueSize() - current[i].valueSize();
  }
  if (size != toSize) return false;
  std::vector<Member>& members = text_.members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (changed[i]) members[i] = std::move(*changed[i]);
  }
  size_ = size;  // the views into the buffer that are left stay valid: it is kept
  return true;
}

}  // namespace persistence
