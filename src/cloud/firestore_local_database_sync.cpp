#include "cloud/firestore_local_database_sync.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include "cloud/firestore_device_auth_service.h"
#include "cloud/firestore_order_sync.h"
#include "cloud/online_order_document.h"
#include "core/enum_names.h"
#include "core/json_text.h"
#include "core/text.h"
#include "models/enums.h"

namespace cloud {

namespace {

constexpr int kChunkUnits = 180'000;
constexpr int kMaxBatchWrites = 430;
// A document may hold at most 1 MiB. A commit may carry 10 MiB at the service, but a gRPC
// message is capped at 4 MiB by default (the emulator refuses more): batches stay below that.
constexpr qsizetype kMaxBatchBytes = 3 * 1024 * 1024 + 512 * 1024;
constexpr qsizetype kMaxDocumentBytes = 1024 * 1024;
constexpr qsizetype kMaxIdBytes = 1500;

QString notInitialized() {
  return QStringLiteral("Firebase is not initialized for this platform.");
}

QString chunkId(int index) { return QStringLiteral("%1").arg(index, 4, 10, QLatin1Char('0')); }

qsizetype encodedSize(const ValueMap& data) { return core::writeJsonUtf8(mapToJson(data)).size(); }

struct TooLarge : CloudError {
  explicit TooLarge(const QString& path)
      : CloudError(CloudError::service(
            QStringLiteral("The cloud database mirror stopped: the record %1 is larger than one "
                           "cloud document may be.")
                .arg(path))) {}
};

// Writes in full, committed in batches of at most 430 writes and about 8 MiB, in order.
struct BatchWriter {
  WriteBatch batch;
  int pending = 0;
  qsizetype bytes = 0;
  int documents = 0;
  int batches = 0;
};

Task<void> commitPending(CloudContext ctx, BatchWriter* w) {
  if (w->pending == 0) co_return;
  WriteBatch batch = std::move(w->batch);
  w->batch = WriteBatch();
  w->pending = 0;
  w->bytes = 0;
  co_await ctx.documents().commit(batch);
  ++w->batches;
}

Task<void> put(CloudContext ctx, BatchWriter* w, QString path, ValueMap data) {
  const qsizetype size = encodedSize(data) + path.size() + 64;
  if (size > kMaxDocumentBytes) throw TooLarge(path);
  if (w->pending >= kMaxBatchWrites || (w->pending > 0 && w->bytes + size > kMaxBatchBytes))
    co_await commitPending(ctx, w);
  w->batch.set(path, std::move(data));
  ++w->pending;
  ++w->documents;
  w->bytes += size;
}

const ValueMap& asMap(const Value& v) {
  static const ValueMap empty;
  return v.isMap() ? v.toMap() : empty;
}

struct MirrorList {
  const char* collection;
  const char* key;
  const char* type;
  bool tombstones;
};

constexpr MirrorList kMirrorLists[] = {
    {"posBranches", "branches", "branches", true},
    {"posUsers", "users", "pin_users", true},
    {"posTickets", "tickets", "pos_tickets", false},
    {"posEInvoices", "eInvoices", "e_invoices", false},
    {"posMenuItems", "menuItems", "menu_items", true},
    {"posInventoryItems", "inventory", "inventory_items", true},
    {"posStockMovements", "stockMovements", "stock_movements", false},
    {"posCashMovements", "cashMovements", "cash_movements", false},
    {"posSyncQueue", "pendingSyncChanges", "sync_queue", true},
    {"posApiIntegrations", "apiIntegrations", "api_integrations", true},
    {"posDatabaseLogs", "databaseActions", "database_logs", false},
    {"posTables", "tables", "tables", true},
    {"posLocations", "locations", "locations", true},
    {"posPrinters", "printers", "printers", true},
    {"posAdminRestaurants", "adminRestaurants", "admin_restaurants", false},
};

constexpr const char* kOwnerKeys[] = {"restaurantName", "ownerName", "email",
                                      "phone",          "address",   "domain"};
constexpr const char* kQuorvelKeys[] = {"quorvelPortalConnected", "customerMenuToken",
                                        "quorvelTokenRotatedAt", "firestoreRestaurantPath",
                                        "adminDomain"};

// The hashes of the last run (none: write everything) and those of this one.
struct MirrorHashes {
  const QHash<QString, QByteArray>* previous = nullptr;
  QHash<QString, QByteArray> current;
  int unchanged = 0;
};

// A tombstone as a run writes it, whatever its time: nothing to write again.
bool isTombstone(const ValueMap& data) {
  const Value* deleted = data.find(QStringLiteral("deletedAt"));
  return deleted && !deleted->isNull() && data.size() == 3 &&
         data.find(QStringLiteral("cloudMirroredAt")) && data.find(QStringLiteral("mirrorType"));
}

Task<void> mirrorCollection(CloudContext ctx, BatchWriter* w, ValueList records, QString path,
                            QString type, bool reconcile, QString now, MirrorHashes* hashes) {
  QSet<QString> written;
  for (const Value& record : records) {
    ValueMap data = asMap(record);
    const auto id = mirrorDocumentId(data);
    if (!id) continue;
    written.insert(*id);
    data.set(QStringLiteral("schemaVersion"), 1);
    data.set(QStringLiteral("mirrorType"), type);
    data.set(QStringLiteral("cloudMirroredAt"), nullptr);  // its place; the time follows
    data.set(QStringLiteral("deletedAt"), nullptr);
    const QString docPath = path + QLatin1Char('/') + *id;
    const QByteArray hash =
        QCryptographicHash::hash(core::writeJsonUtf8(mapToJson(data)), QCryptographicHash::Sha256);
    hashes->current.insert(docPath, hash);
    if (hashes->previous && hashes->previous->value(docPath) == hash) {
      ++hashes->unchanged;
      continue;
    }
    data.set(QStringLiteral("cloudMirroredAt"), now);
    co_await put(ctx, w, docPath, std::move(data));
  }
  if (!reconcile) co_return;
  const std::vector<DocumentSnapshot> existing = co_await ctx.documents().collection(path);
  for (const DocumentSnapshot& d : existing) {
    if (written.contains(d.id())) continue;
    if (hashes->previous && isTombstone(d.data)) continue;
    ValueMap tombstone{{QStringLiteral("deletedAt"), now},
                       {QStringLiteral("cloudMirroredAt"), now},
                       {QStringLiteral("mirrorType"), type}};
    co_await put(ctx, w, d.path, std::move(tombstone));
  }
}

Task<LocalDatabaseSyncResult> syncTask(CloudContext ctx, LocalDatabaseMirrorInput in) {
  LocalDatabaseSyncResult result;
  if (!onlineOrderSyncReady(in.settings)) {
    result.message = onlineOrderSyncStatusMessage(in.settings);
    co_return result;
  }
  if (!ctx.firebaseAvailable()) {
    result.message = notInitialized();
    co_return result;
  }
  const QString rp = normalizedFirestoreRestaurantPath(in.settings);
  const QString now = ctx.nowText();
  const QByteArray utf8 = core::writeJsonUtf8(in.snapshot);
  const QString text = QString::fromUtf8(utf8);
  const QStringList chunks = mirrorChunks(text);
  const QString sha =
      QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex());
  const QString runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const ValueMap snapshot = mapFromJson(in.snapshot);
  BatchWriter writer;
  MirrorHashes hashes;
  try {
    const FirestoreDeviceAuthService deviceAuth(ctx);
    co_await deviceAuth.ensureActivatedDeviceAuth(in.settings);

    const QString current = rp + QStringLiteral("/localDatabase/current");
    // What this installation wrote last counts only while the cloud still holds that run.
    if (in.previous && in.previous->restaurantPath == rp) {
      const DocumentSnapshot header = co_await ctx.documents().get(current);
      const bool stillOurs =
          header.exists && header.data[QStringLiteral("runId")].textForm() == in.previous->runId &&
          header.data[QStringLiteral("snapshotSha256")].textForm() == in.previous->snapshotSha256;
      if (stillOurs && in.previous->snapshotSha256 == sha) {
        result.ok = true;
        result.message = QStringLiteral("Local database synced to cloud.");
        result.state = in.previous;
        co_return result;
      }
      if (stillOurs) hashes.previous = &in.previous->documentHashes;
    }
    for (int i = 0; i < chunks.size(); ++i) {
      ValueMap chunk{{QStringLiteral("index"), i},
                     {QStringLiteral("updatedAt"), now},
                     {QStringLiteral("runId"), runId},
                     {QStringLiteral("data"), chunks[i]}};
      const QString chunkPath = current + QStringLiteral("/chunks/") + chunkId(i);
      co_await put(ctx, &writer, chunkPath, chunk);
    }

    const ValueMap& settings = asMap(snapshot[QStringLiteral("settings")]);
    const ValueMap& account = asMap(snapshot[QStringLiteral("restaurantAccount")]);
    Value currentAdmin = nullptr;
    if (!in.currentAdminRestaurantId.isEmpty()) {
      for (const Value& r : snapshot[QStringLiteral("adminRestaurants")].toList()) {
        if (core::trimText(r[QStringLiteral("id")].textForm()) == in.currentAdminRestaurantId) {
          currentAdmin = r;
          break;
        }
      }
    }
    ValueMap settingsDoc = settings;
    settingsDoc.set(QStringLiteral("schemaVersion"), 1);
    settingsDoc.set(QStringLiteral("updatedAt"), now);
    const QString settingsPath = rp + QStringLiteral("/posSettings/current");
    co_await put(ctx, &writer, settingsPath, settingsDoc);
    ValueMap details = account;
    details.set(QStringLiteral("schemaVersion"), 1);
    details.set(QStringLiteral("updatedAt"), now);
    details.set(QStringLiteral("currentAdminRestaurant"), currentAdmin);
    const QString detailsPath = rp + QStringLiteral("/restaurantDetails/current");
    co_await put(ctx, &writer, detailsPath, details);
    ValueMap owner{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("updatedAt"), now}};
    for (std::size_t i = 0; i < std::size(kOwnerKeys); ++i) {
      const QString k = QLatin1String(kOwnerKeys[i]);
      const Value* v = account.find(k);
      owner.set(k, v ? *v : Value(nullptr));
    }
    const QString ownerPath = rp + QStringLiteral("/ownerDetails/current");
    co_await put(ctx, &writer, ownerPath, owner);
    ValueMap quorvel{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("updatedAt"), now}};
    for (std::size_t i = 0; i < std::size(kQuorvelKeys); ++i) {
      const QString k = QLatin1String(kQuorvelKeys[i]);
      const Value* v = settings.find(k);
      quorvel.set(k, v ? *v : Value(nullptr));
    }
    quorvel.set(QStringLiteral("localServerMode"), true);
    quorvel.set(QStringLiteral("localServerPort"), 3000);
    quorvel.set(QStringLiteral("currentCustomerMenuLink"), in.customerMenuLink);
    quorvel.set(QStringLiteral("currentQuorvelRouterLink"), in.routerCustomerMenuLink);
    const QString quorvelPath = rp + QStringLiteral("/quorvelDetails/current");
    co_await put(ctx, &writer, quorvelPath, quorvel);

