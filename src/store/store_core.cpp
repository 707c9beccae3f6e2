// The store's core: construction and the first-start seed, notification, the status line and
// logs, counts and sync status, settings and modes, and the active branch.

#include <QMetaObject>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "codecs/settings_codec.h"
#include "core/text.h"
#include "store/einvoice_chain.h"
#include "store/pin_guard.h"
#include "store/pos_store.h"
#include "store/print_texts.h"
#include "store/restaurant_directory.h"

namespace store {

namespace {

// Trimmed, and cut to the limit with "..." appended when longer.
QString _limitDiagnosticText(const QString& text, int limit) {
  // Trimming comes before the cut, so white space around the text does not use up any of the
  // limit.
  return core::cutWithEllipsis(core::trimText(text), limit);
}

// The ids come from fixed literals, so every store made from the seed starts with the same
// category ids.
std::shared_ptr<models::MenuCategory> seededCategory(const char16_t* id, const char16_t* name,
                                                     std::uint32_t color) {
  auto category = std::make_shared<models::MenuCategory>();
  category->id = QString::fromUtf16(id);
  category->name = QString::fromUtf16(name);
  category->color = color;
  category->fixedPrice = true;
  return category;
}

// One text serves as both the shown name and the system printer name, and the printer belongs to
// the main branch.
std::shared_ptr<models::AppPrinter> defaultPrinter(const char16_t* id, const char16_t* name) {
  auto printer = std::make_shared<models::AppPrinter>();
  printer->id = QString::fromUtf16(id);
  printer->name = QString::fromUtf16(name);
  printer->systemPrinterName = QString::fromUtf16(name);
  printer->branchId = QString::fromUtf16(models::kMainBranchId);
  return printer;
}

}  // namespace

// ------------------------------------------------------------------------------ construction

InMemoryPosStore::InMemoryPosStore(StoreContents contents, StoreServices services, QObject* parent)
    : QObject(parent),
      users_(std::move(contents.users)),
      tables_(std::move(contents.tables)),
      categories_(std::move(contents.categories)),
      menuItems_(std::move(contents.menuItems)),
      modifierGroups_(std::move(contents.modifierGroups)),
      inventory_(std::move(contents.inventory)),
      customers_(std::move(contents.customers)),
      locations_(std::move(contents.locations)),
      settings_(std::move(contents.settings)),
      tickets_(std::move(contents.tickets)),
      printJobs_(std::move(contents.printJobs)),
      cashMovements_(std::move(contents.cashMovements)),
      stockMovements_(std::move(contents.stockMovements)),
      quorvelSessions_(std::move(contents.quorvelSessions)),
      onlineOrderDrafts_(std::move(contents.onlineOrderDrafts)),
      apiIntegrations_(std::move(contents.apiIntegrations)),
      vendors_(std::move(contents.vendors)),
      purchaseBills_(std::move(contents.purchaseBills)),
      databaseActions_(std::move(contents.databaseActions)),
      appErrorLogs_(std::move(contents.appErrorLogs)),
      orderAlerts_(std::move(contents.orderAlerts)),
      deductStockPurchasesFromCash_(contents.deductStockPurchasesFromCash),
      unreadWifiOrderCount_(contents.unreadWifiOrderCount),
      unreadOrderAlertCount_(contents.unreadOrderAlertCount),
      pendingSyncChangeCount_(contents.pendingSyncChangeCount),
      pendingSyncChanges_(std::move(contents.pendingSyncChanges)),
      lastSyncAttemptAt_(std::move(contents.lastSyncAttemptAt)),
      lastSuccessfulSyncAt_(std::move(contents.lastSuccessfulSyncAt)),
      superAdminSignedIn_(contents.superAdminSignedIn),
      restaurantAccount_(std::move(contents.restaurantAccount)),
      adminRestaurants_(std::move(contents.adminRestaurants)),
      deletedAdminRestaurantIds_(std::move(contents.deletedAdminRestaurantIds)),
      currentUser_(std::move(contents.currentUser)),
      stamps_(std::move(contents.stamps)),
      clock_(services.clock ? std::move(services.clock) : core::systemClock()),
      ids_(services.ids ? std::move(services.ids) : std::make_shared<core::IdGenerator>(clock_)),
      random_(services.random ? std::move(services.random) : core::systemSecureRandom()),
      localMenuUrl_(std::move(services.localMenuUrl)) {
  // Missing branches are treated like an empty list, so both go through the same normalizing
  // below.
  RecordList<models::RestaurantBranch> given =
      contents.branches.value_or(RecordList<models::RestaurantBranch>{});
  models::RestaurantBranches editable;
  editable.reserve(given.size());
  // The cast gives a mutable pointer to the same record, not a copy. Anything normalizing writes
  // into a branch is therefore seen by whoever else holds that record.
  for (const auto& branch : given)
    editable.push_back(std::const_pointer_cast<models::RestaurantBranch>(branch));
  for (auto& branch : models::normalizedBranches(editable, *clock_)) branches_.push_back(branch);
  // A list that was given is kept even when it is empty. The two default printers are for contents
  // that say nothing of printers at all.
  if (contents.printers) {
    printers_ = std::move(*contents.printers);
  } else {
    printers_ = {defaultPrinter(u"printer-front", u"Front Counter"),
                 defaultPrinter(u"printer-kitchen", u"Kitchen")};
  }
  if (contents.selectedBranchId) selectedBranchId_ = *contents.selectedBranchId;
  if (contents.selectedLocationId) selectedLocationId_ = *contents.selectedLocationId;
  if (contents.ticketCounter) ticketCounter_ = *contents.ticketCounter;
  // This goes through the ticket lookup, so tickets_ must already be filled, which the initializer
  // list has done. The same holds for any other lookup made in this body.
  if (contents.activeTicketId) activeTicket_ = ticketById(*contents.activeTicketId);
  // These helpers take a reference to the store, so they are made last, when its lists, selection
  // and counter are in place.
  printTexts_.reset(new PrintTexts(*this));
  eInvoiceChain_.reset(new EInvoiceChain(*this));
  directory_.reset(new RestaurantDirectory(*this));
  pinGuard_.reset(new PinGuard(*this));
}

InMemoryPosStore::~InMemoryPosStore() = default;

// Only the categories and one location are given. Branches and printers stay unset, so the
// constructor normalizes an empty branch list and adds its two default printers. The location
// names the main branch by the same constant as those printers.
std::unique_ptr<InMemoryPosStore> InMemoryPosStore::seeded(StoreServices services) {
  StoreContents contents;
  contents.categories = {seededCategory(u"cat-food", u"Food", 0xff2563eb),
                         seededCategory(u"cat-drinks", u"Drinks", 0xff059669),
                         seededCategory(u"cat-desserts", u"Desserts", 0xffdb2777),
                         seededCategory(u"cat-other", u"Other", 0xff64748b)};
  auto location = std::make_shared<models::BusinessLocation>();
  location->id = QStringLiteral("loc1");
  location->name = QStringLiteral("Main Location");
  location->branchId = QString::fromUtf16(models::kMainBranchId);
  location->active = true;
  contents.locations = {location};
  return std::make_unique<InMemoryPosStore>(std::move(contents), std::move(services));
}

// A value here does not mean that the record exists: a removed record keeps its stamp with removed
// set. Nothing is returned for a record that no stamp dates.
std::optional<RecordStamp> InMemoryPosStore::stampOf(RecordKind kind, const QString& id) const {
  const auto it = stamps_.constFind(RecordKey{kind, id});
  if (it == stamps_.cend()) return std::nullopt;
  return *it;
}

void InMemoryPosStore::setPrintDispatch(std::shared_ptr<PrintJobDispatchService> dispatch) {
  printDispatch_ = std::move(dispatch);
}

// Puts a signed-in user and an open ticket into this store. With memoryOnly the change is neither
// saved nor queued for the cloud, and the load origin keeps _commit from stamping it. Both fields
// are set inside the transaction, so that _commit sees the session differ from its start and names
// it for the views.
void InMemoryPosStore::carryOver(std::shared_ptr<const models::AppUser> user,
                                 std::shared_ptr<const models::Ticket> activeTicket) {
  auto tx = transaction(ChangeOrigin::load, ChangeReach::memoryOnly);
  currentUser_ = std::move(user);
  activeTicket_ = std::move(activeTicket);
  _fieldsChanged();
}

void InMemoryPosStore::adoptInstallationNumber(int number) {
  // A negative number is ignored and an equal one is no change, so neither opens a transaction and
  // nothing is committed or told.
  if (number < 0 || number == settings_.installationNumber) return;
  auto tx = transaction(ChangeOrigin::load, ChangeReach::thisInstallation);
  _settings().installationNumber = number;
}

// The first id that is not blank wins: the kept one, then the one in the settings, then the fresh
// one. With kept "  ", settings "A1" and fresh "B2" the id is "A1", which the settings already
// hold, so nothing is committed. The fresh id is used as given, without trimming.
void InMemoryPosStore::adoptInstallationId(const QString& kept, const QString& fresh) {
  QString id = core::trimText(kept);
  if (id.isEmpty()) id = core::trimText(settings_.installedDeviceId);
  if (id.isEmpty()) id = fresh;
  if (id == settings_.installedDeviceId) return;
  auto tx = transaction(ChangeOrigin::load, ChangeReach::thisInstallation);
  _settings().installedDeviceId = id;
}

// ------------------------------------------------------------------------------ transactions

StoreTransaction::StoreTransaction(InMemoryPosStore& store, ChangeOrigin origin, ChangeReach reach,
                                   Announce announce)
    : store_(store),
      change_(origin, reach),
      announce_(announce),
      uncaught_(std::uncaught_exceptions()) {
  // A transaction opened while another is open only passes its notes on to that one. Its own
  // origin, reach and announce mode then have no effect: the outermost transaction decides how far
  // the whole change goes and when it is told.
  if (store.open_) {
    outer_ = store.open_;
  } else {
    // The session is read before any step can run, since _commit finds a changed user, ticket,
    // branch or location by comparing with this copy.
    store.open_ = this;
    sessionAtStart_ = store._session();
  }
}

StoreTransaction::~StoreTransaction() {
  // An inner transaction ends without committing. Its notes are already in the outermost one,
  // which commits them all together.
  if (outer_) return;
  // The cloud queue's records of this counter's own change are part of the change: one change,
  // one commit. While unwinding nothing more is added.
  if (store_.queuesOwnChanges_ && std::uncaught_exceptions() <= uncaught_) {
    // This runs while open_ still points to this transaction, so that the queue records it adds
    // are noted in the same change. After open_ is cleared, _tx() would throw.
    try {
      store_._queueLocalChange(change_);
    } catch (...) {
      // The change itself still commits; its records are queued with the next one.
    }
  }
  // Cleared before the commit, so that a listener which changes the store starts a transaction of
  // its own instead of adding to one that is already being committed.
  store_.open_ = nullptr;
  // Unwinding: what was changed is still told, but not from inside the unwinding, where a
  // listener's own failure could not be handled.
  if (std::uncaught_exceptions() > uncaught_) announce_ = Announce::nextTurn;
  store_._commit(*this);
}

// Answers for the outermost transaction, since that is the origin the commit will carry.
ChangeOrigin StoreTransaction::origin() const {
  return outer_ ? outer_->origin() : change_.origin();
}

void StoreTransaction::note(RecordKind kind, const QString& id, ChangeAction action) {
  if (outer_) {
    outer_->note(kind, id, action);
    return;
  }
  // The lookups are brought up to date at once, not at commit, so that later steps of the same
  // transaction find the record. An added record must therefore be in its list before it is noted.
  change_.add(kind, id, action);
  store_._keepIndexes(kind, action);
}

// No ids are known for a change of a whole kind, so positions in its list cannot be trusted. It is
// passed on as a removal because that is the action that makes _keepIndexes drop the lookups.
void StoreTransaction::modifiedAll(RecordKind kind) {
  if (outer_) {
    outer_->modifiedAll(kind);
    return;
  }
  change_.addAll(kind);
  store_._keepIndexes(kind, ChangeAction::removed);
}

// The stamp waits until _commit has made its own stamps and then replaces the one made for this
// record. That lets a record keep the time its source gives instead of the time of this commit.
void StoreTransaction::stamp(RecordKind kind, const QString& id, RecordStamp stamp) {
  if (outer_) {
    outer_->stamp(kind, id, std::move(stamp));
    return;
  }
  givenStamps_.emplace_back(RecordKey{kind, id}, std::move(stamp));
}

// Used for a record that must end the commit without a stamp. _commit removes these keys last, so
// this also wins over a stamp given for the same record.
void StoreTransaction::leaveUnstamped(RecordKind kind, const QString& id) {
  if (outer_) {
    outer_->leaveUnstamped(kind, id);
    return;
  }
  unstamped_.push_back(RecordKey{kind, id});
}

// Puts the fields that belong to this installation back into settings that came from elsewhere.
// The same list decides in differOnlyInOwnSettings what counts as a change of the restaurant's
// settings: a field added here stops giving the settings a new stamp when it alone changes.
void keepOwnSettings(models::PosSettings& settings, const models::PosSettings& own) {
  settings.installedDeviceId = own.installedDeviceId;
  settings.installationNumber = own.installationNumber;
  settings.firebaseProjectId = own.firebaseProjectId;
  settings.firestoreRestaurantPath = own.firestoreRestaurantPath;
  settings.databaseMode = own.databaseMode;
  settings.syncMode = own.syncMode;
  settings.backupStatus = own.backupStatus;
}

// Only the first call in a transaction counts. Later calls come after edits, and keeping their
// copy would hide those edits from the comparison in _commit.
void StoreTransaction::keepSettingsBefore(const models::PosSettings& settings) {
  if (outer_) {
    outer_->keepSettingsBefore(settings);
    return;
  }
  if (!settingsAtStart_) settingsAtStart_ = settings;
}

// Lets a transaction change the settings without making them look newer. The stamp they have now
// is handed back to be written over the fresh one, and settings without a stamp are left without
// one.
void InMemoryPosStore::_keepSettingsStamp() {
  if (const auto stamp = stampOf(RecordKind::settings, kSettingsRecordId)) {
    _tx().stamp(RecordKind::settings, kSettingsRecordId, *stamp);
  } else {
    _tx().leaveUnstamped(RecordKind::settings, kSettingsRecordId);
  }
}

// The transaction registers its own address in open_, so it must not move after construction.
// Returning it as a temporary builds it directly in the caller's variable, which C++17 guarantees.
// Keep the result in a named variable, or it commits at the end of the statement.
StoreTransaction InMemoryPosStore::transaction(ChangeOrigin origin, ChangeReach reach,
                                               Announce announce) {
  return StoreTransaction(*this, origin, reach, announce);
}

// Steps that change records reach their transaction through here, so one called outside a
// transaction throws instead of changing the store unnoticed. open_ is the outermost transaction,
// as inner ones do not register.
StoreTransaction& InMemoryPosStore::_tx() {
  if (!open_) throw std::logic_error("a store step ran outside a transaction");
  return *open_;
}

void InMemoryPosStore::_keepIndexes(RecordKind kind, ChangeAction action) {
  // Records of these lists are appended when they are added; anything else may move positions.
  const bool appended = action == ChangeAction::added;
  // A modified or embedded record keeps its place in the list, so for those actions neither branch
  // below runs and the lookups stay as they are.
  switch (kind) {
    // Four lookups read the ticket list and have to move together. The tally of the tickets is not
    // among them: it depends on what a ticket holds, so _commit updates it once all steps are
    // done.
    case RecordKind::ticket:
      if (appended) {
        ticketIndex_.added(tickets_);
        ticketNumbers_.added(tickets_);
        guestOrderKeys_.added(tickets_);
        tableTickets_.added(tickets_);
      } else if (action == ChangeAction::removed) {
        ticketIndex_.changed();
        ticketNumbers_.changed();
        guestOrderKeys_.changed();
        tableTickets_.changed();
      }
      return;
    case RecordKind::menuItem:
      if (appended)
        menuItemIndex_.added(menuItems_);
      else if (action == ChangeAction::removed)
        menuItemIndex_.changed();
      return;
    case RecordKind::user:
      if (appended)
        userIndex_.added(users_);
      else if (action == ChangeAction::removed)
        userIndex_.changed();
      return;
    case RecordKind::table:
      if (appended)
        tableIndex_.added(tables_);
      else if (action == ChangeAction::removed)
        tableIndex_.changed();
      return;
    case RecordKind::pendingSyncChange:
      if (appended)
        syncQueueIndex_.added(pendingSyncChanges_);
      else if (action == ChangeAction::removed)
        syncQueueIndex_.changed();
      return;
    default:
      return;
  }
}

// Drops every lookup at once, whatever was noted. Unlike _keepIndexes this includes the ticket
// tally. A new lookup over one of the store's lists needs a line here as well as its case in
// _keepIndexes.
void InMemoryPosStore::_reindex() {
  ticketIndex_.changed();
  ticketNumbers_.changed();
  guestOrderKeys_.changed();
  ticketTally_.changed();
  tableTickets_.changed();
  menuItemIndex_.changed();
  userIndex_.changed();
  tableIndex_.changed();
  syncQueueIndex_.changed();
}

namespace {

// The records whose changes are stamped: every record of the snapshot's lists and the settings;
// the store's own fields are merged by their own rules.
bool stamped(RecordKind kind) {
  return kind != RecordKind::storeFields && kind != RecordKind::statusLine &&
         kind != RecordKind::session;
}

// Whether two versions of the settings differ only in this installation's own fields: a change
// of only those is no newer version of the restaurant's settings, and must not make this
// installation's settings win over a copy's later ones.
bool differOnlyInOwnSettings(const models::PosSettings& before, models::PosSettings after) {
  // The later settings are taken by value, so overwriting their own fields leaves the store's
  // settings alone. If only databaseMode went from localOnly to hybridOfflineFirst, it is put back
  // to localOnly, the two texts are equal and the answer is true. The comparison sees just what
  // the codec writes.
  keepOwnSettings(after, before);
  return codecs::settingsToJson(before) == codecs::settingsToJson(after);
}

}  // namespace

// User and ticket are held as bare addresses, so it is which record object is current that is
// compared, not what the records contain.
StoreTransaction::Session InMemoryPosStore::_session() const {
  return StoreTransaction::Session{currentUser_.get(), activeTicket_.get(), selectedBranchId_,
                                   selectedLocationId_};
}

void InMemoryPosStore::_commit(StoreTransaction& tx) {
  StoreChange change = std::move(tx.change_);
  // The session is found changed by comparing, whichever step changed it.
  if (!(_session() == tx.sessionAtStart_)) {
    // Two records are named: storeFields because these selections are among the store's own
    // fields, and session for views that depend on nothing else there.
    change.add(RecordKind::storeFields, kStoreFieldsRecordId);
    change.add(RecordKind::session, kSessionRecordId);
    // The editor may have let go of an order that another installation changed meanwhile.
    if (!ordersWaitingForEditor_.isEmpty()) {
      // Queued to the event loop, so that taking up the waiting orders starts after this commit
      // has finished and been told, not in the middle of it.
      QMetaObject::invokeMethod(
          this, [this] { _takeOrdersWaitingForEditor(); }, Qt::QueuedConnection);
    }
  }
  // Stamps alone are enough to go on. They still have to reach stamps_, and such a commit is
  // counted and emitted although its change names no record.
  if (change.isEmpty() && tx.givenStamps_.empty() && tx.unstamped_.empty()) {
    // Nothing changed: nothing to tell, but print jobs queued on the way still go out.
    for (const auto& job : std::exchange(dispatchAfterCommit_, {})) _dispatchPrintJob(*job);
    return;
  }
  // What another program's commits gave names only the records they changed, which the lookups
  // of the lists they follow keep up with; any other change of a kind makes its lookup anew.
  if (change.origin() != ChangeOrigin::otherProgram) {
    for (int k = 0; k < kRecordKindCount; ++k) {
      auto& ids = followedIds_[static_cast<std::size_t>(k)];
      if (ids && (change.isEverything() || change.touches(static_cast<RecordKind>(k)))) ids.reset();
    }
  }
  // A load keeps the stamps it came with, and so does what another program's saves gave; anything
  // else stamps what it changed: now, here (or, for what the cloud gave, where it says it
  // changed; see StoreTransaction::stamp).
  if (change.origin() != ChangeOrigin::load && change.origin() != ChangeOrigin::otherProgram &&
      !change.isEverything()) {
    // One time is taken for the whole commit, so all records it stamps share the same moment.
    const core::DateTime at = now();
    // What the cloud gave did not change here, so its stamp does not carry this installation's id.
    const QString here = change.from(ChangeOrigin::cloud) ? QString() : settings_.installedDeviceId;
    const auto stampOne = [&](RecordKind kind, const QString& id, bool removed) {
      stamps_.insert(RecordKey{kind, id}, RecordStamp{at, here, removed});
    };
    // Holds only when a copy of the settings from before the edits was kept; without one the
    // settings are stamped. Going from hybrid to offline changes databaseMode, syncMode and the
    // status text, which are all own fields, so no new stamp is made. If quorvelPortalConnected
    // changes too, that field is not an own one.
    const bool ownSettingsOnly =
        tx.settingsAtStart_ && differOnlyInOwnSettings(*tx.settingsAtStart_, settings_);
    // Records named by id are handled here, and whole kinds further down. An embedded change is
    // skipped because the record's own content is no newer than before.
    for (const StoreChange::Entry& entry : change.entries()) {
      if (!stamped(entry.kind) || entry.embeddedOnly()) continue;
      if (ownSettingsOnly && entry.kind == RecordKind::settings) continue;
      // A removal leaves a tombstone. The actions are bits: removed is 4, so 4 & 4 is set, while
      // modified gives 2 & 4 = 0 and an ordinary stamp.
      stampOne(entry.kind, entry.id,
               entry.actions & static_cast<std::uint8_t>(ChangeAction::removed));
    }
    // A kind changed as a whole names no ids, so each record now in its list gets a stamp. A
    // record that has left the list gets no tombstone this way; for that its removal has to be
    // noted by id.
    for (int k = 0; k < kRecordKindCount; ++k) {
      const auto kind = static_cast<RecordKind>(k);
      if (stamped(kind) && change.touchesAll(kind)) {
        _forEachIdOf(kind, [&](const QString& id) { stampOne(kind, id, false); });
      }
    }
  }
  // These two steps must follow the stamping above, and in this order: given stamps replace the
  // ones just made, then the keys to be left unstamped are taken out.
  for (auto& [key, stamp] : tx.givenStamps_) stamps_.insert(key, std::move(stamp));
  for (const RecordKey& key : tx.unstamped_) stamps_.remove(key);

  // The tallies follow the tickets the change names (as they are now).
  if (change.touches(RecordKind::ticket)) {
    // Without ids there is nothing to follow one by one, so the whole tally is dropped and has to
    // be made anew.
    if (change.isEverything() || change.touchesAll(RecordKind::ticket)) {
      ticketTally_.changed();
    } else {
      for (const QString& id : change.ids(RecordKind::ticket)) {
        ticketTally_.named(id, ticketById(id).get());
      }
    }
  }

  // Each commit that gets this far is counted and emitted at once, whatever its announce mode. The
  // mode delays only changed and recordsChanged, so a listener that must not miss or wait for a
  // commit belongs on committed.
  ++changeCount_;
  Q_EMIT committed(change);
  switch (tx.announce_) {
    case Announce::now:
      _announce(std::move(change));
      break;
    // No call is queued for this mode. The change waits in unannounced_ until some other commit is
    // announced and takes it along.
    case Announce::withNext:
      unannounced_.merge(change);
      break;
    case Announce::nextTurn:
      later_.merge(change);
      // The flag keeps it to one queued call. Three commits made before the event loop turns are
      // merged in later_ and told as a single change.
      if (!laterPending_) {
        laterPending_ = true;
        // Queued with the store as context: dropped when the store is gone before the loop turns.
        QMetaObject::invokeMethod(
            this, [this] { _announceLater(); }, Qt::QueuedConnection);
      }
      break;
  }
  // The list is emptied before the first job goes out. Should sending a job commit something
  // itself, that inner commit finds no jobs left and none is sent twice.
  for (const auto& job : std::exchange(dispatchAfterCommit_, {})) _dispatchPrintJob(*job);
}

// The change is the function's own copy, since waiting bookkeeping is merged into it. unannounced_
// is emptied before the signals go out, so a commit made by a listener does not tell the same
// bookkeeping again.
void InMemoryPosStore::_announce(StoreChange change) {
  // The bookkeeping that waited rides along; the commit told gives the origin.
  if (!unannounced_.isEmpty()) change.merge(std::exchange(unannounced_, StoreChange()));
  // The plain signal goes first and carries nothing; the second says which records changed. Both
  // come after the store has reached its final state for this commit.
  Q_EMIT changed();
  Q_EMIT recordsChanged(change);
}

void InMemoryPosStore::_announceLater() {
  // Reset before announcing, so that a nextTurn commit made by a listener queues a call of its own
  // instead of waiting for one that has already run.
  laterPending_ = false;
  // later_ can be empty here, for instance when the only delayed commit gave stamps and named no
  // record.
  if (later_.isEmpty()) return;
  _announce(std::exchange(later_, StoreChange()));
}

// ------------------------------------------------------------- a session that may not change

const QString InMemoryPosStore::kChangesRefused = QStringLiteral("changes-refused");

// From here on the steps that ask _refusedChange() stop with this sentence. Bookkeeping such as
// the status line, the error log and the listener flag does not ask, so it goes on working.
void InMemoryPosStore::refuseChanges(const QString& sentence) { changesRefused_ = sentence; }

// A value means refused, so callers return when they get one. Asking also emits changeRefused, so
// a step asks once, and before it opens its transaction, so that a refused step leaves nothing to
// commit.
std::optional<core::Refusal> InMemoryPosStore::_refusedChange() {
  if (!changesRefused_) return std::nullopt;
  Q_EMIT changeRefused(*changesRefused_);
  return core::Refusal{kChangesRefused, *changesRefused_};
}

// ------------------------------------------------------------------------ status line and logs

void InMemoryPosStore::_setStatus(const QString& sentence, StatusTone tone) {
  // Noted before the fields are written: _tx() throws when no transaction is open, and then the
  // old status is still in place.
  _tx().statusChanged();
  settings_.backupStatus = sentence;
  statusTone_ = tone;
}

void InMemoryPosStore::updateBackupStatus(const QString& text, StatusTone tone) {
  const QString status = core::trimText(text);
  // A blank text never clears the status. The same text with another tone does count as a change,
  // because the sync label depends on the tone.
  if (status.isEmpty() || (status == settings_.backupStatus && tone == statusTone_)) return;
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
  _setStatus(status, tone);
}

void InMemoryPosStore::recordAppError(const QString& error, const QString& message,
                                      models::AppErrorSeverity severity, const QString& source,
                                      const std::optional<QString>& stackTrace,
                                      const QString& context) {
  // When nothing is appended and no other transaction is open, this one ends with an empty change,
  // so no commit is counted or told.
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
  _appendAppError(error, message, severity, source, stackTrace, context);
}

// Needs an open transaction. Returns false, and draws no id, when message and error are both
// blank; a context or stack trace alone makes no entry.
bool InMemoryPosStore::_appendAppError(const QString& error, const QString& message,
                                       models::AppErrorSeverity severity, const QString& source,
                                       const std::optional<QString>& stackTrace,
                                       const QString& context) {
  const QString limitedContext = _limitDiagnosticText(context, 800);
  const QString limitedMessage = _limitDiagnosticText(message, 600);
  const QString limitedError = _limitDiagnosticText(error, 1000);
  const QString limitedStack = _limitDiagnosticText(stackTrace.value_or(QString()), 3000);
  if (limitedMessage.isEmpty() && limitedError.isEmpty()) return false;

  auto entry = std::make_shared<models::AppErrorLog>();
  entry->id = nextId(QStringLiteral("err-"));
  entry->severity = severity;
  entry->source = _limitDiagnosticText(source, 80);
  // An entry always has a message. When the error stands in for it, the error's limit of 1000
  // applies instead of the message's 600.
  entry->message = limitedMessage.isEmpty() ? limitedError : limitedMessage;
  entry->error = limitedError;
  entry->stackTrace = limitedStack;
  entry->context = limitedContext;
  entry->occurredAt = now();
  // New entries go to the front, so the oldest are at the end, where the trimming below cuts them
  // off.
  appErrorLogs_.insert(appErrorLogs_.begin(), entry);
  _noteAdded(RecordKind::appErrorLog, entry->id);
  // Removals are noted before the list is cut, since their ids are gone afterwards. With 51
  // entries only the one at index 50 is noted and dropped, which leaves 50.
  for (std::size_t i = 50; i < appErrorLogs_.size(); ++i) {
    if (appErrorLogs_[i]) _noteRemoved(RecordKind::appErrorLog, appErrorLogs_[i]->id);
  }
  if (appErrorLogs_.size() > 50) appErrorLogs_.resize(50);
  return true;
}

void InMemoryPosStore::logDatabaseAction(models::DatabaseActionType type, const QString& message) {
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
  auto entry = std::make_shared<models::DatabaseActionLog>();
  entry->id = nextId(QStringLiteral("db-"));
  entry->type = type;
  entry->message = message;
  entry->createdAt = now();
  databaseActions_.insert(databaseActions_.begin(), entry);
  _noteAdded(RecordKind::databaseAction, entry->id);
  // The action's message also becomes the status line. The count reset after it is one of the
  // store's own fields, so it needs the separate note of _fieldsChanged().
  _setStatus(message);
  pendingSyncChangeCount_ = 0;
  _fieldsChanged();
}

void InMemoryPosStore::createLocalDatabaseOnThisDevice() {
  // The check is made here because logDatabaseAction does not refuse by itself.
  if (_refusedChange()) return;
  logDatabaseAction(models::DatabaseActionType::createLocal,
                    QStringLiteral("Local database is ready on this device."));
}

// --------------------------------------------------------------------------- counts and status

tsl::ordered_map<QString, int> InMemoryPosStore::databaseRecordCounts() const {
  auto count = [](const auto& list) { return static_cast<int>(list.size()); };
  // The map keeps the order in which keys are first set, so the order of these assignments is the
  // order a reader of the counts goes through.
  tsl::ordered_map<QString, int> counts;
  counts[QStringLiteral("Orders Database")] = count(tickets_);
  counts[QStringLiteral("Accounts Database")] =
      kChartOfAccountsRows + count(cashMovements_) + paidTicketCount();
  counts[QStringLiteral("Stocks Database")] = count(inventory_) + count(stockMovements_);
  counts[QStringLiteral("Menu Database")] =
      count(categories_) + count(menuItems_) + count(modifierGroups_);
  counts[QStringLiteral("E-Invoice Ready")] = eInvoiceReadyTicketCount();
  // The sum starts from 1, so it is never zero: with 2 users, 1 branch, 4 tables, 1 location, 2
  // printers and no integrations it is 11.
  counts[QStringLiteral("Settings Memory")] = count(users_) + count(branches_) + count(tables_) +
                                              count(locations_) + count(printers_) +
                                              count(apiIntegrations_) + 1;
  return counts;
}

// Both texts are needed, and one of nothing but white space counts as missing.
bool InMemoryPosStore::hybridCloudConfigured() const {
  return !core::isBlank(settings_.firebaseProjectId) &&
         !core::isBlank(settings_.firestoreRestaurantPath);
}

// Choosing the hybrid mode is not enough: until the cloud project is filled in, the online
// database counts as off.
bool InMemoryPosStore::onlineDatabaseEnabled() const {
  return settings_.databaseMode == models::DatabaseMode::hybridOfflineFirst &&
         hybridCloudConfigured();
}

QString InMemoryPosStore::syncStatusLabel() const {
  // The order of the tests decides. Offline comes first, so a listener issue left from before does
  // not show in that mode, and missing setup hides an issue too. Only a hybrid store that is fully
  // set up gets as far as the last two labels.
  if (settings_.databaseMode != models::DatabaseMode::hybridOfflineFirst) {
    return QStringLiteral("Offline");
  }
  if (core::isBlank(settings_.firebaseProjectId)) return QStringLiteral("Setup");
  if (!onlineDatabaseEnabled()) return QStringLiteral("Setup");
  if (cloudListenerIssue_ || statusTone_ == StatusTone::issue) return QStringLiteral("Sync issue");
  return QStringLiteral("Hybrid");
}

// The flag tells of the running connection, so its change is told to the views but not saved.
void InMemoryPosStore::setCloudListenerIssue(bool issue) {
  if (issue == cloudListenerIssue_) return;
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::memoryOnly);
  cloudListenerIssue_ = issue;
  _fieldsChanged();
}

