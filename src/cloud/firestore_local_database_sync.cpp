#include "cloud/firestore_local_database_sync.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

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

QString chunkId(int index) { return QStringLiteral("%1").arg(index, 4, 10, QLatin1Char('0')); }

qsizetype encodedSize(const ValueMap& data) { return core::writeJsonUtf8(mapToJson(data)).size(); }

QString sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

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
  QFuture<void> committing = ctx.documents().commit(std::move(batch));
  co_await committing;
  ++w->batches;
}

// `encoded` is the size of the data's compact JSON, when it is known already.
Task<void> put(CloudContext ctx, BatchWriter* w, QString path, ValueMap data,
               qsizetype encoded = -1) {
  const qsizetype size = (encoded < 0 ? encodedSize(data) : encoded) + path.size() + 64;
  if (size > kMaxDocumentBytes) throw TooLarge(path);
  if (w->pending >= kMaxBatchWrites || (w->pending > 0 && w->bytes + size > kMaxBatchBytes))
    co_await commitPending(ctx, w);
  w->batch.set(path, std::move(data));
  ++w->pending;
  ++w->documents;
  w->bytes += size;
}

// Gives the event loop a turn whenever the UI thread has worked for a few milliseconds without
// one, so that a long loop that awaits nothing does not freeze the counter.
class Pacer {
 public:
  Pacer() { since_.start(); }
  bool due() const { return since_.elapsed() >= 5; }
  QFuture<void> turn() {
    since_.start();
    QPromise<void> p;
    QFuture<void> f = p.future();
    p.start();
    QTimer::singleShot(0, [p = std::make_shared<QPromise<void>>(std::move(p))] { p->finish(); });
    return f;
  }

 private:
  QElapsedTimer since_;
};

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

// The installation that last wrote a mirror document (its settings' installedDeviceId).
const QString kMirroredByKey = QStringLiteral("mirroredByDeviceId");

// A tombstone as a run writes it, whatever its time: nothing to write again.
bool isTombstone(const ValueMap& data) {
  const Value* deleted = data.find(QStringLiteral("deletedAt"));
  return deleted && !deleted->isNull() && data.size() == 3 &&
         data.find(QStringLiteral("cloudMirroredAt")) && data.find(QStringLiteral("mirrorType"));
}

// ---- What a run works out away from the UI thread. Each step gets its own copies of what it
// reads and gives back values that nothing else holds.

struct SnapshotBytes {
  QByteArray utf8;
  QString sha;
};

struct Document {
  QString path;
  ValueMap data;
  qsizetype encoded = 0;  // the size of data's compact JSON
};

struct CollectionWrites {
  QString path;
  QString type;
  bool reconcile = false;
  std::vector<Document> changed;  // in the order of the records
  QSet<QString> written;          // the ids of every record of this run
  bool keepTombstones = false;    // the cloud holds the last run: its tombstones stay as they are
  // The installation that writes this run: only documents it wrote itself may become tombstones.
  QString deviceId;
};

struct PreparedRun {
  std::vector<Document> leading;  // the chunks, then the current documents
  int chunkCount = 0;
  std::vector<CollectionWrites> collections;
  QHash<QString, QByteArray> hashes;
  int unchanged = 0;
  Value lastSyncAttemptAt;
  Value lastSuccessfulSyncAt;
  QString failure;  // set when the snapshot text could not be read back
};

struct PrepareInput {
  std::shared_ptr<const core::Json> tree;  // the snapshot object, when it was handed in as one
  QByteArray utf8;
  QString rp;
  QString now;
  QString runId;
  QString currentAdminRestaurantId;
  QString customerMenuLink;
  QString routerCustomerMenuLink;
  QString deviceId;
  std::optional<QHash<QString, QByteArray>> previous;  // the hashes of a run the cloud holds
};

SnapshotBytes encodeSnapshot(const std::function<QByteArray()>& text,
                             const std::shared_ptr<const core::Json>& tree) {
  SnapshotBytes out;
  out.utf8 = text ? text() : core::writeJsonUtf8(*tree);
  out.sha = sha256Hex(out.utf8);
  return out;
}

