// The store's core: construction and the first-start seed, notification, the status line and
// logs, counts and sync status, settings and modes, and the active branch.

#include <QMetaObject>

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
  return core::cutWithEllipsis(core::trimText(text), limit);
}

std::shared_ptr<models::MenuCategory> seededCategory(const char16_t* id, const char16_t* name,
                                                     std::uint32_t color) {
  auto category = std::make_shared<models::MenuCategory>();
  category->id = QString::fromUtf16(id);
  category->name = QString::fromUtf16(name);
  category->color = color;
  category->fixedPrice = true;
  return category;
}

std::shared_ptr<models::AppPrinter> defaultPrinter(const char16_t* id, const char16_t* name) {
  auto printer = std::make_shared<models::AppPrinter>();
  printer->id = QString::fromUtf16(id);
  printer->name = QString::fromUtf16(name);
  printer->systemPrinterName = QString::fromUtf16(name);
  printer->branchId = QString::fromUtf16(models::kMainBranchId);
  return printer;
}

const QStringList& syncIssueWords() {
  static const QStringList words = {
      QStringLiteral("failed"),           QStringLiteral("rejected"),
      QStringLiteral("attention"),        QStringLiteral("missing"),
      QStringLiteral("not initialized"),  QStringLiteral("insufficient permissions"),
      QStringLiteral("permission-denied")};
  return words;
}

}  // namespace

// ------------------------------------------------------------------------------ construction

InMemoryPosStore::InMemoryPosStore(StoreContents contents, StoreServices services, QObject* parent)
    : QObject(parent),
      users(std::move(contents.users)),
      tables(std::move(contents.tables)),
      categories(std::move(contents.categories)),
      menuItems(std::move(contents.menuItems)),
      modifierGroups(std::move(contents.modifierGroups)),
      inventory(std::move(contents.inventory)),
      customers(std::move(contents.customers)),
      locations(std::move(contents.locations)),
      settings(std::move(contents.settings)),
      clock_(services.clock ? std::move(services.clock) : core::systemClock()),
      ids_(services.ids ? std::move(services.ids) : std::make_shared<core::IdGenerator>(clock_)),
      random_(services.random ? std::move(services.random) : core::systemSecureRandom()),
      localMenuUrl_(std::move(services.localMenuUrl)) {
  branches = models::normalizedBranches(
      contents.branches.value_or(RecordList<models::RestaurantBranch>{}), *clock_);
  if (contents.printers) {
    printers = std::move(*contents.printers);
  } else {
    printers = {defaultPrinter(u"printer-front", u"Front Counter"),
                defaultPrinter(u"printer-kitchen", u"Kitchen")};
  }
  if (contents.selectedBranchId) selectedBranchId = *contents.selectedBranchId;
  printTexts_.reset(new PrintTexts(*this));
  eInvoiceChain_.reset(new EInvoiceChain(*this));
  directory_.reset(new RestaurantDirectory(*this));
  pinGuard_.reset(new PinGuard(*this));
}

InMemoryPosStore::~InMemoryPosStore() = default;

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

// ------------------------------------------------------------------------------ notification

void InMemoryPosStore::notifyListeners() { _notify(StoreChange::everything()); }

void InMemoryPosStore::_notifyNoted() {
  // An operation that names nothing would tell its listeners that nothing changed.
  _notify(noted_.isEmpty() ? StoreChange::everything() : std::move(noted_));
}

void InMemoryPosStore::_notify(StoreChange change) {
  // Notes belong to the notification they are made for; a listener's own operations make new ones.
  noted_ = StoreChange();
  // The ticket open in the editor is what most changes are made to; one that did not change
  // costs one comparison of its fingerprint.
  if (activeTicket) _noteSyncChange(models::PendingSyncChangeKind::order, activeTicket->id);
  // A change waiting for a deferred notification is carried by this one, unless this one is not
  // saved. What that change was is not known.
  if (!localSaveSkip && deferredNotificationPending_) {
    deferredNotificationPending_ = false;
    change = StoreChange::everything();
  }
  const RecordList<models::PrintJob> jobs = std::exchange(dispatchAfterNotification_, {});
  ++changeCount_;
  Q_EMIT changed();
  Q_EMIT recordsChanged(change);
  for (const auto& job : jobs) _dispatchPrintJob(*job);
}

bool InMemoryPosStore::consumePendingSyncSkip() { return std::exchange(pendingSyncSkip, false); }

bool InMemoryPosStore::consumeLocalSaveSkip() { return std::exchange(localSaveSkip, false); }

void InMemoryPosStore::scheduleDeferredNotification() {
  if (deferredNotificationPending_) return;
  deferredNotificationPending_ = true;
  // Queued with the store as context: dropped when the store is gone before the loop turns.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!deferredNotificationPending_) return;
        deferredNotificationPending_ = false;
        notifyListeners();
      },
      Qt::QueuedConnection);
}

// ------------------------------------------------------------------------ status line and logs

