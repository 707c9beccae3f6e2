// A store filled by the store's own operations goes through its snapshot text and back without a
// record changing: the text is the same byte for byte, and the records read back hold the same
// values, share the same objects and let the counter carry on where it stopped.

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <functional>
#include <string>

#include "core/json_text.h"
#include "persistence/store_snapshot.h"
#include "support/store_fixtures.h"

using core::Json;
using models::PaymentType;
using models::PrintRoute;
using models::SaleType;
using models::TicketStatus;
using persistence::storeFromSnapshot;
using persistence::storeToSnapshot;
using store::InMemoryPosStore;

namespace {

std::string text(const QString& s) { return s.toStdString(); }

// Jobs wait here until the test answers them, as the printing process answers later.
class HeldPrintDispatch final : public store::PrintJobDispatchService {
 public:
  void print(const models::PrintJob& job, Done done) override {
    held.push_back({job.id, std::move(done)});
  }
  struct Held {
    QString jobId;
    Done done;
  };
  std::vector<Held> held;
};

template <typename T>
std::shared_ptr<T> byId(const store::RecordList<T>& list, const QString& id) {
  for (const auto& record : list) {
    if (record->id == id) return record;
  }
  return nullptr;
}

InMemoryPosStore::MenuItemDetails plainItem(const QString& categoryId, const QString& name,
                                            double price) {
  InMemoryPosStore::MenuItemDetails details;
  details.categoryId = categoryId;
  details.name = name;
  details.price = price;
  return details;
}

// The store of a busy day, made by operations only. Records that have no operation in the store
// (customers, modifier groups) are put into its lists as the back office does.
struct BusyDay {
  store_test::SeededStore s;
  InMemoryPosStore& st = *s.store;
  core::FixedClock& clock = *s.clock;

  std::shared_ptr<models::MenuItem> burger, coffee, fish, seafrontSpecial;
  std::shared_ptr<models::RestaurantBranch> seafront;
  QString terraceId;
  QString seafrontTableId;

  void tick(std::int64_t seconds = 37) { clock.advanceSeconds(seconds); }

  BusyDay() { build(); }

  // Separate from the constructor so that its assertions may return early.
  void build() {
    st.createLocalDatabaseOnThisDevice();
    tick();
    ASSERT_TRUE(st.createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("1234")));
    const auto owner = st.currentUser;

    // Settings, with a time held in UTC and both secrets set.
    st.updateVatRate(5);
    st.updateSettings([this](models::PosSettings& p) {
      p.businessName = QStringLiteral("Harbour Grill");
      p.taxLabel = QStringLiteral("VAT");
      p.taxAuthorityProfile = models::TaxAuthorityProfile::omanFawtara;
      p.sellerLegalNameArabic = QStringLiteral("مطعم الميناء");
      p.sellerTaxRegistrationNumber = QStringLiteral("OM1100223344");
      p.sellerCommercialRegistrationNumber = QStringLiteral("CR-77");
      p.eInvoiceProviderName = QStringLiteral("Fawtara Link");
      p.eInvoiceQrOnReceiptEnabled = true;
      p.nfcPaymentEnabled = true;
      p.nfcMerchantId = QStringLiteral("M-1");
      p.nfcTransactionTimeoutSeconds = 90;
      p.receiptBackupPrinter = QStringLiteral("Backup Counter");
      p.kitchenBackupPrinter = QStringLiteral("Kitchen 2");
      p.languageCode = QStringLiteral("ar");
      p.kitchenLanguageCode = QStringLiteral("en");
      p.superAdminPasswordHash = QStringLiteral("operator-hash-ü");
      p.quorvelTokenRotatedAt = clock.now().addMicroseconds(120345).toUtc();
      p.whatsAppBusinessNumber = QStringLiteral("+968 2400 0000");
      p.whatsAppNotificationsEnabled = true;
      p.whatsAppSendReceiptAfterPayment = true;
      p.firebaseProjectId = QStringLiteral("harbour-demo");
      p.installedDeviceId = QStringLiteral("device-7");
      p.deviceLayoutMode = models::DeviceLayoutMode::tablet;
      p.printTemplate.showArabicLabels = false;
      p.printTemplate.showCashDetails = false;
    });
    st.updateSalePrintRoute(SaleType::table, PrintRoute::kitchen);
    st.updateSalePrintRoute(SaleType::online, PrintRoute::both);
    st.updateSalePrintRoute(SaleType::staffOrders, PrintRoute::reception);
    st.updateSalePrintRoute(SaleType::driveThru, PrintRoute::none);
    st.enableHybridModeFromSettings();
    tick();

    // The restaurant's cloud identity, an operator directory and a deleted record.
    auto identity = std::make_shared<models::AdminRestaurantRecord>();
    identity->id = QStringLiteral("owner@harbour.example");
    identity->restaurantName = QStringLiteral("Harbour Grill");
    identity->ownerName = QStringLiteral("Hamad");
    identity->email = QStringLiteral("owner@harbour.example");
    identity->phone = QStringLiteral("+968 9000 0001");
    identity->address = QStringLiteral("Corniche 1, Muscat");
    identity->firestorePath = QStringLiteral("restaurants/main");
    identity->quorvelEnabled = true;
    st.applyCloudRestaurantIdentity(identity, {});
    st.currentUser = owner;  // the identity carried no users: the owner stays signed in
    st.setSuperAdminOnlineSignedIn(true);
    const auto cedar = st.createAdminRestaurantFromPanel(
        QStringLiteral("Cedar Cafe"), QStringLiteral("Lina"), QStringLiteral("lina@cedar.example"),
        QStringLiteral("+968 9000 0002"), QStringLiteral("Sur"), QString());
    tick();
    ASSERT_TRUE(st.resetRestaurantAdminPin(cedar, QStringLiteral("5678")));
    const auto closed = st.createAdminRestaurantFromPanel(
        QStringLiteral("Old Diner"), QStringLiteral("Ali"), QStringLiteral("ali@diner.example"),
        QStringLiteral("+968 9000 0003"), QStringLiteral("Nizwa"), QString());
    st.deleteAdminRestaurant(closed);