Document document(QString path, ValueMap data) {
  const qsizetype encoded = encodedSize(data);
  return Document{std::move(path), std::move(data), encoded};
}

// The keys' values of `from`, in the keys' order; null where one is missing.
template <std::size_t N>
void copyKeys(const ValueMap& from, const char* const (&keys)[N], ValueMap* to) {
  for (const char* key : keys) {
    const QString k = QLatin1String(key);
    const Value* v = from.find(k);
    to->set(k, v ? *v : Value(nullptr));
  }
}

void prepareCurrentDocuments(const PrepareInput& in, const ValueMap& snapshot, PreparedRun* run) {
  const QString& now = in.now;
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
  run->leading.push_back(
      document(in.rp + QStringLiteral("/posSettings/current"), std::move(settingsDoc)));
  ValueMap details = account;
  details.set(QStringLiteral("schemaVersion"), 1);
  details.set(QStringLiteral("updatedAt"), now);
  details.set(QStringLiteral("currentAdminRestaurant"), currentAdmin);
  run->leading.push_back(
      document(in.rp + QStringLiteral("/restaurantDetails/current"), std::move(details)));
  ValueMap owner{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("updatedAt"), now}};
  copyKeys(account, kOwnerKeys, &owner);
  run->leading.push_back(
      document(in.rp + QStringLiteral("/ownerDetails/current"), std::move(owner)));
  ValueMap quorvel{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("updatedAt"), now}};
  copyKeys(settings, kQuorvelKeys, &quorvel);
  quorvel.set(QStringLiteral("localServerMode"), true);
  quorvel.set(QStringLiteral("localServerPort"), 3000);
  quorvel.set(QStringLiteral("currentCustomerMenuLink"), in.customerMenuLink);
  quorvel.set(QStringLiteral("currentQuorvelRouterLink"), in.routerCustomerMenuLink);
  run->leading.push_back(
      document(in.rp + QStringLiteral("/quorvelDetails/current"), std::move(quorvel)));
}

// The record documents of one list: each record's hash apart from the run's time, and the
// documents of those that differ from the last run the cloud holds.
CollectionWrites prepareCollection(const PrepareInput& in, const MirrorList& list,
                                   const ValueList& records, PreparedRun* run) {
  CollectionWrites out;
  out.path = in.rp + QLatin1Char('/') + QLatin1String(list.collection);
  out.type = QLatin1String(list.type);
  out.reconcile = list.tombstones;
  out.keepTombstones = in.previous.has_value();
  out.deviceId = in.deviceId;
  // The time takes the place of the null the hash was taken with.
  const qsizetype timeGrowth = core::writeJsonUtf8(core::jsonText(in.now)).size() - 4;
  for (const Value& record : records) {
    ValueMap data = asMap(record);
    const auto id = mirrorDocumentId(data);
    if (!id) continue;
    out.written.insert(*id);
    data.set(QStringLiteral("schemaVersion"), 1);
    data.set(QStringLiteral("mirrorType"), out.type);
    data.set(QStringLiteral("cloudMirroredAt"), nullptr);  // its place; the time follows
    data.set(QStringLiteral("deletedAt"), nullptr);
    if (!in.deviceId.isEmpty()) data.set(kMirroredByKey, in.deviceId);
    QString docPath = out.path + QLatin1Char('/') + *id;
    const QByteArray encoded = core::writeJsonUtf8(mapToJson(data));
    const QByteArray hash = QCryptographicHash::hash(encoded, QCryptographicHash::Sha256);
    run->hashes.insert(docPath, hash);
    if (in.previous && in.previous->value(docPath) == hash) {
      ++run->unchanged;
      continue;
    }
    data.set(QStringLiteral("cloudMirroredAt"), in.now);
    out.changed.push_back(
        Document{std::move(docPath), std::move(data), encoded.size() + timeGrowth});
  }
  return out;
}

