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
#include "support/busy_day.h"
#include "support/store_fixtures.h"
#include "support/test_values.h"

using core::Json;
using models::PaymentType;
using models::PrintRoute;
using models::SaleType;
using models::TicketStatus;
using persistence::storeFromSnapshot;
using persistence::storeToSnapshot;
using store::InMemoryPosStore;

namespace {

using store_test::BusyDay;
using store_test::byId;

using test_values::text;

// Reads a snapshot text into a new store whose clock is far from the day written, so that a time
// taken from the clock instead of the document shows up.
std::unique_ptr<InMemoryPosStore> readText(const QString& snapshotText) {
  // The helper returns a value, so a fatal ASSERT cannot be used here. A text that fails to parse
  // is recorded as a failure and the store is then built from an empty object, which lets the
  // caller go on without reading an empty optional.
  const auto parsed = core::parseJson(snapshotText);
  EXPECT_TRUE(parsed.has_value());
  store::StoreServices services;
  // Only the clock is set in the services. It is fixed in 2031, so a date that the reading code
  // fills in by itself differs from the written one each time, not just when the test happens to
  // run slowly.
  services.clock = std::make_shared<core::FixedClock>(core::DateTime::fromFields(2031, 1, 2, 3, 4));
  return storeFromSnapshot(parsed.value_or(Json::object()), std::move(services));
}

// Field-by-field equality of two stores' records, also of fields that a codec might leave out of
// the text altogether (which the text comparison alone would not show).
struct SameRecords {
  // The fallback for plain values. The more specific overloads below win for strings, dates,
  // optionals, pointers, vectors and maps, so a type that ends here needs its own `==`. Doubles
  // are compared exactly, with no tolerance, because a value must survive being written and read
  // unchanged. `p` is the path of the value and is the only thing that tells where a mismatch
  // sits.
  template <typename T>
  void operator()(const T& a, const T& b, const std::string& p) {
    // Enums are compared as integers so that a failure prints readable numbers.
    if constexpr (std::is_enum_v<T>) {
      EXPECT_EQ(static_cast<int>(a), static_cast<int>(b)) << p;
    } else {
      EXPECT_EQ(a, b) << p;
    }
  }
  void operator()(const QString& a, const QString& b, const std::string& p) {
    EXPECT_EQ(text(a), text(b)) << p;
  }
  // The order of the elements counts: the same strings in another order are a difference.
  void operator()(const QStringList& a, const QStringList& b, const std::string& p) {
    EXPECT_EQ(text(a.join(u'|')), text(b.join(u'|'))) << p;
  }
  // Both sets are turned into lists in their iteration order, so a changed order fails just as a
  // changed key does.
  void operator()(const models::KeySet& a, const models::KeySet& b, const std::string& p) {
    (*this)(QStringList(a.begin(), a.end()), QStringList(b.begin(), b.end()), p);
  }
  void operator()(const core::DateTime& a, const core::DateTime& b, const std::string& p) {
    EXPECT_EQ(text(a.toIso8601()), text(b.toIso8601())) << p;  // also the UTC flag
  }
  template <typename T>
  void operator()(const std::optional<T>& a, const std::optional<T>& b, const std::string& p) {
    // The assertion has to be fatal, since the next line reads `*b` as soon as `a` has a value. It
    // returns from this call only, so the remaining fields of the record are still compared.
    ASSERT_EQ(a.has_value(), b.has_value()) << p;
    if (a) (*this)(*a, *b, p);
  }
  // Follows the pointers and compares what they point to. Two stores hold separate objects, so
  // equal addresses cannot be expected here; whether records are shared inside one store is
  // checked by TicketsShareTheStoresOwnUsersAndMenuItems.
  template <typename T>
  void operator()(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b, const std::string& p) {
    ASSERT_EQ(a == nullptr, b == nullptr) << p;
    if (a) record(*a, *b, p);
  }
  template <typename T>
  void operator()(const std::vector<T>& a, const std::vector<T>& b, const std::string& p) {
    // Different sizes stop the comparison of this vector, because the loop indexes `b` with the
    // positions of `a`.
    ASSERT_EQ(a.size(), b.size()) << p;
    // The position is added to the path, so a wrong note on the first line of the fourth ticket is
    // reported as `store.tickets[3].lines[0].note`.
    for (std::size_t i = 0; i < a.size(); ++i)
      (*this)(a[i], b[i], p + "[" + std::to_string(i) + "]");
  }
  // Entries are compared pairwise by position and not looked up by key. An ordered_map iterates in
  // insertion order, so this also proves that the order of the entries came back.
  template <typename K, typename V>
  void operator()(const tsl::ordered_map<K, V>& a, const tsl::ordered_map<K, V>& b,
                  const std::string& p) {
    // The loop checks only `ia` against its end, so equal sizes are what keeps `ib` from running
    // past the end of `b`.
    ASSERT_EQ(a.size(), b.size()) << p;
    auto ia = a.begin();
    auto ib = b.begin();
    for (std::size_t i = 0; ia != a.end(); ++ia, ++ib, ++i) {
      const std::string at = p + "{" + std::to_string(i) + "}";
      (*this)(ia->first, ib->first, at + ".key");
      // Picks the comparison at compile time. A plain record struct goes to `record`, as it would
      // otherwise reach the fallback and need an `==`. QString is a class too but has its own
      // overload, and a shared_ptr is recognised by its `element_type` and goes to the pointer
      // overload.
      if constexpr (std::is_class_v<V> && !std::is_same_v<V, QString> &&
                    !requires { typename V::element_type; }) {
        record(ia->second, ib->second, at);
      } else {
        (*this)(ia->second, ib->second, at);
      }
    }
  }

// Compares one field and adds its name to the path. It works only where the parameters are called
// `a`, `b` and `p`. Each use is an expression, which is why the fields can be strung together with
// commas and end in a single semicolon.
#define F(name) (*this)(a.name, b.name, p + "." #name)
  // Each `record` overload compares just the fields it lists. A field added to a model is not
  // checked until it is named here, and nothing fails to remind you of it.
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
  // Used for the menu and also for the item held by each ticket line, so a line whose item differs
  // from the one sold fails under the path of that ticket.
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
    // The template settings are a nested struct and not a pointer, so they are handed to their own
    // overload directly; F would send them to the fallback, which needs an `==`.
    record(a.printTemplate, b.printTemplate, p + ".printTemplate");
  }
  // `item` is a pointer and is compared by the values of the menu item behind it.
  void record(const models::TicketLine& a, const models::TicketLine& b, const std::string& p) {
    F(id), F(item), F(quantity), F(modifiers), F(note), F(sentToKitchen), F(gifted), F(returned);
  }
  void record(const models::TicketPayment& a, const models::TicketPayment& b,
              const std::string& p) {
    F(id), F(type), F(amount), F(paidAt), F(tenderedAmount), F(changeDue);
  }
  // `openedBy` is followed to the user's values, while `lines` and `payments` go through the
  // vector overload to their own records. Totals are computed by methods and are no fields, so
  // RecordsReadBackHoldTheSameValues compares them separately.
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

// The same as F for values that the store gives out through accessor methods.
#define G(name) (*this)(a.name(), b.name(), p + "." #name)
  // The entry point: walks the accessors of both stores and descends from there into the records.
  // State that the document does not carry, such as the signed-in user or the active ticket, is
  // left out on purpose, since the two stores are expected to differ in it.
  void stores(const InMemoryPosStore& a, const InMemoryPosStore& b) {
    const std::string p = "store";
    G(users), G(tables), G(categories), G(menuItems), G(modifierGroups), G(inventory), G(customers),
        G(locations), G(branches), G(tickets), G(printJobs), G(cashMovements), G(stockMovements),
        G(quorvelSessions), G(onlineOrderDrafts), G(apiIntegrations), G(vendors), G(purchaseBills),
        G(databaseActions), G(appErrorLogs), G(orderAlerts), G(printers),
        G(deductStockPurchasesFromCash), G(unreadWifiOrderCount), G(unreadOrderAlertCount),
        G(pendingSyncChangeCount), G(pendingSyncChanges), G(lastSyncAttemptAt),
        G(lastSuccessfulSyncAt), G(superAdminSignedIn), G(adminRestaurants),
        G(deletedAdminRestaurantIds), G(selectedBranchId), G(selectedLocationId), G(ticketCounter);
    // Settings and account are single structs, not lists, so they go straight to `record`.
    record(a.settings(), b.settings(), p + ".settings");
    record(a.restaurantAccount(), b.restaurantAccount(), p + ".restaurantAccount");
  }
#undef G
#undef F
};