    st.addApiIntegration(QStringLiteral("Talabat"), QStringLiteral("https://api.talabat.example"),
                         QStringLiteral("key-123"));
    st.updateApiIntegration(st.apiIntegrations.back(),
                            {
                                .name = QStringLiteral("Talabat"),
                                .apiLink = QStringLiteral("https://api.talabat.example/v2"),
                                .apiKey = QStringLiteral("key-456"),
                                .active = true,
                                .provider = QString(),
                                .storeId = QStringLiteral("S-9"),
                                .menuSyncEnabled = false,
                                .orderWebhookEnabled = true,
                                .priceMarkupPercent = 7.5,
                            });

    // Stock: the beef is bought from the drawer, the buns were already in the kitchen.
    const auto beef =
        st.addInventoryItem(QStringLiteral("Beef"), models::InventoryUnit::kg, 20, 4.5, 3.25);
    st.toggleStockCashDeduction(false);
    const auto bun =
        st.addInventoryItem(QStringLiteral("Bun"), models::InventoryUnit::each, 120, 30, 0.08);
    st.toggleStockCashDeduction(true);
    ASSERT_TRUE(beef && bun);
    st.customers.push_back(std::make_shared<models::Customer>(models::Customer{
        .id = QStringLiteral("cust-1"),
        .name = QStringLiteral("Maya"),
        .phone = QStringLiteral("+968 9111 2222"),
        .email = QStringLiteral("maya@example.com"),
        .loyaltyPoints = 42,
    }));
    auto temperature = std::make_shared<models::ModifierGroup>();
    temperature->id = QStringLiteral("grp-temp");
    temperature->name = QStringLiteral("Temperature");
    temperature->options = {std::make_shared<models::ModifierOption>(models::ModifierOption{
                                QStringLiteral("opt-hot"), QStringLiteral("Hot"), 0}),
                            std::make_shared<models::ModifierOption>(models::ModifierOption{
                                QStringLiteral("opt-iced"), QStringLiteral("Iced"), 0.2})};
    st.modifierGroups.push_back(temperature);

    // Categories and menu.
    const auto market = st.addMenuCategory(0xFF0E7490u, false, QStringLiteral("Market price"));
    ASSERT_TRUE(st.updateMenuCategory(byId(st.categories, QStringLiteral("cat-drinks")),
                                      0xFF16A34Au, true, QStringLiteral("Cold drinks")));

    models::MenuChannelOverrides channels;
    channels[QStringLiteral("Customer Menu")] = {.enabled = true, .priceOverride = 2.9};
    channels[QStringLiteral("waiter")] = {.enabled = false};
    channels[QStringLiteral("talabat")] = {.enabled = true,
                                           .priceOverride = 3.1,
                                           .externalItemId = QStringLiteral("tb-77"),
                                           .syncStatus = QStringLiteral("synced"),
                                           .lastSyncedAt = clock.now().addMicroseconds(5),
                                           .lastError = QString()};
    auto rider = std::make_shared<models::DeliveryRiderPrice>();
    rider->riderName = QStringLiteral("Talabat");
    rider->providerKey = QStringLiteral("Talabat");
    rider->priceOverride = 3.2;
    rider->externalItemId = QStringLiteral("tb-77");
    st.addMenuItem({
        .categoryId = QStringLiteral("cat-food"),
        .name = QStringLiteral("Burger"),
        .nameAr = QStringLiteral("برجر"),
        .description = QStringLiteral("Beef burger"),
        .descriptionAr = QStringLiteral("برجر لحم"),
        .price = 2.5,
        .cost = 1.1,
        .localImagePath = QStringLiteral("C:/Quorvel/images/burger.png"),
        .ingredients = {std::make_shared<models::MenuIngredient>(
                            models::MenuIngredient{beef->id, QStringLiteral("Beef"), 0.2, 3.25}),
                        std::make_shared<models::MenuIngredient>(
                            models::MenuIngredient{bun->id, QStringLiteral("Bun"), 1, 0.08})},
        .sizeOptions = {std::make_shared<models::MenuItemSizeOption>(models::MenuItemSizeOption{
                            QStringLiteral("size-reg"), QStringLiteral("Regular"), 2.5}),
                        std::make_shared<models::MenuItemSizeOption>(models::MenuItemSizeOption{
                            QStringLiteral("size-dbl"), QStringLiteral("Double"), 3.75})},
        .externalOrderingEnabled = true,
        .externalOrderingWeekdays = {1, 2, 3, 4, 5},
        .externalOrderingStartTime = QStringLiteral("10:00"),
        .externalOrderingEndTime = QStringLiteral("1:30"),
        .channelOverrides = channels,
        .deliveryRiderPrices = {rider},
        .branchIds = {},
    });
    burger = st.menuItems.back();
    auto coffeeDetails = plainItem(QStringLiteral("cat-drinks"), QStringLiteral("Coffee"), 1.2);
    coffeeDetails.cost = 0.3;
    coffeeDetails.externalOrderingEnabled = false;
    st.addMenuItem(coffeeDetails);
    coffee = st.menuItems.back();
    coffee->modifierGroupIds = {QStringLiteral("grp-temp")};  // the item editor does not set these
    st.addMenuItem(plainItem(market->id, QStringLiteral("Catch of the day"), 0));
    fish = st.menuItems.back();
    tick();

    // A second branch with its own counter, location and table.
    seafront = st.addBranch({.name = QStringLiteral("Seafront"),
                             .code = QStringLiteral("SF"),
                             .address = QStringLiteral("Beach Road 4"),
                             .phone = QStringLiteral("+968 2400 0009"),
                             .legalNameArabic = QStringLiteral("فرع البحر"),
                             .taxRegistrationNumber = QStringLiteral("OM1100229999"),
                             .commercialRegistrationNumber = QStringLiteral("CR-78")});
    ASSERT_TRUE(st.addCashCounter(QStringLiteral("2")));
    ASSERT_TRUE(st.updateCashCounterSettings(QStringLiteral("2"), QStringLiteral("ESC p 0"),
                                             QStringLiteral("Drawer B"), false));
    st.addLocation(QStringLiteral("Terrace"), QStringLiteral("Beach Road 4, upstairs"),
                   QStringLiteral("TX-2"));
    terraceId = st.locations.back()->id;
    st.addTable(terraceId, QStringLiteral("T1"), 4, QStringLiteral("Outside"));
    seafrontTableId = st.tables.back()->id;
    auto platter = plainItem(QStringLiteral("cat-food"), QStringLiteral("Seafront platter"), 9.5);
    platter.branchIds = {seafront->id};
    st.addMenuItem(platter);
    seafrontSpecial = st.menuItems.back();
    st.addPrinter(QStringLiteral("Bar printer"), QStringLiteral("EPSON Bar"));