SyncStatusColor InMemoryPosStore::syncStatusColor() const {
  // The colour goes by the label's text, so a new wording for "Hybrid" has to be made in both
  // places or the status turns grey.
  return syncStatusLabel() == QStringLiteral("Hybrid") ? SyncStatusColor::green
                                                       : SyncStatusColor::grey;
}

// ---------------------------------------------------------------------------- settings and modes

void InMemoryPosStore::updateSettings(const std::function<void(models::PosSettings&)>& edit,
                                      ChangeOrigin origin, ChangeReach reach) {
  // What a load gives the store it makes (the cloud project of this build) is no person's change.
  if (origin != ChangeOrigin::load && _refusedChange()) return;
  // The edit works on the store's live settings, not on a copy. If it throws, nothing is rolled
  // back: what it wrote by then is still committed as the transaction unwinds, and announced on
  // the next turn.
  auto tx = transaction(origin, reach);
  models::PosSettings& settings = _settings();
  if (edit) edit(settings);
}

void InMemoryPosStore::updateVatRate(double percent) {
  if (_refusedChange()) return;
  auto tx = transaction();
  // The rate is kept as a fraction: 5 percent becomes 0.05. It is written to the default and to
  // every menu item, replacing a rate an item had of its own.
  const double rate = percent / 100;
  _settings().defaultTaxRate = rate;
  for (const auto& item : menuItems_) _edit(item).taxRate = rate;
  // Open tickets hold the menu's own items: their texts change with them.
  _noteTicketsThatEmbed([](const models::Ticket& ticket) {
    // A ticket is noted when at least one of its lines holds an item; null lines and lines without
    // an item do not count.
    return std::any_of(ticket.lines.begin(), ticket.lines.end(),
                       [](const auto& line) { return line && line->item; });
  });
}