// Where `record` sits in `list`, or -1.
template <typename T>
int indexOf(const store::RecordList<T>& list, const std::shared_ptr<const T>& record) {
  // Compares shared pointers, so this finds the very same object and not an equal one. A copy of a
  // menu item with identical values gives -1, which is how the tests tell shared records from
  // copied ones.
  const auto it = std::find(list.begin(), list.end(), record);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// The tests share one filled day. They take its store as const and make their changes only in
// stores read back from the text; a test that altered the day itself would make the others depend
// on the order they run in.
class StoreRoundTrip : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the day's operations are not repeated for
  // each test.
  static void SetUpTestSuite() { day_ = new BusyDay(); }
  static void TearDownTestSuite() {
    delete day_;
    day_ = nullptr;
  }
  static BusyDay* day_;
};
// Null until SetUpTestSuite runs, so it must not be used outside the tests of this suite.
BusyDay* StoreRoundTrip::day_ = nullptr;

}  // namespace

// The day covers what the text must carry: every collection holds records made by operations.
TEST_F(StoreRoundTrip, TheDayFillsEveryCollection) {
  const InMemoryPosStore& st = day_->st;
  const Json snapshot = storeToSnapshot(st);
  for (const auto& [key, value] : snapshot.items()) {
    // An empty list would pass through the text unchanged even if its records could not be written
    // or read, and the other tests would then prove nothing about it. Only lists at the top level
    // are checked; other members are skipped.
    if (value.is_array()) {
      EXPECT_FALSE(value.empty()) << key;
    }
  }
  EXPECT_EQ(snapshot.at("eInvoices").size(), 2u);  // the paid table ticket and the seafront sale
  // The document holds the count beside the changes themselves, so the two have to agree.
  EXPECT_EQ(snapshot.at("pendingSyncChangeCount").get<int>(),
            static_cast<int>(st.pendingSyncChanges().size()));
  EXPECT_TRUE(snapshot.at("lastSyncAttemptAt").is_string());
  EXPECT_TRUE(snapshot.at("lastSuccessfulSyncAt").is_string());
  // Counts other than 0 are needed here: a counter lost in reading would probably come back as 0
  // and go unnoticed if it had been 0 before.
  EXPECT_EQ(st.unreadWifiOrderCount(), 1);
  EXPECT_EQ(st.unreadOrderAlertCount(), 2);
  EXPECT_EQ(st.selectedBranchId(), day_->seafront->id);
  EXPECT_EQ(st.selectedLocationId(), day_->terraceId);
  // The stand-in user and the foreign item of the cloud order are not the store's own records.
  const auto cloudOrder = byId(st.tickets(), QStringLiteral("cloud-order-1"));
  // Fatal, because the checks below read the order's user and lines.
  ASSERT_TRUE(cloudOrder);
  EXPECT_EQ(indexOf(st.users(), cloudOrder->openedBy), -1);
  // The order's second line holds an item outside the menu. Its first line is the one whose price
  // is followed after a menu edit in TicketsShareTheStoresOwnUsersAndMenuItems.
  EXPECT_EQ(indexOf(st.menuItems(), cloudOrder->lines.at(1)->item), -1);
  // The failover job of the kitchen test print.
  EXPECT_TRUE(st.printJobs().front()->id.endsWith(u"-failover"));
}

