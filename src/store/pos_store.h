#pragma once

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/date_time.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/secure_random.h"
#include "models/api_integration.h"
#include "models/enums.h"
#include "models/menu.h"
#include "models/operational.h"
#include "models/restaurant.h"
#include "models/settings.h"
#include "models/ticket.h"
#include "store/print_dispatch.h"
#include "store/record_index.h"
#include "store/store_change.h"

namespace store {

template <typename T>
using RecordList = std::vector<std::shared_ptr<T>>;

// The records a store starts with. The first block is required by every caller; the optional
// ones take the store's defaults when left out.
struct StoreContents {
  RecordList<models::MenuCategory> categories;
  RecordList<models::Customer> customers;
  RecordList<models::InventoryItem> inventory;
  RecordList<models::BusinessLocation> locations;
  RecordList<models::MenuItem> menuItems;
  RecordList<models::ModifierGroup> modifierGroups;
  models::PosSettings settings;
  RecordList<models::DiningTable> tables;
  RecordList<models::AppUser> users;

  std::optional<RecordList<models::RestaurantBranch>> branches;
  std::optional<RecordList<models::AppPrinter>> printers;
  std::optional<QString> selectedBranchId;
};

// The platform layers a store uses. Left empty, each takes the real one.
struct StoreServices {
  std::shared_ptr<const core::Clock> clock;
  std::shared_ptr<core::IdGenerator> ids;  // made over `clock` when left out
  std::shared_ptr<core::SecureRandom> random;
  // The guests' menu address on the local network, supplied by the local server that sits above
  // the store. Left empty, this device's links point at the service's site.
  std::function<QString()> localMenuUrl{};
};

// One row of the fixed chart of accounts.
struct AccountingAccount {
  QString code;
  QString name;
  QString type;  // "Asset", "Liability", "Income" or "Expense"
  double balance = 0;
};

enum class SyncStatusColor { green, grey };

// The parts of the store (one header each).
class EInvoiceChain;
class PinGuard;
class PrintTexts;
class RestaurantDirectory;
class StoreInternals;  // the tests' view of the internals

// The one object that holds all restaurant data while the program runs. Every operation that
// changes data ends with notifyListeners(); the listeners (the app state's save scheduler) run
// synchronously and may call back into the store.
//
// The public operations come in sections by concern, each naming the file that holds it; then the
// private steps in the same order, and the parts (print texts, e-invoice chain, restaurant
// directory, PIN guard) that hold the larger concerns, each in a header of its own.
class InMemoryPosStore : public QObject {
  Q_OBJECT

 public:
  // ===================================================================== core (store_core.cpp)

  explicit InMemoryPosStore(StoreContents contents, StoreServices services = {},
                            QObject* parent = nullptr);
  ~InMemoryPosStore() override;

  // The store of a first start: four categories, one location, default settings.
  static std::unique_ptr<InMemoryPosStore> seeded(StoreServices services = {});

  // --- Fields, in the order of the snapshot's design; all public, edited in place. ---
  RecordList<models::AppUser> users;
  RecordList<models::DiningTable> tables;
  RecordList<models::MenuCategory> categories;
  RecordList<models::MenuItem> menuItems;
  RecordList<models::ModifierGroup> modifierGroups;
  RecordList<models::InventoryItem> inventory;
  RecordList<models::Customer> customers;
  RecordList<models::BusinessLocation> locations;
  models::PosSettings settings;
  RecordList<models::RestaurantBranch> branches;  // never empty
  RecordList<models::Ticket> tickets;             // in order of storing
  RecordList<models::PrintJob> printJobs;         // newest first
  // printDispatch: the print-job dispatch service (declared with the print operations below).
  RecordList<models::CashMovement> cashMovements;          // newest first
  RecordList<models::StockMovement> stockMovements;        // newest first
  RecordList<models::QuorvelSession> quorvelSessions;      // newest first
  RecordList<models::OnlineOrderDraft> onlineOrderDrafts;  // newest first
  RecordList<models::ApiIntegration> apiIntegrations;
  RecordList<models::Vendor> vendors;
  RecordList<models::PurchaseBill> purchaseBills;
  RecordList<models::DatabaseActionLog> databaseActions;  // newest first
  RecordList<models::AppErrorLog> appErrorLogs;           // newest first, at most 50
  RecordList<models::IncomingOrderAlert> orderAlerts;     // newest first, at most 30
  RecordList<models::AppPrinter> printers;
  bool deductStockPurchasesFromCash = true;
  int unreadWifiOrderCount = 0;
  int unreadOrderAlertCount = 0;
  int pendingSyncChangeCount = 0;
  RecordList<models::PendingSyncChange> pendingSyncChanges;  // in queue order
  std::optional<core::DateTime> lastSyncAttemptAt;
  std::optional<core::DateTime> lastSuccessfulSyncAt;
  bool pendingSyncSkip = false;  // one-shot: this notification's change is not for the cloud
  bool localSaveSkip = false;    // one-shot: this notification's change is not saved
  bool superAdminSignedIn = false;
  models::RestaurantAccount restaurantAccount;
  RecordList<models::AdminRestaurantRecord> adminRestaurants;
  tsl::ordered_set<QString> deletedAdminRestaurantIds;
  std::shared_ptr<models::AppUser> currentUser;  // not persisted
  std::shared_ptr<models::Ticket> activeTicket;  // not persisted
  QString selectedBranchId = QStringLiteral("branch-main");
  QString selectedLocationId = QStringLiteral("loc1");
  // The next order number. Numbers are 64-bit; one that a stored ticket already has is skipped.
  std::int64_t ticketCounter = 1000;