void InMemoryPosStore::enableHybridModeFromSettings() {
  if (_refusedChange()) return;
  auto tx = transaction();
  const auto record = currentAdminRestaurantRecord();
  // With no directory record for the current restaurant, Quorvel counts as disabled.
  const bool quorvel = record && record->quorvelEnabled;
  models::PosSettings& settings = _settings();
  settings.databaseMode = models::DatabaseMode::hybridOfflineFirst;
  settings.syncMode = QStringLiteral("Hybrid First Offline");
  settings.quorvelPortalConnected = quorvel;
  _setStatus(
      quorvel ? QStringLiteral("Hybrid First Offline active. Quorvel and cloud sync are enabled.")
              : QStringLiteral("Hybrid First Offline active. Quorvel is disabled."));
}

void InMemoryPosStore::switchToOfflineOnlyMode() {
  if (_refusedChange()) return;
  auto tx = transaction();
  // The cloud project's settings stay as they are. The mode alone turns onlineDatabaseEnabled()
  // off, so going back to hybrid needs no new setup.
  models::PosSettings& settings = _settings();
  settings.databaseMode = models::DatabaseMode::localOnly;
  settings.syncMode = QStringLiteral("Offline only");
  settings.quorvelPortalConnected = false;
  _setStatus(QStringLiteral("Offline only. Local database is used on this device."));
}