    for (std::size_t i = 0; i < std::size(kMirrorLists); ++i) {
      const MirrorList list = kMirrorLists[i];
      ValueList records = snapshot[QLatin1String(list.key)].toList();
      const QString collection = rp + QLatin1Char('/') + QLatin1String(list.collection);
      const QString type = QLatin1String(list.type);
      co_await mirrorCollection(ctx, &writer, std::move(records), collection, type, list.tombstones,
                                now, &hashes);
    }

    // Last, once everything it names has reached the cloud.
    co_await commitPending(ctx, &writer);
    ValueMap counts;
    for (const auto& [name, n] : in.entityCounts) counts.set(name, n);
    ValueMap header{
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("source"), "windows_pos_local_first"},
        {QStringLiteral("updatedAt"), now},
        {QStringLiteral("restaurantPath"), rp},
        {QStringLiteral("snapshotEncoding"), "json-utf8-chunks"},
        {QStringLiteral("chunkCount"), static_cast<int>(chunks.size())},
        {QStringLiteral("snapshotBytes"), static_cast<std::int64_t>(utf8.size())},
        {QStringLiteral("snapshotSha256"), sha},
        {QStringLiteral("runId"), runId},
        {QStringLiteral("databaseMode"), core::enumName(in.settings.databaseMode)},
        {QStringLiteral("syncMode"), in.settings.syncMode},
        {QStringLiteral("activeBranchId"), in.activeBranchId},
        {QStringLiteral("entityCounts"), counts},
        {QStringLiteral("lastSyncAttemptAt"), snapshot[QStringLiteral("lastSyncAttemptAt")]},
        {QStringLiteral("lastSuccessfulSyncAt"), snapshot[QStringLiteral("lastSuccessfulSyncAt")]},
    };
    co_await put(ctx, &writer, current, header);
    co_await commitPending(ctx, &writer);
  } catch (const std::exception& e) {
    result.message = friendlyCloudSyncError(e);
    result.documents = writer.documents;
    result.batches = writer.batches;
    co_return result;
  }
  result.ok = true;
  result.message = QStringLiteral("Local database synced to cloud.");
  result.documents = writer.documents;
  result.batches = writer.batches;
  result.unchanged = hashes.unchanged;
  result.state = LocalDatabaseMirrorState{rp, runId, sha, std::move(hashes.current)};
  co_return result;
}

