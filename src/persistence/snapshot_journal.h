#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "persistence/snapshot_text.h"

namespace persistence {

// The snapshot that the database holds now, in pieces: the one the next journal entry is made
// against (when the program saves) or applied to (when it loads). A journal entry says how one
// snapshot text becomes the next: the members whose value changed, and for a list the runs of
// elements it keeps and the elements that are new. Applied to the same text it gave the same
// next text, byte for byte.
//
// An entry is UTF-8 text, readable with ordinary tools:
//   quorvel-journal 1 <size of the text it applies to> <size of the text it gives>
//   member <key length> <value length>      then a line of key and value as they are
//   list <key length> <count of steps>      then a line with the key, then one line per step:
//     copy <first element> <count>          elements of the list as it was
//     record <length>                       then a line with a new element's text
//   sha256 <digest of everything above, in hexadecimal>
// What one journal entry changes of the mirrored lists, so that their rows can be written in the
// same transaction: per list, the places in the next text of the records that are new or changed,
// and the ids of the records of the old text that the next one does not keep as they were.
struct MirrorSteps {
  std::array<std::vector<std::size_t>, kMirroredListCount> written;
  std::array<std::vector<QString>, kMirroredListCount> left;
  // A mirrored list stopped or started being a list: only a whole write can say what its rows are.
  bool unknown = false;
};

class CommittedSnapshot {
 public:
  CommittedSnapshot() = default;
  // `text` may hold views into `buffer`, which this keeps as long as it needs them.
  explicit CommittedSnapshot(SnapshotText text, QByteArray buffer = {});

  const SnapshotText& text() const { return text_; }
  qsizetype size() const { return size_; }

  // The entry that turns this snapshot into `next`; none when only a whole write can say it (one
  // of the two is no object, or their keys are not the same keys in the same order); an empty
  // text when nothing changed.
  // With `mirror`, also what the entry changes of the mirrored lists.
  std::optional<QByteArray> entryTo(const SnapshotText& next, MirrorSteps* mirror = nullptr) const;
  // `next` is what the database holds now (its entry was committed, or it was written whole).
  void adopt(SnapshotText next);
  // `same` is a text made elsewhere for what this snapshot holds (the texts a loaded store's
  // first save writes): each of its pieces that has this snapshot's bytes takes the place of
  // this one's, the others are copied, and the buffer that was read goes. The store's text and
  // the stored one are then held once, not twice, and comparing them is comparing pointers. The
  // text stays the same byte for byte. The number of pieces taken from `same`.
  std::size_t shareWith(const SnapshotText& same);
  // Applies an entry as the journal holds it. False when it cannot be read, is not whole, or was
  // made for another text; the snapshot is then as it was.
  bool apply(const QByteArray& entry);

 private:
  SnapshotText text_;
  QByteArray buffer_;
  qsizetype size_ = 0;
};

}  // namespace persistence
