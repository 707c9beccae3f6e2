/*
 * Writes saves to an append-only file and reads them back, checking each record by its lengths and
 * a SHA-256 digest. stepsRecord builds the bytes that StepsFile::append writes and syncs;
 * readStepsFile later sorts the whole file into records and stretches that did not verify. Writer
 * and reader share recordDigest and the order of the header's fields, so a change to either makes
 * files already on disk unreadable. Files that begin with a brace are read line by line as JSON
 * instead.
 */
#include "persistence/steps_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "core/json.h"
#include "core/lenient.h"
#include "core/text.h"
#include "persistence/sqlite_database.h"
#include "persistence/storage_files.h"

namespace persistence {
namespace {

constexpr std::string_view kWord = "step ";

// Number 7, time "T" and entry "{}" are hashed as "7 T{}".
QByteArray recordDigest(std::int64_t seq, const QByteArray& time, std::string_view entry) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArray::number(seq));
  hash.addData(QByteArrayView(" "));
  hash.addData(time);
  hash.addData(QByteArrayView(entry.data(), static_cast<qsizetype>(entry.size())));
  return hash.result().toHex();
}

// Takes one blank and the digits after it. from_chars reports a number too large for `out` and
// accepts a minus sign, hence the separate test for negatives. After a failure `p` may already be
// past the blank, so the caller must give the record up.
bool readNumber(const char*& p, const char* end, long long& out) {
  if (p == end || *p != ' ') return false;
  ++p;
  const auto [next, error] = std::from_chars(p, end, out);
  if (error != std::errc() || next == p || out < 0) return false;
  p = next;
  return true;
}

// One record at `at`; its end in `next`, or false when none of this form begins there.
bool readRecord(const QByteArray& bytes, qsizetype at, StepsRecord& out, qsizetype& next) {
  const char* const begin = bytes.constData();
  const char* const end = begin + bytes.size();
  const char* p = begin + at;
  if (end - p < static_cast<qsizetype>(kWord.size()) ||
      std::memcmp(p, kWord.data(), kWord.size()) != 0) {
    return false;
  }
  // Stops on the blank after "step", because readNumber expects one before each number.
  p += kWord.size() - 1;
  long long seq = 0, timeLength = 0, entryLength = 0;
  if (!readNumber(p, end, seq) || !readNumber(p, end, timeLength) ||
      !readNumber(p, end, entryLength)) {
    return false;
  }
  // The rest of the header is 66 bytes: a blank at 0, the digest at 1 to 64 and the line break at
  // 65.
  if (end - p < 1 + 64 + 1 || *p != ' ' || p[65] != '\n') return false;
  const QByteArray digest(p + 1, 64);
  p += 66;
  if (end - p < timeLength || end - p - timeLength < entryLength + 1) return false;
  const QByteArray time(p, static_cast<qsizetype>(timeLength));
  const std::string_view entry(p + timeLength, static_cast<std::size_t>(entryLength));
  if (p[timeLength + entryLength] != '\n') return false;
  if (recordDigest(seq, time, entry) != digest) return false;
  // Filled in only once the digest agrees, so a failed attempt leaves `out` and `next` untouched.
  out.seq = seq;
  out.writtenAt = QString::fromUtf8(time);
  out.entry = QByteArray(entry.data(), static_cast<qsizetype>(entry.size()));
  out.stamps = {};
  next = (p + timeLength + entryLength + 1) - begin;
  return true;
}

// The older form: a JSON object per line with the number, the time, the entry and its stamps.
bool readJsonLine(const QByteArray& line, StepsRecord& out) {
  const std::optional<core::Json> parsed = core::parseJson(line);
  if (!parsed || !parsed->is_object() || !(*parsed)["seq"].is_number_integer() ||
      !(*parsed)["entry"].is_string()) {
    return false;
  }
  const core::Json& json = *parsed;
  out.seq = json["seq"].get<std::int64_t>();
  out.entry = QByteArray::fromStdString(json["entry"].get<std::string>());
  out.writtenAt = json["writtenAt"].is_string()
                      ? core::fromStd(json["writtenAt"].get_ref<const std::string&>())
                      : QString();
  out.stamps = {};
  if (json.contains("stamps") && json["stamps"].is_array()) {
    for (const core::Json& r : json["stamps"]) {
      // A field that is not a string becomes an empty one, so a stamp with gaps is still kept.
      const auto text = [&r](const char* key) {
        const core::Json& v = core::lenient::field(r, key);
        return v.is_string() ? core::fromStd(v.get_ref<const std::string&>()) : QString();
      };
      const core::Json& removed = core::lenient::field(r, "removed");
      out.stamps.rows.push_back(StampRow{text("kind"), text("id"), text("changedAt"),
                                         text("installationId"),
                                         removed.is_boolean() && removed.get<bool>()});
    }
  }
  return true;
}