TEST_F(StoreRoundTrip, TextIsTheSameAfterReadingAndWritingTwice) {
  const InMemoryPosStore& st = day_->st;
  const QString first = core::indentedJson(storeToSnapshot(st));

  const auto once = readText(first);
  const QString second = core::indentedJson(storeToSnapshot(*once));
  EXPECT_EQ(text(second), text(first));

  // The second pass reads a text written by a store that was itself read. It is compared with the
  // first text, so a change that builds up from one restart to the next cannot hide.
  const auto twice = readText(second);
  const QString third = core::indentedJson(storeToSnapshot(*twice));
  EXPECT_EQ(text(third), text(first));
  // The compact form of the database rows reads back the same way.
  const auto compact = readText(core::compactJson(storeToSnapshot(st)));
  // The store read from the compact text is written indented again, so that both sides have the
  // same layout and only a difference in content can fail.
  EXPECT_EQ(text(core::indentedJson(storeToSnapshot(*compact))), text(first));

  // Secrets travel protected, and come back in clear.
  for (const char* secret : {"key-456", "operator-hash-ü", "5678"}) {
    // Searches the whole text, so the digits 5678 must not turn up by chance in an id or amount of
    // the day either. The conversion from UTF-8 matters for the `ü`; read in another encoding, the
    // search would look for a different string and pass for the wrong reason.
    EXPECT_FALSE(first.contains(QString::fromUtf8(secret))) << secret;
  }
  // The other half of the check: a secret that was simply dropped would also be missing from the
  // text, but would not come back here.
  EXPECT_EQ(once->apiIntegrations().at(0)->apiKey, u"key-456");
  EXPECT_EQ(once->settings().superAdminPasswordHash, u"operator-hash-ü");
}

