/*
 * Sends a queue of local changes to the restaurant's Firestore documents and reads orders and the
 * public menu back. An upload run checks that sync is ready, signs the device in, then sends the
 * changes one after another in queue order, sorting each into uploaded, failed or abandoned, so
 * one bad change does not stop the rest. Orders are merged inside a transaction that first looks
 * at what the cloud copy settled; other records are written without one. Cloud copies of deleted
 * menu items are cleaned up last. The reading half filters the menu by price kind, weekday and
 * hours, and starts the order listener after sign-in.
 */
#include "cloud/firestore_order_sync.h"

#include <tsl/ordered_map.h>

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "cloud/firestore_device_auth_service.h"
#include "cloud/online_order_document.h"
#include "codecs/ticket_codec.h"
#include "core/enum_names.h"
#include "core/text.h"
#include "models/enums.h"

namespace cloud {

namespace {

QString localText(const core::DateTime& t) { return t.toLocal().toIso8601(); }

// The sync fields every uploaded record document gets. The UTC form of the change time and the
// installation that made the change are ours: installations in different zones compare the
// first, and the two together say which of two versions of a record is the later one. The
// device account that wrote it is named for the other counters ("" under a password login).
void addSyncFields(ValueMap& doc, const models::PendingSyncChange& change,
                   const models::PosSettings& settings, const QString& deviceUid) {
  // The same text goes to the top level and into syncQueue. cloudDocumentChangedAt reads both
  // places, the queue's first, so a document without a usable queue entry can still be dated.
  const QString changedAt = localText(change.updatedAt);
  doc.set(QStringLiteral("localChangedAt"), changedAt);
  doc.set(QStringLiteral("syncQueue"),
          ValueMap{{QStringLiteral("changeId"), change.id},
                   {QStringLiteral("kind"), core::enumName(change.kind)},
                   {QStringLiteral("action"), core::enumName(change.action)},
                   {QStringLiteral("attemptCount"), change.attemptCount},
                   {QStringLiteral("localChangedAt"), changedAt},
                   {QStringLiteral("localChangedAtUtc"), change.updatedAt.toUtc().toIso8601()},
                   {QStringLiteral("installationId"), core::trimText(settings.installedDeviceId)},
                   {QStringLiteral("deviceUid"), deviceUid}});
}

// What the cloud's copy of an order settled: its payments, its status and its invoice.
models::Ticket settledPartsOf(const ValueMap& cloud, const core::Clock& clock) {
  // Collects the settled parts in an otherwise empty ticket, which orderTransactionBody then
  // merges into the local one.
  models::Ticket settled;
  const Value& invoice = cloud[QStringLiteral("eInvoice")];
  if (invoice.isMap()) codecs::readOrderDocumentInvoice(mapToJson(invoice.toMap()), settled);
  // A missing or unknown status reads as open.
  settled.status = core::enumFromName<models::TicketStatus>(
                       core::trimText(cloud[QStringLiteral("status")].textForm()))
                       .value_or(models::TicketStatus::open);
  const Value& payments = cloud[QStringLiteral("payments")];
  if (payments.isList()) {
    for (const Value& payment : payments.toList()) {
      if (!payment.isMap()) continue;
      // An entry that cannot be read, or that has no id, is dropped alone; the other payments
      // still count.
      auto read = codecs::paymentFromJson(mapToJson(payment.toMap()), clock);
      if (read && !read->id.isEmpty()) settled.payments.push_back(std::move(read));
    }
  }
  return settled;
}

// createdAt is when the movement was made, updatedAt when this upload wrote it. The caller adds
// the sync fields afterwards.
ValueMap cashMovementDocument(const models::CashMovement& m, const QString& now) {
  return ValueMap{{QStringLiteral("schemaVersion"), 1},
                  {QStringLiteral("id"), m.id},
                  {QStringLiteral("branchId"), m.branchId},
                  {QStringLiteral("type"), core::enumName(m.type)},
                  {QStringLiteral("amount"), m.amount},
                  {QStringLiteral("note"), m.note},
                  {QStringLiteral("createdAt"), localText(m.createdAt)},
                  {QStringLiteral("userName"), m.userName},
                  {QStringLiteral("updatedAt"), now}};
}

// totalCost is worked out here from the movement's own figures: a quantity of 3 at a unit cost of
// 20 is stored as 60.
ValueMap stockMovementDocument(const models::StockMovement& m, const QString& now) {
  return ValueMap{{QStringLiteral("schemaVersion"), 1},
                  {QStringLiteral("id"), m.id},
                  {QStringLiteral("branchId"), m.branchId},
                  {QStringLiteral("itemName"), m.itemName},
                  {QStringLiteral("type"), core::enumName(m.type)},
                  {QStringLiteral("quantity"), m.quantity},
                  {QStringLiteral("unitCost"), m.unitCost},
                  {QStringLiteral("totalCost"), m.quantity * m.unitCost},
                  {QStringLiteral("note"), m.note},
                  {QStringLiteral("createdAt"), localText(m.createdAt)},
                  {QStringLiteral("updatedAt"), now}};
}

// A type of its own lets syncTask count conflicts and limit their attempts, while other failures
// stay queued whatever their count. Its handler has to stand before the one for std::exception,
// which would catch it too.
struct SyncConflict : CloudError {
  SyncConflict() : CloudError(CloudError::service(kSyncConflictMessage)) {}
};

// Joins the normalized restaurant path, the collection and the id: restaurants/demo, "orders" and
// "42" give restaurants/demo/orders/42. The id goes in as given, so any trimming is the caller's.
QString under(const models::PosSettings& settings, const char* collection, const QString& id) {
  return normalizedFirestoreRestaurantPath(settings) + QLatin1Char('/') +
         QLatin1String(collection) + QLatin1Char('/') + id;
}

// Takes the message of a CloudError as it is, without a detour through what() and UTF-8.
QString errorText(const std::exception& e) {
  if (const auto* c = dynamic_cast<const CloudError*>(&e)) return c->message();
  return QString::fromUtf8(e.what());
}

// Hides the document (guests' queries only return available ones), then deletes it; true when
// either step reached the cloud.
Task<bool> hideThenDelete(CloudContext ctx, QString path) {
  // Set by either step, so false means that both failed and the document may still be visible.
  bool done = false;
  try {
    const QString now = ctx.nowText();
    ValueMap hidden{{QStringLiteral("available"), false},
                    {QStringLiteral("deletedAt"), now},
                    {QStringLiteral("updatedAt"), now}};
    co_await ctx.documents().merge(path, hidden);
    done = true;
  } catch (const std::exception&) {
  }
  // Tried even when the hiding failed. If only this step fails, the document remains with
  // available set to false, which publicMenuQuery leaves out, so the call still counts as done.
  try {
    co_await ctx.documents().remove(path);
    done = true;
  } catch (const std::exception&) {
  }
  co_return done;
}

// Who writes: the settings of the upload and the device account it runs under.
struct Writer {
  models::PosSettings settings;
  // Stays empty unless syncTask finds a link bound for this very installation id.
  QString deviceUid;
};

// The arguments are taken by value because a coroutine keeps them in its frame across the awaits.
// Only tx is a pointer, so the transaction has to live until the task has finished.
Task<void> orderTransactionBody(Transaction* tx, QString path, models::PendingSyncChange change,
                                std::shared_ptr<models::Ticket> ticket, Writer writer,
                                core::DateTime now, std::shared_ptr<const core::Clock> clock) {
  // Read through the transaction, so that the checks below and the write at the end rest on the
  // same version of the document.
  const DocumentSnapshot cloudCopy = co_await tx->get(path);
  // Only what a bound installation settled counts; a copy that names none settled nothing.
  const bool settledByDevice = cloudCopy.exists && orderDocumentNamesItsDevice(cloudCopy.data);
  // Has to be asked before the merging below. Once the cloud's settled status has been taken over,
  // the two statuses could agree and the conflict would go unseen.
  if (settledByDevice && hasProtectedOrderSyncConflict(cloudCopy.data, change, *ticket))
    throw SyncConflict();
  // What another installation settled stays settled, whoever changed the order last: its
  // payments are kept beside ours, an order it closed or cancelled does not open again, and its
  // invoice stays the order's. The order listener brings them into the local ticket.
  models::Ticket uploaded = *ticket;
  // Works on the copy: the shared ticket stays as it was, also when the transaction body runs a
  // second time.
  if (settledByDevice)
    models::takeSettledTicketParts(uploaded, settledPartsOf(cloudCopy.data, *clock));
  ValueMap doc = firestoreOrderDocument(uploaded, writer.settings, now);
  addSyncFields(doc, change, writer.settings, writer.deviceUid);
  tx->merge(path, std::move(doc));
}

Task<void> uploadOrder(CloudContext ctx, models::PendingSyncChange change,
                       std::shared_ptr<models::Ticket> ticket, Writer writer) {
  const QString path = under(writer.settings, "orders", ticket->id);
  // Taken once, outside the transaction. Firestore may repeat the body when the document changes
  // meanwhile, and every attempt then carries the same time.
  const core::DateTime now = ctx.clock->now();
  QFuture<void> done = ctx.documents().runTransaction(
      [path, change, ticket, writer, now, clock = ctx.clock](Transaction& tx) -> QFuture<void> {
        // The lambda is no coroutine itself; it passes its captures on as arguments, so the task
        // holds its own copies and does not depend on the closure staying alive.
        return orderTransactionBody(&tx, path, change, ticket, writer, now, clock);
      });
  co_await done;
}

// The guest or delivery copy: written when the item may be offered there, else hidden and
// removed; a copy that could not be hidden keeps the change queued.
Task<void> publishOrHide(CloudContext ctx, QString path, bool publish, ValueMap doc) {
  if (publish) {
    co_await ctx.documents().merge(path, doc);
    co_return;
  }
  // The document argument is not used on this side; callers pass an empty one.
  const bool hidden = co_await hideThenDelete(ctx, path);
  if (!hidden)
    throw CloudError::service(QStringLiteral("Could not hide cloud menu item ") + path +
                              QLatin1Char('.'));
}

// Writes the private copy first, then the guests' and the delivery one. The three are not one
// transaction: if the delivery copy fails, the first two stay written and the whole change fails,
// and a later run goes through all three again.
Task<void> uploadMenuItem(CloudContext ctx, models::PendingSyncChange change,
                          std::shared_ptr<models::MenuItem> item, std::optional<QString> category,
                          bool fixedPrice, Records<models::ApiIntegration> integrations,
                          Writer writer) {
  const models::PosSettings& settings = writer.settings;
  ValueMap priv = firestoreMenuItemDocument(*item, *ctx.clock);
  addSyncFields(priv, change, settings, writer.deviceUid);
  const QString privatePath = under(settings, "menuItems", item->id);
  co_await ctx.documents().merge(privatePath, priv);

  const QString publicPath = under(settings, "publicMenuItems", item->id);
  // An item whose category has no fixed price is offered on neither channel, whatever the item
  // itself allows, so its copies there are hidden and removed.
  const bool guest = fixedPrice && item->isEnabledForOrderChannel(QStringLiteral("quorvel"));
  ValueMap guestDoc =
      guest ? firestorePublicMenuItemDocument(*item, category, *ctx.clock) : ValueMap();
  co_await publishOrHide(ctx, publicPath, guest, guestDoc);

  const QString deliveryPath = under(settings, "deliveryMenuItems", item->id);
  const bool delivery = fixedPrice && item->isEnabledForOrderChannel(QStringLiteral("delivery"));
  ValueMap deliveryDoc =
      delivery ? firestoreDeliveryMenuItemDocument(*item, integrations, category, *ctx.clock)
               : ValueMap();
  co_await publishOrHide(ctx, deliveryPath, delivery, deliveryDoc);
}

// Every copy of a removed item; any copy left visible keeps the change queued.
Task<void> deleteMenuItem(CloudContext ctx, QString rawId, models::PosSettings settings) {
  const QString id = core::trimText(rawId);
  // A blank id ends without an error, so the caller counts the change as uploaded. Going on would
  // build paths that name no document.
  if (id.isEmpty()) co_return;
  for (const char* collection : {"menuItems", "publicMenuItems", "deliveryMenuItems"}) {
    const QString path = under(settings, collection, id);
    const bool gone = co_await hideThenDelete(ctx, path);
    // Stops at the first collection where neither hiding nor deleting worked; the later ones are
    // left for the next attempt.
    if (!gone)
      throw CloudError::service(QStringLiteral("Could not remove deleted menu item ") + id +
                                QLatin1Char('.'));
  }
}

// Cloud copies of items deleted here: only ids the queue says were deleted, so a menu item that
// another installation added is never touched.
Task<int> reconcileMenuItemDocuments(CloudContext ctx, QSet<QString> localIds,
                                     QSet<QString> deletedIds, models::PosSettings settings) {
  QStringList stale;
  for (const auto& collection :
       {firestoreMenuItemCollectionPath(settings), firestorePublicMenuItemCollectionPath(settings),
        firestoreDeliveryMenuItemCollectionPath(settings)}) {
    const QString path = collection;
    // Reads the whole collection, as the ids to remove are picked here and not by a query.
    const std::vector<DocumentSnapshot> docs = co_await ctx.documents().collection(path);
    for (const DocumentSnapshot& d : docs) {
      // An id is stale when it was deleted here and is not in use here. With a and b deleted, b
      // added again, and a, b and c in the cloud, only a is removed: b is local and c was never
      // deleted here. An id found in several collections is listed once.
      const QString id = core::trimText(d.id());
      if (id.isEmpty() || localIds.contains(id) || !deletedIds.contains(id) || stale.contains(id))
        continue;
      stale << id;
    }
  }
  int failed = 0;
  for (const QString& id : stale) {
    // All three collections are tried for each id, but only the private copy decides whether the
    // id counts as failed.
    bool privateGone = false;
    for (const char* collection : {"menuItems", "publicMenuItems", "deliveryMenuItems"}) {
      const QString path = under(settings, collection, id);
      const bool gone = co_await hideThenDelete(ctx, path);
      if (QLatin1String(collection) == QLatin1String("menuItems")) privateGone = gone;
    }
    if (!privateGone) ++failed;
  }
  // Thrown after every id had its turn, so one failure does not keep the others from being
  // cleaned.
  if (failed > 0)
    throw CloudError::service(QStringLiteral("Could not clean %1 stale menu item(s).").arg(failed));
  // Counts ids, not documents: an item removed from three collections is one.
  co_return static_cast<int>(stale.size());
}

// Indexes records by their id as it stands, skipping null entries. Of two records with the same id
// the later one wins.
template <typename T>
tsl::ordered_map<QString, std::shared_ptr<T>> byId(const Records<T>& records) {
  tsl::ordered_map<QString, std::shared_ptr<T>> out;
  for (const auto& r : records)
    if (r) out[r->id] = r;
  return out;
}

// A refusal means that no change was tried; once the loop has begun, trouble with a change goes
// into the report instead. The input is held by value in the coroutine's frame, which keeps the
// settings reference valid across the awaits.
Task<QueuedOnlineSyncResult> syncTask(CloudContext ctx, QueuedSyncInput input) {
  using R = QueuedSyncRefusal;
  const models::PosSettings& settings = input.settings;
  if (!onlineOrderSyncReady(settings))
    co_return core::Refusal{R::kSyncNotReady, onlineOrderSyncStatusMessage(settings)};
  if (!ctx.firebaseAvailable())
    co_return core::Refusal{R::kCloudUnavailable, firebaseNotInitialized()};
  // Asked before the sign-in, so an empty queue costs no call to the cloud and is a success, not a
  // refusal.
  if (input.changes.empty()) {
    QueuedSyncReport none;
    none.summary = QStringLiteral("Online database is already up to date.");
    co_return none;
  }
  const auto tickets = byId(input.tickets);
  const auto items = byId(input.menuItems);
  const auto stock = byId(input.stockMovements);
  const auto cash = byId(input.cashMovements);
  QHash<QString, QString> categoryNames;
  QHash<QString, bool> categoryFixed;
  for (const auto& c : input.categories) {
    if (!c) continue;
    categoryNames.insert(c->id, c->name);
    categoryFixed.insert(c->id, c->fixedPrice);
  }

  // Starts without a device uid; the uploads go on with an empty one when the link is not bound
  // for this installation.
  Writer writer{settings, QString()};
  try {
    const FirestoreDeviceAuthService deviceAuth(ctx);
    // Comes before the first upload. When it throws, the run is refused as a whole and all changes
    // keep their place, with no attempt reported against any of them.
    const DeviceLinkState link = co_await deviceAuth.ensureActivatedDeviceLink(settings);
    // Named only as the installation it was bound for, which the rules compare.
    if (link.link == DeviceLink::bound &&
        link.deviceId == core::trimText(settings.installedDeviceId))
      writer.deviceUid = link.uid;
  } catch (const std::exception& e) {
    co_return core::Refusal{R::kDeviceNotSignedIn, friendlyCloudSyncError(e)};
  }

  QueuedSyncReport result;
  QString firstMenuChange;
  QSet<QString> deletedMenuIds;
  int conflicts = 0;
  for (const auto& changePtr : input.changes) {
    if (!changePtr) continue;
    const models::PendingSyncChange change = *changePtr;
    // Noted before the upload is tried, so an item whose deletion fails in the loop gets a second
    // chance in the cleanup after it.
    if (change.kind == models::PendingSyncChangeKind::menuItem) {
      if (firstMenuChange.isEmpty()) firstMenuChange = change.id;
      if (change.action == models::PendingSyncAction::delete_)
        deletedMenuIds.insert(core::trimText(change.targetId));
    }
    try {
      // A change whose record is no longer in the input just breaks out of the switch and is
      // listed as uploaded below. There is nothing left to send, and it would otherwise stay
      // queued for good.
      switch (change.kind) {
        case models::PendingSyncChangeKind::order: {
          const auto it = tickets.find(change.targetId);
          if (it != tickets.end()) co_await uploadOrder(ctx, change, it->second, writer);
          break;
        }
        case models::PendingSyncChangeKind::menuItem: {
          if (change.action == models::PendingSyncAction::delete_) {
            co_await deleteMenuItem(ctx, change.targetId, settings);
            break;
          }
          const auto it = items.find(change.targetId);
          if (it == items.end()) break;
          const auto& item = it->second;
          std::optional<QString> category;
          if (categoryNames.contains(item->categoryId)) category = categoryNames[item->categoryId];
          // An item whose category is unknown counts as fixed price; its category name is then
          // passed as none.
          const bool fixedPrice = categoryFixed.value(item->categoryId, true);
          co_await uploadMenuItem(ctx, change, item, category, fixedPrice, input.apiIntegrations,
                                  writer);
          break;
        }
        case models::PendingSyncChangeKind::stockMovement: {
          const auto it = stock.find(change.targetId);
          if (it == stock.end()) break;
          ValueMap doc = stockMovementDocument(*it->second, ctx.nowText());
          addSyncFields(doc, change, settings, writer.deviceUid);
          const QString path = under(settings, "stockMovements", it->second->id);
          co_await ctx.documents().merge(path, doc);
          break;
        }
        case models::PendingSyncChangeKind::cashMovement: {
          const auto it = cash.find(change.targetId);
          if (it == cash.end()) break;
          ValueMap doc = cashMovementDocument(*it->second, ctx.nowText());
          addSyncFields(doc, change, settings, writer.deviceUid);
          const QString path = under(settings, "cashMovements", it->second->id);
          co_await ctx.documents().merge(path, doc);
          break;
        }
      }
      // Reached only when nothing above threw, so a menu item with one of its copies unwritten is
      // not listed.
      result.uploadedChangeIds << change.id;
    } catch (const SyncConflict&) {
      // attemptCount holds the tries before this one. If the limit were 5, a change arriving with
      // 4 would be abandoned now, and one with 3 would be kept as a failure.
      ++conflicts;
      // This try is the last one allowed: the change leaves the queue unsent.
      if (change.attemptCount + 1 >= kMaxConflictAttempts)
        result.abandonedChangeIds << change.id;
      else
        result.failures.emplace_back(change.id, kSyncConflictMessage);
    } catch (const std::exception& e) {
      result.failures.emplace_back(change.id, errorText(e));
    }
  }

  int removed = 0;
  if (!firstMenuChange.isEmpty() && !deletedMenuIds.isEmpty()) {
    QSet<QString> localIds;
    // Trimmed like the ids they are compared with; an untrimmed one would not match and its cloud
    // copy could be taken for stale.
    for (const auto& [id, item] : items) localIds.insert(core::trimText(id));
    try {
      removed = co_await reconcileMenuItemDocuments(ctx, localIds, deletedMenuIds, settings);
    } catch (const std::exception& e) {
      // The cleanup belongs to no single change, so its failure is reported under the first menu
      // change of the run.
      result.failures.emplace_back(firstMenuChange,
                                   QStringLiteral("Menu cleanup failed: ") + errorText(e));
      removed = 0;
    }
  }

  const auto uploaded = result.uploadedChangeIds.size();
  const auto failed = static_cast<qsizetype>(result.failures.size());
  // Abandoned changes are not among the failures, so they do not count as kept pending. The number
  // of cleaned items is mentioned only when nothing failed.
  if (failed > 0) {
    result.summary = QStringLiteral("Queued sync uploaded %1 item(s); %2 item(s) kept pending.")
                         .arg(uploaded)
                         .arg(failed);
  } else {
    result.summary = QStringLiteral("Queued sync uploaded %1 item(s).").arg(uploaded);
    if (removed > 0)
      result.summary += QStringLiteral(" Removed %1 stale cloud menu item(s).").arg(removed);
  }
  // With three uploads and one conflict kept, the text says that 3 were uploaded and 1 kept
  // pending, then that 1 order was closed or cancelled in the cloud and stays pending. A single
  // abandoned order is enough to choose the other ending.
  if (conflicts > 0) {
    result.summary +=
        QStringLiteral(" %1 order(s) were closed or cancelled in the cloud by a newer change")
            .arg(conflicts);
    result.summary += result.abandonedChangeIds.isEmpty()
                          ? QStringLiteral(" and stay pending.")
                          : QStringLiteral(" and were not uploaded.");
  }
  co_return result;
}

// Fills in the document's id only where orderId is missing or null; an orderId the document
// carries is kept.
ValueMap orderMap(const DocumentSnapshot& d) {
  ValueMap data = d.data;
  const Value* own = data.find(QStringLiteral("orderId"));
  if (!own || own->isNull()) data.set(QStringLiteral("orderId"), d.id());
  return data;
}

// Only an explicit false in fixedPrice drops a document; a missing or differently typed value lets
// it through. The id is always the document's own, even over an id field in the data.
std::vector<ValueMap> publicMenuMaps(const std::vector<DocumentSnapshot>& docs,
                                     const core::DateTime& now) {
  std::vector<ValueMap> out;
  for (const DocumentSnapshot& d : docs) {
    const Value* fixed = d.data.find(QStringLiteral("fixedPrice"));
    if (fixed && fixed->isBool() && !fixed->toBool()) continue;
    if (!publicMenuDocumentAvailableNow(d.data, now)) continue;
    ValueMap data = d.data;
    data.set(QStringLiteral("id"), d.id());
    out.push_back(std::move(data));
  }
  return out;
}

// The cloud filters on the flag alone. Weekdays and hours depend on the time, so publicMenuMaps
// checks them when the documents arrive.
Query publicMenuQuery(const models::PosSettings& settings) {
  Query q(firestorePublicMenuItemCollectionPath(settings));
  q.where(QStringLiteral("available"), FilterOp::equal, Value(true));
  return q;
}

// The order collection's listener, started once the device has signed in. Destroying it before
// then stops the start.
class OrderWatch final : public Listener {
 public:
  // Shared between the watch and the sign-in's continuation. The watch owns it; the continuation
  // holds it only while it runs.
  struct State {
    bool alive = true;
    std::unique_ptr<Listener> inner;
  };

