// The operator's directory of restaurants and this device's own record in it: the store's
// directory operations and the RestaurantDirectory part (restaurant_directory.h) that does them.

#include <algorithm>

#include "codecs/restaurant_codec.h"
#include "core/json_text.h"
#include "core/lenient.h"
#include "core/text.h"
#include "identity/restaurant_codes.h"
#include "identity/restaurant_links.h"
#include "store/pin_guard.h"
#include "store/pos_store.h"
#include "store/restaurant_directory.h"

namespace store {

namespace {

using Record = models::AdminRestaurantRecord;

// Two records count as the same when their stored texts are equal.
bool sameStoredForm(const Record& a, const Record& b) {
  return core::compactJson(codecs::adminRestaurantToJson(a)) ==
         core::compactJson(codecs::adminRestaurantToJson(b));
}

bool sameLinks(const Record& a, const Record& b) {
  return a.domain == b.domain && a.firestorePath == b.firestorePath &&
         a.customerMenuLink == b.customerMenuLink &&
         a.quorvelRouterRedirectLink == b.quorvelRouterRedirectLink;
}

// A text value of a request map; anything else counts as "".
QString requestText(const core::Json& request, const char* key) {
  return core::lenient::asString(core::lenient::field(request, key));
}

// Whether a new record with this code, cloud path and cloud slug would take the place of the
// other record in links, routes or cloud documents.
bool claimsPlaceOf(const QString& code, const QString& firestorePath, const QString& slug,
                   const Record& other) {
  const QString otherCode = identity::adminRestaurantPublicCodeFor(
      other.domain, other.email, other.firestorePath, other.id, other.restaurantName);
  const QString otherPathCode = identity::adminRouteCodeFromFirestorePath(other.firestorePath);
  const QString otherDomainCode = identity::adminRouteCodeFromDomain(other.domain);
  if (code == otherCode || code == otherPathCode || code == otherDomainCode) return true;
  const QString otherPath = core::trimText(other.firestorePath);
  if (!otherPath.isEmpty() && otherPath == firestorePath) return true;
  return slug == identity::cloudRestaurantSlug(other);
}

}  // namespace

// ------------------------------------------------------------------ the store's operations

RecordList<models::AdminRestaurantRecord> InMemoryPosStore::adminRestaurantRecords() {
  return directory_->adminRestaurantRecords();
}

int InMemoryPosStore::adminQuorvelRestaurantCount() {
  return directory_->adminQuorvelRestaurantCount();
}

QString InMemoryPosStore::currentRestaurantAuthSlug() {
  return directory_->currentRestaurantAuthSlug();
}

std::shared_ptr<models::AdminRestaurantRecord> InMemoryPosStore::currentAdminRestaurantRecord() {
  return directory_->currentAdminRestaurantRecord();
}

void InMemoryPosStore::syncCurrentRestaurantAdminRecord() {
  directory_->syncCurrentRestaurantAdminRecord();
}

int InMemoryPosStore::importCloudAdminRestaurantRecords(
    const RecordList<models::AdminRestaurantRecord>& records) {
  return directory_->importCloudAdminRestaurantRecords(records);
}

int InMemoryPosStore::importPublicRegistrationRequests(const std::vector<core::Json>& requests) {
  return directory_->importPublicRegistrationRequests(requests);
}

std::shared_ptr<models::AdminRestaurantRecord> InMemoryPosStore::createAdminRestaurantFromPanel(
    const QString& restaurantName, const QString& ownerName, const QString& email,
    const QString& phone, const QString& address, const QString& domain) {
  return directory_->createAdminRestaurantFromPanel(restaurantName, ownerName, email, phone,
                                                    address, domain);
}

void InMemoryPosStore::updateAdminRestaurantDetails(
    std::shared_ptr<models::AdminRestaurantRecord> record, const QString& restaurantName,
    const QString& ownerName, const QString& email, const QString& phone, const QString& address,
    const QString& domain, const QString& firestorePath) {
  directory_->updateAdminRestaurantDetails(std::move(record), restaurantName, ownerName, email,
                                           phone, address, domain, firestorePath);
}

bool InMemoryPosStore::resetRestaurantAdminPin(
    std::shared_ptr<models::AdminRestaurantRecord> record, const QString& pin) {
  return directory_->resetRestaurantAdminPin(std::move(record), pin);
}

void InMemoryPosStore::deleteAdminRestaurant(
    std::shared_ptr<models::AdminRestaurantRecord> record) {
  directory_->deleteAdminRestaurant(std::move(record));
}

// ------------------------------------------------------------------------------ the directory

RestaurantDirectory::Records RestaurantDirectory::adminRestaurantRecords() {
  RecordList<Record> list;
  bool rewritten = false;
  for (const auto& record : store_.adminRestaurants) {
    const Record before = *record;
    identity::normalizeAdminRestaurantLinks(*record, store_.settings, store_.secureRandom());
    if (!sameLinks(before, *record)) rewritten = true;
    list.push_back(record);
  }
  // A link rewritten here (a token issued for the first time above all) must survive a restart.
  if (rewritten) store_.scheduleDeferredNotification();

  if (const auto current = currentAdminRestaurantRecord()) {
    identity::normalizeAdminRestaurantLinks(*current, store_.settings, store_.secureRandom());
    auto same = std::find_if(list.begin(), list.end(),
                             [&](const auto& record) { return record->id == current->id; });
    if (same != list.end()) {
      *same = current;
    } else {
      list.insert(list.begin(), current);
    }
  }

  const core::DateTime noDate = core::DateTime::fromFields(1900, 1, 1);
  std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
    return a->requestedAt.value_or(noDate) > b->requestedAt.value_or(noDate);
  });
  return list;
}