    ASSERT_TRUE(st.selectBranch(QStringLiteral("branch-main")));
    st.addTable(QStringLiteral("loc1"), QStringLiteral("A1"), 2, QStringLiteral("Hall"));
    const auto a1 = st.tables.back();
    st.addTable(QStringLiteral("loc1"), QStringLiteral("A2"), 6, QStringLiteral("Hall"));
    st.updateTable(st.tables.back(), QStringLiteral("A2 (window)"), QStringLiteral("Hall"), 5);
    const auto a2 = st.tables.back();

    const auto sara = st.addUser({.name = QStringLiteral("Sara"),
                                  .pin = QStringLiteral("4321"),
                                  .rights = {QStringLiteral("orders"), QStringLiteral("kitchen")},
                                  .cloudEmail = QStringLiteral("Sara@Harbour.example"),
                                  .cloudRole = QStringLiteral("waiter"),
                                  .cashierNumber = QStringLiteral("C2"),
                                  .branchIds = {QStringLiteral("branch-main")}});
    ASSERT_TRUE(sara);
    st.updateUserCloudIdentity(sara, QStringLiteral("sara@harbour.example"),
                               QStringLiteral("waiter"), QStringLiteral("uid-sara"));
    tick();

    // A table ticket: sizes, a default modifier, a manual amount, a gift, a return, payments of
    // every type, WhatsApp consent; closed after payment.
    const auto table = st.openTicket(a1->id);
    st.updateTicketWhatsApp(table, true, QStringLiteral(" +968 9123 4567 "));
    st.addItem(burger, std::nullopt, burger->sizeOptions[1]);
    st.addItem(burger, std::nullopt, burger->sizeOptions[1]);
    st.addItem(coffee);
    st.addItem(coffee);
    st.changeQuantity(table->lines.back(), -1);
    st.addItem(fish, 4.75);
    st.addItem(burger);
    st.toggleGift(table->lines.back());
    st.addItem(coffee, 1.5);
    st.toggleReturn(table->lines.back());
    tick();
    st.addPayment(PaymentType::cash, 5, 10);
    clock.advanceMicroseconds(250001);
    st.addPayment(PaymentType::card, 3);
    st.addPayment(PaymentType::voucher, 100);
    EXPECT_TRUE(table->invoiceLocked);
    st.updateTicketStatus(table, TicketStatus::closed);
    tick();

    // A quick sale paid in part, left open.
    st.openQuickSale();
    st.addItem(coffee);
    st.addPayment(PaymentType::cash, 0.5);

    // A drive-thru order by the waiter, made ready.
    ASSERT_TRUE(st.login(QStringLiteral("4321")));
    const auto driveThru = st.openDriveThruSale();
    st.addItem(burger, std::nullopt, burger->sizeOptions[0]);
    st.updateTicketStatus(driveThru, TicketStatus::ready);
    ASSERT_TRUE(st.login(QStringLiteral("1234")));

    // An online sale for the partner, a cancelled table order.
    st.createOnlineSale(st.apiIntegrations.back());
    st.addItem(burger);
    const auto cancelled = st.openTicket(a2->id);
    st.addItem(fish, 3.0);
    st.updateTicketStatus(cancelled, TicketStatus::cancelled);
    tick();

    // A staff order for a table, seen; then a guest's phone order by car, unseen.
    st.createStaffOrder(QString(), false, QStringLiteral("Extra napkins"),
                        {{.item = fish, .quantity = 1, .manualUnitPrice = 6.0}},
                        QStringLiteral("Sara"), QStringLiteral("A2"), false, QString());
    st.markOrderAlertsSeen();
    tick();
    const auto phoneOrder = st.createQuorvelOrder(
        QStringLiteral("#ff0000"), QStringLiteral("MCT 1234"), QStringLiteral(" 10.0.0.7 "),
        QStringLiteral("aa:bb:cc:dd:ee:ff"), QStringLiteral("Parking guest"),
        QStringLiteral("No onions \"please\"\t🌶️ mild"),
        {{.item = burger, .quantity = 2, .size = burger->sizeOptions[0]},
         {.item = coffee, .quantity = 1}},
        QStringLiteral("sig-abc"), QStringLiteral("1709647629"), true,
        QStringLiteral("+968 9555 1111"));
    st.updateTicketStatus(phoneOrder, TicketStatus::ready);  // its WhatsApp notice waits
    EXPECT_EQ(phoneOrder->readyNotificationStatus,
              models::WhatsAppDeliveryStatus::waitingForConnection);

    // An order from the cloud: one line of the menu, one of an item the menu does not have, a
    // stand-in user, a payment in UTC.
    const auto document = core::parseJson(QStringLiteral(R"({
        "orderId": "cloud-order-1", "orderNumber": "W-17",
        "openedBy": {"id": "online", "name": "Online Order"},
        "openedAt": "2024-03-05T13:59:00.123Z", "branchId": "branch-main",
        "saleType": "online", "source": "talabat",
        "customer": {"customerId": "cust-1", "onlineSourceName": "Talabat",
                     "portalSessionToken": "", "clientIp": "10.1.1.1"},
        "vehicle": {"plate": "P 9", "colorHex": "#000000"},
        "items": [
          {"itemId": "%1", "quantity": 1, "lineId": "line-cloud-1",
           "modifiers": [{"id": "m-no-onion", "name": "No onion", "priceDelta": 0}],
           "note": "well done\u0001 \\ 🍔\n", "sentToKitchen": true},
          {"itemId": "ext-shawarma", "quantity": 2, "unitPrice": 1.5, "tax": 0.15,
           "name": "Shawarma", "categoryId": "cat-ext"}],
        "payments": [{"id": "pay-cloud-1", "type": "card", "amount": 5.0,
                      "tenderedAmount": 5.0, "changeDue": 0.0,
                      "paidAt": "2024-03-05T14:00:00.000Z"}],
        "totals": {"discount": 0.25, "serviceCharge": 0.5},
        "status": "ready", "note": "Notes: ring the bell"})")
                                              .arg(burger->id));
    EXPECT_EQ(st.importOnlineOrderDocuments({*document}, clock.now().addDays(-1)), 1);
    tick();

