#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace persistence {

// A failure of the local database or of its files; the message is the library's or the file
// system's own sentence. `code` is SQLite's primary result code where SQLite failed, else 0.
class StorageError : public std::runtime_error {
 public:
  explicit StorageError(const std::string& message, int code = 0)
      : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }
  // Another program holds the file's lock: trying again later may work.
  bool busy() const;
  // The file is there but is no SQLite database (or its first page is damaged).
  bool notADatabase() const;
  // The file cannot be read as a database: no database, or its pages are damaged.
  bool unreadableFile() const;

 private:
  int code_;
};

// A write that this session does not make at all, by its own rule (another program writes the
// file, the file is read-only, the data it holds must stay as it is): nothing was tried.
class WritesRefused : public StorageError {
 public:
  using StorageError::StorageError;
};

// One prepared statement. Parameters are 1-based, as in SQL's "?" order.
class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const QString& sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& bind(int index, const QString& value);
  SqliteStatement& bind(int index, double value);
  SqliteStatement& bind(int index, std::int64_t value);
  // Text that is UTF-8 already, bound as it is.
  SqliteStatement& bindUtf8(int index, const char* data, std::size_t size);
  SqliteStatement& bindUtf8(int index, const QByteArray& utf8) {
    return bindUtf8(index, utf8.constData(), static_cast<std::size_t>(utf8.size()));
  }
  // The same without a copy: the bytes must stay as they are until the statement is reset.
  SqliteStatement& bindUtf8Static(int index, const char* data, std::size_t size);

  // Advances to the next row; false when there is none left.
  bool step();
  // Runs a statement that returns no rows, then makes it ready for new parameters.
  void run();
  void reset();

  int columnCount() const;
  bool isNull(int column) const;
  // The column's text form (numbers as SQLite writes them).
  QString text(int column) const;
  // The same as UTF-8 bytes, valid until the statement steps, resets or reads the column again.
  std::string_view utf8(int column) const;
  // Whether the column holds text (not a number, a blob or null).
  bool isText(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One open connection. It belongs to the thread that opened it; nothing here locks.
class SqliteDatabase {
 public:
  // Opens (and creates when missing) the database file; read-only opens an existing file only
  // for reading.
  explicit SqliteDatabase(const QString& path, bool readOnly = false);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  void execute(const QString& sql);
  int userVersion();
  // The bytes of one text or blob value, read straight into a new array that has `room` spare
  // bytes allocated behind its end; none when the row is gone.
  std::optional<QByteArray> readValueBytes(const char* table, const char* column,
                                           std::int64_t rowid, qsizetype room);
  // The same appended to `out` (which keeps `room` spare bytes behind its end); false when the
  // row is gone.
  bool appendValueBytes(const char* table, const char* column, std::int64_t rowid, QByteArray& out,
                        qsizetype room);
  // The most one text or blob value may hold on this connection, and a smaller most (for tests
  // of values that no longer fit).
  qsizetype lengthLimit() const;
  void setLengthLimit(qsizetype bytes);
  // Makes the statement running on this connection stop soon (from any thread).
  void interrupt();
  // A PRAGMA's single value as an integer (page_size, data_version ...).
  std::int64_t pragmaInteger(const char* name);
  void setUserVersion(int version);
  // How long a statement waits for another program's lock before it fails as busy.
  void setBusyTimeout(int milliseconds);
  sqlite3* handle() const { return db_; }

  // Runs `body` between `begin` and COMMIT; any exception rolls everything back and is passed on.
  template <typename Body>
  void transaction(Body&& body, const char* begin = "BEGIN IMMEDIATE") {
    execute(QString::fromLatin1(begin));
    try {
      body();
      execute(QStringLiteral("COMMIT"));
    } catch (...) {
      rollback();
      throw;
    }
  }

 private:
  void rollback() noexcept;

  sqlite3* db_ = nullptr;
};

}  // namespace persistence
