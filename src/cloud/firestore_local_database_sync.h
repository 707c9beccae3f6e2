#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "cloud/cloud_context.h"
#include "core/json.h"
#include "core/result.h"
#include "models/settings.h"

namespace cloud {

// What a finished mirror run left in the cloud, kept by the installation that made it so that
// its next run writes only what changed since. It is used only while the cloud's header still
// names this run: once another installation mirrored the restaurant, the next run is whole.
struct LocalDatabaseMirrorState {
  QString restaurantPath;
  QString runId;
  QString snapshotSha256;
  // Of each record document written: the SHA-256 of its content apart from the run's time.
  QHash<QString, QByteArray> documentHashes;
};

// What a finished mirror run did.
struct LocalDatabaseMirrorRun {
  int documents = 0;  // documents written by the run
  int batches = 0;    // commits made by the run
  int unchanged = 0;  // record documents left as the last run wrote them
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
  // The state of this installation's last good run, if any.
  std::optional<LocalDatabaseMirrorState> previous;
};

// The cloud copy of the whole local database: the snapshot's text in chunks under
// (restaurant)/localDatabase/current, current documents and one mirror collection per kind of
// record. The header is written last and names the run and the text's SHA-256, so a download
// never uses chunks of a half-written run. Given the state of its own last run (still the one the
// cloud names), a run writes nothing when the snapshot is the same, and otherwise the chunks, the
// current documents and only the record documents whose content changed. Each record document
// names the installation that wrote it ("mirroredByDeviceId"); a run turns into tombstones only
// documents of its own installation whose records it no longer has, so one installation never
// removes from the copy what another added.
class FirestoreLocalDatabaseSync {
 public:
  explicit FirestoreLocalDatabaseSync(CloudContext context) : context_(std::move(context)) {}

  QFuture<LocalDatabaseSyncResult> syncLocalDatabase(LocalDatabaseMirrorInput input) const;
  QFuture<LocalDatabaseFetchResult> fetchLocalDatabaseSnapshot(
      const QString& restaurantPath, const models::PosSettings& settings) const;

 private:
  CloudContext context_;
};

// The snapshot text in pieces of at most 180,000 UTF-16 code units, never splitting a surrogate
// pair; an empty text gives one empty piece.
QStringList mirrorChunks(const QString& text);
// The document id of a mirrored record: its "id", else "number", else "name"; none when all are
// blank. Ids the database reserves or would refuse are mapped reversibly.
std::optional<QString> mirrorDocumentId(const ValueMap& record);
// The restaurant path of a download: "demo" and " /restaurants/demo/ " both name
// restaurants/demo; "" for a blank one.
QString normalizeMirrorRestaurantPath(const QString& path);

}  // namespace cloud