    // A seasonal item and a temporary cashier leave after their sales: those tickets keep
    // their own copies.
    auto soup = plainItem(QStringLiteral("cat-food"), QStringLiteral("Seasonal soup"), 1.8);
    soup.sizeOptions = {std::make_shared<models::MenuItemSizeOption>(
        models::MenuItemSizeOption{QStringLiteral("size-bowl"), QStringLiteral("Bowl"), 2.4})};
    soup.channelOverrides[QStringLiteral("quorvel")] = {.enabled = false};
    st.addMenuItem(soup);
    const auto soupItem = st.menuItems.back();
    const auto temp = st.addUser({.name = QStringLiteral("Temp"),
                                  .pin = QStringLiteral("777777"),
                                  .rights = {QStringLiteral("orders")},
                                  .cloudEmail = QString(),
                                  .cloudRole = QString(),
                                  .cashierNumber = QStringLiteral("C9"),
                                  .branchIds = {}});
    ASSERT_TRUE(st.login(QStringLiteral("777777")));
    st.openQuickSale();
    st.addItem(soupItem, std::nullopt, soupItem->sizeOptions[0]);
    st.addItem(soupItem);
    ASSERT_TRUE(st.login(QStringLiteral("1234")));
    st.removeUser(temp);
    st.removeMenuItem(soupItem);
    tick();

    // The main branch's books: opening cash, a supplier with a bill paid in two parts, stock
    // bought and wasted.
    st.addOpeningCash(QStringLiteral("Float"), 25);
    const auto meat = st.addVendor(QStringLiteral("Fresh Meat"), QStringLiteral("+968 2411 1111"),
                                   QStringLiteral("sales@meat.example"), QStringLiteral("Rusayl"),
                                   QStringLiteral("OM2200"), 12.5);
    ASSERT_TRUE(meat);
    const auto bill =
        st.addPurchaseBill(clock.now().addDays(-2), QString(), clock.now().addDays(28),
                           QStringLiteral("Weekly beef"), meat, 10, 40, 2);
    ASSERT_TRUE(bill);
    tick();
    st.payPurchaseBill(bill, QStringLiteral("cheque 12"), 5);
    ASSERT_TRUE(st.updateVendor(meat, QStringLiteral("Fresh Meat LLC"), meat->phone, meat->email,
                                meat->address, meat->taxNumber, meat->openingBalance, true));
    st.addStockMovement(beef, QStringLiteral("Souq"), models::StockMovementType::purchase, 5, 3.4);
    st.addStockMovement(bun, QStringLiteral("stale"), models::StockMovementType::waste, 6, 0);
    tick();

    // The second branch: a table still eating, and a paid sale whose first invoice starts that
    // branch's chain; the device stays on that branch, on its second location.
    ASSERT_TRUE(st.selectBranch(seafront->id));
    st.openTicket(seafrontTableId);
    st.addItem(seafrontSpecial);
    st.openQuickSale();
    st.addItem(seafrontSpecial);
    st.addPayment(PaymentType::card, 100);
    st.selectLocation(terraceId);

    // A kitchen test print whose printer fails: it moves to the backup printer.
    auto dispatch = std::make_shared<HeldPrintDispatch>();
    st.printDispatch = dispatch;
    st.queueTestPrint(models::PrintJobType::kitchen);
    dispatch->held.front().done({.success = false, .message = QStringLiteral("Printer offline")});
    st.printDispatch = nullptr;
    tick();

    // An expense of the second branch, a drawer opened for no sale, and an error in the log.
    st.addExpense(QStringLiteral("Ice"), 3.125);
    st.addCashMovement(models::CashMovementType::drawerOpen, QStringLiteral("No sale"), 0);
    st.recordAppError(QStringLiteral("std::runtime_error: lost printer"),
                      QStringLiteral("Printing stopped"), models::AppErrorSeverity::warning,
                      QStringLiteral("print"), QStringLiteral("#0 print()\n#1 main()"),
                      QStringLiteral("Kitchen 2"));
    tick();

    // The cloud queue: everything queued, one change uploaded, one failed; a good sync, then a
    // failed one later.
    st.markLocalChangePending();
    ASSERT_GE(st.pendingSyncChanges.size(), 3u);
    st.markSyncedChanges({st.pendingSyncChanges.front()->id});
    st.markSyncChangeFailures({{st.pendingSyncChanges.front()->id, QStringLiteral("HTTP 503")}});
    st.markOnlineSyncSuccess(QStringLiteral("Online database is up to date."));
    tick(600);
    st.markOnlineSyncFailure(QStringLiteral("Upload failed: device offline."));
    // Existing stock is being counted in: purchases stop coming out of the drawer.
    st.toggleStockCashDeduction(false);
    // Switching the phone menu on puts this restaurant's own directory record up to date.
    st.setQuorvelEnabledFromPos(true);
  }
};

// Reads a snapshot text into a new store whose clock is far from the day written, so that a time
// taken from the clock instead of the document shows up.
std::unique_ptr<InMemoryPosStore> readText(const QString& snapshotText) {
  const auto parsed = core::parseJson(snapshotText);
  EXPECT_TRUE(parsed.has_value());
  store::StoreServices services;
  services.clock = std::make_shared<core::FixedClock>(core::DateTime::fromFields(2031, 1, 2, 3, 4));
  return storeFromSnapshot(parsed.value_or(Json::object()), std::move(services));
}

