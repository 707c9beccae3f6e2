/*
 * Turns restaurant records into cloud documents and back, and runs the saves, watches and deletes
 * on them. A save goes through restaurantRecordDocument into a merge on restaurantClients/(slug),
 * then through publicStatusDocument into a replaced publicRestaurantStatus/(slug). Fetches and
 * listeners share identityFromDocument and publicStatusFromDocument, whose lenient readers accept
 * missing or oddly typed keys. Multi-step writes are coroutines that await one write before
 * starting the next. Writers derive the slug from the record, while single-restaurant reads pass
 * the caller's slug through safeDocumentId, so both must give the same id for a saved document to
 * be found.
 */
#include "cloud/restaurant_cloud_identity_service.h"

#include <QSet>

#include "core/text.h"
#include "identity/restaurant_codes.h"
#include "identity/restaurant_links.h"

namespace cloud {

namespace {

// --- Lenient readers: never fail, every key may be missing or of another kind ---

QString text(const Value* v, const QString& fallback = QString()) {
  // Missing, null and empty values all give the fallback, so calls can be nested to try several
  // keys in turn. Text made only of spaces is not empty and is kept.
  if (!v || v->isNull()) return fallback;
  const QString t = v->textForm();
  return t.isEmpty() ? fallback : t;
}

// Absent or unrecognised input is false. Text counts only as "true" in any case, without trimming:
// "TRUE" is true, "yes" is false.
bool flag(const Value* v) {
  if (!v) return false;
  if (v->isBool()) return v->toBool();
  if (v->isNumber()) return v->toDouble() != 0;
  return v->textForm().toLower() == QLatin1String("true");
}

// Unlike flag, this keeps "no clear answer" apart from false, so a caller can go on to another
// key. " Active " is trimmed and lowered to "active" and gives true; "maybe" gives nullopt.
std::optional<bool> optionalFlag(const Value* v) {
  if (!v || v->isNull()) return std::nullopt;
  if (v->isBool()) return v->toBool();
  if (v->isNumber()) return v->toDouble() != 0;
  const QString t = core::trimText(v->textForm()).toLower();
  for (const char* yes : {"true", "yes", "active", "enabled", "1"})
    if (t == QLatin1String(yes)) return true;
  for (const char* no : {"false", "no", "inactive", "disabled", "0"})
    if (t == QLatin1String(no)) return false;
  return std::nullopt;
}

// Accepts both a native timestamp, converted to local time, and the ISO text that dateText writes.
std::optional<core::DateTime> nullableDate(const Value* v) {
  if (!v || v->isNull()) return std::nullopt;
  if (v->isTimestamp()) return v->toTimestamp().toLocal();
  return core::DateTime::parse(v->textForm());
}

// Entries that are not maps are dropped one by one; the rest of the list survives. A value that is
// no list at all gives an empty result.
std::vector<ValueMap> mapList(const Value* v) {
  std::vector<ValueMap> out;
  if (!v || !v->isList()) return out;
  for (const Value& e : v->toList())
    if (e.isMap()) out.push_back(e.toMap());
  return out;
}

// An absent date becomes an explicit null rather than a missing key, so merging it overwrites a
// stored time. nullableDate reads that null back as absent.
Value dateText(const std::optional<core::DateTime>& t) {
  return t ? Value(t->toLocal().toIso8601()) : Value(nullptr);
}

QString slugOf(const models::AdminRestaurantRecord& record) {
  return identity::cloudRestaurantSlug(record);
}

QString clientPath(const QString& slug) { return QStringLiteral("restaurantClients/") + slug; }
QString statusPath(const QString& slug) { return QStringLiteral("publicRestaurantStatus/") + slug; }

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references would dangle after the first co_await.
Task<void> saveTask(CloudContext ctx, models::AdminRestaurantRecord record,
                    std::vector<ValueMap> posUsers, RecordWriter writer) {
  if (!ctx.firebaseAvailable()) co_return;
  const QString slug = slugOf(record);
  const QString now = ctx.nowText();
  ValueMap doc = restaurantRecordDocument(record);
  doc.set(QStringLiteral("restaurantSlug"), slug);
  doc.set(QStringLiteral("posWebLink"), identity::restaurantPosWebLink(record));
  doc.set(QStringLiteral("quorvelLink"), record.customerMenuLink);
  doc.set(QStringLiteral("cloudUpdatedAt"), now);
  // The security keys are removed from the document instead of being blanked: a merge leaves
  // absent keys as stored but would write empty values over them.
  if (writer == RecordWriter::device) {
    ValueMap kept;
    const QStringList& security = restaurantRecordSecurityKeys();
    for (const auto& [key, value] : doc)
      if (!security.contains(key)) kept.set(key, value);
    // A reset this device applied is told; no time is ever written over a pending one.
    if (core::isBlank(record.adminPinResetHash) || !record.adminPinResetAppliedAt)
      kept.erase(QStringLiteral("adminPinResetAppliedAt"));
    doc = std::move(kept);
    // Needed besides the filter above, because the block below would otherwise put posUsers back
    // into the document.
    posUsers.clear();
  }
  // An empty list leaves the key out, so the merge keeps the users already stored. Passing no
  // users therefore cannot clear them.
  if (!posUsers.empty()) {
    ValueList users;
    for (auto& u : posUsers) users.emplace_back(std::move(u));
    doc.set(QStringLiteral("posUsers"), std::move(users));
  }
  const QString path = clientPath(slug);
  co_await ctx.documents().merge(path, doc);
  const QString status = statusPath(slug);
  // The time is read again after the merge has finished, so updatedAt here can be later than
  // cloudUpdatedAt in the record.
  ValueMap statusDoc = publicStatusDocument(record, slug, ctx.nowText());
  co_await ctx.documents().set(status, statusDoc);
}

Task<bool> quorvelTask(CloudContext ctx, models::AdminRestaurantRecord record, bool enabled) {
  if (!ctx.firebaseAvailable()) co_return false;
  const QString slug = slugOf(record);
  // Only these two fields are merged, so the rest of the stored record stays as it is, even if the
  // record passed in is out of date.
  ValueMap fields{{QStringLiteral("quorvelEnabled"), enabled},
                  {QStringLiteral("cloudUpdatedAt"), ctx.nowText()}};
  const QString path = clientPath(slug);
  co_await ctx.documents().merge(path, fields);
  const QString status = statusPath(slug);
  // The new value is passed explicitly because record.quorvelEnabled may still hold the old one.
  // The other status fields do come from the record, since this document is replaced whole.
  ValueMap statusDoc = publicStatusDocument(record, slug, ctx.nowText(), enabled);
  co_await ctx.documents().set(status, statusDoc);
  co_return true;
}

// Deletes what the query finds, a page of at most 400 per batch, until a page comes back short.
Task<void> deletePages(CloudContext ctx, Query query) {
  query.limitedTo(400);
  // The same query is repeated without a cursor because the deleted documents no longer match it.
  // 900 documents go as 400, 400 and 100, and the short page ends the loop; 800 go as 400 and 400,
  // and the empty third page ends it.
  for (;;) {
    const std::vector<DocumentSnapshot> page = co_await ctx.documents().query(query);
    if (page.empty()) co_return;
    WriteBatch batch;
    for (const auto& d : page) batch.remove(d.path);
    co_await ctx.documents().commit(batch);
    if (page.size() < 400) co_return;
  }
}

Task<void> deleteRequestsWhere(CloudContext ctx, QString field, QString value) {
  // An empty value would match requests whose field is itself empty, which may belong to other
  // restaurants.
  if (value.isEmpty()) co_return;
  Query q(QStringLiteral("publicRegistrationRequests"));
  // Takes a single page of at most 25 matches, which fits in one batch.
  q.where(field, FilterOp::equal, Value(value)).limitedTo(25);
  const std::vector<DocumentSnapshot> page = co_await ctx.documents().query(q);
  if (page.empty()) co_return;
  WriteBatch batch;
  for (const auto& d : page) batch.remove(d.path);
  co_await ctx.documents().commit(batch);
}

Task<bool> deleteTask(CloudContext ctx, models::AdminRestaurantRecord record) {
  if (!ctx.firebaseAvailable()) co_return false;
  const QString slug = slugOf(record);
  QStringList requestIds;
  // A request document may be named after any of these three values, so each is tried. Blank ones
  // are skipped, and values that reduce to the same id are removed once: if the request id equals
  // the email, only one removal is queued.
  for (const QString& raw : {record.registrationRequestId, record.email, record.id}) {
    const QString trimmed = core::trimText(raw);
    if (trimmed.isEmpty()) continue;
    const QString id = identity::safeDocumentId(trimmed);
    if (id == QLatin1String("restaurant") || requestIds.contains(id)) continue;
    requestIds << id;
  }
  // Record and public status go in one batch, so neither is left behind without the other.
  WriteBatch main;
  main.remove(clientPath(slug));
  main.remove(statusPath(slug));
  co_await ctx.documents().commit(main);
  if (!requestIds.isEmpty()) {
    WriteBatch requests;
    for (const QString& id : requestIds)
      requests.remove(QStringLiteral("publicRegistrationRequests/") + id);
    co_await ctx.documents().commit(requests);
  }
  // Only this restaurant's own tree: restaurants/(slug), whatever path the record names.
  const QString root = QStringLiteral("restaurants/") + slug;
  // Firestore has no call that drops a collection through a batch, so the documents of each one
  // are queried and removed page by page.
  for (const char* collection : {"/orders", "/menuItems", "/publicMenuItems"}) {
    Query q(root + QLatin1String(collection));
    co_await deletePages(ctx, q);
  }
  // The equality filter is exact. The email is trimmed and lowered before comparing, the domain
  // only trimmed, so requests are found only if stored in that form.
  co_await deleteRequestsWhere(ctx, QStringLiteral("email"),
                               core::trimText(record.email).toLower());
  co_await deleteRequestsWhere(ctx, QStringLiteral("domain"), core::trimText(record.domain));
  co_await deleteRequestsWhere(ctx, QStringLiteral("restaurantSlug"), slug);
  Query users(QStringLiteral("restaurantUsers"));
  users.where(QStringLiteral("restaurantSlug"), FilterOp::equal,
              Value(core::trimText(slug).toLower()));
  co_await deletePages(ctx, users);
  co_return true;
}

}  // namespace

// Empty fields are written too, so merging this document overwrites stored values with empty ones.
// The keys must match those in restaurantRecordFromDocument, or a field is lost on reading back.
ValueMap restaurantRecordDocument(const models::AdminRestaurantRecord& r) {
  return ValueMap{{QStringLiteral("id"), r.id},
                  {QStringLiteral("restaurantName"), r.restaurantName},
                  {QStringLiteral("ownerName"), r.ownerName},
                  {QStringLiteral("email"), r.email},
                  {QStringLiteral("phone"), r.phone},
                  {QStringLiteral("address"), r.address},
                  {QStringLiteral("domain"), r.domain},
                  {QStringLiteral("firestorePath"), r.firestorePath},
                  {QStringLiteral("registrationRequestId"), r.registrationRequestId},
                  {QStringLiteral("customerMenuLink"), r.customerMenuLink},
                  {QStringLiteral("quorvelRouterRedirectLink"), r.quorvelRouterRedirectLink},
                  {QStringLiteral("quorvelEnabled"), r.quorvelEnabled},
                  {QStringLiteral("requestedAt"), dateText(r.requestedAt)},
                  {QStringLiteral("adminPinResetHash"), r.adminPinResetHash},
                  {QStringLiteral("adminPinResetIssuedAt"), dateText(r.adminPinResetIssuedAt)},
                  {QStringLiteral("adminPinResetAppliedAt"), dateText(r.adminPinResetAppliedAt)}};
}

models::AdminRestaurantRecord restaurantRecordFromDocument(const ValueMap& d) {
  models::AdminRestaurantRecord r;
  auto key = [&](const char* k) { return d.find(QLatin1String(k)); };
  // Falls back from id to email to the document's own name. That name is not part of the stored
  // data; callers add it as cloudDocumentId before calling.
  r.id = text(key("id"), text(key("email"), text(key("cloudDocumentId"))));
  r.restaurantName = text(key("restaurantName"));
  r.ownerName = text(key("ownerName"));
  r.email = text(key("email"));
  r.phone = text(key("phone"));
  r.address = text(key("address"));
  r.domain = text(key("domain"));
  r.firestorePath = text(key("firestorePath"));
  r.registrationRequestId = text(key("registrationRequestId"));
  r.quorvelRouterRedirectLink = text(key("quorvelRouterRedirectLink"));
  r.adminPinResetHash = text(key("adminPinResetHash"));
  // saveTask writes the same link under both keys, so either one is enough to restore it.
  r.customerMenuLink = text(key("customerMenuLink"), text(key("quorvelLink")));
  r.quorvelEnabled = flag(key("quorvelEnabled"));
  r.requestedAt = nullableDate(key("requestedAt"));
  r.adminPinResetIssuedAt = nullableDate(key("adminPinResetIssuedAt"));
  r.adminPinResetAppliedAt = nullableDate(key("adminPinResetAppliedAt"));
  return r;
}

std::optional<CloudRestaurantIdentity> identityFromDocument(const DocumentSnapshot& doc) {
  if (!doc.exists) return std::nullopt;
  // The document id is added to a copy, since the snapshot is const. It gives the record its last
  // fallback for an id.
  ValueMap data = doc.data;
  data.set(QStringLiteral("cloudDocumentId"), doc.id());
  CloudRestaurantIdentity identity;
  identity.record = restaurantRecordFromDocument(data);
  identity.posUsers = mapList(doc.data.find(QStringLiteral("posUsers")));
  return identity;
}

// The status document is written with set, not merge, so a field left out here disappears from the
// cloud at the next save. An explicit quorvelEnabled wins over the record, even when it is false.
ValueMap publicStatusDocument(const models::AdminRestaurantRecord& record, const QString& slug,
                              const QString& now, std::optional<bool> quorvelEnabled) {
  return ValueMap{
      {QStringLiteral("restaurantSlug"), slug},
      {QStringLiteral("restaurantName"), record.restaurantName},
      {QStringLiteral("quorvelEnabled"), quorvelEnabled.value_or(record.quorvelEnabled)},
      {QStringLiteral("customerMenuTokenHash"), identity::customerMenuTokenHash(record)},
      {QStringLiteral("updatedAt"), now}};
}

std::optional<PublicRestaurantStatus> publicStatusFromDocument(const DocumentSnapshot& doc) {
  if (!doc.exists) return std::nullopt;
  PublicRestaurantStatus s;
  // The first key with non-blank text wins, so the order of the names is their priority.
  for (const char* k :
       {"customerMenuTokenHash", "tokenHash", "quorvelTokenHash", "customerTokenHash"}) {
    const QString hash = core::trimText(text(doc.data.find(QLatin1String(k))));
    if (!hash.isEmpty()) {
      s.customerMenuTokenHash = hash;
      break;
    }
  }
  std::optional<bool> enabled;
  for (const char* k : {"quorvelEnabled", "quorvelActive", "wifiEnabled", "enabled", "active"}) {
    enabled = optionalFlag(doc.data.find(QLatin1String(k)));
    // Tests whether an answer was found, not whether it is true: a clear "no" under an earlier key
    // stops the search and later keys cannot override it.
    if (enabled) break;
  }
  // Without a clear flag, having a token hash counts as enabled. A hash with no flag gives true, a
  // hash with "disabled" gives false, and neither gives false.
  s.quorvelEnabled = enabled.value_or(!s.customerMenuTokenHash.isEmpty());
  s.restaurantName = text(doc.data.find(QStringLiteral("restaurantName")));
  return s;
}

QFuture<void> RestaurantCloudIdentityService::saveRestaurantRecord(
    const models::AdminRestaurantRecord& record, std::vector<ValueMap> posUsers,
    RecordWriter writer) const {
  // The record is copied into the coroutine, so the caller's reference need only live until this
  // call returns.
  return saveTask(context_, record, std::move(posUsers), writer);
}

// saveTask drops these keys from what a device publishes. A new field of restaurantRecordDocument
// that devices must not write has to be added here. adminPinResetAppliedAt is not listed because
// saveTask decides on it separately.
const QStringList& restaurantRecordSecurityKeys() {
  static const QStringList keys = {QStringLiteral("posUsers"),
                                   QStringLiteral("adminPinResetHash"),
                                   QStringLiteral("adminPinResetIssuedAt"),
                                   QStringLiteral("firestorePath"),
                                   QStringLiteral("email"),
                                   QStringLiteral("ownerUid"),
                                   QStringLiteral("ownerEmail"),
                                   QStringLiteral("cloudAuthEnabled")};
  return keys;
}

QFuture<void> RestaurantCloudIdentityService::savePublicRestaurantStatus(
    const models::AdminRestaurantRecord& record) const {
  if (!canUseFirestore()) return readyFuture();
  const QString slug = slugOf(record);
  // With no override given, the published flag is the record's own quorvelEnabled.
  return context_.documents().set(statusPath(slug),
                                  publicStatusDocument(record, slug, context_.nowText()));
}

QFuture<bool> RestaurantCloudIdentityService::setRestaurantQuorvelEnabled(
    const models::AdminRestaurantRecord& record, bool enabled) const {
  return quorvelTask(context_, record, enabled);
}

std::unique_ptr<Listener> RestaurantCloudIdentityService::watchRestaurantIdentity(
    const QString& slug, IdentityCallback onEvent, ErrorCallback onError) const {
  // A null listener is returned without calling onError, so the caller must check for it. Once
  // listening, a document that does not exist reaches onEvent as nullopt.
  if (!canUseFirestore() || core::trimText(slug).isEmpty()) return nullptr;
  return context_.documents().listen(
      clientPath(identity::safeDocumentId(slug)),
      [onEvent](const DocumentSnapshot& d) { onEvent(identityFromDocument(d)); },
      std::move(onError));
}

QFuture<std::optional<CloudRestaurantIdentity>>
RestaurantCloudIdentityService::fetchRestaurantIdentity(const QString& slug) const {
  // No cloud, a blank slug and a missing document all give nullopt; the caller cannot tell them
  // apart from the result.
  if (!canUseFirestore() || core::trimText(slug).isEmpty())
    return readyFuture(std::optional<CloudRestaurantIdentity>());
  // The conversion runs only when the read succeeds; an exception from it skips the lambda and
  // passes on to the returned future.
  return context_.documents()
      .get(clientPath(identity::safeDocumentId(slug)))
      .then(QtFuture::Launch::Inherit,
            [](const DocumentSnapshot& d) { return identityFromDocument(d); });
}

std::unique_ptr<Listener> RestaurantCloudIdentityService::watchPublicRestaurantStatus(
    const QString& slug, StatusCallback onEvent, ErrorCallback onError) const {
  if (!canUseFirestore() || core::trimText(slug).isEmpty()) return nullptr;
  return context_.documents().listen(
      statusPath(identity::safeDocumentId(slug)),
      [onEvent](const DocumentSnapshot& d) { onEvent(publicStatusFromDocument(d)); },
      std::move(onError));
}

QFuture<std::optional<PublicRestaurantStatus>>
RestaurantCloudIdentityService::fetchPublicRestaurantStatus(const QString& slug) const {
  if (!canUseFirestore() || core::trimText(slug).isEmpty())
    return readyFuture(std::optional<PublicRestaurantStatus>());
  return context_.documents()
      .get(statusPath(identity::safeDocumentId(slug)))
      .then(QtFuture::Launch::Inherit,
            [](const DocumentSnapshot& d) { return publicStatusFromDocument(d); });
}

std::unique_ptr<Listener> RestaurantCloudIdentityService::watchAdminRestaurantRecords(
    RecordsCallback onRecords, ErrorCallback onError) const {
  if (!canUseFirestore()) return nullptr;
  return context_.documents().listen(
      Query(QStringLiteral("restaurantClients")),
      [onRecords](const std::vector<DocumentSnapshot>& docs) {
        // The list is rebuilt from the full set of documents in each event, so onRecords receives
        // a complete replacement and not a change to apply.
        std::vector<models::AdminRestaurantRecord> records;
        for (const auto& d : docs) {
          ValueMap data = d.data;
          data.set(QStringLiteral("cloudDocumentId"), d.id());
          records.push_back(restaurantRecordFromDocument(data));
        }
        onRecords(records);
      },
      std::move(onError));
}

QFuture<bool> RestaurantCloudIdentityService::deleteRestaurantRecord(
    const models::AdminRestaurantRecord& record) const {
  return deleteTask(context_, record);
}

std::unique_ptr<Listener> FirestoreRegistrationSync::watchPublicRegistrationRequests(
    RequestsCallback onRequests, ErrorCallback onError) const {
  if (!context_.firebaseAvailable()) return nullptr;
  Query q(QStringLiteral("publicRegistrationRequests"));
  // Firestore leaves out documents that lack the field a query is ordered by, so a request without
  // requestedAt is not delivered.
  q.orderedBy(QStringLiteral("requestedAt"), true).limitedTo(100);
  return context_.documents().listen(
      q,
      [onRequests](const std::vector<DocumentSnapshot>& docs) {
        std::vector<ValueMap> out;
        for (const auto& d : docs) {
          ValueMap data = d.data;
          // The document's id replaces any requestId stored in the data, so the value names the
          // document the request was read from.
          data.set(QStringLiteral("requestId"), d.id());
          out.push_back(std::move(data));
        }
        onRequests(out);
      },
      std::move(onError));
}

}  // namespace cloud