QString friendlyDownloadError(const std::exception& e) {
  const auto* c = dynamic_cast<const CloudError*>(&e);
  if (c && c->code() == QLatin1String("unavailable"))
    return QStringLiteral(
        "Cloud POS database is temporarily unavailable. Check internet and try again.");
  return QStringLiteral("Cloud POS database could not be loaded: ") +
         (c ? c->message() : QString::fromUtf8(e.what()));
}

LocalDatabaseFetchResult fetchFailure(const QString& message) {
  LocalDatabaseFetchResult r;
  r.message = message;
  return r;
}

Task<LocalDatabaseFetchResult> fetchTask(CloudContext ctx, QString rawPath,
                                         models::PosSettings settings) {
  const QString path = normalizeMirrorRestaurantPath(rawPath);
  if (path.isEmpty()) co_return fetchFailure(QStringLiteral("Restaurant cloud path is missing."));
  if (!ctx.firebaseAvailable()) co_return fetchFailure(notInitialized());
  try {
    if (onlineOrderSyncReady(settings)) {
      const FirestoreDeviceAuthService deviceAuth(ctx);
      co_await deviceAuth.ensureActivatedDeviceAuth(settings);
    }
    const QString current = path + QStringLiteral("/localDatabase/current");
    const DocumentSnapshot header = co_await ctx.documents().get(current);
    if (!header.exists)
      co_return fetchFailure(QStringLiteral(
          "No cloud POS database mirror found yet. Sync from the desktop app first."));
    const Value& countValue = header.data[QStringLiteral("chunkCount")];
    bool ok = false;
    const int count = countValue.isNumber() ? static_cast<int>(countValue.toInteger())
                                            : countValue.textForm().trimmed().toInt(&ok);
    const QString runId = header.data[QStringLiteral("runId")].textForm();
    const QString sha = header.data[QStringLiteral("snapshotSha256")].textForm();
    if (count < 1 || runId.isEmpty() || sha.isEmpty())
      co_return fetchFailure(QStringLiteral("Cloud POS database mirror is incomplete."));
    QString text;
    for (int i = 0; i < count; ++i) {
      const QString chunkPath = current + QStringLiteral("/chunks/") + chunkId(i);
      const DocumentSnapshot chunk = co_await ctx.documents().get(chunkPath);
      const Value& data = chunk.data[QStringLiteral("data")];
      // A chunk of another run: the upload that wrote it did not finish.
      if (!chunk.exists || !data.isText() || data.toText().isEmpty() ||
          chunk.data[QStringLiteral("runId")].textForm() != runId)
        co_return fetchFailure(
            QStringLiteral("Cloud POS database mirror is missing chunk %1 of %2.")
                .arg(i + 1)
                .arg(count));
      text += data.toText();
    }
    const QByteArray utf8 = text.toUtf8();
    if (QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex()) !=
        sha)
      co_return fetchFailure(
          QStringLiteral("Cloud POS database mirror does not match its checksum."));
    std::optional<core::Json> parsed = core::parseJson(utf8);
    if (!parsed || !parsed->is_object())
      co_return fetchFailure(QStringLiteral("Cloud POS database mirror is not a valid database."));
    LocalDatabaseFetchResult r;
    r.ok = true;
    r.message = QStringLiteral("Cloud POS database loaded.");
    r.snapshot = std::move(parsed);
    co_return r;
  } catch (const std::exception& e) {
    co_return fetchFailure(friendlyDownloadError(e));
  }
}

}  // namespace