// Field-by-field equality of two stores' records, also of fields that a codec might leave out of
// the text altogether (which the text comparison alone would not show).
struct SameRecords {
  template <typename T>
  void operator()(const T& a, const T& b, const std::string& p) {
    if constexpr (std::is_enum_v<T>) {
      EXPECT_EQ(static_cast<int>(a), static_cast<int>(b)) << p;
    } else {
      EXPECT_EQ(a, b) << p;
    }
  }
  void operator()(const QString& a, const QString& b, const std::string& p) {
    EXPECT_EQ(text(a), text(b)) << p;
  }
  void operator()(const QStringList& a, const QStringList& b, const std::string& p) {
    EXPECT_EQ(text(a.join(u'|')), text(b.join(u'|'))) << p;
  }
  void operator()(const models::KeySet& a, const models::KeySet& b, const std::string& p) {
    (*this)(QStringList(a.begin(), a.end()), QStringList(b.begin(), b.end()), p);
  }
  void operator()(const core::DateTime& a, const core::DateTime& b, const std::string& p) {
    EXPECT_EQ(text(a.toIso8601()), text(b.toIso8601())) << p;  // also the UTC flag
  }
  template <typename T>
  void operator()(const std::optional<T>& a, const std::optional<T>& b, const std::string& p) {
    ASSERT_EQ(a.has_value(), b.has_value()) << p;
    if (a) (*this)(*a, *b, p);
  }
  template <typename T>
  void operator()(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b, const std::string& p) {
    ASSERT_EQ(a == nullptr, b == nullptr) << p;
    if (a) record(*a, *b, p);
  }
  template <typename T>
  void operator()(const std::vector<T>& a, const std::vector<T>& b, const std::string& p) {
    ASSERT_EQ(a.size(), b.size()) << p;
    for (std::size_t i = 0; i < a.size(); ++i)
      (*this)(a[i], b[i], p + "[" + std::to_string(i) + "]");
  }
  template <typename K, typename V>
  void operator()(const tsl::ordered_map<K, V>& a, const tsl::ordered_map<K, V>& b,
                  const std::string& p) {
    ASSERT_EQ(a.size(), b.size()) << p;
    auto ia = a.begin();
    auto ib = b.begin();
    for (std::size_t i = 0; ia != a.end(); ++ia, ++ib, ++i) {
      const std::string at = p + "{" + std::to_string(i) + "}";
      (*this)(ia->first, ib->first, at + ".key");
      if constexpr (std::is_class_v<V> && !std::is_same_v<V, QString> &&
                    !requires { typename V::element_type; }) {
        record(ia->second, ib->second, at);
      } else {
        (*this)(ia->second, ib->second, at);
      }
    }
  }

#define F(name) (*this)(a.name, b.name, p + "." #name)
  void record(const models::AppUser& a, const models::AppUser& b, const std::string& p) {
    F(id), F(name), F(pin), F(rights), F(cloudEmail), F(cloudUid), F(cloudRole), F(cloudActive),
        F(cashierNumber), F(branchIds);
  }
  void record(const models::RestaurantBranch& a, const models::RestaurantBranch& b,
              const std::string& p) {
    F(id), F(name), F(code), F(address), F(phone), F(legalNameArabic), F(taxRegistrationNumber),
        F(commercialRegistrationNumber), F(active), F(cashCounters), F(selectedCashCounter),
        F(cashCounterSettings), F(createdAt), F(updatedAt);
  }
  void record(const models::CashCounterSettings& a, const models::CashCounterSettings& b,
              const std::string& p) {
    F(counter), F(drawerName), F(drawerCommand), F(drawerPulseEnabled);
  }
  void record(const models::DiningTable& a, const models::DiningTable& b, const std::string& p) {
    F(id), F(name), F(section), F(seats), F(locationId), F(branchId), F(status), F(activeTicketId);
  }
  void record(const models::BusinessLocation& a, const models::BusinessLocation& b,
              const std::string& p) {
    F(id), F(name), F(address), F(taxNumber), F(branchId), F(active);
  }
  void record(const models::AppPrinter& a, const models::AppPrinter& b, const std::string& p) {
    F(id), F(name), F(systemPrinterName), F(branchId);
  }
  void record(const models::MenuCategory& a, const models::MenuCategory& b, const std::string& p) {
    F(id), F(name), F(color), F(fixedPrice);
  }
  void record(const models::ModifierOption& a, const models::ModifierOption& b,
              const std::string& p) {
    F(id), F(name), F(priceDelta);
  }
  void record(const models::ModifierGroup& a, const models::ModifierGroup& b,
              const std::string& p) {
    F(id), F(name), F(options);
  }
  void record(const models::MenuItemSizeOption& a, const models::MenuItemSizeOption& b,
              const std::string& p) {
    F(id), F(name), F(price);
  }
  void record(const models::MenuIngredient& a, const models::MenuIngredient& b,
              const std::string& p) {
    F(inventoryItemId), F(name), F(quantity), F(unitCost);
  }
  void record(const models::MenuChannelOverride& a, const models::MenuChannelOverride& b,
              const std::string& p) {
    F(enabled), F(priceOverride), F(externalItemId), F(syncStatus), F(lastSyncedAt), F(lastError);
  }
  void record(const models::DeliveryRiderPrice& a, const models::DeliveryRiderPrice& b,
              const std::string& p) {
    F(id), F(riderName), F(providerKey), F(priceOverride), F(externalItemId);
  }
  void record(const models::MenuItem& a, const models::MenuItem& b, const std::string& p) {
    F(id), F(categoryId), F(name), F(nameAr), F(description), F(descriptionAr), F(price), F(cost),
        F(localImagePath), F(ingredients), F(taxRate), F(modifierGroupIds), F(sizeOptions),
        F(available), F(externalOrderingEnabled), F(externalOrderingWeekdays),
        F(externalOrderingStartTime), F(externalOrderingEndTime), F(channelOverrides),
        F(deliveryRiderPrices), F(branchIds);
  }
  void record(const models::InventoryItem& a, const models::InventoryItem& b,
              const std::string& p) {
    F(id), F(name), F(unit), F(branchId), F(onHand), F(reorderAt), F(lastCost);
  }
  void record(const models::Customer& a, const models::Customer& b, const std::string& p) {
    F(id), F(name), F(phone), F(email), F(loyaltyPoints);
  }
  void record(const models::PrintTemplateSettings& a, const models::PrintTemplateSettings& b,
              const std::string& p) {
    F(showArabicLabels), F(showRestaurantName), F(showBranch), F(showCashCounter), F(showDateTime),
        F(showTaxNumber), F(showOrderNumber), F(showSalesType), F(showSource),
        F(showCustomerReference), F(showCarColor), F(showOpenedBy), F(showItems), F(showSubtotal),
        F(showTax), F(showTotal), F(showPaid), F(showBalance), F(showCashDetails);
  }
  void record(const models::PosSettings& a, const models::PosSettings& b, const std::string& p) {
    F(businessName), F(currency), F(taxLabel), F(defaultTaxRate), F(taxAuthorityProfile),
        F(sellerLegalNameArabic), F(sellerTaxRegistrationNumber),
        F(sellerCommercialRegistrationNumber), F(eInvoiceProviderName), F(eInvoiceProviderEndpoint),
        F(eInvoiceProviderAccountId), F(eInvoiceEnvironment), F(eInvoiceSubmissionModel),
        F(eInvoiceAutoQueueEnabled), F(eInvoiceQrOnReceiptEnabled), F(nfcPaymentEnabled),
        F(nfcProviderName), F(nfcMerchantId), F(nfcTerminalId), F(nfcSdkPackageId),
        F(nfcEnvironment), F(nfcCallbackUrl), F(nfcCurrency), F(nfcTransactionTimeoutSeconds),
        F(nfcTapToPayEnabled), F(nfcRefundsEnabled), F(nfcVoidEnabled), F(nfcPrintAfterApproval),
        F(receiptPrinter), F(kitchenPrinter), F(receiptBackupPrinter), F(kitchenBackupPrinter),
        F(printerFailoverEnabled), F(cashDrawerName), F(cashDrawerCommand), F(languageCode),
        F(kitchenLanguageCode), F(adminDomain), F(superAdminName), F(superAdminEmail),
        F(superAdminPasswordHash), F(customerMenuToken), F(quorvelTokenRotatedAt),
        F(quorvelPortalConnected), F(whatsAppBusinessNumber), F(whatsAppNotificationsEnabled),
        F(whatsAppAutoNotifyWhenReady), F(whatsAppSendReceiptAfterPayment),
        F(whatsAppReadyTemplatePreview), F(whatsAppReceiptTemplatePreview), F(firebaseProjectId),
        F(firestoreRestaurantPath), F(databaseMode), F(backupStatus), F(syncMode),
        F(installedDeviceId), F(deviceLayoutMode), F(salePrintRoutes);
    record(a.printTemplate, b.printTemplate, p + ".printTemplate");
  }
  void record(const models::TicketLine& a, const models::TicketLine& b, const std::string& p) {
    F(id), F(item), F(quantity), F(modifiers), F(note), F(sentToKitchen), F(gifted), F(returned);
  }
  void record(const models::TicketPayment& a, const models::TicketPayment& b,
              const std::string& p) {
    F(id), F(type), F(amount), F(paidAt), F(tenderedAmount), F(changeDue);
  }
  void record(const models::Ticket& a, const models::Ticket& b, const std::string& p) {
    F(id), F(number), F(openedAt), F(openedBy), F(branchId), F(tableId), F(customerId), F(saleType),
        F(onlineSourceName), F(portalSessionToken), F(portalSessionTimestamp),
        F(portalSessionSignature), F(portalClientIp), F(portalClientMac), F(carPlate),
        F(carColorHex), F(whatsAppNumber), F(whatsAppConsent), F(whatsAppConsentAt),
        F(whatsAppConsentSource), F(readyNotificationStatus), F(readyNotificationQueuedAt),
        F(receiptNotificationStatus), F(receiptNotificationQueuedAt), F(cashCounterNumber),
        F(taxInvoiceKind), F(invoiceUuid), F(invoiceSequence), F(previousInvoiceHash),
        F(invoiceHash), F(invoicePayloadJson), F(invoiceXmlPayload), F(invoiceQrPayload),
        F(invoiceQrFormat), F(eInvoiceSubmissionModel), F(eInvoiceStatus),
        F(eInvoiceResponsePayload), F(eInvoiceProviderReference), F(eInvoiceAuthorityReference),
        F(eInvoiceRejectionReason), F(eInvoiceSubmittedAt), F(eInvoiceAcceptedAt),
        F(invoiceIssuedAt), F(invoiceLocked), F(creditNoteForInvoiceUuid),
        F(creditNoteForOrderNumber), F(lines), F(payments), F(discount), F(serviceCharge),
        F(stockDeducted), F(status), F(note);
  }
  void record(const models::PrintJob& a, const models::PrintJob& b, const std::string& p) {
    F(id), F(type), F(title), F(printerName), F(createdAt), F(content), F(branchId),
        F(backupPrinterName), F(failoverFromPrinter), F(attempt), F(lastError);
  }
  void record(const models::CashMovement& a, const models::CashMovement& b, const std::string& p) {
    F(id), F(type), F(amount), F(note), F(createdAt), F(userName), F(branchId);
  }
  void record(const models::StockMovement& a, const models::StockMovement& b,
              const std::string& p) {
    F(id), F(itemName), F(type), F(quantity), F(unitCost), F(note), F(createdAt), F(branchId);
  }
  void record(const models::QuorvelSession& a, const models::QuorvelSession& b,
              const std::string& p) {
    F(token), F(locationId), F(tableName), F(createdAt), F(expiresAt), F(clientIp), F(clientMac),
        F(customerLabel);
  }
  void record(const models::OnlineOrderDraft& a, const models::OnlineOrderDraft& b,
              const std::string& p) {
    F(id), F(source), F(customerName), F(createdAt), F(total);
  }
  void record(const models::ApiIntegration& a, const models::ApiIntegration& b,
              const std::string& p) {
    F(id), F(name), F(apiLink), F(apiKey), F(active), F(provider), F(storeId), F(menuSyncEnabled),
        F(orderWebhookEnabled), F(priceMarkupPercent), F(webhookPath), F(syncStatus),
        F(lastMenuSyncAt), F(lastOrderReceivedAt);
  }
  void record(const models::Vendor& a, const models::Vendor& b, const std::string& p) {
    F(id), F(name), F(phone), F(email), F(address), F(taxNumber), F(openingBalance), F(branchId),
        F(active), F(createdAt), F(updatedAt);
  }
  void record(const models::PurchaseBill& a, const models::PurchaseBill& b, const std::string& p) {
    F(id), F(billNo), F(vendorId), F(vendorName), F(billDate), F(dueDate), F(subtotal), F(tax),
        F(paid), F(note), F(branchId), F(createdAt), F(updatedAt);
  }
  void record(const models::DatabaseActionLog& a, const models::DatabaseActionLog& b,
              const std::string& p) {
    F(id), F(type), F(message), F(createdAt);
  }
  void record(const models::AppErrorLog& a, const models::AppErrorLog& b, const std::string& p) {
    F(id), F(severity), F(source), F(message), F(error), F(stackTrace), F(context), F(occurredAt);
  }
  void record(const models::IncomingOrderAlert& a, const models::IncomingOrderAlert& b,
              const std::string& p) {
    F(id), F(ticketId), F(ticketNumber), F(saleType), F(sourceLabel), F(vehicleLabel), F(itemCount),
        F(total), F(createdAt), F(branchId), F(seen);
  }
  void record(const models::PendingSyncChange& a, const models::PendingSyncChange& b,
              const std::string& p) {
    F(id), F(kind), F(action), F(targetId), F(createdAt), F(updatedAt), F(attemptCount),
        F(lastError);
  }
  void record(const models::RestaurantAccount& a, const models::RestaurantAccount& b,
              const std::string& p) {
    F(restaurantName), F(ownerName), F(email), F(phone), F(address), F(domain);
  }
  // `requestedAt` is not part of the stored directory record.
  void record(const models::AdminRestaurantRecord& a, const models::AdminRestaurantRecord& b,
              const std::string& p) {
    F(id), F(restaurantName), F(ownerName), F(email), F(phone), F(address), F(domain),
        F(firestorePath), F(registrationRequestId), F(customerMenuLink),
        F(quorvelRouterRedirectLink), F(quorvelEnabled), F(adminPinResetHash),
        F(adminPinResetIssuedAt), F(adminPinResetAppliedAt);
  }

