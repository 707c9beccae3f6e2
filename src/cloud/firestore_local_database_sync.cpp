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
#include "cloud/mirror_pieces.h"
#include "cloud/online_order_document.h"
#include "core/enum_names.h"
#include "core/json_text.h"
#include "core/text.h"
#include "models/enums.h"
#include "store/store_transaction.h"

namespace cloud {

namespace {

constexpr int kMaxBatchWrites = 430;
// A document may hold at most 1 MiB. A commit may carry 10 MiB at the service, but a gRPC
// message is capped at 4 MiB by default (the emulator refuses more): batches stay below that.
constexpr qsizetype kMaxBatchBytes = 3 * 1024 * 1024 + 512 * 1024;
constexpr qsizetype kMaxDocumentBytes = 1024 * 1024;
constexpr qsizetype kMaxIdBytes = 1500;
// Pieces this small, and the last piece of each text up to 64 KiB (where new orders and the
// counters that change with every run are), are held in the header itself: a small change
// then writes no piece document at all.
constexpr qsizetype kInlinePieceBytes = 4 * 1024;
constexpr qsizetype kInlineLastPieceBytes = 64 * 1024;
// A piece that no header names any more stays this long, for readers still joining the pieces
// of a header before; a run takes it up again only while it is much younger than that.
constexpr std::int64_t kRetiredPieceKeptSeconds = 3600;
constexpr std::int64_t kRetiredPieceReusedSeconds = 600;
constexpr int kMaxPieceRemovalsPerRun = 64;
// Reads of pieces in flight at once.
constexpr int kPieceReadsInFlight = 16;

const QString kEncodingOfPieces = QStringLiteral("json-utf8-named-pieces");
const QString kEncodingOfChunks = QStringLiteral("json-utf8-chunks");

// The chunks of the form before pieces: "0000", "0001", ... of one run.
QString legacyChunkId(int index) {
  return QStringLiteral("%1").arg(index, 4, 10, QLatin1Char('0'));
}

qsizetype encodedSize(const ValueMap& data) { return core::writeJsonUtf8(mapToJson(data)).size(); }

QString sha256Hex(QByteArrayView bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

struct TooLarge : CloudError {
  explicit TooLarge(const QString& path)
      : CloudError(CloudError::service(
            QStringLiteral("The cloud database mirror stopped: the record %1 is larger than one "
                           "cloud document may be.")
                .arg(path))) {}
};

// The header in the cloud names another run than the one this run follows.
struct CopyMovedOn : CloudError {
  CopyMovedOn()
      : CloudError(CloudError::service(
            QStringLiteral("Another installation wrote the cloud POS database meanwhile."))) {}
};

// Writes in full, committed in batches of at most 430 writes and about 3.5 MiB, in order.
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
  store::RecordKind kind;        // the store's records of the list
  const char* idKey;             // the member of a record that holds the store's id of it
  bool followsSettings = false;  // its records take their form from the settings too
};

using RK = store::RecordKind;
constexpr MirrorList kMirrorLists[] = {
    {"posBranches", "branches", "branches", true, RK::branch, "id"},
    {"posUsers", "users", "pin_users", true, RK::user, "id"},
    {"posTickets", "tickets", "pos_tickets", false, RK::ticket, "id"},
    // An e-invoice is a ticket's, in the form the settings give it.
    {"posEInvoices", "eInvoices", "e_invoices", false, RK::ticket, "ticketId", true},
    {"posMenuItems", "menuItems", "menu_items", true, RK::menuItem, "id"},
    {"posInventoryItems", "inventory", "inventory_items", true, RK::inventoryItem, "id"},
    {"posStockMovements", "stockMovements", "stock_movements", false, RK::stockMovement, "id"},
    {"posCashMovements", "cashMovements", "cash_movements", false, RK::cashMovement, "id"},
    {"posSyncQueue", "pendingSyncChanges", "sync_queue", true, RK::pendingSyncChange, "id"},
    {"posApiIntegrations", "apiIntegrations", "api_integrations", true, RK::apiIntegration, "id"},
    {"posDatabaseLogs", "databaseActions", "database_logs", false, RK::databaseAction, "id"},
    {"posTables", "tables", "tables", true, RK::table, "id"},
    {"posLocations", "locations", "locations", true, RK::location, "id"},
    {"posPrinters", "printers", "printers", true, RK::printer, "id"},
    {"posAdminRestaurants", "adminRestaurants", "admin_restaurants", false, RK::adminRestaurant,
     "id"},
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

// ---- The header's lists of pieces. An entry is a stored piece's name ("c" and its hash) or, for
// a piece held in the header, "=" and its text.

QStringList textsOf(const Value& list) {
  QStringList out;
  if (!list.isList()) return out;
  for (const Value& v : list.toList()) out << v.textForm();
  return out;
}

bool isInlineEntry(const QString& entry) { return entry.startsWith(QLatin1Char('=')); }

// What the cloud's header says of the pieces: those its texts use, and those retired, with when.
struct HeaderPieces {
  QStringList used;  // stored pieces (and the chunks of the form before pieces)
  QStringList retired;
  QStringList retiredAt;
};

HeaderPieces headerPieces(const ValueMap& header) {
  HeaderPieces out;
  if (header[QStringLiteral("snapshotEncoding")].textForm() == kEncodingOfPieces) {
    for (const char* key : {"snapshotPieces", "stampsPieces"})
      for (const QString& entry : textsOf(header[QLatin1String(key)]))
        if (!isInlineEntry(entry) && !out.used.contains(entry)) out.used << entry;
  } else {
    const Value& count = header[QStringLiteral("chunkCount")];
    const int n = count.isNumber() ? static_cast<int>(count.toInteger()) : 0;
    for (int i = 0; i < n; ++i) out.used << legacyChunkId(i);
  }
  out.retired = textsOf(header[QStringLiteral("retiredPieces")]);
  out.retiredAt = textsOf(header[QStringLiteral("retiredAt")]);
  while (out.retiredAt.size() < out.retired.size()) out.retiredAt << QString();
  return out;
}

// How long ago a retired piece was retired, in seconds; a time that cannot be read is old.
std::int64_t secondsSince(const QString& at, const core::DateTime& now) {
  const std::optional<core::DateTime> t = core::DateTime::parse(at);
  if (!t) return kRetiredPieceKeptSeconds + 1;
  return (now.microsecondsSinceEpoch() - t->microsecondsSinceEpoch()) / 1'000'000;
}

}  // namespace

std::optional<QByteArray> MirrorPieceCache::find(const QString& name) const {
  const auto it = pieces_.constFind(name);
  if (it == pieces_.cend()) return std::nullopt;
  return *it;
}

void MirrorPieceCache::replace(int slot, Text text) {
  if (slot < 0) return;
  if (static_cast<std::size_t>(slot) >= slots_.size()) slots_.resize(slot + 1);
  slots_[slot] = std::move(text);
  pieces_.clear();
  for (const Text& t : slots_) {
    for (const auto& [name, at] : t.pieces) {
      if (at.first < 0 || at.first + at.second > t.utf8.size()) continue;
      // A view of the kept text, which lives as long as the entry.
      pieces_.insert(name, QByteArray::fromRawData(t.utf8.constData() + at.first, at.second));
    }
  }
}

namespace {

// ---- What a run works out away from the UI thread. Each step gets its own copies of what it
// reads and gives back values that nothing else holds.

// The two texts of a copy. The snapshot stays byte for byte the backup file's content; the
// stamps of its records travel as a text of their own beside it, so the snapshot (and every
// reader and checksum of it) is as it was, and a reader that needs only the stamps (to see
// whether the copy holds anything newer) reads them alone.
struct EncodedTexts {
  QByteArray snapshot;
  QString sha;
  bool hasStamps = false;
  QByteArray stamps;
  QString stampsSha;
};

EncodedTexts encodeTexts(const std::function<QByteArray()>& text,
                         const std::shared_ptr<const core::Json>& tree,
                         const std::optional<store::CopyStamps>& stamps) {
  EncodedTexts out;
  out.snapshot = text ? text() : core::writeJsonUtf8(*tree);
  out.sha = sha256Hex(out.snapshot);
  if (stamps) {
    out.hasStamps = true;
    out.stamps = mirrorStampsText(*stamps);
    out.stampsSha = sha256Hex(out.stamps);
  }
  return out;
}

struct Document {
  QString path;
  ValueMap data;
  qsizetype encoded = 0;  // the size of data's compact JSON
};

Document document(QString path, ValueMap data) {
  const qsizetype encoded = encodedSize(data);
  return Document{std::move(path), std::move(data), encoded};
}

struct CollectionWrites {
  QString path;
  QString type;
  // Every record's document is written: this installation's others become tombstones.
  bool reconcile = false;
  std::vector<Document> changed;  // in the order of the records
  QSet<QString> written;          // the ids of every record of this run
  bool keepTombstones = false;    // the cloud holds the last run: its tombstones stay as they are
  // The installation that writes this run: only documents it wrote itself may become tombstones.
  QString deviceId;
  // The document ids of records named as changed that are gone: tombstones, where the document
  // is this installation's.
  QStringList removed;
};

// One text cut into pieces: the header's entries, the piece documents to write and what the
// cache keeps.
struct PreparedText {
  QStringList entries;
  std::vector<Document> pieces;
  QStringList stored;  // the names of the stored pieces it uses
  MirrorPieceCache::Text kept;
};

struct PreparedRun {
  PreparedText snapshot;
  PreparedText stamps;
  std::vector<Document> current;
  ValueMap currentHashes;
  std::vector<CollectionWrites> collections;
  QHash<QString, QByteArray> hashes;
  QStringList removedPaths;  // record documents the run may turn into tombstones
  int unchanged = 0;
  Value lastSyncAttemptAt;
  Value lastSuccessfulSyncAt;
  QString failure;  // set when the snapshot text could not be read back
};

struct PrepareInput {
  EncodedTexts texts;
  QString rp;
  QString now;
  QString deviceId;
  QString currentAdminRestaurantId;
  QString customerMenuLink;
  QString routerCustomerMenuLink;
  std::optional<MirrorRecordSelection> changed;
  std::optional<QHash<QString, QByteArray>> previous;  // the hashes of a run the cloud holds
  QSet<QString> inCloud;   // stored pieces the run uses without writing them
  ValueMap currentHashes;  // of the current documents, as the cloud's header has them
};

PreparedText prepareText(const PrepareInput& in, const QByteArray& utf8,
                         const MirrorPiecesShape& shape) {
  PreparedText out;
  out.kept.utf8 = utf8;
  const std::vector<MirrorPiece> pieces = mirrorPieces(utf8, shape);
  const QString chunks = in.rp + QStringLiteral("/localDatabase/current/chunks/");
  QSet<QString> queued;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const MirrorPiece& p = pieces[i];
    const QByteArrayView bytes = QByteArrayView(utf8).sliced(p.from, p.size);
    const bool last = i + 1 == pieces.size();
    if (p.size <= kInlinePieceBytes || (last && p.size <= kInlineLastPieceBytes)) {
      out.entries << QLatin1Char('=') + QString::fromUtf8(bytes);
      continue;
    }
    const QString name = mirrorPieceName(bytes);
    out.entries << name;
    out.kept.pieces.emplace_back(name, std::pair{p.from, p.size});
    if (!out.stored.contains(name)) out.stored << name;
    if (in.inCloud.contains(name) || queued.contains(name)) continue;
    queued.insert(name);
    ValueMap doc{{QStringLiteral("data"), QString::fromUtf8(bytes)},
                 {QStringLiteral("updatedAt"), in.now}};
    if (!in.deviceId.isEmpty()) doc.set(kMirroredByKey, in.deviceId);
    out.pieces.push_back(document(chunks + name, std::move(doc)));
  }
  return out;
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

// A current document: written when its content (apart from its time and writer) is not what the
// cloud's header says the current one holds. It names the installation that wrote it, as the
// rules ask of a device.
void addCurrentDocument(const PrepareInput& in, const QString& name, ValueMap data,
                        PreparedRun* run) {
  data.set(QStringLiteral("updatedAt"), nullptr);  // its place; the time follows
  const QString hash = sha256Hex(core::writeJsonUtf8(mapToJson(data)));
  run->currentHashes.set(name, hash);
  if (in.currentHashes[name].textForm() == hash) return;
  data.set(QStringLiteral("updatedAt"), in.now);
  if (!in.deviceId.isEmpty()) data.set(kMirroredByKey, in.deviceId);
  run->current.push_back(document(in.rp + QLatin1Char('/') + name, std::move(data)));
}

ValueMap parsedMap(QByteArrayView text, JsonStretch at) {
  const std::optional<core::Json> parsed =
      core::parseJson(text.sliced(at.from, at.size).toByteArray());
  return parsed ? mapFromJson(*parsed) : ValueMap();
}

Value parsedValue(QByteArrayView text, JsonStretch at) {
  const std::optional<core::Json> parsed =
      core::parseJson(text.sliced(at.from, at.size).toByteArray());
  return parsed ? Value::fromJson(*parsed) : Value();
}

void prepareCurrentDocuments(const PrepareInput& in, QByteArrayView text,
                             const QHash<QByteArray, JsonStretch>& members, PreparedRun* run) {
  const ValueMap settings =
      members.contains("settings") ? parsedMap(text, members.value("settings")) : ValueMap();
  const ValueMap account = members.contains("restaurantAccount")
                               ? parsedMap(text, members.value("restaurantAccount"))
                               : ValueMap();
  Value currentAdmin = nullptr;
  if (!in.currentAdminRestaurantId.isEmpty() && members.contains("adminRestaurants")) {
    const auto records = compactArrayElements(text, members.value("adminRestaurants"));
    for (const JsonStretch& r : records.value_or(std::vector<JsonStretch>{})) {
      const ValueMap record = parsedMap(text, r);
      if (core::trimText(record[QStringLiteral("id")].textForm()) == in.currentAdminRestaurantId) {
        currentAdmin = record;
        break;
      }
    }
  }
  ValueMap settingsDoc = settings;
  settingsDoc.set(QStringLiteral("schemaVersion"), 1);
  settingsDoc.set(QStringLiteral("updatedAt"), nullptr);
  addCurrentDocument(in, QStringLiteral("posSettings/current"), std::move(settingsDoc), run);
  ValueMap details = account;
  details.set(QStringLiteral("schemaVersion"), 1);
  details.set(QStringLiteral("updatedAt"), nullptr);
  details.set(QStringLiteral("currentAdminRestaurant"), currentAdmin);
  addCurrentDocument(in, QStringLiteral("restaurantDetails/current"), std::move(details), run);
  ValueMap owner{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("updatedAt"), nullptr}};
  copyKeys(account, kOwnerKeys, &owner);
  addCurrentDocument(in, QStringLiteral("ownerDetails/current"), std::move(owner), run);
  ValueMap quorvel{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("updatedAt"), nullptr}};
  copyKeys(settings, kQuorvelKeys, &quorvel);
  quorvel.set(QStringLiteral("localServerMode"), true);
  quorvel.set(QStringLiteral("localServerPort"), 3000);
  quorvel.set(QStringLiteral("currentCustomerMenuLink"), in.customerMenuLink);
  quorvel.set(QStringLiteral("currentQuorvelRouterLink"), in.routerCustomerMenuLink);
  addCurrentDocument(in, QStringLiteral("quorvelDetails/current"), std::move(quorvel), run);
}

// The record documents of one list: each chosen record's hash apart from the run's time, and the
// documents of those that differ from the last run the cloud holds. Without a choice every record
// is taken; with one, those it names (an e-invoice with its ticket, and all of them when the
// settings changed).
CollectionWrites prepareCollection(const PrepareInput& in, const MirrorList& list,
                                   QByteArrayView text, std::optional<JsonStretch> at,
                                   PreparedRun* run) {
  CollectionWrites out;
  out.path = in.rp + QLatin1Char('/') + QLatin1String(list.collection);
  out.type = QLatin1String(list.type);
  out.keepTombstones = in.previous.has_value();
  out.deviceId = in.deviceId;
  const MirrorRecordSelection* chosen = in.changed ? &*in.changed : nullptr;
  const bool everyRecord =
      !chosen || chosen->wholeKinds.contains(list.kind) ||
      (list.followsSettings && chosen->includes(RK::settings, store::kSettingsRecordId));
  out.reconcile = list.tombstones && (!chosen || chosen->wholeKinds.contains(list.kind));
  std::vector<JsonStretch> records;
  if (at) records = compactArrayElements(text, *at).value_or(std::vector<JsonStretch>{});
  QSet<QString> present;
  // The time takes the place of the null the hash was taken with.
  const qsizetype timeGrowth = core::writeJsonUtf8(core::jsonText(in.now)).size() - 4;
  for (const JsonStretch& record : records) {
    if (!everyRecord) {
      const std::optional<QString> storeId = compactTextMember(text, record, list.idKey);
      if (!storeId) continue;
      present.insert(*storeId);
      if (!chosen->includes(list.kind, *storeId)) continue;
    }
    ValueMap data = parsedMap(text, record);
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
  if (chosen && !everyRecord && list.tombstones) {
    for (const store::RecordKey& key : chosen->records) {
      if (key.kind != list.kind || present.contains(key.id)) continue;
      const auto id = mirrorDocumentId(ValueMap{{QStringLiteral("id"), key.id}});
      if (!id) continue;
      out.removed << *id;
      run->removedPaths << out.path + QLatin1Char('/') + *id;
    }
  }
  return out;
}

PreparedRun prepareRun(PrepareInput in) {
  PreparedRun run;
  const QByteArray& utf8 = in.texts.snapshot;
  const auto members = compactObjectMembers(utf8, JsonStretch{0, utf8.size()});
  if (!members) {
    run.failure = QStringLiteral("the local database snapshot could not be read back.");
    return run;
  }
  QHash<QByteArray, JsonStretch> byKey;
  for (const JsonMemberStretch& m : *members) byKey.insert(m.key, m.value);
  run.snapshot = prepareText(in, utf8, snapshotPiecesShape());
  if (in.texts.hasStamps) run.stamps = prepareText(in, in.texts.stamps, stampPiecesShape());
  prepareCurrentDocuments(in, utf8, byKey, &run);
  for (const MirrorList& list : kMirrorLists) {
    const auto at = byKey.constFind(QByteArray(list.key));
    run.collections.push_back(prepareCollection(
        in, list, utf8, at == byKey.cend() ? std::nullopt : std::optional(*at), &run));
  }
  if (byKey.contains("lastSyncAttemptAt"))
    run.lastSyncAttemptAt = parsedValue(utf8, byKey.value("lastSyncAttemptAt"));
  if (byKey.contains("lastSuccessfulSyncAt"))
    run.lastSuccessfulSyncAt = parsedValue(utf8, byKey.value("lastSuccessfulSyncAt"));
  return run;
}

// Lets the pool free what a run leaves, rather than the UI thread.
template <typename T>
void releaseOnPool(std::shared_ptr<T> p) {
  if (p) (void)QtConcurrent::run([p = std::move(p)]() mutable { p.reset(); });
}

ValueMap tombstoneOf(const QString& type, const QString& now) {
  return ValueMap{{QStringLiteral("deletedAt"), now},
                  {QStringLiteral("cloudMirroredAt"), now},
                  {QStringLiteral("mirrorType"), type}};
}

// Whether a document in the cloud is this installation's record, not yet a tombstone.
bool isOwnLiveDocument(const CollectionWrites& c, const ValueMap& data) {
  return !c.deviceId.isEmpty() && !isTombstone(data) &&
         data[kMirroredByKey].textForm() == c.deviceId;
}

Task<void> writeCollection(CloudContext ctx, BatchWriter* w, CollectionWrites* c, QString now) {
  for (Document& d : c->changed) {
    QString docPath = std::move(d.path);
    ValueMap data = std::move(d.data);
    co_await put(ctx, w, std::move(docPath), std::move(data), d.encoded);
  }
  for (const QString& id : c->removed) {
    const QString docPath = c->path + QLatin1Char('/') + id;
    QFuture<DocumentSnapshot> reading = ctx.documents().get(docPath);
    const DocumentSnapshot d = co_await reading;
    if (!d.exists || !isOwnLiveDocument(*c, d.data)) continue;
    ValueMap tombstone = tombstoneOf(c->type, now);
    co_await put(ctx, w, docPath, std::move(tombstone));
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
    const QString docPath = d.path;
    ValueMap tombstone = tombstoneOf(c->type, now);
    co_await put(ctx, w, docPath, std::move(tombstone));
  }
}

Task<void> writeHeaderBody(Transaction* tx, QString path, QString baseRunId, ValueMap header) {
  const DocumentSnapshot now = co_await tx->get(path);
  const QString runId = now.exists ? now.data[QStringLiteral("runId")].textForm() : QString();
  if (runId != baseRunId) throw CopyMovedOn();
  tx->set(path, std::move(header));
}

// The header's lists of retired pieces after this run, and the pieces old enough to remove now.
struct Retirement {
  ValueList retired;
  ValueList retiredAt;
  QStringList removeNow;
};

Retirement retire(const HeaderPieces& before, const QSet<QString>& used,
                  const QStringList& unfinished, const core::DateTime& now,
                  const QString& nowText) {
  Retirement out;
  QSet<QString> listed;
  for (qsizetype i = 0; i < before.retired.size(); ++i) {
    const QString& name = before.retired[i];
    if (used.contains(name) || listed.contains(name)) continue;
    listed.insert(name);
    if (secondsSince(before.retiredAt[i], now) > kRetiredPieceKeptSeconds &&
        out.removeNow.size() < kMaxPieceRemovalsPerRun) {
      out.removeNow << name;
      continue;
    }
    out.retired.push_back(name);
    out.retiredAt.push_back(before.retiredAt[i]);
  }
  for (const QStringList* names : {&before.used, &unfinished}) {
    for (const QString& name : *names) {
      if (used.contains(name) || listed.contains(name)) continue;
      listed.insert(name);
      out.retired.push_back(name);
      out.retiredAt.push_back(nowText);
    }
  }
  return out;
}

ValueList entriesOf(const QStringList& entries) {
  ValueList out;
  out.reserve(entries.size());
  for (const QString& e : entries) out.push_back(e);
  return out;
}

Task<LocalDatabaseSyncResult> syncTask(CloudContext ctx, LocalDatabaseMirrorInput in) {
  using R = LocalDatabaseRefusal;
  if (!onlineOrderSyncReady(in.settings))
    co_return core::Refusal{R::kSyncNotReady, onlineOrderSyncStatusMessage(in.settings)};
  if (!ctx.firebaseAvailable())
    co_return core::Refusal{R::kCloudUnavailable, firebaseNotInitialized()};
  const QString rp = normalizedFirestoreRestaurantPath(in.settings);
  const core::DateTime nowTime = ctx.clock->now();
  const QString now = nowTime.toLocal().toIso8601();
  const QString runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString deviceId = core::trimText(in.settings.installedDeviceId);
  // The tree, when one was handed in, goes to the pool and is freed there.
  std::shared_ptr<const core::Json> tree;
  if (!in.snapshotText) tree = std::make_shared<const core::Json>(std::move(in.snapshot));
  QFuture<EncodedTexts> encoding = QtConcurrent::run(
      [text = std::move(in.snapshotText), tree = std::move(tree), stamps = std::move(in.stamps)] {
        return encodeTexts(text, tree, stamps);
      });
  BatchWriter writer;
  std::shared_ptr<PreparedRun> prepared;
  std::optional<LocalDatabaseMirrorRun> run;
  QString failure;
  bool movedOn = false;
  try {
    EncodedTexts texts = co_await encoding;
    const FirestoreDeviceAuthService deviceAuth(ctx);
    co_await deviceAuth.ensureActivatedDeviceAuth(in.settings);

    const QString current = rp + QStringLiteral("/localDatabase/current");
    QFuture<DocumentSnapshot> readingHeader = ctx.documents().get(current);
    const DocumentSnapshot header = co_await readingHeader;
    const QString baseRunId =
        header.exists ? header.data[QStringLiteral("runId")].textForm() : QString();
    if (in.followsRunId && *in.followsRunId != baseRunId) throw CopyMovedOn();
    // What this installation wrote last counts only while the cloud still holds that run.
    const bool stillOurs =
        in.previous && in.previous->restaurantPath == rp && header.exists &&
        baseRunId == in.previous->runId &&
        header.data[QStringLiteral("snapshotSha256")].textForm() == in.previous->snapshotSha256;
    if (stillOurs && in.previous->snapshotSha256 == texts.sha &&
        in.previous->stampsSha256 == texts.stampsSha)
      co_return LocalDatabaseMirrorRun{.state = *in.previous};

    const HeaderPieces before = header.exists ? headerPieces(header.data) : HeaderPieces{};
    PrepareInput prep;
    prep.rp = rp;
    prep.now = now;
    prep.deviceId = deviceId;
    prep.currentAdminRestaurantId = in.currentAdminRestaurantId;
    prep.customerMenuLink = in.customerMenuLink;
    prep.routerCustomerMenuLink = in.routerCustomerMenuLink;
    prep.changed = std::move(in.changed);
    if (stillOurs) prep.previous = in.previous->documentHashes;
    if (header.data[QStringLiteral("snapshotEncoding")].textForm() == kEncodingOfPieces) {
      for (const QString& name : before.used) prep.inCloud.insert(name);
      for (qsizetype i = 0; i < before.retired.size(); ++i)
        if (secondsSince(before.retiredAt[i], nowTime) < kRetiredPieceReusedSeconds)
          prep.inCloud.insert(before.retired[i]);
      prep.currentHashes = asMap(header.data[QStringLiteral("currentDocumentHashes")]);
    }
    prep.texts = texts;
    const bool selective = prep.changed.has_value();
    QFuture<std::shared_ptr<PreparedRun>> preparing =
        QtConcurrent::run([prep = std::move(prep)]() mutable {
          return std::make_shared<PreparedRun>(prepareRun(std::move(prep)));
        });
    prepared = co_await preparing;
    if (!prepared->failure.isEmpty()) throw CloudError::service(prepared->failure);

    // The pieces first: the header that names them comes once they are all in the cloud.
    int pieces = 0;
    for (PreparedText* text : {&prepared->snapshot, &prepared->stamps}) {
      for (Document& d : text->pieces) {
        if (in.unfinishedPieces) *in.unfinishedPieces << d.path.section(QLatin1Char('/'), -1);
        QString docPath = std::move(d.path);
        ValueMap data = std::move(d.data);
        co_await put(ctx, &writer, std::move(docPath), std::move(data), d.encoded);
        ++pieces;
      }
    }
    for (CollectionWrites& c : prepared->collections)
      co_await writeCollection(ctx, &writer, &c, now);
    for (Document& d : prepared->current) {
      QString docPath = std::move(d.path);
      ValueMap data = std::move(d.data);
      co_await put(ctx, &writer, std::move(docPath), std::move(data), d.encoded);
    }
    co_await commitPending(ctx, &writer);

    // Last, once everything it names has reached the cloud, and only over the header this run
    // followed.
    QSet<QString> used;
    for (const QString& name : prepared->snapshot.stored) used.insert(name);
    for (const QString& name : prepared->stamps.stored) used.insert(name);
    const QStringList unfinished = in.unfinishedPieces ? *in.unfinishedPieces : QStringList();
    Retirement retired = retire(before, used, unfinished, nowTime, now);
    ValueMap counts;
    for (const auto& [name, n] : in.entityCounts) counts.set(name, n);
    ValueMap headerDoc{
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("source"), "windows_pos_local_first"},
        {QStringLiteral("updatedAt"), now},
        {QStringLiteral("restaurantPath"), rp},
        {QStringLiteral("snapshotEncoding"), kEncodingOfPieces},
        {QStringLiteral("chunkCount"), static_cast<int>(prepared->snapshot.entries.size())},
        {QStringLiteral("snapshotBytes"), static_cast<std::int64_t>(texts.snapshot.size())},
        {QStringLiteral("snapshotSha256"), texts.sha},
        {QStringLiteral("runId"), runId},
        {QStringLiteral("databaseMode"), core::enumName(in.settings.databaseMode)},
        {QStringLiteral("syncMode"), in.settings.syncMode},
        {QStringLiteral("activeBranchId"), in.activeBranchId},
        {QStringLiteral("entityCounts"), counts},
        {QStringLiteral("lastSyncAttemptAt"), prepared->lastSyncAttemptAt},
        {QStringLiteral("lastSuccessfulSyncAt"), prepared->lastSuccessfulSyncAt},
        {QStringLiteral("snapshotPieces"), entriesOf(prepared->snapshot.entries)},
        {QStringLiteral("writtenAt"), nowTime.toUtc().toIso8601()},
        {QStringLiteral("currentDocumentHashes"), prepared->currentHashes},
        {QStringLiteral("retiredPieces"), std::move(retired.retired)},
        {QStringLiteral("retiredAt"), std::move(retired.retiredAt)},
    };
    if (texts.hasStamps) {
      headerDoc.set(QStringLiteral("stampsPieces"), entriesOf(prepared->stamps.entries));
      headerDoc.set(QStringLiteral("stampsBytes"), static_cast<std::int64_t>(texts.stamps.size()));
      headerDoc.set(QStringLiteral("stampsSha256"), texts.stampsSha);
    }
    if (!deviceId.isEmpty()) headerDoc.set(kMirroredByKey, deviceId);
    if (encodedSize(headerDoc) + current.size() + 64 > kMaxDocumentBytes) throw TooLarge(current);
    QFuture<void> writingHeader = ctx.documents().runTransaction(
        [current, baseRunId, headerDoc](Transaction& tx) -> QFuture<void> {
          return writeHeaderBody(&tx, current, baseRunId, headerDoc).future();
        });
    co_await writingHeader;
    ++writer.documents;
    ++writer.batches;
    if (in.unfinishedPieces) in.unfinishedPieces->clear();

    // What no header has named for an hour goes.
    int removedPieces = 0;
    if (!retired.removeNow.isEmpty()) {
      WriteBatch removals;
      for (const QString& name : retired.removeNow)
        removals.remove(current + QStringLiteral("/chunks/") + name);
      QFuture<void> removing = ctx.documents().commit(std::move(removals));
      try {
        co_await removing;
        removedPieces = static_cast<int>(retired.removeNow.size());
      } catch (const std::exception&) {
        // Left for good: the header no longer lists them, and no reader needs them.
      }
    }
    if (in.pieces) {
      in.pieces->replace(0, std::move(prepared->snapshot.kept));
      in.pieces->replace(1, std::move(prepared->stamps.kept));
    }
    QHash<QString, QByteArray> hashes = std::move(prepared->hashes);
    if (stillOurs && selective) {
      // Of a run that wrote a few records: the others are as the last run left them.
      QHash<QString, QByteArray> kept = in.previous->documentHashes;
      for (const QString& path : prepared->removedPaths) kept.remove(path);
      kept.insert(hashes);
      hashes = std::move(kept);
    }
    run = LocalDatabaseMirrorRun{.unchanged = prepared->unchanged,
                                 .pieces = pieces,
                                 .removedPieces = removedPieces,
                                 .state = LocalDatabaseMirrorState{
                                     rp, runId, texts.sha, texts.stampsSha, std::move(hashes)}};
  } catch (const CopyMovedOn& e) {
    movedOn = true;
    failure = e.message();
  } catch (const std::exception& e) {
    failure = friendlyCloudSyncError(e);
  }
  releaseOnPool(std::move(prepared));
  if (movedOn) co_return core::Refusal{R::kCopyMovedOn, failure};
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

// A text of a download, joined and checked away from the UI thread.
struct JoinedText {
  QByteArray utf8;
  bool matches = false;     // its SHA-256 is the header's
  bool piecesMatch = true;  // every stored piece is the one its name says
  MirrorPieceCache::Text kept;
};

// `parts` are the texts of the pieces in order; `names` their names ("" for a piece held in the
// header).
JoinedText joinText(const std::vector<QByteArray>& parts, const QStringList& names,
                    const QString& sha) {
  JoinedText out;
  qsizetype size = 0;
  for (const QByteArray& p : parts) size += p.size();
  out.utf8.reserve(size);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const QString& name = names[static_cast<qsizetype>(i)];
    if (!name.isEmpty()) {
      if (!isMirrorPiece(name, parts[i])) out.piecesMatch = false;
      out.kept.pieces.emplace_back(name, std::pair{out.utf8.size(), parts[i].size()});
    }
    out.utf8 += parts[i];
  }
  out.matches = out.piecesMatch && sha256Hex(out.utf8) == sha;
  out.kept.utf8 = out.utf8;
  return out;
}

using R = LocalDatabaseRefusal;

core::Refusal incompleteCopy() {
  return core::Refusal{R::kIncomplete, QStringLiteral("Cloud POS database mirror is incomplete.")};
}

// The pieces joined and checked on the pool; the cache keeps them in `slot` when they match.
Task<core::Result<QByteArray>> joinedOnPool(std::vector<QByteArray> parts, QStringList names,
                                            QString sha, std::shared_ptr<MirrorPieceCache> cache,
                                            int slot) {
  QFuture<JoinedText> joining = QtConcurrent::run(
      [parts = std::move(parts), names, sha] { return joinText(parts, names, sha); });
  JoinedText joined = co_await joining;
  if (!joined.matches)
    co_return core::Refusal{
        R::kCorrupt, QStringLiteral("Cloud POS database mirror does not match its checksum.")};
  if (cache) cache->replace(slot, std::move(joined.kept));
  co_return std::move(joined.utf8);
}

// The pieces a header lists for one text, read (those the cache holds are not), joined and
// checked. `slot` is the cache's.
Task<core::Result<QByteArray>> readPieces(CloudContext ctx, QString current, QStringList entries,
                                          QString sha, std::shared_ptr<MirrorPieceCache> cache,
                                          int slot) {
  std::vector<QByteArray> parts(static_cast<std::size_t>(entries.size()));
  QStringList names;
  std::vector<std::size_t> missing;
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const QString& entry = entries[i];
    if (isInlineEntry(entry)) {
      parts[static_cast<std::size_t>(i)] = entry.mid(1).toUtf8();
      names << QString();
      continue;
    }
    names << entry;
    if (cache) {
      if (const std::optional<QByteArray> held = cache->find(entry)) {
        parts[static_cast<std::size_t>(i)] = QByteArray(held->constData(), held->size());
        continue;
      }
    }
    missing.push_back(static_cast<std::size_t>(i));
  }
  // A few reads in flight at a time, taken in order.
  std::vector<QFuture<DocumentSnapshot>> reads;
  reads.reserve(missing.size());
  std::size_t started = 0;
  for (std::size_t k = 0; k < missing.size(); ++k) {
    while (started < missing.size() && started < k + kPieceReadsInFlight) {
      const QString& name = entries[static_cast<qsizetype>(missing[started])];
      reads.push_back(ctx.documents().get(current + QStringLiteral("/chunks/") + name));
      ++started;
    }
    QFuture<DocumentSnapshot> reading = reads[k];
    const DocumentSnapshot piece = co_await reading;
    reads[k] = QFuture<DocumentSnapshot>();
    const Value& data = piece.data[QStringLiteral("data")];
    const std::size_t at = missing[k];
    if (!piece.exists || !data.isText() || data.toText().isEmpty())
      co_return core::Refusal{R::kIncomplete,
                              QStringLiteral("Cloud POS database mirror is missing chunk %1 of %2.")
                                  .arg(at + 1)
                                  .arg(entries.size())};
    parts[at] = data.toText().toUtf8();
  }
  QFuture<core::Result<QByteArray>> joining =
      joinedOnPool(std::move(parts), names, sha, cache, slot);
  core::Result<QByteArray> joined = co_await joining;
  co_return joined;
}