QStringList mirrorChunks(const QString& text) {
  if (text.isEmpty()) return {QString()};
  QStringList out;
  qsizetype at = 0;
  while (at < text.size()) {
    qsizetype n = std::min<qsizetype>(kChunkUnits, text.size() - at);
    // Both halves of a character stay in one chunk.
    if (at + n < text.size() && text.at(at + n - 1).isHighSurrogate()) --n;
    out << text.mid(at, n);
    at += n;
  }
  return out;
}

std::optional<QString> mirrorDocumentId(const ValueMap& record) {
  QString id;
  for (const char* key : {"id", "number", "name"}) {
    id = core::trimText(record[QLatin1String(key)].textForm());
    if (!id.isEmpty()) break;
  }
  if (id.isEmpty()) return std::nullopt;
  static const QRegularExpression reserved(QStringLiteral("^__.*__$"));
  const bool mapped = id == QLatin1String(".") || id == QLatin1String("..") ||
                      id.contains(QLatin1Char('/')) || reserved.match(id).hasMatch() ||
                      id.startsWith(QLatin1Char('~')) || id.toUtf8().size() > kMaxIdBytes;
  if (mapped) {
    // "~" and the id's bytes in base64url: never a reserved name, and read back exactly.
    const QString encoded = QString::fromLatin1(
        id.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    if (encoded.size() + 1 <= kMaxIdBytes) return QLatin1Char('~') + encoded;
    // Too long even so: its hash (the record keeps its own id).
    return QStringLiteral("~~") +
           QString::fromLatin1(
               QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
  }
  for (const QChar c : {u'#', u'?', u'[', u']', u'*'}) id.replace(c, QLatin1Char('_'));
  return id;
}

QString normalizeMirrorRestaurantPath(const QString& path) {
  QString p = core::trimText(path);
  while (p.startsWith(QLatin1Char('/'))) p.remove(0, 1);
  while (p.endsWith(QLatin1Char('/'))) p.chop(1);
  p = core::trimText(p);
  if (p.isEmpty()) return p;
  if (!p.startsWith(QLatin1String("restaurants/"))) p.prepend(QStringLiteral("restaurants/"));
  return p;
}

QFuture<LocalDatabaseSyncResult> FirestoreLocalDatabaseSync::syncLocalDatabase(
    LocalDatabaseMirrorInput input) const {
  return syncTask(context_, std::move(input));
}

QFuture<LocalDatabaseFetchResult> FirestoreLocalDatabaseSync::fetchLocalDatabaseSnapshot(
    const QString& restaurantPath, const models::PosSettings& settings) const {
  return fetchTask(context_, restaurantPath, settings);
}

}  // namespace cloud