int RestaurantDirectory::adminQuorvelRestaurantCount() {
  const auto records = adminRestaurantRecords();
  return static_cast<int>(std::count_if(records.begin(), records.end(),
                                        [](const auto& record) { return record->quorvelEnabled; }));
}

QString RestaurantDirectory::currentRestaurantAuthSlug() {
  if (const auto current = currentAdminRestaurantRecord()) {
    const QString fromPath = identity::adminRouteCodeFromFirestorePath(current->firestorePath);
    if (!fromPath.isEmpty()) return fromPath;
    const QString fromDomain = identity::adminRouteCodeFromDomain(current->domain);
    if (!fromDomain.isEmpty()) return fromDomain;
  }
  return identity::adminRouteCodeFromFirestorePath(store_.settings.firestoreRestaurantPath);
}

QString RestaurantDirectory::currentAdminRestaurantId() const {
  const QString email = identity::identityLower(core::trimText(store_.restaurantAccount.email));
  if (!email.isEmpty()) return email;
  const QString name = core::trimText(store_.restaurantAccount.restaurantName);
  return identity::restaurantSlug(name.isEmpty() ? store_.settings.businessName : name);
}

std::shared_ptr<models::AdminRestaurantRecord> RestaurantDirectory::adminRestaurantById(
    const QString& id) const {
  for (const auto& record : store_.adminRestaurants) {
    if (record->id == id) return record;
  }
  return nullptr;
}

std::shared_ptr<models::AdminRestaurantRecord> RestaurantDirectory::adminRestaurantForCurrentPath()
    const {
  const QString p = identity::identityLower(
      identity::adminRouteCodeFromFirestorePath(store_.settings.firestoreRestaurantPath));
  const QString d =
      identity::identityLower(identity::adminRouteCodeFromDomain(store_.restaurantAccount.domain));
  for (const auto& record : store_.adminRestaurants) {
    if (!p.isEmpty() && p == identity::identityLower(identity::adminRouteCodeFromFirestorePath(
                                 record->firestorePath))) {
      return record;
    }
    if (!d.isEmpty() &&
        d == identity::identityLower(identity::adminRouteCodeFromDomain(record->domain))) {
      return record;
    }
  }
  return nullptr;
}

