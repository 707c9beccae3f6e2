#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cloud/cloud_context.h"
#include "core/date_time.h"
#include "core/json.h"
#include "core/result.h"
#include "models/settings.h"
#include "store/store_change.h"

namespace cloud {

// What a finished mirror run left in the cloud, kept by the installation that made it. While the
// cloud's header still names the run, the next one skips the record documents whose content is
// the same, and writes nothing at all when neither text changed.
struct LocalDatabaseMirrorState {
  QString restaurantPath;
  QString runId;
  QString snapshotSha256;
  QString stampsSha256;
  // Of each record document written: the SHA-256 of its content apart from the run's time.
  QHash<QString, QByteArray> documentHashes;
};

// What a finished mirror run did.
struct LocalDatabaseMirrorRun {
  int documents = 0;  // documents written by the run (pieces, records, current ones, the header)
  int batches = 0;    // commits made by the run
  int unchanged = 0;  // record documents left as the last run wrote them
  int pieces = 0;     // pieces of the two texts written (the others were in the cloud already)
  int removedPieces = 0;  // pieces that later headers no longer name, removed by the run
  LocalDatabaseMirrorState state;
};

// A mirror run: what it did, or refused with one of LocalDatabaseRefusal.
using LocalDatabaseSyncResult = core::Result<LocalDatabaseMirrorRun>;
// A download: the snapshot object, or refused (kNotFound while the restaurant has no copy yet,
// which is not a failure to read one).
using LocalDatabaseFetchResult = core::Result<core::Json>;

// The codes of refused mirror runs and downloads.
struct LocalDatabaseRefusal {
  static inline const QString kSyncNotReady = QStringLiteral("sync-not-ready");
  static inline const QString kCloudUnavailable = QStringLiteral("cloud-unavailable");
  static inline const QString kSyncFailed = QStringLiteral("mirror-sync-failed");
  // Another installation wrote the copy after the one the run follows: the run wrote no header
  // (it takes up that copy first, then runs again).
  static inline const QString kCopyMovedOn = QStringLiteral("mirror-copy-moved-on");
  static inline const QString kPathMissing = QStringLiteral("path-missing");
  static inline const QString kNotFound = QStringLiteral("mirror-not-found");
  // A header without its chunks, or chunks of another run.
  static inline const QString kIncomplete = QStringLiteral("mirror-incomplete");
  // Chunks that do not match the header's checksum, or no database in them.
  static inline const QString kCorrupt = QStringLiteral("mirror-corrupt");
  static inline const QString kLoadFailed = QStringLiteral("mirror-load-failed");
};

// The status line's sentences of a run and of a download that worked.
QString localDatabaseSyncedMessage();
QString localDatabaseLoadedMessage();

// The pieces of the copy last read or written, by name, so that a later read fetches only the
// pieces that are new to it (another installation's run shares most of its pieces with the last
// one). Used on the UI thread only.
class MirrorPieceCache {
 public:
  // A text and its stored pieces by name, as stretches of it (from, size).
  struct Text {
    QByteArray utf8;
    std::vector<std::pair<QString, std::pair<qsizetype, qsizetype>>> pieces;
  };
  std::optional<QByteArray> find(const QString& name) const;
  // Keeps the pieces of `text` in place of those kept in the slot (0: the snapshot's, 1: the
  // stamps').
  void replace(int slot, Text text);
  qsizetype size() const { return pieces_.size(); }

 private:
  std::vector<Text> slots_;
  QHash<QString, QByteArray> pieces_;  // views into the slots' texts
};

// The records whose documents a run writes: those named, and every record of the kinds named as a
// whole.
struct MirrorRecordSelection {
  QSet<store::RecordKey> records;
  QSet<store::RecordKind> wholeKinds;

