#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "core/json.h"

namespace persistence {

// The snapshot lists whose records the database also keeps one row each of, in the order their
// tables are filled.
enum class MirroredList { menuItems, inventory, tickets, stockMovements, cashMovements, syncQueue };
inline constexpr int kMirroredListCount = 6;

// The snapshot key of a mirrored list ("menuItems", "inventory", ... "pendingSyncChanges").
const char* mirroredListKey(MirroredList list);
// The list that a top-level key names, if it is one of the six.
std::optional<MirroredList> mirroredListOfKey(std::string_view key);

// A snapshot's compact text as the storage takes it: literal pieces and, for the six mirrored
// lists, one piece per record; joined in order they give the text. Every piece is a QByteArray,
// so handing the whole over shares them instead of copying (a producer that keeps a text per
// record passes those very texts), and the storage, which joins them into its own buffer, then
// knows where each mirrored record sits without reading the text again.
class SnapshotText {
 public:
  struct Record {
    QString id;       // the record's "id", as the mirror reads it
    QByteArray text;  // the record's compact JSON
  };
  struct Part {
    QByteArray literal;                // text as it is, for a part that is no mirrored list
    std::optional<MirroredList> list;  // else "[" + the records' texts joined by "," + "]"
    std::vector<Record> records;
  };

  // Text appended as it is.
  void append(QByteArrayView literal);
  // A mirrored list, as the value of the member whose key was appended last.
  void appendList(MirroredList list, std::vector<Record> records);

  const std::vector<Part>& parts() const { return parts_; }
  // The length of the joined text.
  qsizetype size() const;
  QByteArray joined() const;

  // A snapshot object (or any value) in this form, as core::writeJsonUtf8 writes it; a record of
  // a mirrored list takes the text form of its "id" (numbers as their digits, an absent or null
  // id as none).
  static SnapshotText of(const core::Json& snapshot);

 private:
  std::vector<Part> parts_;
};

}  // namespace persistence