std::shared_ptr<models::AdminRestaurantRecord> RestaurantDirectory::currentAdminRestaurantRecord() {
  if (core::isBlank(store_.restaurantAccount.restaurantName) &&
      core::isBlank(store_.restaurantAccount.email)) {
    return nullptr;
  }
  const QString id = currentAdminRestaurantId();
  auto stored = adminRestaurantById(id);
  if (!stored) stored = adminRestaurantForCurrentPath();

  const QString accountName = core::trimText(store_.restaurantAccount.restaurantName);
  const QString name = accountName.isEmpty() ? store_.settings.businessName : accountName;
  const QString code = identity::adminRestaurantPublicCodeFor(
      stored ? stored->domain : store_.restaurantAccount.domain, store_.restaurantAccount.email,
      stored ? stored->firestorePath : store_.settings.firestoreRestaurantPath, id, name);

  const QString tokenBefore = store_.settings.customerMenuToken;
  const QString token = identity::adminRestaurantTokenFor(
      stored ? stored->customerMenuLink : QString(), store_.settings.customerMenuToken, true,
      store_.settings, store_.secureRandom());
  // The token just issued is now the settings' own: it is saved with a notification of its own.
  if (store_.settings.customerMenuToken != tokenBefore) store_.scheduleDeferredNotification();

  const QString domain = identity::adminRestaurantDomain(
      !core::isBlank(store_.restaurantAccount.domain) ? store_.restaurantAccount.domain
                                                      : (stored ? stored->domain : QString()),
      code, store_.settings);
  const QString link = identity::adminRestaurantQuorvelLink(domain, token);

  auto record = std::make_shared<Record>();
  record->id = id;
  record->restaurantName = name;
  record->ownerName = store_.restaurantAccount.ownerName;
  record->email = store_.restaurantAccount.email;
  record->phone = store_.restaurantAccount.phone;
  record->address = store_.restaurantAccount.address;
  record->domain = domain;
  record->firestorePath = identity::normalizedAdminFirestorePath(
      stored ? stored->firestorePath : store_.settings.firestoreRestaurantPath, code);
  record->registrationRequestId = QString();
  record->customerMenuLink = link;
  record->quorvelRouterRedirectLink = identity::adminRestaurantQuorvelRouterLink(link);
  record->quorvelEnabled = stored ? stored->quorvelEnabled : store_.settings.quorvelPortalConnected;
  if (stored) {
    record->adminPinResetHash = stored->adminPinResetHash;
    record->adminPinResetIssuedAt = stored->adminPinResetIssuedAt;
    record->adminPinResetAppliedAt = stored->adminPinResetAppliedAt;
  }
  return record;
}

void RestaurantDirectory::upsertAdminRestaurantRecord(
    const std::shared_ptr<models::AdminRestaurantRecord>& record) {
  if (!record || store_.deletedAdminRestaurantIds.contains(record->id)) return;
  for (auto& stored : store_.adminRestaurants) {
    if (stored->id == record->id) {
      stored = record;
      return;
    }
  }
  store_.adminRestaurants.insert(store_.adminRestaurants.begin(), record);
}

void RestaurantDirectory::syncCurrentRestaurantAdminRecord() {
  if (const auto current = currentAdminRestaurantRecord()) upsertAdminRestaurantRecord(current);
}

bool RestaurantDirectory::isCurrentAdminRestaurant(const models::AdminRestaurantRecord& record) {
  // A current record exists exactly when the account names the restaurant; its id is this one.
  if (core::isBlank(store_.restaurantAccount.restaurantName) &&
      core::isBlank(store_.restaurantAccount.email)) {
    return false;
  }
  return currentAdminRestaurantId() == record.id;
}

int RestaurantDirectory::importCloudAdminRestaurantRecords(const Records& records) {
  int taken = 0;
  for (const auto& incoming : records) {
    if (!incoming) continue;
    const QString id = core::trimText(incoming->id);
    if (id.isEmpty() && core::isBlank(incoming->email)) continue;
    if (!id.isEmpty() && store_.deletedAdminRestaurantIds.contains(id)) continue;
    const auto stored = adminRestaurantById(incoming->id);
    if (stored && sameStoredForm(*stored, *incoming)) continue;
    upsertAdminRestaurantRecord(incoming);
    ++taken;
  }
  if (taken > 0) {
    store_.settings.backupStatus =
        QStringLiteral("Cloud admin records updated: %1 restaurant(s).").arg(taken);
    store_.pendingSyncSkip = true;
    store_.notifyListeners();
  }
  return taken;
}