void InMemoryPosStore::setQuorvelEnabledFromPos(bool enabled) {
  if (_refusedChange()) return;
  // Switching on must reach the cloud (the queued menu); switching off is local only.
  auto tx = transaction(ChangeOrigin::counter,
                        enabled ? ChangeReach::everywhere : ChangeReach::thisInstallation);
  const auto current = currentAdminRestaurantRecord();
  _settings().quorvelPortalConnected = enabled;
  _setStatus(enabled ? QStringLiteral("Quorvel enabled from POS.")
                     : QStringLiteral("Quorvel disabled from POS."));
  if (current) {
    // The current record is shared and const, so a copy is changed and handed to the directory.
    // Holders of the old record go on seeing it unchanged.
    auto record = std::make_shared<models::AdminRestaurantRecord>(*current);
    record->quorvelEnabled = enabled;
    directory_->upsertAdminRestaurantRecord(record);
  }
  // Runs inside the same transaction, so the switch and the queued menu are one commit.
  if (enabled) _queueAllMenuItemsForSync();
}

// ------------------------------------------------------------------------ operator sign-in flags

void InMemoryPosStore::setSuperAdminOnlineSignedIn(bool signedIn) {
  if (_refusedChange()) return;
  // Saved with this installation's own fields and not queued for the cloud.
  auto tx = transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
  superAdminSignedIn_ = signedIn;
  _fieldsChanged();
}