  // --- Platform layers ---
  const core::Clock& clock() const { return *clock_; }
  std::shared_ptr<const core::Clock> sharedClock() const { return clock_; }
  core::DateTime now() const { return clock_->now(); }
  // Microseconds for a new id, strictly increasing over the run.
  std::int64_t nextIdMicros() { return ids_->nextMicros(); }
  QString nextId(const QString& prefix) { return ids_->next(prefix); }
  core::SecureRandom& secureRandom() { return *random_; }
  std::shared_ptr<core::SecureRandom> sharedSecureRandom() const { return random_; }

  // --- Notification ---
  // One notification for everything: what an operation that does not tell what it changed ends
  // with. The operations that tell end with the private _notifyNoted() instead.
  void notifyListeners();
  // How many notifications this store has raised: what was derived from it at one count is still
  // right while the count is the same (the local server keeps its answers by it).
  std::uint64_t changeCount() const { return changeCount_; }
  bool consumePendingSyncSkip();
  bool consumeLocalSaveSkip();

  // --- Status line and logs ---
  void updateBackupStatus(const QString& text);
  void recordAppError(const QString& error, const QString& message,
                      models::AppErrorSeverity severity, const QString& source,
                      const std::optional<QString>& stackTrace, const QString& context = QString());
  void logDatabaseAction(models::DatabaseActionType type, const QString& message);
  void createLocalDatabaseOnThisDevice();

  // --- Counts and status ---
  tsl::ordered_map<QString, int> databaseRecordCounts() const;
  bool hybridCloudConfigured() const;
  bool onlineDatabaseEnabled() const;
  QString syncStatusLabel() const;
  SyncStatusColor syncStatusColor() const;
  // While a cloud listener is down (waiting to be made again) the sync light says so, whatever
  // the status line says meanwhile. Not saved; a change notifies without a save or an upload.
  bool cloudListenerIssue() const { return cloudListenerIssue_; }
  void setCloudListenerIssue(bool issue);

  // --- Settings and modes ---
  void updateSettings(const std::function<void(models::PosSettings&)>& edit);
  void updateVatRate(double percent);
  void enableHybridModeFromSettings();
  void switchToOfflineOnlyMode();
  void setQuorvelEnabledFromPos(bool enabled);

  // --- Operator sign-in flags ---
  void setSuperAdminOnlineSignedIn(bool signedIn);
  void applyOnlineSuperAdminProfile(const QString& email, const QString& name);

  // --- Lookups by id: the first record of the list with that id, or null; indexed ---
  std::shared_ptr<models::Ticket> ticketById(const QString& id) const;
  // Builds the lookups of the large lists now (they are otherwise built at their first use, which
  // at tens of thousands of tickets is a pause at the first order); for a store just loaded,
  // before it is handed to the thread it is used on.
  void prepareLookups() const;
  std::shared_ptr<models::MenuItem> menuItemById(const QString& id) const;
  std::shared_ptr<models::AppUser> userById(const QString& id) const;
  std::shared_ptr<models::DiningTable> tableById(const QString& id) const;

  // --- Active branch ---
  std::shared_ptr<models::RestaurantBranch> activeBranch() const;
  RecordList<models::Ticket> activeBranchTickets() const;
  QString activeCashCounterNumber() const;

  // ========================================================= pending-sync queue (sync_queue.cpp)

  // In hybrid mode, queues (stamped now) the orders, drawer and stock movements that operations
  // changed since the last call and whose text differs from what the cloud was last given or gave
  // (menu edits queue their items themselves); the work grows with those records only, never with
  // the store. Then counts the queue and writes the status line.
  void markLocalChangePending();
  void ensurePendingSyncQueueForOnlineSync();
  RecordList<models::PendingSyncChange> pendingSyncChangesForUpload() const;
  void markSyncedChanges(const QStringList& ids);
  // Pairs of change id and error text (none: keep the entry's previous error), in order.
  void markSyncChangeFailures(
      const std::vector<std::pair<QString, std::optional<QString>>>& failures);
  void markOnlineSyncSuccess(const QString& message);
  void markOnlineSyncFailure(const QString& message);

  // ======================================================= accounting queries (accounting.cpp)

  RecordList<models::CashMovement> activeBranchCashMovements() const;
  RecordList<models::PurchaseBill> activeBranchPurchaseBills() const;
  RecordList<models::Vendor> activeBranchVendors() const;
  RecordList<models::Vendor> activeBranchActiveVendors() const;
  RecordList<models::InventoryItem> activeBranchInventory() const;
  RecordList<models::Ticket> paidTickets() const;
  RecordList<models::Ticket> eInvoiceReadyTickets() const;
  RecordList<models::Ticket> receivableTickets() const;
  double grossSales() const;
  double totalTax() const;
  double netSales() const;
  double costOfGoodsSold() const;
  std::map<models::PaymentType, double> paymentTotals() const;  // cash, card, voucher
  double cashExpected() const;
  double accountsReceivableOutstanding() const;
  double inventoryValueAtCost() const;
  double accountsPayableOutstanding() const;
  double purchaseSubtotalTotal() const;
  double purchaseTaxTotal() const;
  double stockCashPurchaseTotal() const;
  double operatingExpensesTotal() const;
  std::vector<AccountingAccount> accountingAccounts() const;