// The snapshot of the form before pieces: chunks "0000", ... of the header's run.
Task<core::Result<QByteArray>> readLegacyChunks(CloudContext ctx, QString current,
                                                ValueMap header) {
  const Value& countValue = header[QStringLiteral("chunkCount")];
  bool ok = false;
  const int count = countValue.isNumber() ? static_cast<int>(countValue.toInteger())
                                          : countValue.textForm().trimmed().toInt(&ok);
  const QString runId = header[QStringLiteral("runId")].textForm();
  const QString sha = header[QStringLiteral("snapshotSha256")].textForm();
  if (count < 1 || runId.isEmpty() || sha.isEmpty()) co_return incompleteCopy();
  std::vector<QByteArray> parts;
  QStringList names;
  for (int i = 0; i < count; ++i) {
    const QString chunkPath = current + QStringLiteral("/chunks/") + legacyChunkId(i);
    QFuture<DocumentSnapshot> reading = ctx.documents().get(chunkPath);
    const DocumentSnapshot chunk = co_await reading;
    const Value& data = chunk.data[QStringLiteral("data")];
    // A chunk of another run: the upload that wrote it did not finish.
    if (!chunk.exists || !data.isText() || data.toText().isEmpty() ||
        chunk.data[QStringLiteral("runId")].textForm() != runId)
      co_return core::Refusal{R::kIncomplete,
                              QStringLiteral("Cloud POS database mirror is missing chunk %1 of %2.")
                                  .arg(i + 1)
                                  .arg(count)};
    parts.push_back(data.toText().toUtf8());
    names << QString();
  }
  std::shared_ptr<MirrorPieceCache> none;
  QFuture<core::Result<QByteArray>> joining = joinedOnPool(std::move(parts), names, sha, none, -1);
  core::Result<QByteArray> joined = co_await joining;
  co_return joined;
}