void InMemoryPosStore::applyOnlineSuperAdminProfile(const QString& email, const QString& name) {
  if (_refusedChange()) return;
  auto tx = transaction(ChangeOrigin::cloud, ChangeReach::thisInstallation);
  const QString trimmedName = core::trimText(name);
  models::PosSettings& settings = _settings();
  // A name of only white space gives the standard title, so the profile is never left without one.
  // The email is trimmed and put in lower case.
  settings.superAdminName = trimmedName.isEmpty() ? QStringLiteral("Super Admin") : trimmedName;
  settings.superAdminEmail = core::trimText(email).toLower();
  // A fixed marker replaces whatever the hash field held before.
  settings.superAdminPasswordHash = QStringLiteral("firebase-auth-managed");
  _setStatus(QStringLiteral("Super Admin account connected online."));
  superAdminSignedIn_ = true;
  _fieldsChanged();
}

// -------------------------------------------------------------------------------- lookups by id

void InMemoryPosStore::prepareLookups() const {
  // The answers are thrown away. Asking is what brings each lookup up to date with its list, so
  // the cost is paid here and not by the first real question. A new lookup needs its line here
  // too.
  ticketIndex_.find(tickets_, QString());
  ticketNumbers_.find(tickets_, QString());
  guestOrderKeys_.find(tickets_, QString());
  ticketTally_.of(tickets_, QString());
  menuItemIndex_.find(menuItems_, QString());
  userIndex_.find(users_, QString());
  tableIndex_.find(tables_, QString());
  syncQueueIndex_.find(pendingSyncChanges_, QString());
}