  // ========================================= books: drawer, suppliers and stock (books.cpp)
  // Each operation changes the store and notifies once; the app state's listener then saves and
  // queues the new drawer and stock movements for the cloud. New records belong to the active
  // branch. Ordinary bad input is refused with one sentence in the status line (and a
  // notification): an amount that is not a finite number (kAmountNotFiniteRefusal), a stock
  // purchase of no quantity (kPurchaseQuantityRefusal), deactivating a vendor who still has
  // unpaid bills (kVendorUnpaidBillsRefusal), a stock adjustment of a zero quantity
  // (kAdjustmentQuantityRefusal; a negative one lowers the stock), a stock cost below zero
  // (kNegativeCostRefusal). Amounts of 0 or below that the operations ignore are ignored silently.
  // Only addVendor throws, for a blank name; its dialogs check that first.

  static const QString kAmountNotFiniteRefusal;
  static const QString kPurchaseQuantityRefusal;
  static const QString kVendorUnpaidBillsRefusal;
  static const QString kAdjustmentQuantityRefusal;
  static const QString kNegativeCostRefusal;

  // Drawer movements, newest first. `note` is kept as given; the user is the signed-in one, or
  // "System".
  void addCashMovement(models::CashMovementType type, const QString& note, double amount);
  // Only amounts above 0 are recorded.
  void addExpense(const QString& reason, double amount);
  void addOpeningCash(const QString& note, double amount);

  // Throws std::invalid_argument ("Vendor name is required.") for a blank name. Null when an
  // amount is refused. A negative opening balance is taken as 0.
  std::shared_ptr<models::Vendor> addVendor(const QString& name, const QString& phone = QString(),
                                            const QString& email = QString(),
                                            const QString& address = QString(),
                                            const QString& taxNumber = QString(),
                                            double openingBalance = 0);
  // Renames the vendor on all its bills too. A blank name changes nothing and does not notify;
  // switching an active vendor off is refused, with nothing changed, while any of its bills is
  // unpaid. True when the vendor was changed.
  bool updateVendor(const std::shared_ptr<models::Vendor>& vendor, const QString& name,
                    const QString& phone, const QString& email, const QString& address,
                    const QString& taxNumber, double openingBalance, bool active);
  // False (nothing changed, no notification) while a bill of the vendor, in any branch, still
  // owes more than 0.001.
  bool deactivateVendor(const std::shared_ptr<models::Vendor>& vendor);

  // Amounts are clamped (subtotal and tax to 0 and up, paid to 0 .. subtotal + tax); a blank
  // number becomes "PB-" + (bills of every branch + 1); no due date means the bill date. A paid
  // amount leaves the drawer as a "Vendor payment:" movement. Null when an amount is refused.
  std::shared_ptr<models::PurchaseBill> addPurchaseBill(
      const core::DateTime& billDate, const QString& billNo,
      const std::optional<core::DateTime>& dueDate, const QString& note,
      const std::shared_ptr<models::Vendor>& vendor, double paid, double subtotal, double tax);
  // Pays at most the open balance from the drawer; nothing for 0 or below or a settled bill.
  void payPurchaseBill(const std::shared_ptr<models::PurchaseBill>& bill, const QString& note,
                       double amount);

  // Stock: purchase and adjustmentIn add `quantity`, the others take it away; a unit cost above
  // 0 becomes the item's last cost, one below 0 is refused. Purchases and adjustments need a
  // quantity above 0; a purchase, while deductStockPurchasesFromCash is on, is paid from the
  // drawer ("Stock purchase: ...").
  void addStockMovement(const std::shared_ptr<models::InventoryItem>& item, const QString& note,
                        models::StockMovementType type, double quantity, double unitCost);
  // No stock movement for the first quantity; while deductStockPurchasesFromCash is on, its
  // value leaves the drawer ("Initial stock purchase: ..."). Null when an amount is refused (also
  // a cost below 0).
  std::shared_ptr<models::InventoryItem> addInventoryItem(const QString& name,
                                                          models::InventoryUnit unit, double onHand,
                                                          double reorderAt, double lastCost);
  // A level below 0 is stored as 0.
  void updateReorderAt(const std::shared_ptr<models::InventoryItem>& item, double value);
  // Decides only for later purchases and new items.
  void toggleStockCashDeduction(bool value);
  // The stock movements of the active branch, newest first.
  RecordList<models::StockMovement> activeBranchStockMovements() const;

  // How the books read a drawer movement, by the start of its note (case-sensitive): the
  // payment of a purchase bill (posted with its bill), stock bought with cash, an operating
  // expense (the rules of the accounting queries above, for the books' derivations).
  static bool isVendorPaymentCashMovement(const models::CashMovement& movement);
  static bool isStockPurchaseCashMovement(const models::CashMovement& movement);
  static bool isOperatingExpense(const models::CashMovement& movement);
  // Cost of a ticket's lines: gifts at full cost, returns taken back.
  static double ticketCostOfGoods(const models::Ticket& ticket);

  // ========================================================= restaurant directory (directory.cpp)
  // (the work is done by the RestaurantDirectory part)