PreparedRun prepareRun(PrepareInput in) {
  PreparedRun run;
  const QStringList chunks = mirrorChunks(QString::fromUtf8(in.utf8));
  run.chunkCount = static_cast<int>(chunks.size());
  const QString current = in.rp + QStringLiteral("/localDatabase/current");
  for (int i = 0; i < chunks.size(); ++i) {
    ValueMap chunk{{QStringLiteral("index"), i},
                   {QStringLiteral("updatedAt"), in.now},
                   {QStringLiteral("runId"), in.runId},
                   {QStringLiteral("data"), chunks[i]}};
    run.leading.push_back(
        document(current + QStringLiteral("/chunks/") + chunkId(i), std::move(chunk)));
  }
  ValueMap snapshot;
  if (in.tree) {
    snapshot = mapFromJson(*in.tree);
    in.tree.reset();
  } else {
    std::optional<core::Json> parsed = core::parseJson(in.utf8);
    if (!parsed) {
      run.failure = QStringLiteral("the local database snapshot could not be read back.");
      return run;
    }
    snapshot = mapFromJson(*parsed);
  }
  prepareCurrentDocuments(in, snapshot, &run);
  for (const MirrorList& list : kMirrorLists)
    run.collections.push_back(
        prepareCollection(in, list, snapshot[QLatin1String(list.key)].toList(), &run));
  run.lastSyncAttemptAt = snapshot[QStringLiteral("lastSyncAttemptAt")];
  run.lastSuccessfulSyncAt = snapshot[QStringLiteral("lastSuccessfulSyncAt")];
  return run;
}

// Lets the pool free what a run leaves, rather than the UI thread.
template <typename T>
void releaseOnPool(std::shared_ptr<T> p) {
  if (p) (void)QtConcurrent::run([p = std::move(p)]() mutable { p.reset(); });
}

Task<void> writeCollection(CloudContext ctx, BatchWriter* w, CollectionWrites* c, QString now) {
  for (Document& d : c->changed) {
    QString docPath = std::move(d.path);
    ValueMap data = std::move(d.data);
    co_await put(ctx, w, std::move(docPath), std::move(data), d.encoded);
  }
  if (!c->reconcile) co_return;
  const QString path = c->path;
  const std::vector<DocumentSnapshot> existing = co_await ctx.documents().collection(path);
  Pacer pacer;
  for (const DocumentSnapshot& d : existing) {
    if (pacer.due()) {
      QFuture<void> turn = pacer.turn();
      co_await turn;
    }
    if (c->written.contains(d.id())) continue;
    if (c->keepTombstones && isTombstone(d.data)) continue;
    // A record this installation never wrote is another's (or came before it): it is never
    // removed from the restaurant's copy from here.
    if (c->deviceId.isEmpty() || d.data[kMirroredByKey].textForm() != c->deviceId) continue;
    ValueMap tombstone{{QStringLiteral("deletedAt"), now},
                       {QStringLiteral("cloudMirroredAt"), now},
                       {QStringLiteral("mirrorType"), c->type}};
    const QString docPath = d.path;
    co_await put(ctx, w, docPath, std::move(tombstone));
  }
}