int RestaurantDirectory::importPublicRegistrationRequests(const std::vector<core::Json>& requests) {
  int imported = 0;
  for (const auto& request : requests) {
    const QString name = core::trimText(requestText(request, "restaurantName"));
    const QString owner = core::trimText(requestText(request, "ownerName"));
    const QString email = core::trimText(requestText(request, "email"));
    const QString phone = core::trimText(requestText(request, "phone"));
    const QString address = core::trimText(requestText(request, "address"));
    const QString id = identity::identityLower(email);
    if (name.isEmpty() || id.isEmpty() || store_.deletedAdminRestaurantIds.contains(id) ||
        adminRestaurantById(id)) {
      continue;
    }
    // Nor may it become the record of a restaurant that already has one under this e-mail: the
    // device's own (whose record is looked up by this id first) or one stored under another id.
    const bool emailHasRecord = std::any_of(
        store_.adminRestaurants.begin(), store_.adminRestaurants.end(), [&](const auto& stored) {
          return identity::identityLower(core::trimText(stored->email)) == id;
        });
    if (emailHasRecord || isCurrentAdminRestaurant(Record{.id = id})) continue;

    const QString requestPath = requestText(request, "firestorePath");
    const QString requestDomain = requestText(request, "domain");
    QString code;
    const QString pathCode = identity::adminRouteCodeFromFirestorePath(requestPath);
    const QString domainCode = identity::adminRouteCodeFromDomain(requestDomain);
    if (identity::looksLikePublicRestaurantCode(pathCode)) {
      code = pathCode;
    } else if (identity::looksLikePublicRestaurantCode(domainCode)) {
      code = domainCode;
    } else {
      code = identity::restaurantPublicCode(id, id, name);
    }

    auto pathFor = [&](const QString& routeCode) {
      const QString path = core::trimText(requestPath);
      if (path.isEmpty() || path == QStringLiteral("restaurants/main") ||
          path.startsWith(QStringLiteral("restaurants/"))) {
        return QStringLiteral("restaurants/") + routeCode;
      }
      return path;
    };
    auto record = std::make_shared<Record>();
    record->restaurantName = name;
    record->firestorePath = pathFor(code);
    record->domain = identity::adminRestaurantDomain(requestDomain, code, store_.settings);

    // A request is outside input: it never takes over the code, path or slug of a restaurant
    // already in the directory, whatever its path or domain say.
    auto others = store_.adminRestaurants;
    if (const auto current = currentAdminRestaurantRecord()) others.push_back(current);
    const bool taken = std::any_of(others.begin(), others.end(), [&](const auto& other) {
      return claimsPlaceOf(code, record->firestorePath, identity::cloudRestaurantSlug(*record),
                           *other);
    });
    if (taken) {
      code = identity::newRestaurantRouteCode(name, store_.secureRandom(), store_.clock());
      record->firestorePath = QStringLiteral("restaurants/") + code;
      record->domain = identity::adminRestaurantDomain(requestDomain, code, store_.settings);
    }

    const QString token =
        identity::adminRestaurantTokenFor(QString(), requestText(request, "quorvelToken"), false,
                                          store_.settings, store_.secureRandom());
    const QString link = identity::adminRestaurantQuorvelLink(record->domain, token);
    const auto requestedAt = core::DateTime::parse(requestText(request, "requestedAt"));

    record->id = id;
    record->ownerName = owner;
    record->email = id;
    record->phone = phone;
    record->address = address;
    record->registrationRequestId = requestText(request, "requestId");
    record->customerMenuLink = link;
    record->quorvelRouterRedirectLink = identity::adminRestaurantQuorvelRouterLink(link);
    record->quorvelEnabled = false;
    record->requestedAt = requestedAt ? *requestedAt : store_.now();
    upsertAdminRestaurantRecord(record);
    ++imported;
  }
  if (imported > 0) {
    store_.settings.backupStatus =
        QStringLiteral("Imported %1 public registration request(s).").arg(imported);
    store_.pendingSyncSkip = true;
    store_.notifyListeners();
  }
  return imported;
}

