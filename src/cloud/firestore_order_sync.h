#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "cloud/cloud_context.h"
#include "core/result.h"
#include "models/api_integration.h"
#include "models/menu.h"
#include "models/operational.h"
#include "models/settings.h"
#include "models/ticket.h"

namespace cloud {

template <typename T>
using Records = std::vector<std::shared_ptr<T>>;

// What an upload run works on: a copy of the queue and the store's records as they were when
// the run started.
struct QueuedSyncInput {
  Records<models::PendingSyncChange> changes;
  Records<models::Ticket> tickets;
  Records<models::MenuItem> menuItems;
  Records<models::MenuCategory> categories;
  Records<models::StockMovement> stockMovements;
  Records<models::CashMovement> cashMovements;
  Records<models::ApiIntegration> apiIntegrations;
  models::PosSettings settings;
};

// What an upload run did with each change. A change that failed is no refusal of the run: the
// others went up, and each outcome is for the queue to take.
struct QueuedSyncReport {
  QStringList uploadedChangeIds;  // reached the cloud or needed no upload, in queue order
  // Change id and error text, in the order of failure.
  std::vector<std::pair<QString, QString>> failures;
  // Order changes that lost the conflict rule too often: they leave the queue unsent, and the
  // summary says so. The local ticket is kept as it is.
  QStringList abandonedChangeIds;
  // The status line's sentence of the run.
  QString summary;

  bool allUploaded() const { return failures.empty(); }
};

// An upload run: its report, or refused when it could not start (then none of the changes was
// tried, and each keeps the refusal's sentence as its error).
using QueuedOnlineSyncResult = core::Result<QueuedSyncReport>;

// The codes of an upload run that could not start.
struct QueuedSyncRefusal {
  static inline const QString kSyncNotReady = QStringLiteral("sync-not-ready");
  static inline const QString kCloudUnavailable = QStringLiteral("cloud-unavailable");
  // The device could not be signed in, or is not bound to the restaurant.
  static inline const QString kDeviceNotSignedIn = QStringLiteral("device-not-signed-in");
};

// An order change that keeps losing against a newer closed or cancelled cloud copy is given up
// after this many tries.
inline constexpr int kMaxConflictAttempts = 5;

inline const QString kSyncConflictMessage =
    QStringLiteral("Cloud order is newer and already closed or cancelled.");

// The upload of the store's queued changes, and the listeners that bring online orders and the
// guest menu back. Stateless: make one whenever it is needed.
class FirestoreOrderSync {
 public:
  explicit FirestoreOrderSync(CloudContext context) : context_(std::move(context)) {}

  // Uploads the changes one by one in queue order. Ordinary cloud failures end in the report or
  // the refusal, never in the future's error.
  QFuture<QueuedOnlineSyncResult> syncQueuedChanges(QueuedSyncInput input) const;

  bool canWatchOrders(const models::PosSettings& settings) const;

  using DocumentsCallback = std::function<void(const std::vector<ValueMap>&)>;
  // Every snapshot of the restaurant's order collection, after the device sign-in; each map has
  // "orderId" set. None (the empty stream) when the sync is not ready or there is no cloud.
  std::unique_ptr<Listener> watchOrderDocuments(const models::PosSettings& settings,
                                                DocumentsCallback onDocuments,
                                                ErrorCallback onError) const;
  // The guest menu documents that may be ordered now; "id" is the document id.
  std::unique_ptr<Listener> watchPublicMenuItemDocuments(const models::PosSettings& settings,
                                                         DocumentsCallback onDocuments,
                                                         ErrorCallback onError) const;
  QFuture<std::vector<ValueMap>> fetchPublicMenuItemDocuments(
      const models::PosSettings& settings) const;

 private:
  CloudContext context_;
};

// True when the cloud copy of an order is newer than the change and closed or cancelled while
// the local ticket is not in that same state.
bool hasProtectedOrderSyncConflict(const ValueMap& cloud, const models::PendingSyncChange& change,
                                   const models::Ticket& ticket);
// The time of the last change of a cloud document, as UTC; none when no time field parses.
std::optional<core::DateTime> cloudDocumentChangedAt(const ValueMap& cloud);
// Whether a guest menu document may be ordered now, on the local clock.
bool publicMenuDocumentAvailableNow(const ValueMap& data, const core::DateTime& now);
// Minutes of the day of "H:MM"/"HH:MM" (hours 0-23); none for anything else.
std::optional<int> timeToMinutes(const Value& value);
// The text shown for a failed cloud step.
QString friendlyCloudSyncError(const std::exception& error);

}  // namespace cloud
