#pragma once

// The store of a busy day, made by the store's own operations, in which every list of the
// snapshot holds records: for the tests that take a whole store through its stored or mirrored
// forms.

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "store/pos_store.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace store_test {

using models::PaymentType;
using models::PrintRoute;
using models::SaleType;
using models::TicketStatus;
using store::InMemoryPosStore;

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
std::shared_ptr<const T> byId(const store::RecordList<T>& list, const QString& id) {
  for (const auto& record : list) {
    if (record->id == id) return record;
  }
  return nullptr;
}

inline InMemoryPosStore::MenuItemDetails plainItem(const QString& categoryId, const QString& name,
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

  std::shared_ptr<const models::MenuItem> burger, coffee, fish, seafrontSpecial;
  std::shared_ptr<const models::RestaurantBranch> seafront;
  QString terraceId;
  QString seafrontTableId;

  void tick(std::int64_t seconds = 37) { clock.advanceSeconds(seconds); }

  BusyDay() { build(); }

  // Separate from the constructor so that its assertions may return early.
  void build() {
    // Every commit of the day, for the cloud queue at its end.
    std::optional<store_test::CommitLog> commits;
    commits.emplace(st);
    st.createLocalDatabaseOnThisDevice();
    tick();
    ASSERT_TRUE(st.createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("1234")));
    const auto owner = st.currentUser();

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
    // The identity carried no users: the owner stays signed in.
    store::internals(st).setCurrentUser(owner);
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
    st.updateApiIntegration(st.apiIntegrations().back(),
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
    const auto addedBeef =
        st.addInventoryItem(QStringLiteral("Beef"), models::InventoryUnit::kg, 20, 4.5, 3.25);
    st.toggleStockCashDeduction(false);
    const auto addedBun =
        st.addInventoryItem(QStringLiteral("Bun"), models::InventoryUnit::each, 120, 30, 0.08);
    st.toggleStockCashDeduction(true);
    ASSERT_TRUE(addedBeef && addedBun);
    const auto beef = addedBeef.value();
    const auto bun = addedBun.value();
    store::internals(st).insert(std::make_shared<models::Customer>(models::Customer{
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
    store::internals(st).insert(temperature);

    // Categories and menu.
    const auto market = st.addMenuCategory(0xFF0E7490u, false, QStringLiteral("Market price"));
    ASSERT_TRUE(st.updateMenuCategory(byId(st.categories(), QStringLiteral("cat-drinks")),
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
    burger = st.menuItems().back();
    auto coffeeDetails = plainItem(QStringLiteral("cat-drinks"), QStringLiteral("Coffee"), 1.2);
    coffeeDetails.cost = 0.3;
    coffeeDetails.externalOrderingEnabled = false;
    st.addMenuItem(coffeeDetails);
    coffee = st.menuItems().back();
    // The item editor does not set these.
    st.updateRecord(coffee, [](models::MenuItem& item) {
      item.modifierGroupIds = {QStringLiteral("grp-temp")};
    });
    st.addMenuItem(plainItem(market->id, QStringLiteral("Catch of the day"), 0));
    fish = st.menuItems().back();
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
    terraceId = st.locations().back()->id;
    st.addTable(terraceId, QStringLiteral("T1"), 4, QStringLiteral("Outside"));
    seafrontTableId = st.tables().back()->id;
    auto platter = plainItem(QStringLiteral("cat-food"), QStringLiteral("Seafront platter"), 9.5);
    platter.branchIds = {seafront->id};
    st.addMenuItem(platter);
    seafrontSpecial = st.menuItems().back();
    st.addPrinter(QStringLiteral("Bar printer"), QStringLiteral("EPSON Bar"));

    ASSERT_TRUE(st.selectBranch(QStringLiteral("branch-main")));
    st.addTable(QStringLiteral("loc1"), QStringLiteral("A1"), 2, QStringLiteral("Hall"));
    const auto a1 = st.tables().back();
    st.addTable(QStringLiteral("loc1"), QStringLiteral("A2"), 6, QStringLiteral("Hall"));
    st.updateTable(st.tables().back(), QStringLiteral("A2 (window)"), QStringLiteral("Hall"), 5);
    const auto a2 = st.tables().back();

    const auto addedSara =
        st.addUser({.name = QStringLiteral("Sara"),
                    .pin = QStringLiteral("4321"),
                    .rights = {QStringLiteral("orders"), QStringLiteral("kitchen")},
                    .cloudEmail = QStringLiteral("Sara@Harbour.example"),
                    .cloudRole = QStringLiteral("waiter"),
                    .cashierNumber = QStringLiteral("C2"),
                    .branchIds = {QStringLiteral("branch-main")}});
    ASSERT_TRUE(addedSara);
    const auto sara = addedSara.value();
    EXPECT_TRUE(st.updateUserCloudIdentity(sara, QStringLiteral("sara@harbour.example"),
                                           QStringLiteral("waiter"), QStringLiteral("uid-sara")));
    tick();

    // A table ticket: sizes, a default modifier, a manual amount, a gift, a return, payments of
    // every type, WhatsApp consent; closed after payment.
    const auto table = st.openTicket(a1->id);
    st.updateTicketWhatsApp(table, true, QStringLiteral(" +968 9123 4567 "));
    EXPECT_TRUE(st.addItem(burger, std::nullopt, burger->sizeOptions[1]));
    EXPECT_TRUE(st.addItem(burger, std::nullopt, burger->sizeOptions[1]));
    EXPECT_TRUE(st.addItem(coffee));
    EXPECT_TRUE(st.addItem(coffee));
    EXPECT_TRUE(st.changeQuantity(table->lines.back(), -1));
    EXPECT_TRUE(st.addItem(fish, 4.75));
    EXPECT_TRUE(st.addItem(burger));
    EXPECT_TRUE(st.toggleGift(table->lines.back()));
    EXPECT_TRUE(st.addItem(coffee, 1.5));
    EXPECT_TRUE(st.toggleReturn(table->lines.back()));
    tick();
    EXPECT_TRUE(st.addPayment(PaymentType::cash, 5, 10));
    clock.advanceMicroseconds(250001);
    EXPECT_TRUE(st.addPayment(PaymentType::card, 3));
    EXPECT_TRUE(st.addPayment(PaymentType::voucher, 100));
    EXPECT_TRUE(table->invoiceLocked);
    EXPECT_TRUE(st.updateTicketStatus(table, TicketStatus::closed));
    tick();

    // A quick sale paid in part, left open.
    st.openQuickSale();
    EXPECT_TRUE(st.addItem(coffee));
    EXPECT_TRUE(st.addPayment(PaymentType::cash, 0.5));

    // A drive-thru order by the waiter, made ready.
    ASSERT_TRUE(st.login(QStringLiteral("4321")));
    const auto driveThru = st.openDriveThruSale();
    EXPECT_TRUE(st.addItem(burger, std::nullopt, burger->sizeOptions[0]));
    EXPECT_TRUE(st.updateTicketStatus(driveThru, TicketStatus::ready));
    ASSERT_TRUE(st.login(QStringLiteral("1234")));

    // An online sale for the partner, a cancelled table order.
    st.createOnlineSale(st.apiIntegrations().back());
    EXPECT_TRUE(st.addItem(burger));
    const auto cancelled = st.openTicket(a2->id);
    EXPECT_TRUE(st.addItem(fish, 3.0));
    EXPECT_TRUE(st.updateTicketStatus(cancelled, TicketStatus::cancelled));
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
    EXPECT_TRUE(
        st.updateTicketStatus(phoneOrder, TicketStatus::ready));  // its WhatsApp notice waits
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
    const auto soupItem = st.menuItems().back();
    const auto temp = st.addUser({.name = QStringLiteral("Temp"),
                                  .pin = QStringLiteral("777777"),
                                  .rights = {QStringLiteral("orders")},
                                  .cloudEmail = QString(),
                                  .cloudRole = QString(),
                                  .cashierNumber = QStringLiteral("C9"),
                                  .branchIds = {}});
    ASSERT_TRUE(st.login(QStringLiteral("777777")));
    st.openQuickSale();
    EXPECT_TRUE(st.addItem(soupItem, std::nullopt, soupItem->sizeOptions[0]));
    EXPECT_TRUE(st.addItem(soupItem));
    ASSERT_TRUE(st.login(QStringLiteral("1234")));
    ASSERT_TRUE(temp);
    EXPECT_TRUE(st.removeUser(temp.value()));
    st.removeMenuItem(soupItem);
    tick();

    // The main branch's books: opening cash, a supplier with a bill paid in two parts, stock
    // bought and wasted.
    EXPECT_TRUE(st.addOpeningCash(QStringLiteral("Float"), 25));
    const auto addedMeat =
        st.addVendor(QStringLiteral("Fresh Meat"), QStringLiteral("+968 2411 1111"),
                     QStringLiteral("sales@meat.example"), QStringLiteral("Rusayl"),
                     QStringLiteral("OM2200"), 12.5);
    ASSERT_TRUE(addedMeat);
    const auto meat = addedMeat.value();
    const auto addedBill =
        st.addPurchaseBill(clock.now().addDays(-2), QString(), clock.now().addDays(28),
                           QStringLiteral("Weekly beef"), meat, 10, 40, 2);
    ASSERT_TRUE(addedBill);
    const auto bill = addedBill.value();
    tick();
    EXPECT_TRUE(st.payPurchaseBill(bill, QStringLiteral("cheque 12"), 5));
    ASSERT_TRUE(st.updateVendor(meat, QStringLiteral("Fresh Meat LLC"), meat->phone, meat->email,
                                meat->address, meat->taxNumber, meat->openingBalance, true));
    EXPECT_TRUE(st.addStockMovement(beef, QStringLiteral("Souq"),
                                    models::StockMovementType::purchase, 5, 3.4));
    EXPECT_TRUE(
        st.addStockMovement(bun, QStringLiteral("stale"), models::StockMovementType::waste, 6, 0));
    tick();

    // The second branch: a table still eating, and a paid sale whose first invoice starts that
    // branch's chain; the device stays on that branch, on its second location.
    ASSERT_TRUE(st.selectBranch(seafront->id));
    st.openTicket(seafrontTableId);
    EXPECT_TRUE(st.addItem(seafrontSpecial));
    st.openQuickSale();
    EXPECT_TRUE(st.addItem(seafrontSpecial));
    EXPECT_TRUE(st.addPayment(PaymentType::card, 100));
    st.selectLocation(terraceId);

    // A kitchen test print whose printer fails: it moves to the backup printer.
    auto dispatch = std::make_shared<HeldPrintDispatch>();
    st.setPrintDispatch(dispatch);
    st.queueTestPrint(models::PrintJobType::kitchen);
    dispatch->held.front().done({.success = false, .message = QStringLiteral("Printer offline")});
    st.setPrintDispatch(nullptr);
    tick();

    // An expense of the second branch, a drawer opened for no sale, and an error in the log.
    EXPECT_TRUE(st.addExpense(QStringLiteral("Ice"), 3.125));
    EXPECT_TRUE(
        st.addCashMovement(models::CashMovementType::drawerOpen, QStringLiteral("No sale"), 0));
    st.recordAppError(QStringLiteral("std::runtime_error: lost printer"),
                      QStringLiteral("Printing stopped"), models::AppErrorSeverity::warning,
                      QStringLiteral("print"), QStringLiteral("#0 print()\n#1 main()"),
                      QStringLiteral("Kitchen 2"));
    tick();

    // The cloud queue: everything queued (each commit of the day, as the app state queues it
    // after the commit), one change uploaded, one failed; a good sync, then a failed one later.
    const std::vector<store::StoreChange> day = std::move(commits->commits);
    commits.reset();
    for (const store::StoreChange& change : day) st.markLocalChangePending(change);
    ASSERT_GE(st.pendingSyncChanges().size(), 3u);
    st.markSyncedChanges({st.pendingSyncChanges().front()->id});
    st.markSyncChangeFailures({{st.pendingSyncChanges().front()->id, QStringLiteral("HTTP 503")}});
    st.markOnlineSyncSuccess(QStringLiteral("Online database is up to date."));
    tick(600);
    st.markOnlineSyncFailure(QStringLiteral("Upload failed: device offline."));
    // Existing stock is being counted in: purchases stop coming out of the drawer.
    st.toggleStockCashDeduction(false);
    // Switching the phone menu on puts this restaurant's own directory record up to date.
    st.setQuorvelEnabledFromPos(true);
  }
};

}  // namespace store_test