  // The directory getters rewrite stored links in place and may issue the device's phone-menu
  // token, so they are not const.
  RecordList<models::AdminRestaurantRecord> adminRestaurantRecords();
  int adminQuorvelRestaurantCount();
  QString currentRestaurantAuthSlug();
  // Whether the login screen asks every start for a restaurant user's cloud account before the
  // PIN pad: never (the PIN pad is the login of every installation; an installation whose device
  // the restaurant has not bound yet is asked once, by the app state, to connect it).
  bool requiresRestaurantCloudLogin() const { return false; }
  // This device's own directory record, built anew at every call (not stored by it), or null
  // when the account names no restaurant.
  std::shared_ptr<models::AdminRestaurantRecord> currentAdminRestaurantRecord();
  // Stores that record in the directory (after a snapshot is read); no notification.
  void syncCurrentRestaurantAdminRecord();
  int importCloudAdminRestaurantRecords(const RecordList<models::AdminRestaurantRecord>& records);
  int importPublicRegistrationRequests(const std::vector<core::Json>& requests);
  std::shared_ptr<models::AdminRestaurantRecord> createAdminRestaurantFromPanel(
      const QString& restaurantName, const QString& ownerName, const QString& email,
      const QString& phone, const QString& address, const QString& domain);
  // The console's record is taken by value: it may be an element of `adminRestaurants`, which
  // these operations replace or remove.
  void updateAdminRestaurantDetails(std::shared_ptr<models::AdminRestaurantRecord> record,
                                    const QString& restaurantName, const QString& ownerName,
                                    const QString& email, const QString& phone,
                                    const QString& address, const QString& domain,
                                    const QString& firestorePath);
  bool resetRestaurantAdminPin(std::shared_ptr<models::AdminRestaurantRecord> record,
                               const QString& pin);
  void deleteAdminRestaurant(std::shared_ptr<models::AdminRestaurantRecord> record);

  // ====================================== this device's phone-menu links (device_links.cpp)

  // The guests' phone-menu link: the local server's menu address, else the phone-menu link on the
  // settings' site with the settings' token.
  QString customerMenuLink() const;
  // That link with the placeholders that the WiFi hotspot fills in with the guest's MAC and IP.
  QString quorvelRouterCustomerMenuLink() const;
  // The local server's menu address while it serves, else "".
  QString localServerMenuUrl() const;

  // ============================================== applying the cloud identity (identity.cpp)

  // The cloud users come as their stored maps, read with the user codec; those without an id or
  // a PIN hash are ignored.
  void applyCloudRestaurantIdentity(std::shared_ptr<models::AdminRestaurantRecord> record,
                                    const std::vector<core::Json>& cloudUserMaps);

  // ================================================================ tickets (tickets.cpp)

  // Each makes the ticket the active one and notifies. A new ticket is an unsaved draft (number
  // "") until its first item stores and numbers it.
  std::shared_ptr<models::Ticket> openTicket(const QString& tableId);
  std::shared_ptr<models::Ticket> openQuickSale();
  std::shared_ptr<models::Ticket> openDriveThruSale();
  std::shared_ptr<models::Ticket> createOnlineSale(
      const std::shared_ptr<models::ApiIntegration>& integration = nullptr);
  void selectTicket(std::shared_ptr<models::Ticket> ticket);
  void closeActiveTicketEditor();  // drops a draft that was never stored
  bool isOrderPersisted(const models::Ticket& ticket) const;

  RecordList<models::DiningTable> visibleTables() const;
  void selectLocation(const QString& id);

  // Lines and tickets are taken by value where the operation may drop them from the store.
  void addItem(const std::shared_ptr<models::MenuItem>& menuItem,
               std::optional<double> manualUnitPrice = std::nullopt,
               const std::shared_ptr<models::MenuItemSizeOption>& size = nullptr);
  std::vector<std::shared_ptr<models::ModifierOption>> defaultModifiersFor(
      const models::MenuItem& menuItem) const;
  void changeQuantity(std::shared_ptr<models::TicketLine> line, int delta);
  void toggleGift(std::shared_ptr<models::TicketLine> line);
  void toggleReturn(std::shared_ptr<models::TicketLine> line);

  // Pays the active ticket, cut to its balance; `tenderedAmount` counts for cash only.
  void addPayment(models::PaymentType type, double amount,
                  std::optional<double> tenderedAmount = std::nullopt);
  void updateTicketStatus(std::shared_ptr<models::Ticket> ticket, models::TicketStatus status);

  void updateTicketWhatsApp(std::shared_ptr<models::Ticket> ticket, bool consent,
                            const QString& number);
  void queueWhatsAppReadyNotification(std::shared_ptr<models::Ticket> ticket);

  // ================================================================ intake (intake.cpp)
  // (order intake from phones, staff devices, the cloud; incoming-order alerts)

  // Each stores a numbered ticket at once (it is not made the active ticket), raises its alert,
  // deducts its recipes, queues its prints and notifies. `carColorHex` "" means a table order.
  std::shared_ptr<models::Ticket> createQuorvelOrder(
      const QString& carColorHex, const QString& reference, const QString& clientIp,
      const QString& clientMac, const QString& customerLabel, const QString& notes,
      const std::vector<models::MenuOrderSelection>& selections, const QString& portalSignature,
      const QString& portalTimestamp, bool whatsAppConsent = false,
      const QString& whatsAppNumber = QString(), const QString& guestOrderKey = QString());
  // The phone-menu order that was made with `key` (the newest when several were), or null; none
  // for an empty key.
  std::shared_ptr<models::Ticket> guestOrderWithKey(const QString& key) const;
  // What the guest of a phone-menu order was told at the end: that it is saved, or that it could
  // not be saved although the counter kept it (the staff see that mark). Notifies only on a change.
  void recordGuestAnswer(const QString& ticketId, bool confirmed);
  // Throws std::invalid_argument ("Current user does not have Staff Orders permission.") unless
  // canUseStaffOrders().
  std::shared_ptr<models::Ticket> createStaffOrder(
      const QString& carColorHex, bool forCar, const QString& notes,
      const std::vector<models::MenuOrderSelection>& selections, const QString& staffName,
      const QString& reference, bool whatsAppConsent, const QString& whatsAppNumber);
  // The given user, else the signed-in one, is cloud-active with "admin" or "staff_orders".
  bool canUseStaffOrders(const std::shared_ptr<models::AppUser>& user = nullptr) const;
  // Adds the active branch's orders that the store does not hold yet; alerts for those opened at
  // or after `since`. The number added.
  int importOnlineOrderDocuments(const std::vector<core::Json>& documents,
                                 const core::DateTime& since);