TEST_F(StoreRoundTrip, RecordsReadBackHoldTheSameValues) {
  const InMemoryPosStore& st = day_->st;
  const auto once = readText(core::indentedJson(storeToSnapshot(st)));
  SameRecords{}.stores(st, *once);
  const auto twice = readText(core::indentedJson(storeToSnapshot(*once)));
  // Both stores are compared with the original and not with each other, so a loss that happens in
  // the same way on each pass is still found.
  SameRecords{}.stores(st, *twice);

  // Derived amounts follow from the same lines and payments.
  ASSERT_EQ(once->tickets().size(), st.tickets().size());
  // The fatal size check inside SameRecords returns only from its own call, so the size is
  // asserted again above before both lists are indexed together.
  for (std::size_t i = 0; i < st.tickets().size(); ++i) {
    SCOPED_TRACE(text(st.tickets()[i]->id));
    // These are computed sums, so the usual few rounding steps of EXPECT_DOUBLE_EQ are allowed,
    // unlike for the stored fields.
    EXPECT_DOUBLE_EQ(once->tickets()[i]->total(), st.tickets()[i]->total());
    EXPECT_DOUBLE_EQ(once->tickets()[i]->paid(), st.tickets()[i]->paid());
  }
  // What the document never holds.
  EXPECT_FALSE(once->currentUser());
  // A sale that was being worked on is not resumed: its ticket is in the list, but none is active
  // until someone opens one.
  EXPECT_FALSE(once->activeTicket());
  EXPECT_TRUE(once->stamps().isEmpty());  // kept beside the document, not in it
  EXPECT_FALSE(once->printDispatch());
}

TEST_F(StoreRoundTrip, TicketsShareTheStoresOwnUsersAndMenuItems) {
  const InMemoryPosStore& st = day_->st;
  const auto read = readText(core::indentedJson(storeToSnapshot(st)));
  ASSERT_EQ(read->tickets().size(), st.tickets().size());
  // Counted so that the end of the test can show that the loop really met the cases it is about;
  // each branch below would otherwise pass unseen when no ticket takes it.
  int sharedLines = 0;
  int copiedLines = 0;
  int soldLines = 0;
  int copiedUsers = 0;
  for (std::size_t t = 0; t < st.tickets().size(); ++t) {
    const auto& before = *st.tickets()[t];
    const auto& after = *read->tickets()[t];
    SCOPED_TRACE(text(before.id));
    // Looks up the position in the original store and expects the same position in the read one.
    // If the user is at index 1 there, `after.openedBy` must be the very object at index 1 of the
    // read users. This relies on the lists keeping their order.
    const int user = indexOf(st.users(), before.openedBy);
    if (user >= 0) {
      EXPECT_EQ(after.openedBy, read->users().at(user));
    } else {
      // A user the original store did not own must not be slipped into its list by reading, nor be
      // swapped for one of the store's own users.
      EXPECT_EQ(indexOf(read->users(), after.openedBy), -1);
      ++copiedUsers;
    }
    ASSERT_EQ(after.lines.size(), before.lines.size());
    for (std::size_t l = 0; l < before.lines.size(); ++l) {
      const int item = indexOf(st.menuItems(), before.lines[l]->item);
      // Asked before looking at `item`, because a settled ticket must hold a copy even when the
      // original line still points at a record of the menu.
      if (models::ticketKeepsItemsAsSold(after)) {
        // Settled: the line keeps the item as sold, a copy of its own.
        EXPECT_EQ(indexOf(read->menuItems(), after.lines[l]->item), -1);
        // The copy is a different object, so it is compared by value.
        EXPECT_TRUE(models::sameMenuItem(*after.lines[l]->item, *before.lines[l]->item));
        ++soldLines;
      } else if (item >= 0) {
        // Pointer equality: the line must hold the menu's own record, or a later edit of the menu
        // would not reach it.
        EXPECT_EQ(after.lines[l]->item, read->menuItems().at(item));
        ++sharedLines;
      } else {
        EXPECT_EQ(indexOf(read->menuItems(), after.lines[l]->item), -1);
        ++copiedLines;
      }
    }
  }
  EXPECT_GE(sharedLines, 1);
  EXPECT_GE(soldLines, 5);
  // Counts tickets and not users, so two tickets opened by the same missing user would add 2.
  EXPECT_EQ(copiedUsers, 2);  // the cloud order's stand-in, the cashier who left

  // So an edit of a menu item reprices the open lines that hold it, as before the restart, and
  // leaves what was sold as it was sold.
  const auto burger = byId(read->menuItems(), day_->burger->id);
  const auto cloudOrder = byId(read->tickets(), QStringLiteral("cloud-order-1"));
  // Taken before the edit, since a line that shares the item shows the new price from then on.
  const double before = cloudOrder->lines.at(0)->unitPrice();
  read->updateRecord(burger, [](models::MenuItem& item) { item.price += 1; });
  // With a unit price of 30 before, an open order must now give 31, and a settled one still 30.
  EXPECT_DOUBLE_EQ(cloudOrder->lines.at(0)->unitPrice(),
                   models::ticketKeepsItemsAsSold(*cloudOrder) ? before : before + 1);

  // The table still eating points at its ticket.
  const auto seafrontTable = byId(read->tables(), day_->seafrontTableId);
  // Checks the table and its optional ticket id together, as the next lines read through both.
  ASSERT_TRUE(seafrontTable && seafrontTable->activeTicketId);
  const auto eating = byId(read->tickets(), *seafrontTable->activeTicketId);
  ASSERT_TRUE(eating);
  // The link has to hold in both directions: the table names the ticket and the ticket names the
  // table.
  EXPECT_EQ(eating->tableId, seafrontTable->id);
  EXPECT_EQ(seafrontTable->status, models::TableStatus::ordered);
}