Task<LocalDatabaseSyncResult> syncTask(CloudContext ctx, LocalDatabaseMirrorInput in) {
  using R = LocalDatabaseRefusal;
  if (!onlineOrderSyncReady(in.settings))
    co_return core::Refusal{R::kSyncNotReady, onlineOrderSyncStatusMessage(in.settings)};
  if (!ctx.firebaseAvailable())
    co_return core::Refusal{R::kCloudUnavailable, firebaseNotInitialized()};
  const QString rp = normalizedFirestoreRestaurantPath(in.settings);
  const QString now = ctx.nowText();
  const QString runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // The tree, when one was handed in, goes to the pool and is freed there.
  std::shared_ptr<const core::Json> tree;
  if (!in.snapshotText) tree = std::make_shared<const core::Json>(std::move(in.snapshot));
  QFuture<SnapshotBytes> encoding = QtConcurrent::run(
      [text = std::move(in.snapshotText), tree] { return encodeSnapshot(text, tree); });
  BatchWriter writer;
  std::shared_ptr<PreparedRun> prepared;
  std::optional<LocalDatabaseMirrorRun> run;
  QString failure;
  try {
    const SnapshotBytes bytes = co_await encoding;
    const QString& sha = bytes.sha;
    const FirestoreDeviceAuthService deviceAuth(ctx);
    co_await deviceAuth.ensureActivatedDeviceAuth(in.settings);

    const QString current = rp + QStringLiteral("/localDatabase/current");
    PrepareInput prep;
    // What this installation wrote last counts only while the cloud still holds that run.
    if (in.previous && in.previous->restaurantPath == rp) {
      const DocumentSnapshot header = co_await ctx.documents().get(current);
      const bool stillOurs =
          header.exists && header.data[QStringLiteral("runId")].textForm() == in.previous->runId &&
          header.data[QStringLiteral("snapshotSha256")].textForm() == in.previous->snapshotSha256;
      if (stillOurs && in.previous->snapshotSha256 == sha) {
        releaseOnPool(std::move(tree));
        co_return LocalDatabaseMirrorRun{.state = *in.previous};
      }
      if (stillOurs) prep.previous = in.previous->documentHashes;
    }
    prep.tree = std::move(tree);
    prep.utf8 = bytes.utf8;
    prep.rp = rp;
    prep.now = now;
    prep.runId = runId;
    prep.currentAdminRestaurantId = in.currentAdminRestaurantId;
    prep.customerMenuLink = in.customerMenuLink;
    prep.routerCustomerMenuLink = in.routerCustomerMenuLink;
    prep.deviceId = core::trimText(in.settings.installedDeviceId);
    QFuture<std::shared_ptr<PreparedRun>> preparing =
        QtConcurrent::run([prep = std::move(prep)]() mutable {
          return std::make_shared<PreparedRun>(prepareRun(std::move(prep)));
        });
    prepared = co_await preparing;
    if (!prepared->failure.isEmpty()) throw CloudError::service(prepared->failure);
    for (Document& d : prepared->leading) {
      QString docPath = std::move(d.path);
      ValueMap data = std::move(d.data);
      co_await put(ctx, &writer, std::move(docPath), std::move(data), d.encoded);
    }
    for (CollectionWrites& c : prepared->collections)
      co_await writeCollection(ctx, &writer, &c, now);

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
        {QStringLiteral("chunkCount"), prepared->chunkCount},
        {QStringLiteral("snapshotBytes"), static_cast<std::int64_t>(bytes.utf8.size())},
        {QStringLiteral("snapshotSha256"), sha},
        {QStringLiteral("runId"), runId},
        {QStringLiteral("databaseMode"), core::enumName(in.settings.databaseMode)},
        {QStringLiteral("syncMode"), in.settings.syncMode},
        {QStringLiteral("activeBranchId"), in.activeBranchId},
        {QStringLiteral("entityCounts"), counts},
        {QStringLiteral("lastSyncAttemptAt"), prepared->lastSyncAttemptAt},
        {QStringLiteral("lastSuccessfulSyncAt"), prepared->lastSuccessfulSyncAt},
    };
    co_await put(ctx, &writer, current, header);
    co_await commitPending(ctx, &writer);
    run = LocalDatabaseMirrorRun{
        .unchanged = prepared->unchanged,
        .state = LocalDatabaseMirrorState{rp, runId, sha, std::move(prepared->hashes)}};
  } catch (const std::exception& e) {
    failure = friendlyCloudSyncError(e);
  }
  releaseOnPool(std::move(prepared));
  if (!run) co_return core::Refusal{R::kSyncFailed, failure};
  run->documents = writer.documents;
  run->batches = writer.batches;
  co_return std::move(*run);
}

QString friendlyDownloadError(const std::exception& e) {
  const auto* c = dynamic_cast<const CloudError*>(&e);
  if (c && c->code() == QLatin1String("unavailable"))
    return QStringLiteral(
        "Cloud POS database is temporarily unavailable. Check internet and try again.");
  return QStringLiteral("Cloud POS database could not be loaded: ") +
         (c ? c->message() : QString::fromUtf8(e.what()));
}

// The snapshot of a download, joined, checked and parsed away from the UI thread.
struct ReadBack {
  QString failure;  // "" when the snapshot was read
  core::Json snapshot;
};