  // The newest unseen alert of the active branch, or null.
  std::shared_ptr<models::IncomingOrderAlert> latestOrderAlert() const;
  int activeBranchUnreadOrderAlertCount() const;
  void markOrderAlertsSeen();

  // ================================================================== menu (menu.cpp)
  // (menu and category editing, public-menu import, API integrations)

  // The values of a menu item, as the item editor gives them.
  struct MenuItemDetails {
    QString categoryId;
    QString name;
    QString nameAr;
    QString description;
    QString descriptionAr;
    double price = 0;
    double cost = 0;
    QString localImagePath;
    std::vector<std::shared_ptr<models::MenuIngredient>> ingredients;
    std::vector<std::shared_ptr<models::MenuItemSizeOption>> sizeOptions;
    bool externalOrderingEnabled = true;
    std::vector<int> externalOrderingWeekdays;
    QString externalOrderingStartTime;
    QString externalOrderingEndTime;
    models::MenuChannelOverrides channelOverrides;
    models::DeliveryRiderPrices deliveryRiderPrices;
    tsl::ordered_set<QString> branchIds;
  };

  // The values of a delivery or API partner, as its editor gives them.
  struct ApiIntegrationDetails {
    QString name;
    QString apiLink;
    QString apiKey;
    bool active = true;
    QString provider;  // "" takes the key from the name
    QString storeId;
    bool menuSyncEnabled = true;
    bool orderWebhookEnabled = true;
    double priceMarkupPercent = 0;
  };

  // The items sold in the active branch, in menu order (the menu's own records).
  RecordList<models::MenuItem> activeBranchMenuItems() const;
  // Nothing is validated here: the item editor checks its input first.
  void addMenuItem(const MenuItemDetails& details);
  // Rewrites the item in place, so that ticket lines holding it see the change.
  void updateMenuItem(const std::shared_ptr<models::MenuItem>& item,
                      const MenuItemDetails& details);
  // Taken by value: it may be an element of `menuItems`, which this removes.
  void removeMenuItem(std::shared_ptr<models::MenuItem> item);

  // Throws std::invalid_argument ("Category name is required.") for a blank name.
  std::shared_ptr<models::MenuCategory> addMenuCategory(std::uint32_t color, bool fixedPrice,
                                                        const QString& name);
  // Replaces the stored record by a new one with the same id; the record passed in is kept as it
  // was (hence by value).
  bool updateMenuCategory(std::shared_ptr<models::MenuCategory> category, std::uint32_t color,
                          bool fixedPrice, const QString& name);
  // The last category stays; a category with items needs another existing category for them.
  bool removeMenuCategory(std::shared_ptr<models::MenuCategory> category,
                          const std::optional<QString>& replacementCategoryId = std::nullopt);

  // Replaces the whole menu by the restaurant's public menu documents; the number of items.
  int importPublicMenuItemDocuments(const std::vector<core::Json>& documents);

  void addApiIntegration(const QString& name, const QString& apiLink, const QString& apiKey);
  void updateApiIntegration(const std::shared_ptr<models::ApiIntegration>& integration,
                            const ApiIntegrationDetails& details);
  void removeApiIntegration(std::shared_ptr<models::ApiIntegration> integration);

  // ============================================================ locations (locations.cpp)
  // (branches, locations, tables, cash counters)

  // The texts of a branch, as entered.
  struct BranchDetails {
    QString name{};
    QString code{};
    QString address{};
    QString phone{};
    QString legalNameArabic{};
    QString taxRegistrationNumber{};
    QString commercialRegistrationNumber{};
  };

  // The active branches in list order (the store's own records).
  RecordList<models::RestaurantBranch> activeBranches() const;
  // Adds the branch with its own location and selects both. Throws std::invalid_argument
  // ("Branch name is required.") for a blank name.
  std::shared_ptr<models::RestaurantBranch> addBranch(const BranchDetails& details);
  bool updateBranch(const std::shared_ptr<models::RestaurantBranch>& branch,
                    const BranchDetails& details);
  // Refused for the main branch, the last active branch and a branch with unfinished tickets.
  bool deactivateBranch(const std::shared_ptr<models::RestaurantBranch>& branch);
  bool selectBranch(const QString& id);

  void addLocation(const QString& name, const QString& address, const QString& taxNumber);
  void updateLocation(const std::shared_ptr<models::BusinessLocation>& location,
                      const QString& name, const QString& address, const QString& taxNumber);
  // The store's last location stays; tables with an open ticket stay too.
  void removeLocation(const std::shared_ptr<models::BusinessLocation>& location);

  void addTable(const QString& locationId, const QString& name, int seats, const QString& section);
  void updateTable(const std::shared_ptr<models::DiningTable>& table, const QString& name,
                   const QString& section, int seats);
  // The same, and the table moves to the location, in the active branch (the table dialog's
  // choice of location).
  void updateTable(const std::shared_ptr<models::DiningTable>& table, const QString& name,
                   const QString& section, int seats, const QString& locationId);
  // A table with an open ticket stays.
  void removeTable(const std::shared_ptr<models::DiningTable>& table);

