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
  // Comparing through the codec means a field counts as soon as the codec writes it, with no list
  // of fields to keep here.
  return core::compactJson(codecs::adminRestaurantToJson(a)) ==
         core::compactJson(codecs::adminRestaurantToJson(b));
}

// Tells adminRestaurantRecords whether normalizing changed a stored record. A further field that
// the normalizing comes to rewrite must be compared here too, or a change to that field alone
// would not be stored.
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
  // The other record can be reached by three codes: its public code, the one in its path and the
  // one in its domain. They may differ, so a match with one of them is enough.
  const QString otherCode = identity::adminRestaurantPublicCodeFor(
      other.domain, other.email, other.firestorePath, other.id, other.restaurantName);
  const QString otherPathCode = identity::adminRouteCodeFromFirestorePath(other.firestorePath);
  const QString otherDomainCode = identity::adminRouteCodeFromDomain(other.domain);
  if (code == otherCode || code == otherPathCode || code == otherDomainCode) return true;
  const QString otherPath = core::trimText(other.firestorePath);
  // Two records without a path do not clash over it, hence the test for an empty one.
  if (!otherPath.isEmpty() && otherPath == firestorePath) return true;
  return slug == identity::cloudRestaurantSlug(other);
}

}  // namespace

// ------------------------------------------------------------------ the store's operations

const QString InMemoryPosStore::DirectoryRefusal::kInvalid = QStringLiteral("directory-invalid");

namespace {

// The directory getters rewrite stored links and may issue the device's phone-menu token: what
// they change is told on the next turn of the event loop, not to a listener that may be reading.
StoreTransaction getterTransaction(InMemoryPosStore& store) {
  // Each getter below keeps the result in a local, so that the transaction spans the directory
  // call and the edits made in it.
  return store.transaction(ChangeOrigin::counter, ChangeReach::everywhere, Announce::nextTurn);
}

}  // namespace

RecordList<models::AdminRestaurantRecord> InMemoryPosStore::adminRestaurantRecords() {
  auto tx = getterTransaction(*this);
  return directory_->adminRestaurantRecords();
}

int InMemoryPosStore::adminQuorvelRestaurantCount() {
  auto tx = getterTransaction(*this);
  return directory_->adminQuorvelRestaurantCount();
}

QString InMemoryPosStore::currentRestaurantAuthSlug() {
  auto tx = getterTransaction(*this);
  return directory_->currentRestaurantAuthSlug();
}

std::shared_ptr<const models::AdminRestaurantRecord>
InMemoryPosStore::currentAdminRestaurantRecord() {
  auto tx = getterTransaction(*this);
  return directory_->currentAdminRestaurantRecord();
}

void InMemoryPosStore::syncCurrentRestaurantAdminRecord() {
  // Part of reading a snapshot: saved, but told to no one until the next change is.
  auto tx = transaction(ChangeOrigin::load, ChangeReach::thisInstallation, Announce::withNext);
  directory_->syncCurrentRestaurantAdminRecord();
}

int InMemoryPosStore::importCloudAdminRestaurantRecords(
    const RecordList<models::AdminRestaurantRecord>& records) {
  // A refused change gives 0, the same answer as an import that brought nothing new.
  if (_refusedChange()) return 0;
  auto tx = transaction(ChangeOrigin::cloud, ChangeReach::thisInstallation);
  return directory_->importCloudAdminRestaurantRecords(records);
}

int InMemoryPosStore::importPublicRegistrationRequests(const std::vector<core::Json>& requests) {
  if (_refusedChange()) return 0;
  auto tx = transaction(ChangeOrigin::cloud, ChangeReach::thisInstallation);
  return directory_->importPublicRegistrationRequests(requests);
}

std::shared_ptr<const models::AdminRestaurantRecord>
InMemoryPosStore::createAdminRestaurantFromPanel(const QString& restaurantName,
                                                 const QString& ownerName, const QString& email,
                                                 const QString& phone, const QString& address,
                                                 const QString& domain) {
  // Callers must be ready for null: it is the answer to a refused change.
  if (_refusedChange()) return nullptr;
  auto tx = transaction();
  return directory_->createAdminRestaurantFromPanel(restaurantName, ownerName, email, phone,
                                                    address, domain);
}