  void stores(const InMemoryPosStore& a, const InMemoryPosStore& b) {
    const std::string p = "store";
    F(users), F(tables), F(categories), F(menuItems), F(modifierGroups), F(inventory), F(customers),
        F(locations), F(branches), F(tickets), F(printJobs), F(cashMovements), F(stockMovements),
        F(quorvelSessions), F(onlineOrderDrafts), F(apiIntegrations), F(vendors), F(purchaseBills),
        F(databaseActions), F(appErrorLogs), F(orderAlerts), F(printers),
        F(deductStockPurchasesFromCash), F(unreadWifiOrderCount), F(unreadOrderAlertCount),
        F(pendingSyncChangeCount), F(pendingSyncChanges), F(lastSyncAttemptAt),
        F(lastSuccessfulSyncAt), F(superAdminSignedIn), F(adminRestaurants),
        F(deletedAdminRestaurantIds), F(selectedBranchId), F(selectedLocationId), F(ticketCounter);
    record(a.settings, b.settings, p + ".settings");
    record(a.restaurantAccount, b.restaurantAccount, p + ".restaurantAccount");
  }
#undef F
};

// Where `record` sits in `list`, or -1.
template <typename T>
int indexOf(const store::RecordList<T>& list, const std::shared_ptr<T>& record) {
  const auto it = std::find(list.begin(), list.end(), record);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

class StoreRoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { day_ = new BusyDay(); }
  static void TearDownTestSuite() {
    delete day_;
    day_ = nullptr;
  }
  static BusyDay* day_;
};
BusyDay* StoreRoundTrip::day_ = nullptr;

}  // namespace