  // Cash counters of the active branch; names are trimmed.
  bool addCashCounter(const QString& name);
  bool updateCashCounter(const QString& oldName, const QString& newName);
  bool updateCashCounterSettings(const QString& counter, const QString& drawerCommand,
                                 const QString& drawerName, bool drawerPulseEnabled);
  // The branch's last counter stays.
  bool removeCashCounter(const QString& name);
  bool selectCashCounter(const QString& name);

  // ================================================================== users (users.cpp)
  // (users and rights; PIN checks and the lockout are the PinGuard part, in pin_guard.cpp)

  // The values of a user, as entered (name, PIN and texts are trimmed by the operations).
  struct UserDetails {
    QString name{};
    QString pin{};
    models::KeySet rights{};
    QString cloudEmail{};
    QString cloudRole{};
    QString cashierNumber{};
    models::KeySet branchIds{};
  };

  bool needsFirstAdminSetup() const;
  bool createFirstAdmin(const QString& name, const QString& pin);
  // Signs in the first user of the PIN who may use the active branch; any other result signs
  // out. Ten wrong PINs in a row lock the login for a minute.
  bool login(const QString& pin);
  // True while that lock is in force: login() then refuses every PIN and writes the lock
  // sentence into the status line.
  bool loginLocked() const;
  void logout();
  // Every change of users (adding, editing, PINs, rights, removing) needs a signed-in user with
  // "users" or "admin". Granting "admin" or a right the signed-in user does not hold, and changing
  // an administrator's PIN or rights or narrowing their branches, needs a signed-in
  // administrator; the last administrator keeps the right, and some administrator always keeps
  // access to the main branch. Each refusal is a sentence in the status line (and the refused()
  // signal).
  std::shared_ptr<models::AppUser> addUser(const UserDetails& details);
  void updateUser(const std::shared_ptr<models::AppUser>& user, const UserDetails& details);
  void updateUserCloudIdentity(const std::shared_ptr<models::AppUser>& user,
                               const QString& cloudEmail, const QString& cloudRole,
                               const QString& cloudUid);
  void resetUserPin(const std::shared_ptr<models::AppUser>& user, const QString& pin);
  void toggleRight(const std::shared_ptr<models::AppUser>& user, const QString& right);
  void removeUser(const std::shared_ptr<models::AppUser>& user);

  // The users as the snapshot writes them, in list order: what the cloud publishes as this
  // restaurant's users.
  std::vector<core::Json> cloudUserDocuments() const;

  // ================================================================== print (print.cpp)
  // (routing, queue, dispatch and failover; the texts are the PrintTexts part, in print_texts.cpp)

  // Where queued jobs are sent; the app passes the platform's service. Without one, jobs stay in
  // the queue untried.
  std::shared_ptr<PrintJobDispatchService> printDispatch;

  // Each builds its job (texts from the ticket as it is now) and queues it.
  void queueReceiptPrint(const models::Ticket& ticket);
  void queueKitchenPrint(const models::Ticket& ticket);
  void queueTestPrint(models::PrintJobType type);
  void queueReportPrint(const QString& title, const QString& content);

  void addPrinter(const QString& name, const QString& systemPrinterName);
  void removePrinter(const std::shared_ptr<models::AppPrinter>& printer);
  void updateSalePrintRoute(models::SaleType saleType, models::PrintRoute route);

 Q_SIGNALS:
  // Emitted by every notification, after every change.
  void changed();
  // Emitted by every notification right after changed(), with what it covers: the kinds of
  // record, and for some kinds the ids, that the operation changed (StoreChange::everything()
  // from an operation that does not tell). A view of many rows can update only those.
  void recordsChanged(const store::StoreChange& change);
  // Emitted just before a change of restaurant clears local sales that may not have reached the
  // cloud: the store still holds them while the signal runs, so its owner can keep a rescue copy.
  void operationalDataAboutToBeCleared();
  // Emitted when a user or books operation refuses its input with a sentence, just after the
  // sentence is written into the status line and before the notification, so that the screen
  // that asked can show it where the user is looking (a dialog's error line, a snack bar).
  void refused(const QString& sentence);
  // Emitted after the notification of a print result that staff must hear of: a job that
  // printed on another printer than its own ("... printed on <printer> because <printer> is not
  // available."), or one that could not be printed anywhere, with the reason. The same sentence
  // is in the error log (source "Printing").
  void printReported(const QString& sentence);

 private:
  // The parts reach the store's private steps; the one test fixture of internals reaches both.
  friend class EInvoiceChain;
  friend class PinGuard;
  friend class PrintTexts;
  friend class RestaurantDirectory;
  friend class StoreInternals;

  // ============================================================ private steps, by concern
  // None of these notifies unless it says so.

  // --- core (store_core.cpp) ---
  // What the operation under way changed, for its notification: the private steps note what
  // they change, and an operation that tells ends with _notifyNoted(), which hands the notes to
  // the listeners. notifyListeners() drops them and tells everything.
  // The orders and drawer and stock movements noted are noted for the cloud's upload too.
  void _note(RecordKind kind, const QString& id) {
    noted_.add(kind, id);
    _noteForSync(kind, id);
  }
  void _noteAll(RecordKind kind) { noted_.addAll(kind); }
  void _notifyNoted();
  void _notify(StoreChange change);
  // The entry of recordAppError, without its notification; false when it had nothing to say.
  bool _appendAppError(const QString& error, const QString& message,
                       models::AppErrorSeverity severity, const QString& source,
                       const std::optional<QString>& stackTrace, const QString& context);
  // Schedules one notification on the next turn of the event loop (for changes made inside
  // getters, which must not notify while a listener may be reading).
  void scheduleDeferredNotification();
  // The ticket's branch, else the first branch; for the print texts and the e-invoice.
  std::shared_ptr<models::RestaurantBranch> _branchForTicket(const models::Ticket& ticket) const;