void InMemoryPosStore::updateAdminRestaurantDetails(
    std::shared_ptr<const models::AdminRestaurantRecord> record, const QString& restaurantName,
    const QString& ownerName, const QString& email, const QString& phone, const QString& address,
    const QString& domain, const QString& firestorePath) {
  // The method returns nothing, so a caller cannot tell a refused edit from one that was made.
  if (_refusedChange()) return;
  // The console's own edit of the directory: saved here, not queued for the cloud.
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
  directory_->updateAdminRestaurantDetails(record, restaurantName, ownerName, email, phone, address,
                                           domain, firestorePath);
}

core::Result<> InMemoryPosStore::resetRestaurantAdminPin(
    std::shared_ptr<const models::AdminRestaurantRecord> record, const QString& pin) {
  // Here the refusal itself goes back to the caller, who can tell it from the directory's own
  // refusal of a bad PIN.
  if (auto refused = _refusedChange()) return *refused;
  auto tx = transaction();
  return directory_->resetRestaurantAdminPin(record, pin);
}

void InMemoryPosStore::deleteAdminRestaurant(
    std::shared_ptr<const models::AdminRestaurantRecord> record) {
  if (_refusedChange()) return;
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
  directory_->deleteAdminRestaurant(record);
}

// ------------------------------------------------------------------------------ the directory

RestaurantDirectory::Records RestaurantDirectory::adminRestaurantRecords() {
  // Joins the stored records, their links normalized, with the record built from this device's
  // account. Reading can therefore write: it needs the transaction opened by the store's getter.
  Records list;
  for (const auto& record : store_.adminRestaurants_) {
    // Stored records are shared and const, so the links are worked out on a copy, and the store is
    // touched only when they differ.
    Record normalized = *record;
    identity::normalizeAdminRestaurantLinks(normalized, store_.settings_, store_.secureRandom());
    // A link rewritten here (a token issued for the first time above all) must survive a restart.
    if (!sameLinks(*record, normalized)) store_._edit(record) = std::move(normalized);
    // The loop variable refers to the store's own entry, so what is listed here is what that entry
    // holds after a possible edit.
    list.push_back(record);
  }

  // The account is the fresher source for this device's restaurant: its record takes the place of
  // the stored one with the same id, or joins the list when there is none. This changes the
  // returned list, not the stored one.
  if (const auto current = currentAdminRestaurantRecord()) {
    identity::normalizeAdminRestaurantLinks(*current, store_.settings_, store_.secureRandom());
    auto same = std::find_if(list.begin(), list.end(),
                             [&](const auto& record) { return record->id == current->id; });
    if (same != list.end()) {
      *same = current;
    } else {
      list.insert(list.begin(), current);
    }
  }

  const core::DateTime noDate = core::DateTime::fromFields(1900, 1, 1);
  // Newest request first. A record without a date counts as 1 January 1900: given May 2024, no
  // date and June 2024, the order is June, May, no date. The sort is stable, so records with equal
  // dates keep their order.
  std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
    return a->requestedAt.value_or(noDate) > b->requestedAt.value_or(noDate);
  });
  return list;
}

// Counts over the full list, so this device's restaurant is included even when it has no stored
// record, and links may be rewritten as in any reading of that list.
int RestaurantDirectory::adminQuorvelRestaurantCount() {
  const auto records = adminRestaurantRecords();
  return static_cast<int>(std::count_if(records.begin(), records.end(),
                                        [](const auto& record) { return record->quorvelEnabled; }));
}

// Tries the record's path, then its domain, then the path in the settings. The last also serves an
// account with neither name nor e-mail, and is returned as it comes, even when empty.
QString RestaurantDirectory::currentRestaurantAuthSlug() {
  if (const auto current = currentAdminRestaurantRecord()) {
    const QString fromPath = identity::adminRouteCodeFromFirestorePath(current->firestorePath);
    if (!fromPath.isEmpty()) return fromPath;
    const QString fromDomain = identity::adminRouteCodeFromDomain(current->domain);
    if (!fromDomain.isEmpty()) return fromDomain;
  }
  return identity::adminRouteCodeFromFirestorePath(store_.settings_.firestoreRestaurantPath);
}

// The id is the account's e-mail, trimmed and passed through identityLower, or else a slug of the
// name. Imported requests and restaurants made in the panel derive an id from an e-mail in the
// same way, so this must stay in step with them.
QString RestaurantDirectory::currentAdminRestaurantId() const {
  const models::RestaurantAccount& account = store_.restaurantAccount_;
  const QString email = identity::identityLower(core::trimText(account.email));
  if (!email.isEmpty()) return email;
  const QString name = core::trimText(account.restaurantName);
  return identity::restaurantSlug(name.isEmpty() ? store_.settings_.businessName : name);
}