std::shared_ptr<ReadBack> readBack(const QStringList& texts, const QString& sha) {
  auto out = std::make_shared<ReadBack>();
  const QByteArray utf8 = texts.join(QString()).toUtf8();
  if (sha256Hex(utf8) != sha) {
    out->failure = QStringLiteral("Cloud POS database mirror does not match its checksum.");
    return out;
  }
  std::optional<core::Json> parsed = core::parseJson(utf8);
  if (!parsed || !parsed->is_object()) {
    out->failure = QStringLiteral("Cloud POS database mirror is not a valid database.");
    return out;
  }
  out->snapshot = std::move(*parsed);
  return out;
}

Task<LocalDatabaseFetchResult> fetchTask(CloudContext ctx, QString rawPath,
                                         models::PosSettings settings) {
  using R = LocalDatabaseRefusal;
  const QString path = normalizeMirrorRestaurantPath(rawPath);
  if (path.isEmpty())
    co_return core::Refusal{R::kPathMissing, QStringLiteral("Restaurant cloud path is missing.")};
  if (!ctx.firebaseAvailable())
    co_return core::Refusal{R::kCloudUnavailable, firebaseNotInitialized()};
  try {
    if (onlineOrderSyncReady(settings)) {
      const FirestoreDeviceAuthService deviceAuth(ctx);
      co_await deviceAuth.ensureActivatedDeviceAuth(settings);
    }
    const QString current = path + QStringLiteral("/localDatabase/current");
    const DocumentSnapshot header = co_await ctx.documents().get(current);
    if (!header.exists) {
      co_return core::Refusal{
          R::kNotFound,
          QStringLiteral(
              "No cloud POS database mirror found yet. Sync from the desktop app first.")};
    }
    const Value& countValue = header.data[QStringLiteral("chunkCount")];
    bool ok = false;
    const int count = countValue.isNumber() ? static_cast<int>(countValue.toInteger())
                                            : countValue.textForm().trimmed().toInt(&ok);
    const QString runId = header.data[QStringLiteral("runId")].textForm();
    const QString sha = header.data[QStringLiteral("snapshotSha256")].textForm();
    if (count < 1 || runId.isEmpty() || sha.isEmpty())
      co_return core::Refusal{R::kIncomplete,
                              QStringLiteral("Cloud POS database mirror is incomplete.")};
    QStringList texts;
    for (int i = 0; i < count; ++i) {
      const QString chunkPath = current + QStringLiteral("/chunks/") + chunkId(i);
      const DocumentSnapshot chunk = co_await ctx.documents().get(chunkPath);
      const Value& data = chunk.data[QStringLiteral("data")];
      // A chunk of another run: the upload that wrote it did not finish.
      if (!chunk.exists || !data.isText() || data.toText().isEmpty() ||
          chunk.data[QStringLiteral("runId")].textForm() != runId)
        co_return core::Refusal{
            R::kIncomplete, QStringLiteral("Cloud POS database mirror is missing chunk %1 of %2.")
                                .arg(i + 1)
                                .arg(count)};
      texts << data.toText();
    }
    QFuture<std::shared_ptr<ReadBack>> reading =
        QtConcurrent::run([texts = std::move(texts), sha] { return readBack(texts, sha); });
    const std::shared_ptr<ReadBack> read = co_await reading;
    if (!read->failure.isEmpty()) co_return core::Refusal{R::kCorrupt, read->failure};
    co_return std::move(read->snapshot);  // the whole database: moved, never copied
  } catch (const std::exception& e) {
    co_return core::Refusal{R::kLoadFailed, friendlyDownloadError(e)};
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

QString localDatabaseSyncedMessage() { return QStringLiteral("Local database synced to cloud."); }

QString localDatabaseLoadedMessage() { return QStringLiteral("Cloud POS database loaded."); }

QFuture<LocalDatabaseSyncResult> FirestoreLocalDatabaseSync::syncLocalDatabase(
    LocalDatabaseMirrorInput input) const {
  return syncTask(context_, std::move(input));
}

QFuture<LocalDatabaseFetchResult> FirestoreLocalDatabaseSync::fetchLocalDatabaseSnapshot(
    const QString& restaurantPath, const models::PosSettings& settings) const {
  return fetchTask(context_, restaurantPath, settings);
}

}  // namespace cloud