  // --- pending-sync queue (sync_queue.cpp) ---
  void _queueAllMenuItemsForSync();
  void _queueMenuItemSyncChange(const QString& menuItemId, models::PendingSyncAction action =
                                                               models::PendingSyncAction::upsert);
  void _queuePendingSyncChange(
      models::PendingSyncChangeKind kind, const QString& targetId, const core::DateTime& time,
      models::PendingSyncAction action = models::PendingSyncAction::upsert);
  void _rebuildPendingSyncQueue(const core::DateTime& time);
  // Notes that an operation changed this record: the next markLocalChangePending queues it when
  // its text differs from the one the cloud has (cheap; the text is read then, once).
  void _noteSyncChange(models::PendingSyncChangeKind kind, const QString& targetId);
  // The same for a record of a kind that the upload carries (orders, drawer and stock movements).
  void _noteForSync(RecordKind kind, const QString& id);
  // The same for every stored ticket that the test picks (a menu item or a user that tickets
  // embed was edited).
  void _noteTicketsForSync(const std::function<bool(const models::Ticket&)>& embeds);
  // A fingerprint of the record's text as the cloud is given it; none when it is not stored.
  std::optional<std::uint64_t> _syncPrint(models::PendingSyncChangeKind kind,
                                          const QString& targetId) const;
  // The record came from the cloud as it is now: it is not sent back until it changes here.
  void _keepReceivedForSync(models::PendingSyncChangeKind kind, const QString& targetId);

  // --- accounting (accounting.cpp) ---
  static bool _isStockPurchaseCashMovement(const models::CashMovement& movement);
  static bool _isOperatingExpense(const models::CashMovement& movement);
  static double _ticketCostOfGoods(const models::Ticket& ticket);

  // --- cloud identity (identity.cpp) ---
  void _applyAdminRecordToCurrentAccount(const models::AdminRestaurantRecord& record);
  void _clearRestaurantOperationalData();

  // --- tickets (tickets.cpp) ---
  // Shared with order intake.
  struct OrderDraftOptions {
    QString onlineSourceName{};
    std::optional<QString> portalSessionToken{};
    std::optional<QString> tableId{};
  };
  std::shared_ptr<models::Ticket> _newOrderDraft(models::SaleType saleType);
  std::shared_ptr<models::Ticket> _newOrderDraft(models::SaleType saleType,
                                                 const OrderDraftOptions& options);
  // Numbers the ticket and appends it to `tickets`, once.
  void _ensureOrderPersisted(const std::shared_ptr<models::Ticket>& ticket);
  // The counter's number, skipping those that stored tickets have; moves the counter past it.
  QString _takeOrderNumber();
  // Gives each line of the ticket that holds a record of the menu its own copy of it, as it is
  // now (a settled ticket keeps its items as sold). Equal copies are shared between tickets.
  void _keepItemsAsSold(models::Ticket& ticket);
  std::shared_ptr<models::MenuItem> _soldItem(const models::MenuItem& item);
  void _updateTableForTicket(const models::Ticket& ticket);
  std::vector<std::shared_ptr<models::ModifierOption>> _orderModifiersFor(
      const models::MenuItem& menuItem, std::optional<double> manualUnitPrice,
      const std::shared_ptr<models::MenuItemSizeOption>& size) const;
  static bool _sameModifiers(const std::vector<std::shared_ptr<models::ModifierOption>>& a,
                             const std::vector<std::shared_ptr<models::ModifierOption>>& b);
  // The stored ticket that holds a line with this id, or null.
  std::shared_ptr<models::Ticket> _ticketForLine(const models::TicketLine& line) const;
  void _removeEmptyUnpaidOrder(std::shared_ptr<models::Ticket> ticket);
  // Flips a gift or return mark of a line (clearing the other), or refuses on an issued receipt;
  // notifies.
  void _toggleLineMark(models::TicketLine& line, bool models::TicketLine::*mark,
                       bool models::TicketLine::*opposite);
  // Notes a change of a line of `holder` (its stored ticket, or null) or of the draft open in
  // the editor.
  void _noteLineChange(const std::shared_ptr<models::Ticket>& holder);
  // Writes the refusal of a ticket operation into the status line and notifies.
  void _refuseTicketChange(const QString& sentence);
  // Takes the recipes of the ticket's lines from the branch's stock, once per ticket.
  void _deductTicketIngredients(models::Ticket& ticket);
  bool _ticketCanReceiveWhatsApp(const models::Ticket& ticket) const;
  static bool _isPlausibleWhatsAppNumber(const QString& number);
  // These only mark a notice as waiting; nothing here sends a message.
  void _queueWhatsAppReadyNotification(models::Ticket& ticket, bool force = false);
  void _queueWhatsAppReceiptNotification(models::Ticket& ticket);

  // --- intake (intake.cpp) ---
  // The common end of the phone and staff orders: the lines from `selections`, then storing,
  // alert, recipes, prints and the notification.
  void _storeIncomingOrder(const std::shared_ptr<models::Ticket>& ticket,
                           const std::vector<models::MenuOrderSelection>& selections);
  // Steps of the intake; none of them notifies.
  std::vector<std::shared_ptr<models::TicketLine>> _ticketLinesForMenuSelections(
      const std::vector<models::MenuOrderSelection>& selections);
  static QString _wifiRouterDetails(const QString& clientIp, const QString& clientMac);
  // Null for a document without an id.
  std::shared_ptr<models::Ticket> _ticketFromOnlineOrderDocument(const core::Json& document);
  std::vector<std::shared_ptr<models::TicketLine>> _onlineOrderLines(const core::Json& items);
  static models::SaleType _saleTypeFromSource(const QString& source);
  void _registerIncomingOrderAlert(const models::Ticket& ticket);
  static QString _incomingAlertSourceLabel(const models::Ticket& ticket);
  static QString _incomingAlertVehicleLabel(const models::Ticket& ticket);