Task<LocalDatabaseCopyResult> readTask(CloudContext ctx, QString rawPath,
                                       models::PosSettings settings,
                                       LocalDatabaseReadOptions options) {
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
    QFuture<DocumentSnapshot> readingHeader = ctx.documents().get(current);
    const DocumentSnapshot header = co_await readingHeader;
    if (!header.exists) {
      co_return core::Refusal{
          R::kNotFound,
          QStringLiteral(
              "No cloud POS database mirror found yet. Sync from the desktop app first.")};
    }
    LocalDatabaseCopy copy;
    copy.runId = header.data[QStringLiteral("runId")].textForm();
    copy.writerDeviceId = core::trimText(header.data[kMirroredByKey].textForm());
    for (const char* key : {"writtenAt", "updatedAt"}) {
      if (copy.writtenAt) break;
      copy.writtenAt = core::DateTime::parse(header.data[QLatin1String(key)].textForm());
    }
    if (!options.knownRunId.isEmpty() && copy.runId == options.knownRunId) {
      copy.known = true;
      co_return copy;
    }
    const bool pieces =
        header.data[QStringLiteral("snapshotEncoding")].textForm() == kEncodingOfPieces;
    if (!pieces) {
      // The form before pieces carries no stamps.
      if (options.snapshot) {
        const ValueMap headerData = header.data;
        QFuture<core::Result<QByteArray>> reading = readLegacyChunks(ctx, current, headerData);
        core::Result<QByteArray> text = co_await reading;
        if (!text.ok()) co_return text.refusal();
        copy.snapshotUtf8 = std::move(text).value();
      }
      co_return copy;
    }
    const QString sha = header.data[QStringLiteral("snapshotSha256")].textForm();
    const QStringList snapshotEntries = textsOf(header.data[QStringLiteral("snapshotPieces")]);
    if (copy.runId.isEmpty() || sha.isEmpty() || snapshotEntries.isEmpty())
      co_return incompleteCopy();
    if (header.data.contains(QStringLiteral("stampsSha256"))) {
      const QStringList entries = textsOf(header.data[QStringLiteral("stampsPieces")]);
      const QString stampsSha = header.data[QStringLiteral("stampsSha256")].textForm();
      if (entries.isEmpty()) co_return incompleteCopy();
      QFuture<core::Result<QByteArray>> readingStamps =
          readPieces(ctx, current, entries, stampsSha, options.pieces, 1);
      core::Result<QByteArray> text = co_await readingStamps;
      if (!text.ok()) co_return text.refusal();
      const QByteArray utf8 = std::move(text).value();
      QFuture<std::optional<store::CopyStamps>> reading =
          QtConcurrent::run([utf8] { return readMirrorStampsText(utf8); });
      copy.stamps = co_await reading;
      if (!copy.stamps)
        co_return core::Refusal{
            R::kCorrupt, QStringLiteral("Cloud POS database mirror is not a valid database.")};
    }
    if (options.snapshot) {
      QFuture<core::Result<QByteArray>> readingSnapshot =
          readPieces(ctx, current, snapshotEntries, sha, options.pieces, 0);
      core::Result<QByteArray> text = co_await readingSnapshot;
      if (!text.ok()) co_return text.refusal();
      copy.snapshotUtf8 = std::move(text).value();
    }
    co_return copy;
  } catch (const std::exception& e) {
    co_return core::Refusal{R::kLoadFailed, friendlyDownloadError(e)};
  }
}