  bool includes(store::RecordKind kind, const QString& id) const {
    return wholeKinds.contains(kind) || records.contains(store::RecordKey{kind, id});
  }
  bool isEmpty() const { return records.isEmpty() && wholeKinds.isEmpty(); }
  void merge(const MirrorRecordSelection& other) {
    records.unite(other.records);
    wholeKinds.unite(other.wholeKinds);
  }
  // Adds what a commit of the store changed (a record changed only in what it embeds is no
  // change of the copy's: a reader takes the embedded record from its own documents). A change
  // of everything names no records: the selection is left as it is and false is returned (every
  // record's documents are to be written).
  bool follow(const store::StoreChange& change) {
    if (change.isEverything()) return false;
    for (const store::StoreChange::Entry& e : change.entries())
      if (!e.embeddedOnly()) records.insert(store::RecordKey{e.kind, e.id});
    for (int k = 0; k < store::kRecordKindCount; ++k) {
      const auto kind = static_cast<store::RecordKind>(k);
      if (change.touchesAll(kind)) wholeKinds.insert(kind);
    }
    return true;
  }
};

// What a mirror run copies: the store's snapshot object (the same content as a backup file) and
// the few facts of the store that the current documents name.
struct LocalDatabaseMirrorInput {
  // The snapshot as its compact UTF-8 text (byte for byte core::writeJsonUtf8 of the object),
  // made when the run needs it on a thread of the pool: it must read nothing that the UI thread
  // changes meanwhile. Without it, `snapshot` is the object itself.
  std::function<QByteArray()> snapshotText;
  core::Json snapshot;
  models::PosSettings settings;
  QString activeBranchId;
  std::vector<std::pair<QString, int>> entityCounts;
  QString currentAdminRestaurantId;  // "" without one
  QString customerMenuLink;
  QString routerCustomerMenuLink;
  // The stamps of the store's shared records (InMemoryPosStore::copyStamps), carried beside the
  // snapshot; none: the copy carries none (a reader then dates none of its records).
  std::optional<store::CopyStamps> stamps;
  // The records changed since this installation's last good run: the run writes their documents
  // (and the tombstones of those removed) and no other. None: every record's.
  std::optional<MirrorRecordSelection> changed;
  // The run of the copy this installation took up last ("" when there was none): when the cloud
  // holds a later one, the run writes no header and is refused with kCopyMovedOn. None: the run
  // writes over whatever the cloud holds.
  std::optional<QString> followsRunId;
  // The state of this installation's last good run, if any.
  std::optional<LocalDatabaseMirrorState> previous;
  // Where pieces are kept between runs and reads (none: nothing is kept).
  std::shared_ptr<MirrorPieceCache> pieces;
  // The names of pieces written by runs that ended without their header: the run lists those it
  // does not use among the pieces to remove later, and adds the ones it writes (a good run leaves
  // it empty).
  std::shared_ptr<QStringList> unfinishedPieces;
};

// A copy of the database as a reader finds it.
struct LocalDatabaseCopy {
  QString runId;
  QString writerDeviceId;                   // the installation whose run it is ("" unknown)
  std::optional<core::DateTime> writtenAt;  // when its run wrote it
  // The stamps it carries; none for a copy of the form before stamps were carried.
  std::optional<store::CopyStamps> stamps;
  // The snapshot's compact UTF-8 text, checked against the header's SHA-256; empty when it was
  // not asked for.
  QByteArray snapshotUtf8;
  // The run is the one the reader named as known: nothing but the run's id was read.
  bool known = false;
};
using LocalDatabaseCopyResult = core::Result<LocalDatabaseCopy>;

struct LocalDatabaseReadOptions {
  bool snapshot = true;  // false: the header and the stamps only
  // The run the reader holds already: when the header still names it, nothing more is read.
  QString knownRunId;
  std::shared_ptr<MirrorPieceCache> pieces;
};

// The cloud copy of the whole local database under (restaurant)/localDatabase/current: the
// snapshot's text and the text of its records' stamps, each cut into pieces by content (see
// mirror_pieces.h) and stored under names made of their bytes' SHA-256 in .../chunks, the
// current documents, and one mirror collection per kind of record. The header is written last,
// in a transaction that checks which run it replaces; it lists the pieces a reader joins (small
// ones held in the header itself) with each text's SHA-256, so a reader never joins pieces of two
// runs. A stored piece never changes: a piece that a header no longer names is listed as retired
// for an hour, then removed, so a reader still joining the pieces of the header before finds
// them. The form before this one (chunks "0000", "0001", ... of one run, named by the header's
// "chunkCount" and "runId") is still read.
//
// A run writes only the pieces that are not in the cloud, the current documents whose content
// changed, and the documents of the records changed since this installation's last good run
// (whoever wrote them last): those named by `changed`, every one without it. Each record
// document names the installation that wrote it ("mirroredByDeviceId"); a run turns into
// tombstones only documents of its own installation whose records it no longer has, so one
// installation never removes from the copy what another added.
class FirestoreLocalDatabaseSync {
 public:
  explicit FirestoreLocalDatabaseSync(CloudContext context) : context_(std::move(context)) {}

  QFuture<LocalDatabaseSyncResult> syncLocalDatabase(LocalDatabaseMirrorInput input) const;
  QFuture<LocalDatabaseCopyResult> readLocalDatabaseCopy(const QString& restaurantPath,
                                                         const models::PosSettings& settings,
                                                         LocalDatabaseReadOptions options) const;
  // The snapshot object of the copy.
  QFuture<LocalDatabaseFetchResult> fetchLocalDatabaseSnapshot(
      const QString& restaurantPath, const models::PosSettings& settings) const;

 private:
  CloudContext context_;
};

// The document id of a mirrored record: its "id", else "number", else "name"; none when all are
// blank. Ids the database reserves or would refuse are mapped reversibly.
std::optional<QString> mirrorDocumentId(const ValueMap& record);
// The restaurant path of a download: "demo" and " /restaurants/demo/ " both name
// restaurants/demo; "" for a blank one.
QString normalizeMirrorRestaurantPath(const QString& path);

}  // namespace cloud