std::shared_ptr<const models::Ticket> InMemoryPosStore::ticketById(const QString& id) const {
  return ticketIndex_.find(tickets_, id);
}

std::shared_ptr<const models::MenuItem> InMemoryPosStore::menuItemById(const QString& id) const {
  return menuItemIndex_.find(menuItems_, id);
}

std::shared_ptr<const models::AppUser> InMemoryPosStore::userById(const QString& id) const {
  return userIndex_.find(users_, id);
}

std::shared_ptr<const models::DiningTable> InMemoryPosStore::tableById(const QString& id) const {
  return tableIndex_.find(tables_, id);
}

namespace {

// The traits say which field is the id, so one loop serves record types that are identified
// differently. Null records are skipped. The visitor must not add to or remove from the list it is
// called for, as the loop is still walking it.
template <typename T>
void visitIds(const RecordList<T>& list, const std::function<void(const QString&)>& visit) {
  for (const auto& record : list) {
    if (record) visit(RecordTraits<T>::idOf(*record));
  }
}

}  // namespace

// Lets _commit stamp a kind that changed as a whole. Kinds with a single record visit its fixed
// id. There is no default case, so that a compiler with switch warnings on points out a new
// RecordKind without a list here.
void InMemoryPosStore::_forEachIdOf(RecordKind kind,
                                    const std::function<void(const QString&)>& visit) const {
  switch (kind) {
    case RecordKind::user:
      return visitIds(users_, visit);
    case RecordKind::table:
      return visitIds(tables_, visit);
    case RecordKind::category:
      return visitIds(categories_, visit);
    case RecordKind::menuItem:
      return visitIds(menuItems_, visit);
    case RecordKind::modifierGroup:
      return visitIds(modifierGroups_, visit);
    case RecordKind::inventoryItem:
      return visitIds(inventory_, visit);
    case RecordKind::customer:
      return visitIds(customers_, visit);
    case RecordKind::location:
      return visitIds(locations_, visit);
    case RecordKind::settings:
      return visit(kSettingsRecordId);
    case RecordKind::branch:
      return visitIds(branches_, visit);
    case RecordKind::ticket:
      return visitIds(tickets_, visit);
    case RecordKind::printJob:
      return visitIds(printJobs_, visit);
    case RecordKind::cashMovement:
      return visitIds(cashMovements_, visit);
    case RecordKind::stockMovement:
      return visitIds(stockMovements_, visit);
    case RecordKind::quorvelSession:
      return visitIds(quorvelSessions_, visit);
    case RecordKind::onlineOrderDraft:
      return visitIds(onlineOrderDrafts_, visit);
    case RecordKind::apiIntegration:
      return visitIds(apiIntegrations_, visit);
    case RecordKind::vendor:
      return visitIds(vendors_, visit);
    case RecordKind::purchaseBill:
      return visitIds(purchaseBills_, visit);
    case RecordKind::databaseAction:
      return visitIds(databaseActions_, visit);
    case RecordKind::appErrorLog:
      return visitIds(appErrorLogs_, visit);
    case RecordKind::orderAlert:
      return visitIds(orderAlerts_, visit);
    case RecordKind::printer:
      return visitIds(printers_, visit);
    case RecordKind::pendingSyncChange:
      return visitIds(pendingSyncChanges_, visit);
    case RecordKind::adminRestaurant:
      return visitIds(adminRestaurants_, visit);
    case RecordKind::storeFields:
      return visit(kStoreFieldsRecordId);
    case RecordKind::statusLine:
      return visit(kStatusLineRecordId);
    case RecordKind::session:
      return visit(kSessionRecordId);
  }
}