void InMemoryPosStore::updateBackupStatus(const QString& text) {
  const QString status = core::trimText(text);
  if (status.isEmpty() || status == settings.backupStatus) return;
  settings.backupStatus = status;
  pendingSyncSkip = true;
  _noteAll(RecordKind::settings);
  _notifyNoted();
}

void InMemoryPosStore::recordAppError(const QString& error, const QString& message,
                                      models::AppErrorSeverity severity, const QString& source,
                                      const std::optional<QString>& stackTrace,
                                      const QString& context) {
  if (!_appendAppError(error, message, severity, source, stackTrace, context)) return;
  pendingSyncSkip = true;
  _notifyNoted();
}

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
  entry->message = limitedMessage.isEmpty() ? limitedError : limitedMessage;
  entry->error = limitedError;
  entry->stackTrace = limitedStack;
  entry->context = limitedContext;
  entry->occurredAt = now();
  appErrorLogs.insert(appErrorLogs.begin(), entry);
  _note(RecordKind::appErrorLog, entry->id);
  for (std::size_t i = 50; i < appErrorLogs.size(); ++i) {
    if (appErrorLogs[i]) _note(RecordKind::appErrorLog, appErrorLogs[i]->id);
  }
  if (appErrorLogs.size() > 50) appErrorLogs.resize(50);
  _noteAll(RecordKind::storeFields);
  return true;
}

void InMemoryPosStore::logDatabaseAction(models::DatabaseActionType type, const QString& message) {
  auto entry = std::make_shared<models::DatabaseActionLog>();
  entry->id = nextId(QStringLiteral("db-"));
  entry->type = type;
  entry->message = message;
  entry->createdAt = now();
  databaseActions.insert(databaseActions.begin(), entry);
  settings.backupStatus = message;
  pendingSyncChangeCount = 0;
  pendingSyncSkip = true;
  _note(RecordKind::databaseAction, entry->id);
  _noteAll(RecordKind::settings);
  _noteAll(RecordKind::storeFields);
  _notifyNoted();
}

void InMemoryPosStore::createLocalDatabaseOnThisDevice() {
  logDatabaseAction(models::DatabaseActionType::createLocal,
                    QStringLiteral("Local database is ready on this device."));
}

// --------------------------------------------------------------------------- counts and status

tsl::ordered_map<QString, int> InMemoryPosStore::databaseRecordCounts() const {
  auto count = [](const auto& list) { return static_cast<int>(list.size()); };
  tsl::ordered_map<QString, int> counts;
  counts[QStringLiteral("Orders Database")] = count(tickets);
  counts[QStringLiteral("Accounts Database")] =
      count(accountingAccounts()) + count(cashMovements) + count(paidTickets());
  counts[QStringLiteral("Stocks Database")] = count(inventory) + count(stockMovements);
  counts[QStringLiteral("Menu Database")] =
      count(categories) + count(menuItems) + count(modifierGroups);
  counts[QStringLiteral("E-Invoice Ready")] = count(eInvoiceReadyTickets());
  counts[QStringLiteral("Settings Memory")] = count(users) + count(branches) + count(tables) +
                                              count(locations) + count(printers) +
                                              count(apiIntegrations) + 1;
  return counts;
}

bool InMemoryPosStore::hybridCloudConfigured() const {
  return !core::isBlank(settings.firebaseProjectId) &&
         !core::isBlank(settings.firestoreRestaurantPath);
}

bool InMemoryPosStore::onlineDatabaseEnabled() const {
  return settings.databaseMode == models::DatabaseMode::hybridOfflineFirst &&
         hybridCloudConfigured();
}

QString InMemoryPosStore::syncStatusLabel() const {
  if (settings.databaseMode != models::DatabaseMode::hybridOfflineFirst) {
    return QStringLiteral("Offline");
  }
  if (core::isBlank(settings.firebaseProjectId)) return QStringLiteral("Setup");
  if (!onlineDatabaseEnabled()) return QStringLiteral("Setup");
  if (cloudListenerIssue_) return QStringLiteral("Sync issue");
  const QString status = settings.backupStatus.toLower();
  for (const QString& word : syncIssueWords()) {
    if (status.contains(word)) return QStringLiteral("Sync issue");
  }
  return QStringLiteral("Hybrid");
}

void InMemoryPosStore::setCloudListenerIssue(bool issue) {
  if (issue == cloudListenerIssue_) return;
  cloudListenerIssue_ = issue;
  pendingSyncSkip = true;
  localSaveSkip = true;
  notifyListeners();
}

SyncStatusColor InMemoryPosStore::syncStatusColor() const {
  return syncStatusLabel() == QStringLiteral("Hybrid") ? SyncStatusColor::green
                                                       : SyncStatusColor::grey;
}

// ---------------------------------------------------------------------------- settings and modes

void InMemoryPosStore::updateSettings(const std::function<void(models::PosSettings&)>& edit) {
  if (edit) edit(settings);
  notifyListeners();
}

