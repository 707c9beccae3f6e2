#pragma once

#include <QFuture>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "cloud/cloud_context.h"
#include "core/json.h"
#include "models/settings.h"

namespace cloud {

struct LocalDatabaseSyncResult {
  bool ok = false;
  QString message;
  int documents = 0;  // documents written by the run
  int batches = 0;    // commits made by the run
};

struct LocalDatabaseFetchResult {
  bool ok = false;
  QString message;
  std::optional<core::Json> snapshot;  // set only when ok
};

// What a mirror run copies: the store's snapshot object (the same content as a backup file) and
// the few facts of the store that the current documents name.
struct LocalDatabaseMirrorInput {
  core::Json snapshot;
  models::PosSettings settings;
  QString activeBranchId;
  std::vector<std::pair<QString, int>> entityCounts;
  QString currentAdminRestaurantId;  // "" without one
  QString customerMenuLink;
  QString routerCustomerMenuLink;
};

// The cloud copy of the whole local database: the snapshot's text in chunks under
// (restaurant)/localDatabase/current, current documents and one mirror collection per kind of
// record. The header is written last and names the run and the text's SHA-256, so a download
// never uses chunks of a half-written run.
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