TEST_F(StoreRoundTrip, TheReadStoreCarriesOnWhereItStopped) {
  const InMemoryPosStore& st = day_->st;
  const auto read = readText(core::indentedJson(storeToSnapshot(st)));

  // The same branch, counter and location are selected.
  EXPECT_EQ(read->activeBranch()->id, day_->seafront->id);
  EXPECT_EQ(read->activeCashCounterNumber(), u"2");
  EXPECT_EQ(read->selectedLocationId(), day_->terraceId);
  // Fatal because the next line takes the first entry. Exactly one table shows that the restored
  // selection also filters the list, as the day has more than one branch.
  ASSERT_EQ(read->visibleTables().size(), 1u);
  EXPECT_EQ(read->visibleTables()[0]->name, u"T1");

  // The PINs still sign in, each in the branches it may use.
  EXPECT_FALSE(read->login(QStringLiteral("4321")));  // Sara works in the main branch only
  ASSERT_TRUE(read->login(QStringLiteral("1234")));
  // The signed-in user is the object in the store's list and not a copy. The sale below is made
  // under this login.
  EXPECT_EQ(read->currentUser(), read->users().at(0));

  // The next ticket gets the next number; the next invoice of the branch continues its chain.
  const int counter = st.ticketCounter();
  read->openQuickSale();
  // The item is looked up by id in the read store, because the record in `day_` belongs to the
  // other store.
  EXPECT_TRUE(read->addItem(byId(read->menuItems(), day_->seafrontSpecial->id)));
  ASSERT_TRUE(read->activeTicket());
  // The counter holds the number the next ticket will get. If it stood at 1042 when the text was
  // written, this ticket is number 1042 and the counter moves on to 1043.
  EXPECT_EQ(read->activeTicket()->number, QString::number(counter));
  EXPECT_EQ(read->ticketCounter(), counter + 1);
  // The invoice fields are compared only after this payment, and through activeTicket(), so the
  // paid ticket has to remain the active one.
  EXPECT_TRUE(read->addPayment(PaymentType::cash, 100, 100));
  // Searches the original store, as the read one already holds the new sale. The first match in
  // list order is taken, so it is the branch's latest invoice only while newer tickets come first
  // or the branch has just one.
  const auto chainStart =
      std::find_if(st.tickets().begin(), st.tickets().end(), [&](const auto& t) {
        return t->branchId == day_->seafront->id && !t->invoiceUuid.isEmpty();
      });
  ASSERT_NE(chainStart, st.tickets().end());
  // The chain goes on across the restart: after an invoice with sequence 1 the new one has
  // sequence 2 and carries the hash of the first. A chain begun afresh would fail both checks.
  EXPECT_EQ(read->activeTicket()->invoiceSequence, (*chainStart)->invoiceSequence + 1);
  EXPECT_EQ(read->activeTicket()->previousInvoiceHash, (*chainStart)->invoiceHash);
}
