#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace persistence {

// A failure of the local database or of its files; the message is the library's or the file
// system's own sentence.
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

  // Advances to the next row; false when there is none left.
  bool step();
  // Runs a statement that returns no rows, then makes it ready for new parameters.
  void run();
  void reset();

  int columnCount() const;
  bool isNull(int column) const;
  // The column's text form (numbers as SQLite writes them).
  QString text(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One open connection. It belongs to the thread that opened it; nothing here locks.
class SqliteDatabase {
 public:
  // Opens (and creates when missing) the database file.
  explicit SqliteDatabase(const QString& path);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  void execute(const QString& sql);
  int userVersion();
  void setUserVersion(int version);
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