// The day covers what the text must carry: every collection holds records made by operations.
TEST_F(StoreRoundTrip, TheDayFillsEveryCollection) {
  const InMemoryPosStore& st = day_->st;
  const Json snapshot = storeToSnapshot(st);
  for (const auto& [key, value] : snapshot.items()) {
    if (value.is_array()) {
      EXPECT_FALSE(value.empty()) << key;
    }
  }
  EXPECT_EQ(snapshot.at("eInvoices").size(), 2u);  // the paid table ticket and the seafront sale
  EXPECT_EQ(snapshot.at("pendingSyncChangeCount").get<int>(),
            static_cast<int>(st.pendingSyncChanges.size()));
  EXPECT_TRUE(snapshot.at("lastSyncAttemptAt").is_string());
  EXPECT_TRUE(snapshot.at("lastSuccessfulSyncAt").is_string());
  EXPECT_EQ(st.unreadWifiOrderCount, 1);
  EXPECT_EQ(st.unreadOrderAlertCount, 2);
  EXPECT_EQ(st.selectedBranchId, day_->seafront->id);
  EXPECT_EQ(st.selectedLocationId, day_->terraceId);
  // The stand-in user and the foreign item of the cloud order are not the store's own records.
  const auto cloudOrder = byId(st.tickets, QStringLiteral("cloud-order-1"));
  ASSERT_TRUE(cloudOrder);
  EXPECT_EQ(indexOf(st.users, cloudOrder->openedBy), -1);
  EXPECT_EQ(indexOf(st.menuItems, cloudOrder->lines.at(1)->item), -1);
  // The failover job of the kitchen test print.
  EXPECT_TRUE(st.printJobs.front()->id.endsWith(u"-failover"));
}

TEST_F(StoreRoundTrip, TextIsTheSameAfterReadingAndWritingTwice) {
  const InMemoryPosStore& st = day_->st;
  const QString first = core::indentedJson(storeToSnapshot(st));

  const auto once = readText(first);
  const QString second = core::indentedJson(storeToSnapshot(*once));
  EXPECT_EQ(text(second), text(first));

  const auto twice = readText(second);
  const QString third = core::indentedJson(storeToSnapshot(*twice));
  EXPECT_EQ(text(third), text(first));
  // The compact form of the database rows reads back the same way.
  const auto compact = readText(core::compactJson(storeToSnapshot(st)));
  EXPECT_EQ(text(core::indentedJson(storeToSnapshot(*compact))), text(first));

  // Secrets travel protected, and come back in clear.
  for (const char* secret : {"key-456", "operator-hash-ü", "5678"}) {
    EXPECT_FALSE(first.contains(QString::fromUtf8(secret))) << secret;
  }
  EXPECT_EQ(once->apiIntegrations.at(0)->apiKey, u"key-456");
  EXPECT_EQ(once->settings.superAdminPasswordHash, u"operator-hash-ü");
}

