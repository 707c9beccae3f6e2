#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

#include "store/store_change.h"

// How the cloud copy of the database is cut into documents. A text (the snapshot, or the stamps
// of its records) is cut into pieces whose boundaries the content chooses, at record boundaries:
// a rolling hash of the last 64 bytes picks the places, and a piece ends at the first record
// boundary after one (within a lower and an upper size). A change of one record, an insert near
// the front included, so changes the piece that holds it (at most the next as well), and every
// other piece keeps its bytes. A piece is stored under a name made of its bytes' SHA-256, so a
// piece that is there already needs no write, and a stored piece never changes: the header,
// written last, lists the names a reader joins, and a reader never joins pieces of two runs.
namespace cloud {

struct MirrorPiecesShape {
  // Cuts fall right after a ',' nested no deeper than this (1: the members of the top-level
  // value; 2: the records of its lists too).
  int boundaryDepth = 2;
  qsizetype minimumBytes = 16 * 1024;
  // The rolling hash picks a place once in about 2^bits bytes past the minimum.
  int hashBits = 15;
  // No piece is longer than this many UTF-16 code units (a record longer than that is cut
  // inside, never between the two halves of one character).
  qsizetype maximumUnits = 180'000;
  // Members of the top-level object that begin a piece of their own, whatever the hash says
  // (those that change with most runs stay small pieces apart).
  std::vector<QByteArray> ownPieceKeys;
};

// The snapshot's pieces: about 48 KiB, the settings and the few members after the printers
// (counters, sync times, selections) apart, as they change with nearly every run.
const MirrorPiecesShape& snapshotPiecesShape();
// The stamps text's pieces: about 12 KiB.
const MirrorPiecesShape& stampPiecesShape();

// A piece as a stretch of the UTF-8 text.
struct MirrorPiece {
  qsizetype from = 0;
  qsizetype size = 0;
};

// The pieces of a UTF-8 text, in order; joined they are the text. An empty text is one empty
// piece.
std::vector<MirrorPiece> mirrorPieces(QByteArrayView utf8, const MirrorPiecesShape& shape);
// The name a piece is stored under: "c" and 40 hexadecimal digits of its bytes' SHA-256.
QString mirrorPieceName(QByteArrayView bytes);
// Whether `bytes` are the piece that `name` names.
bool isMirrorPiece(const QString& name, QByteArrayView bytes);

// The stamps of a store's shared records as a compact JSON text carried beside the snapshot (the
// snapshot itself stays byte for byte a backup file's content): one array per record, ordered by
// kind (tickets last: new ones join at the end) and id, of the kind's name, the id, the time of
// the last change ("" for a record that no stamp dates), the installation and 1 for a tombstone:
// [["menuItem","m-1","2026-08-08T14:03:05.123","device-7",0],...].
QByteArray mirrorStampsText(const store::CopyStamps& stamps);
// The stamps of such a text; none when it is not one. Entries of unknown kinds, or that are not
// readable, are left out.
std::optional<store::CopyStamps> readMirrorStampsText(const QByteArray& utf8);

// Reading a compact JSON text (as core::writeJsonUtf8 writes it: no blanks between tokens) in
// place, so that a run finds the few records it writes without parsing the whole snapshot.
struct JsonStretch {
  qsizetype from = 0;
  qsizetype size = 0;
};
struct JsonMemberStretch {
  QByteArray key;  // as written between its quotes
  JsonStretch value;
};
// The members of the object `object` of `text`; none when it is not a compact object.
std::optional<std::vector<JsonMemberStretch>> compactObjectMembers(QByteArrayView text,
                                                                   JsonStretch object);
// The elements of the array `array` of `text`; none when it is not a compact array.
std::optional<std::vector<JsonStretch>> compactArrayElements(QByteArrayView text,
                                                             JsonStretch array);
// The text of the member `key` of the object `object` of `text`; none when it has no such
// member or its value is not a text.
std::optional<QString> compactTextMember(QByteArrayView text, JsonStretch object,
                                         QByteArrayView key);

}  // namespace cloud