StepsFileContents readJsonLines(const QByteArray& bytes) {
  StepsFileContents out;
  for (const QByteArray& line : bytes.split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    StepsRecord record;
    if (readJsonLine(line, record)) {
      out.records.push_back(std::move(record));
    } else {
      out.unreadable.push_back(line);
    }
  }
  return out;
}

}  // namespace

QByteArray stepsRecord(std::int64_t seq, const QString& writtenAt, const QByteArray& entry) {
  const QByteArray time = writtenAt.toUtf8();
  QByteArray out;
  // Fixed parts take 74 of the 120 bytes (word, blanks, digest, two line breaks), which leaves 46
  // for the digits of the three numbers.
  out.reserve(entry.size() + time.size() + 120);
  out += "step ";
  out += QByteArray::number(seq);
  out += ' ';
  out += QByteArray::number(time.size());
  out += ' ';
  out += QByteArray::number(entry.size());
  out += ' ';
  out += recordDigest(seq, time, std::string_view(entry.constData(), entry.size()));
  out += '\n';
  out += time;
  out += entry;
  out += '\n';
  return out;
}

StepsFileContents readStepsFile(const QByteArray& bytes) {
  if (bytes.trimmed().startsWith('{')) return readJsonLines(bytes);
  StepsFileContents out;
  qsizetype at = 0;
  while (at < bytes.size()) {
    StepsRecord record;
    qsizetype next = 0;
    if (readRecord(bytes, at, record, next)) {
      out.records.push_back(std::move(record));
      at = next;
      continue;
    }
    // A stretch that is no record: up to where the next one that reads begins.
    qsizetype from = at + 1;
    qsizetype resume = bytes.size();
    while (true) {
      // An entry may itself contain this text, so a hit counts only if a whole record verifies
      // there; otherwise the search goes on behind it. With damage from 0 and a good record's
      // "step" at 300, the line break is found at 299 and reading resumes at 300.
      const qsizetype found = bytes.indexOf("\nstep ", from - 1);
      if (found < 0) break;
      StepsRecord probe;
      qsizetype probeNext = 0;
      if (readRecord(bytes, found + 1, probe, probeNext)) {
        resume = found + 1;
        break;
      }
      from = found + 2;
    }
    const QByteArray stretch = bytes.mid(at, resume - at);
    if (!stretch.trimmed().isEmpty()) out.unreadable.push_back(stretch);
    // `resume` is past `at` in either case, so the outer loop moves on even over damage.
    at = resume;
  }
  return out;
}

StepsFile::~StepsFile() {
  if (fd_ >= 0) ::close(fd_);
}

void StepsFile::append(const QByteArray& record) {
  const auto failed = [this](const char* what) {
    return StorageError(std::string(what) + " " + path_.toStdString() + ": " +
                        std::strerror(errno));
  };
  // Opened at the first append, and again after remove(). Syncing a file does not cover its name
  // in the folder, hence syncFolderOf.
  if (fd_ < 0) {
    fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                 0600);
    if (fd_ < 0) throw failed("Could not create");
    syncFolderOf(path_);
  }
  struct stat st {};
  // The length to cut back to if the write fails; -1 means unknown, and then nothing is cut.
  const off_t before = ::fstat(fd_, &st) == 0 ? st.st_size : -1;
  const char* at = record.constData();
  qsizetype left = record.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t written = ::write(fd_, at, static_cast<std::size_t>(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    at += written;
    left -= written;
  }
  // Made durable before the save counts, as a commit of the database is.
  if (ok && ::fdatasync(fd_) != 0) ok = false;
  if (!ok) {
    // Built before the clean-up below, whose own system calls could overwrite errno.
    const StorageError error = failed("Could not write");
    // What was cut short goes again, so that the next record follows a whole one.
    if (before >= 0 && ::ftruncate(fd_, before) == 0) ::fdatasync(fd_);
    throw error;
  }
}

void StepsFile::remove() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Marks the file as closed, so that a later append creates it anew and the destructor does not
    // close the descriptor twice.
    fd_ = -1;
  }
  if (::unlink(QFile::encodeName(path_).constData()) == 0) syncFolderOf(path_);
}

}  // namespace persistence