// -------------------------------------------------------------------------------- active branch

std::shared_ptr<const models::RestaurantBranch> InMemoryPosStore::activeBranch() const {
  // Three choices in order: the selected branch if it is active, the first active one, then the
  // first of all even if inactive. If B is selected but inactive and A is active, the answer is A,
  // while selectedBranchId_ stays B. Null comes back only when there are no branches.
  for (const auto& branch : branches_) {
    if (branch->id == selectedBranchId_ && branch->active) return branch;
  }
  for (const auto& branch : branches_) {
    if (branch->active) return branch;
  }
  return branches_.empty() ? nullptr : branches_.front();
}

RecordList<models::Ticket> InMemoryPosStore::activeBranchTickets() const {
  RecordList<models::Ticket> result;
  const auto branch = activeBranch();
  if (!branch) return result;
  // Counts the tickets looked at, not those returned: 1000 tickets of which 40 match add 1000. The
  // list is walked again on each call, so callers in a loop should keep the result.
  recordsListed_ += tickets_.size();
  for (const auto& ticket : tickets_) {
    if (ticket->branchId == branch->id) result.push_back(ticket);
  }
  return result;
}

QString InMemoryPosStore::activeCashCounterNumber() const {
  const auto branch = activeBranch();
  // Without any branch the result is an empty text, so callers need no null check.
  return branch ? branch->activeCashCounter() : QString();
}

std::shared_ptr<const models::RestaurantBranch> InMemoryPosStore::_branchForTicket(
    const models::Ticket& ticket) const {
  // Unlike activeBranch() this ignores whether the branch is active, so a ticket keeps its own
  // branch after that one is switched off. A ticket with an unknown branch id falls back to the
  // first branch, and null is returned when there are none.
  for (const auto& branch : branches_) {
    if (branch->id == ticket.branchId) return branch;
  }
  return branches_.empty() ? nullptr : branches_.front();
}

}  // namespace store