Task<LocalDatabaseFetchResult> fetchTask(CloudContext ctx, QString rawPath,
                                         models::PosSettings settings) {
  LocalDatabaseReadOptions options;
  QFuture<LocalDatabaseCopyResult> reading = readTask(ctx, rawPath, settings, options);
  LocalDatabaseCopyResult read = co_await reading;
  if (!read.ok()) co_return read.refusal();
  QByteArray utf8 = std::move(read).value().snapshotUtf8;
  QFuture<std::optional<core::Json>> parsing2 =
      QtConcurrent::run([utf8 = std::move(utf8)] { return core::parseJson(utf8); });
  std::optional<core::Json> parsed = co_await parsing2;
  if (!parsed || !parsed->is_object())
    co_return core::Refusal{R::kCorrupt,
                            QStringLiteral("Cloud POS database mirror is not a valid database.")};
  co_return std::move(*parsed);  // the whole database: moved, never copied
}

}  // namespace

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

QFuture<LocalDatabaseCopyResult> FirestoreLocalDatabaseSync::readLocalDatabaseCopy(
    const QString& restaurantPath, const models::PosSettings& settings,
    LocalDatabaseReadOptions options) const {
  return readTask(context_, restaurantPath, settings, std::move(options));
}

QFuture<LocalDatabaseFetchResult> FirestoreLocalDatabaseSync::fetchLocalDatabaseSnapshot(
    const QString& restaurantPath, const models::PosSettings& settings) const {
  return fetchTask(context_, restaurantPath, settings);
}

}  // namespace cloud
