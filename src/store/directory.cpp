#include <algorithm>

#include "core/json_text.h"
#include "core/lenient.h"
#include "core/text.h"
#include "identity/restaurant_codes.h"
#include "identity/restaurant_links.h"
#include "persistence/codecs/restaurant_codec.h"
#include "store/pos_store.h"

// The operator's directory of restaurants, and this device's own record in it.

namespace store {

namespace {

using Record = models::AdminRestaurantRecord;

// Two records count as the same when their stored texts are equal.
bool sameStoredForm(const Record& a, const Record& b) {
  return core::compactJson(codecs::_adminRestaurantToJson(a)) ==
         core::compactJson(codecs::_adminRestaurantToJson(b));
}

bool sameLinks(const Record& a, const Record& b) {
  return a.domain == b.domain && a.firestorePath == b.firestorePath &&
         a.customerMenuLink == b.customerMenuLink &&
         a.quorvelRouterRedirectLink == b.quorvelRouterRedirectLink;
}

// A text value of a request map; anything else counts as "".
QString requestText(const core::Json& request, const char* key) {
  return core::lenient::_string(core::lenient::_field(request, key));
}

// Whether a new record with this code, cloud path and cloud slug would take the place of the
// other record in links, routes or cloud documents.
bool claimsPlaceOf(const QString& code, const QString& firestorePath, const QString& slug,
                   const Record& other) {
  const QString otherCode = identity::_adminRestaurantPublicCodeFor(
      other.domain, other.email, other.firestorePath, other.id, other.restaurantName);
  const QString otherPathCode = identity::_adminRouteCodeFromFirestorePath(other.firestorePath);
  const QString otherDomainCode = identity::_adminRouteCodeFromDomain(other.domain);
  if (code == otherCode || code == otherPathCode || code == otherDomainCode) return true;
  const QString otherPath = core::trimText(other.firestorePath);
  if (!otherPath.isEmpty() && otherPath == firestorePath) return true;
  return slug == identity::cloudRestaurantSlug(other);
}

}  // namespace

RecordList<models::AdminRestaurantRecord> InMemoryPosStore::adminRestaurantRecords() {
  RecordList<Record> list;
  bool rewritten = false;
  for (const auto& record : adminRestaurants) {
    const Record before = *record;
    identity::_normalizeAdminRestaurantLinks(*record, settings, *random_);
    if (!sameLinks(before, *record)) rewritten = true;
    list.push_back(record);
  }
  // A link rewritten here (a token issued for the first time above all) must survive a restart.
  if (rewritten) scheduleDeferredNotification();

  if (const auto current = _currentAdminRestaurantRecord()) {
    identity::_normalizeAdminRestaurantLinks(*current, settings, *random_);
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

int InMemoryPosStore::adminQuorvelRestaurantCount() {
  const auto records = adminRestaurantRecords();
  return static_cast<int>(std::count_if(records.begin(), records.end(),
                                        [](const auto& record) { return record->quorvelEnabled; }));
}

QString InMemoryPosStore::currentRestaurantAuthSlug() {
  if (const auto current = _currentAdminRestaurantRecord()) {
    const QString fromPath = identity::_adminRouteCodeFromFirestorePath(current->firestorePath);
    if (!fromPath.isEmpty()) return fromPath;
    const QString fromDomain = identity::_adminRouteCodeFromDomain(current->domain);
    if (!fromDomain.isEmpty()) return fromDomain;
  }
  return identity::_adminRouteCodeFromFirestorePath(settings.firestoreRestaurantPath);
}

QString InMemoryPosStore::_currentAdminRestaurantId() const {
  const QString email = identity::identityLower(core::trimText(restaurantAccount.email));
  if (!email.isEmpty()) return email;
  const QString name = core::trimText(restaurantAccount.restaurantName);
  return identity::_restaurantSlug(name.isEmpty() ? settings.businessName : name);
}

std::shared_ptr<models::AdminRestaurantRecord> InMemoryPosStore::_adminRestaurantById(
    const QString& id) const {
  for (const auto& record : adminRestaurants) {
    if (record->id == id) return record;
  }
  return nullptr;
}

std::shared_ptr<models::AdminRestaurantRecord> InMemoryPosStore::_adminRestaurantForCurrentPath()
    const {
  const QString p = identity::identityLower(
      identity::_adminRouteCodeFromFirestorePath(settings.firestoreRestaurantPath));
  const QString d =
      identity::identityLower(identity::_adminRouteCodeFromDomain(restaurantAccount.domain));
  for (const auto& record : adminRestaurants) {
    if (!p.isEmpty() && p == identity::identityLower(identity::_adminRouteCodeFromFirestorePath(
                                 record->firestorePath))) {
      return record;
    }
    if (!d.isEmpty() &&
        d == identity::identityLower(identity::_adminRouteCodeFromDomain(record->domain))) {
      return record;
    }
  }
  return nullptr;
}

std::shared_ptr<models::AdminRestaurantRecord> InMemoryPosStore::_currentAdminRestaurantRecord() {
  if (core::isBlank(restaurantAccount.restaurantName) && core::isBlank(restaurantAccount.email)) {
    return nullptr;
  }
  const QString id = _currentAdminRestaurantId();
  auto stored = _adminRestaurantById(id);
  if (!stored) stored = _adminRestaurantForCurrentPath();

  const QString accountName = core::trimText(restaurantAccount.restaurantName);
  const QString name = accountName.isEmpty() ? settings.businessName : accountName;
  const QString code = identity::_adminRestaurantPublicCodeFor(
      stored ? stored->domain : restaurantAccount.domain, restaurantAccount.email,
      stored ? stored->firestorePath : settings.firestoreRestaurantPath, id, name);

  const QString tokenBefore = settings.customerMenuToken;
  const QString token =
      identity::_adminRestaurantTokenFor(stored ? stored->customerMenuLink : QString(),
                                         settings.customerMenuToken, true, settings, *random_);
  // The token just issued is now the settings' own: it is saved with a notification of its own.
  if (settings.customerMenuToken != tokenBefore) scheduleDeferredNotification();

  const QString domain = identity::_adminRestaurantDomain(
      !core::isBlank(restaurantAccount.domain) ? restaurantAccount.domain
                                               : (stored ? stored->domain : QString()),
      code, settings);
  const QString link = identity::_adminRestaurantQuorvelLink(domain, token);

  auto record = std::make_shared<Record>();
  record->id = id;
  record->restaurantName = name;
  record->ownerName = restaurantAccount.ownerName;
  record->email = restaurantAccount.email;
  record->phone = restaurantAccount.phone;
  record->address = restaurantAccount.address;
  record->domain = domain;
  record->firestorePath = identity::_normalizedAdminFirestorePath(
      stored ? stored->firestorePath : settings.firestoreRestaurantPath, code);
  record->registrationRequestId = QString();
  record->customerMenuLink = link;
  record->quorvelRouterRedirectLink = identity::_adminRestaurantQuorvelRouterLink(link);
  record->quorvelEnabled = stored ? stored->quorvelEnabled : settings.quorvelPortalConnected;
  if (stored) {
    record->adminPinResetHash = stored->adminPinResetHash;
    record->adminPinResetIssuedAt = stored->adminPinResetIssuedAt;
    record->adminPinResetAppliedAt = stored->adminPinResetAppliedAt;
  }
  return record;
}

std::shared_ptr<models::AdminRestaurantRecord> InMemoryPosStore::currentAdminRestaurantRecord() {
  return _currentAdminRestaurantRecord();
}

void InMemoryPosStore::_upsertAdminRestaurantRecord(
    const std::shared_ptr<models::AdminRestaurantRecord>& record) {
  if (!record || deletedAdminRestaurantIds.contains(record->id)) return;
  for (auto& stored : adminRestaurants) {
    if (stored->id == record->id) {
      stored = record;
      return;
    }
  }
  adminRestaurants.insert(adminRestaurants.begin(), record);
}

void InMemoryPosStore::_syncCurrentRestaurantAdminRecord() {
  if (const auto current = _currentAdminRestaurantRecord()) _upsertAdminRestaurantRecord(current);
}

bool InMemoryPosStore::_isCurrentAdminRestaurant(const models::AdminRestaurantRecord& record) {
  // A current record exists exactly when the account names the restaurant; its id is this one.
  if (core::isBlank(restaurantAccount.restaurantName) && core::isBlank(restaurantAccount.email)) {
    return false;
  }
  return _currentAdminRestaurantId() == record.id;
}

int InMemoryPosStore::importCloudAdminRestaurantRecords(
    const RecordList<models::AdminRestaurantRecord>& records) {
  int taken = 0;
  for (const auto& incoming : records) {
    if (!incoming) continue;
    const QString id = core::trimText(incoming->id);
    if (id.isEmpty() && core::isBlank(incoming->email)) continue;
    if (!id.isEmpty() && deletedAdminRestaurantIds.contains(id)) continue;
    const auto stored = _adminRestaurantById(incoming->id);
    if (stored && sameStoredForm(*stored, *incoming)) continue;
    _upsertAdminRestaurantRecord(incoming);
    ++taken;
  }
  if (taken > 0) {
    settings.backupStatus =
        QStringLiteral("Cloud admin records updated: %1 restaurant(s).").arg(taken);
    pendingSyncSkip = true;
    notifyListeners();
  }
  return taken;
}

int InMemoryPosStore::importPublicRegistrationRequests(const std::vector<core::Json>& requests) {
  int imported = 0;
  for (const auto& request : requests) {
    const QString name = core::trimText(requestText(request, "restaurantName"));
    const QString owner = core::trimText(requestText(request, "ownerName"));
    const QString email = core::trimText(requestText(request, "email"));
    const QString phone = core::trimText(requestText(request, "phone"));
    const QString address = core::trimText(requestText(request, "address"));
    const QString id = identity::identityLower(email);
    if (name.isEmpty() || id.isEmpty() || deletedAdminRestaurantIds.contains(id) ||
        _adminRestaurantById(id)) {
      continue;
    }
    // Nor may it become the record of a restaurant that already has one under this e-mail: the
    // device's own (whose record is looked up by this id first) or one stored under another id.
    const bool emailHasRecord =
        std::any_of(adminRestaurants.begin(), adminRestaurants.end(), [&](const auto& stored) {
          return identity::identityLower(core::trimText(stored->email)) == id;
        });
    if (emailHasRecord || _isCurrentAdminRestaurant(Record{.id = id})) continue;

    const QString requestPath = requestText(request, "firestorePath");
    const QString requestDomain = requestText(request, "domain");
    QString code;
    const QString pathCode = identity::_adminRouteCodeFromFirestorePath(requestPath);
    const QString domainCode = identity::_adminRouteCodeFromDomain(requestDomain);
    if (identity::_looksLikePublicRestaurantCode(pathCode)) {
      code = pathCode;
    } else if (identity::_looksLikePublicRestaurantCode(domainCode)) {
      code = domainCode;
    } else {
      code = identity::_restaurantPublicCode(id, id, name);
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
    record->domain = identity::_adminRestaurantDomain(requestDomain, code, settings);

    // A request is outside input: it never takes over the code, path or slug of a restaurant
    // already in the directory, whatever its path or domain say.
    auto others = adminRestaurants;
    if (const auto current = _currentAdminRestaurantRecord()) others.push_back(current);
    const bool taken = std::any_of(others.begin(), others.end(), [&](const auto& other) {
      return claimsPlaceOf(code, record->firestorePath, identity::cloudRestaurantSlug(*record),
                           *other);
    });
    if (taken) {
      code = identity::_newRestaurantRouteCode(name, *random_, clock());
      record->firestorePath = QStringLiteral("restaurants/") + code;
      record->domain = identity::_adminRestaurantDomain(requestDomain, code, settings);
    }

    const QString token = identity::_adminRestaurantTokenFor(
        QString(), requestText(request, "quorvelToken"), false, settings, *random_);
    const QString link = identity::_adminRestaurantQuorvelLink(record->domain, token);
    const auto requestedAt = core::DateTime::parse(requestText(request, "requestedAt"));

    record->id = id;
    record->ownerName = owner;
    record->email = id;
    record->phone = phone;
    record->address = address;
    record->registrationRequestId = requestText(request, "requestId");
    record->customerMenuLink = link;
    record->quorvelRouterRedirectLink = identity::_adminRestaurantQuorvelRouterLink(link);
    record->quorvelEnabled = false;
    record->requestedAt = requestedAt ? *requestedAt : now();
    _upsertAdminRestaurantRecord(record);
    ++imported;
  }
  if (imported > 0) {
    settings.backupStatus =
        QStringLiteral("Imported %1 public registration request(s).").arg(imported);
    pendingSyncSkip = true;
    notifyListeners();
  }
  return imported;
}

std::shared_ptr<models::AdminRestaurantRecord> InMemoryPosStore::createAdminRestaurantFromPanel(
    const QString& restaurantName, const QString& ownerName, const QString& email,
    const QString& phone, const QString& address, const QString& domain) {
  const core::DateTime at = now();
  const QString name = core::trimText(restaurantName);
  QString id = identity::identityLower(core::trimText(email));
  if (id.isEmpty()) {
    id = identity::_restaurantSlug(name.isEmpty() ? QStringLiteral("restaurant") : name);
  }
  if (_adminRestaurantById(id)) id += QStringLiteral("-") + QString::number(nextIdMicros());
  deletedAdminRestaurantIds.erase(id);

  const QString code = identity::_newRestaurantRouteCode(
      name.isEmpty() ? QStringLiteral("restaurant") : name, *random_, clock());
  const QString restaurantDomain = identity::_adminRestaurantDomain(domain, code, settings);
  const QString link =
      identity::_adminRestaurantQuorvelLink(restaurantDomain, identity::_newQuorvelToken(*random_));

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
  record->quorvelRouterRedirectLink = identity::_adminRestaurantQuorvelRouterLink(link);
  record->quorvelEnabled = true;
  record->requestedAt = at;
  _upsertAdminRestaurantRecord(record);
  notifyListeners();
  return record;
}

void InMemoryPosStore::updateAdminRestaurantDetails(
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
  _upsertAdminRestaurantRecord(record);
  if (_isCurrentAdminRestaurant(*record)) {
    _applyAdminRecordToCurrentAccount(*record);
    settings.firestoreRestaurantPath = record->firestorePath;
    settings.quorvelPortalConnected = record->quorvelEnabled;
  }
  pendingSyncSkip = true;
  notifyListeners();
}

bool InMemoryPosStore::resetRestaurantAdminPin(
    std::shared_ptr<models::AdminRestaurantRecord> record, const QString& pin) {
  if (!record) return false;
  const QString trimmed = core::trimText(pin);
  if (!_isValidPin(trimmed)) return false;
  record->adminPinResetHash = _encodePin(trimmed);
  record->adminPinResetIssuedAt = now();
  record->adminPinResetAppliedAt.reset();
  _upsertAdminRestaurantRecord(record);
  if (_isCurrentAdminRestaurant(*record)) {
    const auto admin = _ensurePrimaryAdminUser(trimmed);
    admin->pin = _encodePin(trimmed);
    record->adminPinResetAppliedAt = now();
    settings.backupStatus = QStringLiteral("Admin PIN reset by admin panel.");
    _syncCurrentRestaurantAdminRecord();
  }
  notifyListeners();
  return true;
}

void InMemoryPosStore::deleteAdminRestaurant(
    std::shared_ptr<models::AdminRestaurantRecord> record) {
  if (!record) return;
  const QString id = core::trimText(record->id);
  if (!id.isEmpty()) deletedAdminRestaurantIds.insert(id);
  std::erase_if(adminRestaurants, [&](const auto& stored) { return stored->id == record->id; });
  const QString status = QStringLiteral("Restaurant record deleted by admin panel.");
  settings.backupStatus = status;
  if (_isCurrentAdminRestaurant(*record)) {
    restaurantAccount = models::RestaurantAccount{};
    settings.databaseMode = models::DatabaseMode::localOnly;
    settings.quorvelPortalConnected = false;
    settings.backupStatus = status;
  }
  pendingSyncSkip = true;
  notifyListeners();
}

}  // namespace store