  // --- locations (locations.cpp) ---
  // Signs the user out (and closes the open ticket) when they may not use the active branch.
  void _recheckCurrentUserBranchAccess();

  // --- users (users.cpp) ---
  // The first administrator, or a new "Admin" with all rights made with this PIN (or stored PIN
  // hash). No notification. Used by the directory's PIN reset and the cloud identity.
  std::shared_ptr<models::AppUser> _ensurePrimaryAdminUser(const QString& pin);
  std::shared_ptr<models::AppUser> _ensurePrimaryAdminUserFromHash(const QString& pinHash);
  bool signedInAdmin() const;
  // The signed-in user holds "users" or "admin": the rights needed to change users.
  bool signedInUserManager() const;
  // Whether the signed-in user may give every key of `given` that `had` lacks: an administrator
  // may give any; anyone else only rights they hold themselves.
  bool mayGiveRights(const models::KeySet& given, const models::KeySet& had) const;
  bool isLastAdmin(const models::AppUser& user) const;
  // Whether an administrator who may use the main branch is left when `user` gets these rights
  // and branches (null: is removed), where one was there before.
  bool keepsMainBranchAdmin(const models::AppUser& user, const models::KeySet* rights,
                            const models::KeySet* branchIds) const;
  // Writes the refusal into the status line and notifies.
  void refuseUserChange(const QString& status);

  // --- print queue and dispatch (print.cpp) ---
  // The prints that the ticket's sale type is routed to, on arrival or at payment.
  void _queueConfiguredPrints(const models::Ticket& ticket, bool payment);
  // The steps of queueReceiptPrint and queueKitchenPrint, which leave the notification to the
  // operation that takes them.
  void _queueReceiptPrint(const models::Ticket& ticket);
  void _queueKitchenPrint(const models::Ticket& ticket);

  void _queuePrintJob(const std::shared_ptr<models::PrintJob>& job);
  void _dispatchPrintJob(const models::PrintJob& job);
  void _applyPrintJobResult(const models::PrintJob& job, const PrintJobDispatchResult& result);
  bool _shouldFailoverPrintJob(const models::PrintJob& job) const;
  // The printer a job for that printer comes out of, as far as the dispatch knows.
  QString _printerFor(const QString& printerName) const;
  // Logs the sentence for staff (without a notification) and keeps it for printReported once
  // the result's notification is out.
  void _reportPrint(models::AppErrorSeverity severity, const QString& sentence,
                    const QString& detail, const QString& jobId);
  void _emitPrintReports();

  // ============================================================ parts and platform layers

  // The larger concerns, each with its own state; made with the store and never replaced.
  std::unique_ptr<PrintTexts> printTexts_;
  std::unique_ptr<EInvoiceChain> eInvoiceChain_;
  std::unique_ptr<RestaurantDirectory> directory_;
  std::unique_ptr<PinGuard> pinGuard_;

  // Indexes over the public lists; each checks the list on use (record_index.h).
  IdIndex<models::Ticket> ticketIndex_;
  IdIndex<models::Ticket, NumberOf> ticketNumbers_;  // the numbers that are taken
  IdIndex<models::MenuItem> menuItemIndex_;
  IdIndex<models::AppUser> userIndex_;
  IdIndex<models::DiningTable> tableIndex_;
  TableIndex<models::Ticket> tableTickets_;  // unfinished tickets by table

  std::shared_ptr<const core::Clock> clock_;
  std::shared_ptr<core::IdGenerator> ids_;
  std::shared_ptr<core::SecureRandom> random_;
  std::function<QString()> localMenuUrl_;
  bool deferredNotificationPending_ = false;
  bool cloudListenerIssue_ = false;
  std::uint64_t changeCount_ = 0;
  StoreChange noted_;  // see _note()
  // Jobs queued by the operation under way, sent to the printer after its notification.
  RecordList<models::PrintJob> dispatchAfterNotification_;
  // Sentences of _reportPrint, told once the result's notification is out.
  std::vector<QString> printReportsAfterNotification_;
  // The latest copy of each menu item (by id) that a settled ticket took, shared by the next
  // settled ticket while the item is unchanged.
  QHash<QString, std::shared_ptr<models::MenuItem>> soldItems_;
  // Tickets of this run that were stored and then dropped as empty: storing one again does not
  // make it a second online-order draft.
  QSet<QString> droppedOrderIds_;
  // The cloud upload's bookkeeping, by kind and record id (not saved: a record that is not in
  // the saved queue was uploaded or came from the cloud as it is). The records noted as changed
  // since the last markLocalChangePending, in order; the fingerprint of each record as it was
  // last uploaded or received; and as it was when it was last queued.
  using SyncKey = std::pair<int, QString>;
  std::vector<std::pair<models::PendingSyncChangeKind, QString>> syncNoted_;
  QSet<SyncKey> syncNotedKeys_;
  QHash<SyncKey, std::uint64_t> syncedPrints_;
  QHash<SyncKey, std::uint64_t> queuedPrints_;
  IdIndex<models::PendingSyncChange, TargetOf> syncQueueIndex_;
};

}  // namespace store