TEST_F(StoreRoundTrip, RecordsReadBackHoldTheSameValues) {
  const InMemoryPosStore& st = day_->st;
  const auto once = readText(core::indentedJson(storeToSnapshot(st)));
  SameRecords{}.stores(st, *once);
  const auto twice = readText(core::indentedJson(storeToSnapshot(*once)));
  SameRecords{}.stores(st, *twice);

  // Derived amounts follow from the same lines and payments.
  ASSERT_EQ(once->tickets.size(), st.tickets.size());
  for (std::size_t i = 0; i < st.tickets.size(); ++i) {
    SCOPED_TRACE(text(st.tickets[i]->id));
    EXPECT_DOUBLE_EQ(once->tickets[i]->total(), st.tickets[i]->total());
    EXPECT_DOUBLE_EQ(once->tickets[i]->paid(), st.tickets[i]->paid());
  }
  // What the document never holds.
  EXPECT_FALSE(once->currentUser);
  EXPECT_FALSE(once->activeTicket);
  EXPECT_FALSE(once->pendingSyncSkip);
  EXPECT_FALSE(once->localSaveSkip);
  EXPECT_FALSE(once->printDispatch);
}

TEST_F(StoreRoundTrip, TicketsShareTheStoresOwnUsersAndMenuItems) {
  const InMemoryPosStore& st = day_->st;
  const auto read = readText(core::indentedJson(storeToSnapshot(st)));
  ASSERT_EQ(read->tickets.size(), st.tickets.size());
  int sharedLines = 0;
  int copiedLines = 0;
  int soldLines = 0;
  int copiedUsers = 0;
  for (std::size_t t = 0; t < st.tickets.size(); ++t) {
    const auto& before = *st.tickets[t];
    const auto& after = *read->tickets[t];
    SCOPED_TRACE(text(before.id));
    const int user = indexOf(st.users, before.openedBy);
    if (user >= 0) {
      EXPECT_EQ(after.openedBy, read->users.at(user));
    } else {
      EXPECT_EQ(indexOf(read->users, after.openedBy), -1);
      ++copiedUsers;
    }
    ASSERT_EQ(after.lines.size(), before.lines.size());
    for (std::size_t l = 0; l < before.lines.size(); ++l) {
      const int item = indexOf(st.menuItems, before.lines[l]->item);
      if (models::ticketKeepsItemsAsSold(after)) {
        // Settled: the line keeps the item as sold, a copy of its own.
        EXPECT_EQ(indexOf(read->menuItems, after.lines[l]->item), -1);
        EXPECT_TRUE(models::sameMenuItem(*after.lines[l]->item, *before.lines[l]->item));
        ++soldLines;
      } else if (item >= 0) {
        EXPECT_EQ(after.lines[l]->item, read->menuItems.at(item));
        ++sharedLines;
      } else {
        EXPECT_EQ(indexOf(read->menuItems, after.lines[l]->item), -1);
        ++copiedLines;
      }
    }
  }
  EXPECT_GE(sharedLines, 1);
  EXPECT_GE(soldLines, 5);
  EXPECT_EQ(copiedUsers, 2);  // the cloud order's stand-in, the cashier who left

  // So an edit of a menu item reprices the open lines that hold it, as before the restart, and
  // leaves what was sold as it was sold.
  const auto burger = byId(read->menuItems, day_->burger->id);
  const auto cloudOrder = byId(read->tickets, QStringLiteral("cloud-order-1"));
  const double before = cloudOrder->lines.at(0)->unitPrice();
  burger->price += 1;
  EXPECT_DOUBLE_EQ(cloudOrder->lines.at(0)->unitPrice(),
                   models::ticketKeepsItemsAsSold(*cloudOrder) ? before : before + 1);

  // The table still eating points at its ticket.
  const auto seafrontTable = byId(read->tables, day_->seafrontTableId);
  ASSERT_TRUE(seafrontTable && seafrontTable->activeTicketId);
  const auto eating = byId(read->tickets, *seafrontTable->activeTicketId);
  ASSERT_TRUE(eating);
  EXPECT_EQ(eating->tableId, seafrontTable->id);
  EXPECT_EQ(seafrontTable->status, models::TableStatus::ordered);
}

TEST_F(StoreRoundTrip, TheReadStoreCarriesOnWhereItStopped) {
  const InMemoryPosStore& st = day_->st;
  const auto read = readText(core::indentedJson(storeToSnapshot(st)));

  // The same branch, counter and location are selected.
  EXPECT_EQ(read->activeBranch()->id, day_->seafront->id);
  EXPECT_EQ(read->activeCashCounterNumber(), u"2");
  EXPECT_EQ(read->selectedLocationId, day_->terraceId);
  ASSERT_EQ(read->visibleTables().size(), 1u);
  EXPECT_EQ(read->visibleTables()[0]->name, u"T1");

  // The PINs still sign in, each in the branches it may use.
  EXPECT_FALSE(read->login(QStringLiteral("4321")));  // Sara works in the main branch only
  ASSERT_TRUE(read->login(QStringLiteral("1234")));
  EXPECT_EQ(read->currentUser, read->users.at(0));

  // The next ticket gets the next number; the next invoice of the branch continues its chain.
  const int counter = st.ticketCounter;
  read->openQuickSale();
  read->addItem(byId(read->menuItems, day_->seafrontSpecial->id));
  ASSERT_TRUE(read->activeTicket);
  EXPECT_EQ(read->activeTicket->number, QString::number(counter));
  EXPECT_EQ(read->ticketCounter, counter + 1);
  read->addPayment(PaymentType::cash, 100, 100);
  const auto chainStart = std::find_if(st.tickets.begin(), st.tickets.end(), [&](const auto& t) {
    return t->branchId == day_->seafront->id && !t->invoiceUuid.isEmpty();
  });
  ASSERT_NE(chainStart, st.tickets.end());
  EXPECT_EQ(read->activeTicket->invoiceSequence, (*chainStart)->invoiceSequence + 1);
  EXPECT_EQ(read->activeTicket->previousInvoiceHash, (*chainStart)->invoiceHash);
}
