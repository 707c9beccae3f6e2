#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "persistence/snapshot_text.h"

// The file beside the database ("<file>.steps") that holds saves while the database cannot take
// them (a fold holds it, another program locks it): each save is appended and made durable before
// it counts, and goes into the journal, with its mirror rows, once the database is free again.
//
// Each save is one record:
//   step <number> <time length> <entry length> <sha256 of number, time and entry, hexadecimal>
//   <time><entry>
// so that a record that was cut or changed is known as such, and the records after it are still
// read. Files of the older form (one JSON object per line) are read too.
namespace persistence {

struct StepsRecord {
  std::int64_t seq = 0;
  QString writtenAt;
  QByteArray entry;  // a journal entry
  StampRows stamps;  // the older form kept the stamps beside the entry
};

struct StepsFileContents {
  std::vector<StepsRecord> records;  // in the order of the file
  // The bytes of what could not be read, one text per damaged stretch.
  std::vector<QByteArray> unreadable;
};

QByteArray stepsRecord(std::int64_t seq, const QString& writtenAt, const QByteArray& entry);
StepsFileContents readStepsFile(const QByteArray& bytes);

// The file while this program appends to it.
class StepsFile {
 public:
  explicit StepsFile(QString path) : path_(std::move(path)) {}
  ~StepsFile();
  StepsFile(const StepsFile&) = delete;
  StepsFile& operator=(const StepsFile&) = delete;

  const QString& path() const { return path_; }
  // Appends the record and makes it durable (StorageError when the system refused any of it).
  void append(const QByteArray& record);
  // The file goes (what it held is in the database now).
  void remove();

 private:
  QString path_;
  int fd_ = -1;
};

}  // namespace persistence