void InMemoryPosStore::updateVatRate(double percent) {
  const double rate = percent / 100;
  settings.defaultTaxRate = rate;
  for (const auto& item : menuItems) item->taxRate = rate;
  notifyListeners();
}

void InMemoryPosStore::enableHybridModeFromSettings() {
  const auto record = currentAdminRestaurantRecord();
  const bool quorvel = record && record->quorvelEnabled;
  settings.databaseMode = models::DatabaseMode::hybridOfflineFirst;
  settings.syncMode = QStringLiteral("Hybrid First Offline");
  settings.quorvelPortalConnected = quorvel;
  settings.backupStatus =
      quorvel ? QStringLiteral("Hybrid First Offline active. Quorvel and cloud sync are enabled.")
              : QStringLiteral("Hybrid First Offline active. Quorvel is disabled.");
  notifyListeners();
}

void InMemoryPosStore::switchToOfflineOnlyMode() {
  settings.databaseMode = models::DatabaseMode::localOnly;
  settings.syncMode = QStringLiteral("Offline only");
  settings.quorvelPortalConnected = false;
  settings.backupStatus = QStringLiteral("Offline only. Local database is used on this device.");
  notifyListeners();
}

void InMemoryPosStore::setQuorvelEnabledFromPos(bool enabled) {
  const auto record = currentAdminRestaurantRecord();
  settings.quorvelPortalConnected = enabled;
  settings.backupStatus = enabled ? QStringLiteral("Quorvel enabled from POS.")
                                  : QStringLiteral("Quorvel disabled from POS.");
  if (record) {
    record->quorvelEnabled = enabled;
    directory_->upsertAdminRestaurantRecord(record);
  }
  if (enabled) _queueAllMenuItemsForSync();
  // Switching on must reach the cloud (the queued menu); switching off is local only.
  pendingSyncSkip = !enabled;
  notifyListeners();
}

// ------------------------------------------------------------------------ operator sign-in flags

void InMemoryPosStore::setSuperAdminOnlineSignedIn(bool signedIn) {
  superAdminSignedIn = signedIn;
  pendingSyncSkip = true;
  notifyListeners();
}

void InMemoryPosStore::applyOnlineSuperAdminProfile(const QString& email, const QString& name) {
  const QString trimmedName = core::trimText(name);
  settings.superAdminName = trimmedName.isEmpty() ? QStringLiteral("Super Admin") : trimmedName;
  settings.superAdminEmail = core::trimText(email).toLower();
  settings.superAdminPasswordHash = QStringLiteral("firebase-auth-managed");
  settings.backupStatus = QStringLiteral("Super Admin account connected online.");
  superAdminSignedIn = true;
  pendingSyncSkip = true;
  notifyListeners();
}

// -------------------------------------------------------------------------------- lookups by id

void InMemoryPosStore::prepareLookups() const {
  ticketIndex_.find(tickets, QString());
  ticketNumbers_.find(tickets, QString());
  menuItemIndex_.find(menuItems, QString());
  userIndex_.find(users, QString());
  tableIndex_.find(tables, QString());
  syncQueueIndex_.find(pendingSyncChanges, QString());
}

std::shared_ptr<models::Ticket> InMemoryPosStore::ticketById(const QString& id) const {
  return ticketIndex_.find(tickets, id);
}

std::shared_ptr<models::MenuItem> InMemoryPosStore::menuItemById(const QString& id) const {
  return menuItemIndex_.find(menuItems, id);
}

std::shared_ptr<models::AppUser> InMemoryPosStore::userById(const QString& id) const {
  return userIndex_.find(users, id);
}

std::shared_ptr<models::DiningTable> InMemoryPosStore::tableById(const QString& id) const {
  return tableIndex_.find(tables, id);
}

// -------------------------------------------------------------------------------- active branch

std::shared_ptr<models::RestaurantBranch> InMemoryPosStore::activeBranch() const {
  for (const auto& branch : branches) {
    if (branch->id == selectedBranchId && branch->active) return branch;
  }
  for (const auto& branch : branches) {
    if (branch->active) return branch;
  }
  return branches.empty() ? nullptr : branches.front();
}

RecordList<models::Ticket> InMemoryPosStore::activeBranchTickets() const {
  RecordList<models::Ticket> result;
  const auto branch = activeBranch();
  if (!branch) return result;
  for (const auto& ticket : tickets) {
    if (ticket->branchId == branch->id) result.push_back(ticket);
  }
  return result;
}

QString InMemoryPosStore::activeCashCounterNumber() const {
  const auto branch = activeBranch();
  return branch ? branch->activeCashCounter() : QString();
}

std::shared_ptr<models::RestaurantBranch> InMemoryPosStore::_branchForTicket(
    const models::Ticket& ticket) const {
  for (const auto& branch : branches) {
    if (branch->id == ticket.branchId) return branch;
  }
  return branches.empty() ? nullptr : branches.front();
}

}  // namespace store
