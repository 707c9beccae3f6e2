/*
 * Gives SQLite's C interface a connection and a prepared statement that free their own handles and
 * turn SQLite's error codes into StorageError. A statement is compiled once, then bound, stepped,
 * read column by column and reset for new parameters. Large values bypass statements: the
 * connection opens them as a blob and copies them straight into a QByteArray. Connections are
 * opened without SQLite's own mutex, so one must not be used by two threads at once, interrupt()
 * excepted.
 */
#include "persistence/sqlite_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "persistence/shares.h"

namespace persistence {
namespace {

// The connection's message belongs to its latest failed call, so this must run before anything
// else is called on it. An extended code carries the primary one in its low byte: 517 (a busy
// snapshot) & 0xff gives 5, SQLITE_BUSY, which busy() recognizes.
[[noreturn]] void fail(sqlite3* db, int code) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw StorageError(message != nullptr ? message : sqlite3_errstr(code), code & 0xff);
}

// A large array is fresh memory that the system hands out page by page as it is first written,
// which on some machines costs most of the time a snapshot of hundreds of MiB takes to read. Its
// pages are written first by several threads at once (each fault on a page of its own), so that
// the read that follows copies into memory that is there already.
void touchPagesTogether(char* data, std::size_t size) {
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kWorthIt = std::size_t{32} << 20;
  if (size < kWorthIt) return;
  const std::size_t shares = shareCount(size, 1, 8);
  if (shares < 2) return;
  // Rounded up to whole pages so that each share starts at a multiple of 4096: 33,558,528 bytes in
  // 8 shares give 4,194,816 each, rounded to 4,198,400, and the last share is cut at the array's
  // end. The zeros overwrite what is there, so only bytes still to be read may be passed in.
  const std::size_t each = (size / shares + kPage - 1) / kPage * kPage;
  runShares(shares, [data, size, each](std::size_t share) {
    const std::size_t end = std::min(size, (share + 1) * each);
    for (std::size_t at = share * each; at < end; at += kPage) data[at] = 0;
  });
}

// Another program (an SQL browser looking at the mirror tables) may hold the file for a moment.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

bool StorageError::busy() const { return code_ == SQLITE_BUSY || code_ == SQLITE_LOCKED; }

bool StorageError::notADatabase() const { return code_ == SQLITE_NOTADB; }

bool StorageError::unreadableFile() const {
  return code_ == SQLITE_NOTADB || code_ == SQLITE_CORRUPT;
}

SqliteStatement::SqliteStatement(sqlite3* db, const QString& sql) : db_(db) {
  const QByteArray utf8 = sql.toUtf8();
  const int rc =
      sqlite3_prepare_v2(db_, utf8.constData(), static_cast<int>(utf8.size()), &stmt_, nullptr);
  // The destructor does not run when a constructor throws, so the handle is released here; after a
  // failed prepare it is null, which sqlite3_finalize accepts.
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    fail(db_, rc);
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqliteStatement& SqliteStatement::bind(int index, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  const int rc =
      sqlite3_bind_text64(stmt_, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                          SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value));
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

SqliteStatement& SqliteStatement::bindUtf8(int index, const char* data, std::size_t size) {
  // A null pointer would bind SQL NULL instead of an empty text, so a size of 0 binds "" whatever
  // `data` is.
  const int rc =
      sqlite3_bind_text64(stmt_, index, size == 0 ? "" : data, static_cast<sqlite3_uint64>(size),
                          SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

SqliteStatement& SqliteStatement::bindUtf8Static(int index, const char* data, std::size_t size) {
  const int rc = sqlite3_bind_text64(stmt_, index, size == 0 ? "" : data,
                                     static_cast<sqlite3_uint64>(size), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc);
}

void SqliteStatement::run() {
  while (step()) {
  }
  reset();
}

// sqlite3_reset alone keeps the bound values, so they are cleared too, and a parameter that is not
// bound again counts as NULL. Its result only repeats a failure that step() has already thrown.
void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::columnCount() const { return sqlite3_column_count(stmt_); }

bool SqliteStatement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string_view SqliteStatement::utf8(int column) const {
  // The text is fetched before its size, so that the size counts the UTF-8 form, even of a number.
  // SQL NULL gives an empty view just as an empty text does; isNull() tells them apart.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return data != nullptr ? std::string_view(data, static_cast<std::size_t>(size))
                         : std::string_view();
}

// To be asked before text() or utf8(): they may convert the value, after which SQLite leaves its
// reported type undefined.
bool SqliteStatement::isText(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_TEXT;
}

QString SqliteStatement::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return data != nullptr ? QString::fromUtf8(data, size) : QString();
}

SqliteDatabase::SqliteDatabase(const QString& path, bool readOnly) {
  const QByteArray utf8 = path.toUtf8();
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(utf8.constData(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still hands out a handle, which owns the message; hence the copy
    // before the close.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StorageError(message + " (" + utf8.toStdString() + ")", rc & 0xff);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close_v2(db_); }

void SqliteDatabase::execute(const QString& sql) {
  const QByteArray utf8 = sql.toUtf8();
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, utf8.constData(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const std::string message = error != nullptr ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw StorageError(message, rc & 0xff);
  }
}

int SqliteDatabase::userVersion() {
  SqliteStatement query(db_, QStringLiteral("PRAGMA user_version"));
  return query.step() ? query.text(0).toInt() : 0;
}

std::optional<QByteArray> SqliteDatabase::readValueBytes(const char* table, const char* column,
                                                         std::int64_t rowid, qsizetype room) {
  QByteArray out;
  if (!appendValueBytes(table, column, rowid, out, room)) return std::nullopt;
  return out;
}

bool SqliteDatabase::appendValueBytes(const char* table, const char* column, std::int64_t rowid,
                                      QByteArray& out, qsizetype room) {
  sqlite3_blob* blob = nullptr;
  const int rc = sqlite3_blob_open(db_, "main", table, column, rowid, 0, &blob);
  if (rc != SQLITE_OK) {
    sqlite3_blob_close(blob);
    if (rc == SQLITE_ERROR) return false;  // no such row (any more)
    fail(db_, rc);
  }
  const int size = sqlite3_blob_bytes(blob);
  const qsizetype at = out.size();
  // Reserving value and room together allocates once, before the pages are touched. With 100 bytes
  // in `out`, a value of 1,000 and a room of 50, 1,150 bytes are reserved and the value fills
  // places 100 to 1,099.
  out.reserve(at + static_cast<qsizetype>(size) + room);
  out.resize(at + size);
  touchPagesTogether(out.data() + at, static_cast<std::size_t>(size));
  const int read = sqlite3_blob_read(blob, out.data() + at, size, 0);
  sqlite3_blob_close(blob);
  if (read != SQLITE_OK) {
    out.resize(at);
    fail(db_, read);
  }
  return true;
}

qsizetype SqliteDatabase::lengthLimit() const {
  return sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1);
}

void SqliteDatabase::setLengthLimit(qsizetype bytes) {
  // SQLite takes an int here, so 3,221,225,472 is passed on as 2,147,483,647.
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH,
                static_cast<int>(std::min<qsizetype>(bytes, std::numeric_limits<int>::max())));
}

void SqliteDatabase::interrupt() { sqlite3_interrupt(db_); }

std::int64_t SqliteDatabase::pragmaInteger(const char* name) {
  SqliteStatement query(db_, QStringLiteral("PRAGMA ") + QLatin1String(name));
  return query.step() ? query.text(0).toLongLong() : 0;
}

void SqliteDatabase::setUserVersion(int version) {
  execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

void SqliteDatabase::setBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

// Runs while another exception is under way, so it must not throw: the result of ROLLBACK is
// ignored and the caller sees the first failure.
void SqliteDatabase::rollback() noexcept {
  // After some errors SQLite has already rolled back; a second ROLLBACK then only reports that.
  if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace persistence