// Ids are compared exactly as stored, with no trimming or change of case; null means there is no
// such record.
std::shared_ptr<const Record> RestaurantDirectory::adminRestaurantById(const QString& id) const {
  for (const auto& record : store_.adminRestaurants_) {
    if (record->id == id) return record;
  }
  return nullptr;
}

// Finds this device's record by route when its id does not. The first record in store order that
// matches by path or by domain wins: a domain match early in the list goes before a path match
// further down.
std::shared_ptr<const Record> RestaurantDirectory::adminRestaurantForCurrentPath() const {
  const QString p = identity::identityLower(
      identity::adminRouteCodeFromFirestorePath(store_.settings_.firestoreRestaurantPath));
  const QString d =
      identity::identityLower(identity::adminRouteCodeFromDomain(store_.restaurantAccount_.domain));
  for (const auto& record : store_.adminRestaurants_) {
    // Without the tests for an empty code, a device without a path or domain would match the first
    // record that lacks one as well.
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

// Builds a new record from the account, the settings and the stored record, and leaves storing it
// to the caller. It may issue the menu token and so change the settings, which is why it needs an
// open transaction. Null means the account has neither name nor e-mail.
std::shared_ptr<Record> RestaurantDirectory::currentAdminRestaurantRecord() {
  const models::RestaurantAccount& account = store_.restaurantAccount_;
  models::PosSettings& settings = store_.settings_;
  if (core::isBlank(account.restaurantName) && core::isBlank(account.email)) return nullptr;
  const QString id = currentAdminRestaurantId();
  auto stored = adminRestaurantById(id);
  // The id follows the account's e-mail, so a changed e-mail gives an id that no record has. The
  // route can still lead to the earlier record, whose path, menu token and PIN reset then carry
  // over.
  if (!stored) stored = adminRestaurantForCurrentPath();

  const QString accountName = core::trimText(account.restaurantName);
  const QString name = accountName.isEmpty() ? settings.businessName : accountName;
  const QString code = identity::adminRestaurantPublicCodeFor(
      stored ? stored->domain : account.domain, account.email,
      stored ? stored->firestorePath : settings.firestoreRestaurantPath, id, name);

  // Kept for comparison, as the next call can write a new token into the settings it is given.
  const QString tokenBefore = settings.customerMenuToken;
  const QString token = identity::adminRestaurantTokenFor(
      stored ? stored->customerMenuLink : QString(), settings.customerMenuToken, true, settings,
      store_.secureRandom());
  // The token just issued is now the settings' own: it must survive a restart. It stands in for
  // the placeholder, no setting anyone chose: the settings stay dated as they were, so that a
  // new installation's settings do not seem newer than those of the copy it opens.
  if (settings.customerMenuToken != tokenBefore) {
    store_._tx().settingsChanged();
    store_._keepSettingsStamp();
  }

  // The account's domain goes first here; the stored one fills in only when the account's is
  // blank.
  const QString domain = identity::adminRestaurantDomain(
      !core::isBlank(account.domain) ? account.domain : (stored ? stored->domain : QString()), code,
      settings);
  const QString link = identity::adminRestaurantQuorvelLink(domain, token);

  auto record = std::make_shared<Record>();
  record->id = id;
  record->restaurantName = name;
  record->ownerName = account.ownerName;
  record->email = account.email;
  record->phone = account.phone;
  record->address = account.address;
  record->domain = domain;
  record->firestorePath = identity::normalizedAdminFirestorePath(
      stored ? stored->firestorePath : settings.firestoreRestaurantPath, code);
  record->registrationRequestId = QString();
  record->customerMenuLink = link;
  record->quorvelRouterRedirectLink = identity::adminRestaurantQuorvelRouterLink(link);
  // The stored record decides once there is one; until then the portal setting does.
  // updateAdminRestaurantDetails copies the value back the other way.
  record->quorvelEnabled = stored ? stored->quorvelEnabled : settings.quorvelPortalConnected;
  // The account knows nothing of a PIN reset. Without this copy, syncCurrentRestaurantAdminRecord
  // would replace the stored record with one that has lost it.
  if (stored) {
    record->adminPinResetHash = stored->adminPinResetHash;
    record->adminPinResetIssuedAt = stored->adminPinResetIssuedAt;
    record->adminPinResetAppliedAt = stored->adminPinResetAppliedAt;
  }
  return record;
}

// The way by which new and replaced records enter the stored list. An id marked as deleted is
// turned away without a word, so a sync or an import cannot bring a deleted restaurant back;
// whoever wants it back must clear the mark first.
void RestaurantDirectory::upsertAdminRestaurantRecord(const std::shared_ptr<const Record>& record) {
  if (!record || store_.deletedAdminRestaurantIds_.contains(record->id)) return;
  for (auto& stored : store_.adminRestaurants_) {
    if (stored->id == record->id) {
      // The record as it is stored already: nothing changes.
      if (stored == record || sameStoredForm(*stored, *record)) return;
      // The entry is pointed at the new record and the old one is left unchanged, so anyone still
      // holding the old one keeps reading consistent values.
      stored = record;
      store_._note(RecordKind::adminRestaurant, record->id);
      return;
    }
  }
  store_.adminRestaurants_.insert(store_.adminRestaurants_.begin(), record);
  store_._noteAdded(RecordKind::adminRestaurant, record->id);
}

void RestaurantDirectory::syncCurrentRestaurantAdminRecord() {
  if (const auto current = currentAdminRestaurantRecord()) upsertAdminRestaurantRecord(current);
}

// Works from the id alone, without building the current record, so that asking never issues a
// token.
bool RestaurantDirectory::isCurrentAdminRestaurant(const Record& record) {
  // A current record exists exactly when the account names the restaurant; its id is this one.
  if (core::isBlank(store_.restaurantAccount_.restaurantName) &&
      core::isBlank(store_.restaurantAccount_.email)) {
    return false;
  }
  return currentAdminRestaurantId() == record.id;
}

int RestaurantDirectory::importCloudAdminRestaurantRecords(const Records& records) {
  int taken = 0;
  for (const auto& incoming : records) {
    if (!incoming) continue;
    const QString id = core::trimText(incoming->id);
    // An id or an e-mail is enough to go on; a record with neither could not be told from others.
    if (id.isEmpty() && core::isBlank(incoming->email)) continue;
    if (!id.isEmpty() && store_.deletedAdminRestaurantIds_.contains(id)) continue;
    const auto stored = adminRestaurantById(incoming->id);
    // Unchanged records are left out before the count. Of three incoming records, one unchanged
    // and one with a deleted id, the result is 1, and the status speaks of one restaurant.
    if (stored && sameStoredForm(*stored, *incoming)) continue;
    upsertAdminRestaurantRecord(incoming);
    ++taken;
  }
  if (taken > 0) {
    store_._setStatus(QStringLiteral("Cloud admin records updated: %1 restaurant(s).").arg(taken));
  }
  return taken;
}

// Turns requests into directory records, adding new ones and never changing one that is there.
// Name and e-mail are required; owner, phone and address may be empty. The result counts the
// records added.
int RestaurantDirectory::importPublicRegistrationRequests(const std::vector<core::Json>& requests) {
  int imported = 0;
  for (const auto& request : requests) {
    const QString name = core::trimText(requestText(request, "restaurantName"));
    const QString owner = core::trimText(requestText(request, "ownerName"));
    const QString email = core::trimText(requestText(request, "email"));
    const QString phone = core::trimText(requestText(request, "phone"));
    const QString address = core::trimText(requestText(request, "address"));
    const QString id = identity::identityLower(email);
    // The e-mail is the id, so a request sent twice is taken once, and one for a deleted
    // restaurant is not taken at all.
    if (name.isEmpty() || id.isEmpty() || store_.deletedAdminRestaurantIds_.contains(id) ||
        adminRestaurantById(id)) {
      continue;
    }
    // Nor may it become the record of a restaurant that already has one under this e-mail: the
    // device's own (whose record is looked up by this id first) or one stored under another id.
    const auto& stored = store_.adminRestaurants_;
    const bool emailHasRecord = std::any_of(stored.begin(), stored.end(), [&](const auto& other) {
      return identity::identityLower(core::trimText(other->email)) == id;
    });
    // The record made here carries just an id, which is the one field isCurrentAdminRestaurant
    // reads.
    if (emailHasRecord || isCurrentAdminRestaurant(Record{.id = id})) continue;

    const QString requestPath = requestText(request, "firestorePath");
    const QString requestDomain = requestText(request, "domain");
    QString code;
    // The code in the path goes before the one in the domain, and each counts only if it looks
    // like a public code. Otherwise one is made from the e-mail and the name.
    const QString pathCode = identity::adminRouteCodeFromFirestorePath(requestPath);
    const QString domainCode = identity::adminRouteCodeFromDomain(requestDomain);
    if (identity::looksLikePublicRestaurantCode(pathCode)) {
      code = pathCode;
    } else if (identity::looksLikePublicRestaurantCode(domainCode)) {
      code = domainCode;
    } else {
      code = identity::restaurantPublicCode(id, id, name);
    }

    // A path that is empty or under restaurants/ is rebuilt from the chosen code, so path and code
    // agree: with code c7, restaurants/old becomes restaurants/c7. A path elsewhere, such as
    // tenants/a1, is kept.
    auto pathFor = [&](const QString& routeCode) {
      const QString path = core::trimText(requestPath);
      if (path.isEmpty() || path == QStringLiteral("restaurants/main") ||
          path.startsWith(QStringLiteral("restaurants/"))) {
        return QStringLiteral("restaurants/") + routeCode;
      }
      return path;
    };
    // Name, path and domain are filled in first because the slug compared below is made from this
    // partly filled record. The rest follows once the code is settled.
    auto record = std::make_shared<Record>();
    record->restaurantName = name;
    record->firestorePath = pathFor(code);
    record->domain = identity::adminRestaurantDomain(requestDomain, code, store_.settings_);

    // A request is outside input: it never takes over the code, path or slug of a restaurant
    // already in the directory, whatever its path or domain say.
    Records others = store_.adminRestaurants_;
    // This device's restaurant may have no stored record, so it is added by hand. The list is
    // taken anew for each request, so a request imported earlier in the same run also counts as
    // holding its place.
    if (const auto current = currentAdminRestaurantRecord()) others.push_back(current);
    const bool taken = std::any_of(others.begin(), others.end(), [&](const auto& other) {
      return claimsPlaceOf(code, record->firestorePath, identity::cloudRestaurantSlug(*record),
                           *other);
    });
    // Code, path and domain change together. Here even a path outside restaurants/ is given up,
    // since it may be the very thing that clashed.
    if (taken) {
      code = identity::newRestaurantRouteCode(name, store_.secureRandom(), store_.clock());
      record->firestorePath = QStringLiteral("restaurants/") + code;
      record->domain = identity::adminRestaurantDomain(requestDomain, code, store_.settings_);
    }

    const QString token =
        identity::adminRestaurantTokenFor(QString(), requestText(request, "quorvelToken"), false,
                                          store_.settings_, store_.secureRandom());
    // The link holds the domain, so it must be built after the clash check, which may have
    // replaced it.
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
    // A requested restaurant starts switched off, while one made in the panel starts switched on.
    record->quorvelEnabled = false;
    // A missing or unreadable date becomes the time of import, so the record sorts among the
    // newest instead of last.
    record->requestedAt = requestedAt ? *requestedAt : store_.now();
    upsertAdminRestaurantRecord(record);
    ++imported;
  }
  if (imported > 0) {
    store_._setStatus(QStringLiteral("Imported %1 public registration request(s).").arg(imported));
  }
  return imported;
}

std::shared_ptr<const Record> RestaurantDirectory::createAdminRestaurantFromPanel(
    const QString& restaurantName, const QString& ownerName, const QString& email,
    const QString& phone, const QString& address, const QString& domain) {
  // Always makes a new record, even when fields are blank or the e-mail is already in use; it
  // never edits an existing one.
  const core::DateTime at = store_.now();
  const QString name = core::trimText(restaurantName);
  QString id = identity::identityLower(core::trimText(email));
  if (id.isEmpty()) {
    id = identity::restaurantSlug(name.isEmpty() ? QStringLiteral("restaurant") : name);
  }
  // A taken id gets a number at its end: with cafe stored and 17 as the next number, the new id is
  // cafe-17.
  if (adminRestaurantById(id)) id += QStringLiteral("-") + QString::number(store_.nextIdMicros());
  // A restaurant made again under a deleted id is a new one.
  if (store_.deletedAdminRestaurantIds_.erase(id) > 0) store_._fieldsChanged();

  const QString code = identity::newRestaurantRouteCode(
      name.isEmpty() ? QStringLiteral("restaurant") : name, store_.secureRandom(), store_.clock());
  const QString restaurantDomain = identity::adminRestaurantDomain(domain, code, store_.settings_);
  // The token comes from the random source alone and not from this device's settings, so the new
  // restaurant does not share this device's menu token.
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
  return record;
}

void RestaurantDirectory::updateAdminRestaurantDetails(
    const std::shared_ptr<const Record>& record, const QString& restaurantName,
    const QString& ownerName, const QString& email, const QString& phone, const QString& address,
    const QString& domain, const QString& firestorePath) {
  // A null record or a blank among the five contact fields leaves everything as it was, with no
  // message. Domain and path may be blank.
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
  // The copy keeps the id even when the e-mail changes, so the upsert replaces the record instead
  // of adding a second one. The links are not rebuilt here; the next reading of the list
  // normalizes them.
  auto edited = std::make_shared<Record>(*record);
  edited->restaurantName = name;
  edited->ownerName = owner;
  edited->email = mail;
  edited->phone = phoneText;
  edited->address = addressText;
  edited->domain = core::trimText(domain);
  edited->firestorePath = core::trimText(firestorePath);
  upsertAdminRestaurantRecord(edited);
  // This must be asked before the account is changed. The account's id is worked out from its
  // e-mail, so an account already holding a new e-mail would no longer match the id the record
  // kept.
  if (isCurrentAdminRestaurant(*edited)) {
    store_._applyAdminRecordToCurrentAccount(*edited);
    models::PosSettings& settings = store_._settings();
    // The settings follow the record, since the current record and the auth slug fall back on
    // their path.
    settings.firestoreRestaurantPath = edited->firestorePath;
    settings.quorvelPortalConnected = edited->quorvelEnabled;
  }
}

core::Result<> RestaurantDirectory::resetRestaurantAdminPin(
    const std::shared_ptr<const Record>& record, const QString& pin) {
  const QString trimmed = core::trimText(pin);
  // Checked before anything is written, so a refused reset leaves the earlier PIN and reset in
  // force.
  if (!record || !PinGuard::isValidPin(trimmed)) {
    return core::Result<>::refused(InMemoryPosStore::DirectoryRefusal::kInvalid, QString());
  }
  auto reset = std::make_shared<Record>(*record);
  reset->adminPinResetHash = store_.pinGuard_->encodePin(trimmed);
  reset->adminPinResetIssuedAt = store_.now();
  // A new reset starts as not applied. For another restaurant it stays so in this record; for this
  // device's own the time is set below.
  reset->adminPinResetAppliedAt.reset();
  // This device's own restaurant takes the PIN at once.
  const bool current = isCurrentAdminRestaurant(*reset);
  if (current) {
    const auto admin = store_._ensurePrimaryAdminUser(trimmed);
    store_._tx().edit(admin).pin = store_.pinGuard_->encodePin(trimmed);
    // Tickets hold the user who opened them as stored: their texts change with the PIN.
    store_._noteTicketsThatEmbed(
        [&admin](const models::Ticket& ticket) { return ticket.openedBy == admin; });
    reset->adminPinResetAppliedAt = store_.now();
  }
  // Stored before the sync below, which builds its record from the stored one and takes the PIN
  // reset fields from there.
  upsertAdminRestaurantRecord(reset);
  if (current) {
    store_._setStatus(QStringLiteral("Admin PIN reset by admin panel."));
    syncCurrentRestaurantAdminRecord();
  }
  return {};
}

void RestaurantDirectory::deleteAdminRestaurant(const std::shared_ptr<const Record>& record) {
  if (!record) return;
  const QString id = core::trimText(record->id);
  // The id is remembered so that later syncs and imports do not restore the record. Deleting it
  // again finds the id already there and reports no change of fields.
  if (!id.isEmpty() && store_.deletedAdminRestaurantIds_.insert(id).second) {
    store_._fieldsChanged();
  }
  if (std::erase_if(store_.adminRestaurants_,
                    [&](const auto& stored) { return stored->id == record->id; }) > 0) {
    store_._noteRemoved(RecordKind::adminRestaurant, record->id);
  }
  store_._setStatus(QStringLiteral("Restaurant record deleted by admin panel."));
  // Removing the stored record is not enough for this device's own restaurant: as long as the
  // account names it, currentAdminRestaurantRecord builds it again and the list shows it. So the
  // account is emptied as well, and the settings go back to local data with the portal off.
  if (isCurrentAdminRestaurant(*record)) {
    store_.restaurantAccount_ = models::RestaurantAccount{};
    store_._fieldsChanged();
    models::PosSettings& settings = store_._settings();
    settings.databaseMode = models::DatabaseMode::localOnly;
    settings.quorvelPortalConnected = false;
  }
}

}  // namespace store