std::shared_ptr<models::AdminRestaurantRecord> RestaurantDirectory::createAdminRestaurantFromPanel(
    const QString& restaurantName, const QString& ownerName, const QString& email,
    const QString& phone, const QString& address, const QString& domain) {
  const core::DateTime at = store_.now();
  const QString name = core::trimText(restaurantName);
  QString id = identity::identityLower(core::trimText(email));
  if (id.isEmpty()) {
    id = identity::restaurantSlug(name.isEmpty() ? QStringLiteral("restaurant") : name);
  }
  if (adminRestaurantById(id)) id += QStringLiteral("-") + QString::number(store_.nextIdMicros());
  store_.deletedAdminRestaurantIds.erase(id);

  const QString code = identity::newRestaurantRouteCode(
      name.isEmpty() ? QStringLiteral("restaurant") : name, store_.secureRandom(), store_.clock());
  const QString restaurantDomain = identity::adminRestaurantDomain(domain, code, store_.settings);
  const QString link = identity::adminRestaurantQuorvelLink(
      restaurantDomain, identity::newQuorvelToken(store_.secureRandom()));

  auto record = std::make_shared<Record>();
  record->id = id;
  record->restaurantName = name.isEmpty() ? QStringLiteral("Restaurant") : name;
  record->ownerName = core::trimText(ownerName);
  record->email = core::trimText(email);
  record->phone = core::trimText(phone);
  record->address = core::trimText(address);
  record->domain = restaurantDomain;
  record->firestorePath = QStringLiteral("restaurants/") + code;
  record->customerMenuLink = link;
  record->quorvelRouterRedirectLink = identity::adminRestaurantQuorvelRouterLink(link);
  record->quorvelEnabled = true;
  record->requestedAt = at;
  upsertAdminRestaurantRecord(record);
  store_.notifyListeners();
  return record;
}

void RestaurantDirectory::updateAdminRestaurantDetails(
    std::shared_ptr<models::AdminRestaurantRecord> record, const QString& restaurantName,
    const QString& ownerName, const QString& email, const QString& phone, const QString& address,
    const QString& domain, const QString& firestorePath) {
  if (!record) return;
  const QString name = core::trimText(restaurantName);
  const QString owner = core::trimText(ownerName);
  const QString mail = core::trimText(email);
  const QString phoneText = core::trimText(phone);
  const QString addressText = core::trimText(address);
  if (name.isEmpty() || owner.isEmpty() || mail.isEmpty() || phoneText.isEmpty() ||
      addressText.isEmpty()) {
    return;
  }
  record->restaurantName = name;
  record->ownerName = owner;
  record->email = mail;
  record->phone = phoneText;
  record->address = addressText;
  record->domain = core::trimText(domain);
  record->firestorePath = core::trimText(firestorePath);
  upsertAdminRestaurantRecord(record);
  if (isCurrentAdminRestaurant(*record)) {
    store_._applyAdminRecordToCurrentAccount(*record);
    store_.settings.firestoreRestaurantPath = record->firestorePath;
    store_.settings.quorvelPortalConnected = record->quorvelEnabled;
  }
  store_.pendingSyncSkip = true;
  store_.notifyListeners();
}

bool RestaurantDirectory::resetRestaurantAdminPin(
    std::shared_ptr<models::AdminRestaurantRecord> record, const QString& pin) {
  if (!record) return false;
  const QString trimmed = core::trimText(pin);
  if (!PinGuard::isValidPin(trimmed)) return false;
  record->adminPinResetHash = store_.pinGuard_->encodePin(trimmed);
  record->adminPinResetIssuedAt = store_.now();
  record->adminPinResetAppliedAt.reset();
  upsertAdminRestaurantRecord(record);
  if (isCurrentAdminRestaurant(*record)) {
    const auto admin = store_._ensurePrimaryAdminUser(trimmed);
    admin->pin = store_.pinGuard_->encodePin(trimmed);
    record->adminPinResetAppliedAt = store_.now();
    store_.settings.backupStatus = QStringLiteral("Admin PIN reset by admin panel.");
    syncCurrentRestaurantAdminRecord();
  }
  store_.notifyListeners();
  return true;
}

void RestaurantDirectory::deleteAdminRestaurant(
    std::shared_ptr<models::AdminRestaurantRecord> record) {
  if (!record) return;
  const QString id = core::trimText(record->id);
  if (!id.isEmpty()) store_.deletedAdminRestaurantIds.insert(id);
  std::erase_if(store_.adminRestaurants,
                [&](const auto& stored) { return stored->id == record->id; });
  const QString status = QStringLiteral("Restaurant record deleted by admin panel.");
  store_.settings.backupStatus = status;
  if (isCurrentAdminRestaurant(*record)) {
    store_.restaurantAccount = models::RestaurantAccount{};
    store_.settings.databaseMode = models::DatabaseMode::localOnly;
    store_.settings.quorvelPortalConnected = false;
    store_.settings.backupStatus = status;
  }
  store_.pendingSyncSkip = true;
  store_.notifyListeners();
}

}  // namespace store