  OrderWatch(CloudContext ctx, models::PosSettings settings,
             FirestoreOrderSync::DocumentsCallback onDocuments, ErrorCallback onError)
      : state_(std::make_shared<State>()) {
    const FirestoreDeviceAuthService deviceAuth(ctx);
    QFuture<QString> signedIn = deviceAuth.ensureActivatedDeviceAuth(settings);
    // A weak reference, so that a sign-in still under way does not keep the state of a destroyed
    // watch.
    std::weak_ptr<State> weak = state_;
    const QString collection = firestoreOrderCollectionPath(settings);
    // Kept as a plain pointer, so the Documents object has to outlive the pending sign-in of a
    // live watch.
    Documents* documents = &ctx.documents();
    // Takes the future, not its value, so that it also runs after a failed or cancelled sign-in.
    // If the sign-in has finished already it can run inside the constructor, and onError may then
    // be called before the caller holds the watch.
    signedIn.then(QtFuture::Launch::Inherit,
                  [weak, collection, documents, onDocuments, onError](QFuture<QString> f) {
                    const auto state = weak.lock();
                    if (!state || !state->alive) return;
                    try {
                      // The future is finished by now, so this does not block; it rethrows the
                      // sign-in's exception, if there is one.
                      f.waitForFinished();
                    } catch (const CloudError& e) {
                      onError(e);
                      return;
                    } catch (const std::exception& e) {
                      onError(CloudError::service(QString::fromUtf8(e.what())));
                      return;
                    }
                    // A cancelled sign-in starts no listener and reports no error.
                    if (f.isCanceled()) return;
                    state->inner = documents->listen(
                        Query(collection),
                        [onDocuments](const std::vector<DocumentSnapshot>& docs) {
                          std::vector<ValueMap> maps;
                          maps.reserve(docs.size());
                          for (const auto& d : docs) maps.push_back(orderMap(d));
                          onDocuments(maps);
                        },
                        onError);
                  });
  }
  ~OrderWatch() override {
    // The flag is lowered before the listener goes, so a continuation that has locked the state
    // can still see that the watch is over.
    state_->alive = false;
    state_->inner.reset();
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

QFuture<QueuedOnlineSyncResult> FirestoreOrderSync::syncQueuedChanges(QueuedSyncInput input) const {
  return syncTask(context_, std::move(input));
}

bool FirestoreOrderSync::canWatchOrders(const models::PosSettings& settings) const {
  return onlineOrderSyncReady(settings) && context_.firebaseAvailable();
}

// Returns null when sync is not ready or Firebase is missing, so callers have to check. Otherwise
// the watch lasts as long as the returned object.
std::unique_ptr<Listener> FirestoreOrderSync::watchOrderDocuments(
    const models::PosSettings& settings, DocumentsCallback onDocuments,
    ErrorCallback onError) const {
  if (!canWatchOrders(settings)) return nullptr;
  return std::make_unique<OrderWatch>(context_, settings, std::move(onDocuments),
                                      std::move(onError));
}

std::unique_ptr<Listener> FirestoreOrderSync::watchPublicMenuItemDocuments(
    const models::PosSettings& settings, DocumentsCallback onDocuments,
    ErrorCallback onError) const {
  if (!canWatchOrders(settings)) return nullptr;
  const auto clock = context_.clock;
  // Listens at once, without the device sign-in that OrderWatch waits for. The clock is read anew
  // for each set of documents.
  return context_.documents().listen(
      publicMenuQuery(settings),
      [clock, onDocuments](const std::vector<DocumentSnapshot>& docs) {
        onDocuments(publicMenuMaps(docs, clock->now()));
      },
      std::move(onError));
}

QFuture<std::vector<ValueMap>> FirestoreOrderSync::fetchPublicMenuItemDocuments(
    const models::PosSettings& settings) const {
  // Gives an empty list and no error, which a caller cannot tell from a menu with nothing on
  // offer.
  if (!canWatchOrders(settings)) return readyFuture(std::vector<ValueMap>{});
  const auto clock = context_.clock;
  return context_.documents()
      .query(publicMenuQuery(settings))
      .then(QtFuture::Launch::Inherit, [clock](const std::vector<DocumentSnapshot>& docs) {
        return publicMenuMaps(docs, clock->now());
      });
}

// The first candidate that can be read wins, not the latest: an updatedAt that is newer than the
// queue's time is ignored. Fields that are missing or do not parse are passed over, and none is
// returned when no candidate is left.
std::optional<core::DateTime> cloudDocumentChangedAt(const ValueMap& cloud) {
  std::vector<const Value*> candidates;
  const Value* queue = cloud.find(QStringLiteral("syncQueue"));
  if (queue && queue->isMap()) {
    // Our own UTC field first: local texts of two zones do not compare.
    candidates.push_back(queue->toMap().find(QStringLiteral("localChangedAtUtc")));
    candidates.push_back(queue->toMap().find(QStringLiteral("localChangedAt")));
  }
  candidates.push_back(cloud.find(QStringLiteral("localChangedAt")));
  candidates.push_back(cloud.find(QStringLiteral("updatedAt")));
  for (const Value* v : candidates) {
    if (!v) continue;
    if (v->isTimestamp()) return v->toTimestamp();
    if (const auto parsed = core::DateTime::parse(v->textForm())) return parsed->toUtc();
  }
  return std::nullopt;
}

// A conflict needs three things: the cloud changed strictly later, it is closed or cancelled, and
// the ticket's status differs. An open ticket changed at 10:05 conflicts with a cloud copy closed
// at 10:07, but not with one closed at 10:05 or one still open. A cloud copy without a readable
// time never conflicts.
bool hasProtectedOrderSyncConflict(const ValueMap& cloud, const models::PendingSyncChange& change,
                                   const models::Ticket& ticket) {
  const auto cloudTime = cloudDocumentChangedAt(cloud);
  if (!cloudTime) return false;
  if (cloudTime->microsecondsSinceEpoch() <= change.updatedAt.microsecondsSinceEpoch())
    return false;
  const QString status = core::trimText(cloud[QStringLiteral("status")].textForm()).toLower();
  if (status != QLatin1String("closed") && status != QLatin1String("cancelled")) return false;
  return status != core::enumName(ticket.status).toLower();
}

// Minutes since midnight: "9:05" gives 545 and "23:59" gives 1439. "24:00", "9:5" and values that
// are not text give none.
std::optional<int> timeToMinutes(const Value& value) {
  if (!value.isText()) return std::nullopt;
  const QString text = core::trimText(value.toText());
  if (text.isEmpty()) return std::nullopt;
  static const QRegularExpression pattern(QStringLiteral("^([01]?\\d|2[0-3]):([0-5]\\d)$"));
  const auto m = pattern.match(text);
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1).toInt() * 60 + m.captured(2).toInt();
}

namespace {

// Takes numbers and numeric texts alike and drops what is not above zero; a text that does not
// parse becomes 0 and goes the same way. The list 1, "3", 0, "x" gives 1 and 3.
std::vector<int> intList(const Value& value) {
  std::vector<int> out;
  if (!value.isList()) return out;
  for (const Value& v : value.toList()) {
    std::int64_t n = 0;
    if (v.isNumber()) {
      n = v.toInteger();
    } else {
      bool ok = false;
      n = core::trimText(v.textForm()).toLongLong(&ok);
      if (!ok) n = 0;
    }
    if (n > 0) out.push_back(static_cast<int>(n));
  }
  return out;
}

}  // namespace

// Restrictions apply only where they are well formed: a flag must be an explicit false to hide the
// item, and a weekday list with no value from 1 to 7 means every day.
bool publicMenuDocumentAvailableNow(const ValueMap& data, const core::DateTime& now) {
  const Value& available = data[QStringLiteral("available")];
  if (available.isBool() && !available.toBool()) return false;
  const Value& enabled = data[QStringLiteral("externalOrderingEnabled")];
  if (enabled.isBool() && !enabled.toBool()) return false;
  std::vector<int> days;
  for (int d : intList(data[QStringLiteral("externalOrderingWeekdays")]))
    if (d >= 1 && d <= 7) days.push_back(d);
  const core::DateTime local = now.toLocal();
  if (!days.empty() && std::find(days.begin(), days.end(), local.weekday()) == days.end())
    return false;
  const auto start = timeToMinutes(data[QStringLiteral("externalOrderingStartTime")]);
  const auto end = timeToMinutes(data[QStringLiteral("externalOrderingEndTime")]);
  if (!start && !end) return true;
  // A side left out reaches to the edge of the day, 1440 being 24 times 60. A start of 18:00 alone
  // gives 1080 to 1440.
  const int s = start.value_or(0);
  const int e = end.value_or(1440);
  // Equal times mean the whole day, where the comparison below would let a single window wrap
  // round onto itself.
  if (s == e) return true;
  const int minutes = local.hour() * 60 + local.minute();
  // The end is exclusive: from 09:00 to 17:00 covers minutes 540 to 1019, so at 17:00 sharp the
  // item is gone.
  if (s < e) return s <= minutes && minutes < e;
  // The window runs over midnight. From 22:00 to 02:00 is 1320 and 120: 23:30 (1410) and 01:00
  // (60) are inside, 02:00 (120) is not. The weekday tested above is that of the moment itself,
  // also after midnight.
  return minutes >= s || minutes < e;
}

// Only a CloudError with the code "unavailable" gets the hint about the connection; anything else
// keeps its own text behind a prefix.
QString friendlyCloudSyncError(const std::exception& error) {
  const auto* cloudError = dynamic_cast<const CloudError*>(&error);
  if (cloudError && cloudError->code() == QLatin1String("unavailable"))
    return QStringLiteral("Cloud sync unavailable. Check the internet connection and retry.");
  return QStringLiteral("Cloud sync failed: ") + errorText(error);
}

}  // namespace cloud
