/*
 * Pins the stored JSON text of operational records and the values reading falls back to when a key
 * is missing or unusable. kinds() builds a table of cases, and two tests walk it: one writes a
 * filled record and reads it back, the other reads an empty object and one with wrong types. The
 * remaining tests call the codecs directly for rules the table does not show, such as a provider
 * derived from a name, protected API keys and numbers stored as text. Times that default to now
 * come from one fixed clock, which keeps the expected texts constant.
 */
#include "codecs/operational_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "codec_test_support.h"
#include "codecs/secret_protection.h"
#include "core/clock.h"
#include "core/date_time.h"
#include "core/json_text.h"

namespace codecs {
namespace {

using core::DateTime;
using core::Json;

using testing::fixedClock;
using testing::j;

// Has no seconds or fraction, so it shows that a written time still carries them: it becomes
// 2025-03-01T09:30:00.000, with three fraction digits and no zone suffix.
const DateTime kMorning = DateTime::fromFields(2025, 3, 1, 9, 30);
// The 250 ms and 5 µs together need six fraction digits, so this is written as
// 2025-03-01T21:00:00.250005. Losing the microseconds on either the write or the read would change
// the text.
const DateTime kEvening = DateTime::fromFields(2025, 3, 1, 21, 0, 0, 250, 5);

// Gives the text an API key has once stored. The expected text of the API integration is built
// with it, which works only because protecting the same key for the same purpose gives the same
// text each time.
QString protectedKey(const QString& key) { return protectLocalSecret(key, "api-key"); }

// One record kind: how a record of every field is written, and how a stored object is read and
// written again.
struct Kind {
  // Goes into the failure trace. The table tests run all kinds through the same expectations, so
  // without it a failure would not tell which record kind broke.
  const char* name;
  // Builds the record when called and turns it into JSON, with no stored text involved. This
  // checks the writer on its own, before the reader is brought in.
  std::function<Json()> writeFull;
  // Reads the given object and writes the result straight back. The entries dereference what the
  // reader returns without a check, so they rely on the reader giving a record even for an empty
  // object.
  std::function<Json(const Json&)> rewrite;
  // Must match the writer's compact output character for character, so a new key in a codec has to
  // be added here at the place where it is written.
  QString fullText;
  QString defaultsText;  // what {} reads as, written again
};

// Adding a record kind here is enough to have both table tests cover it. The filled records mostly
// use values that differ from the defaults, since a key the reader ignored would otherwise come
// back looking right.
std::vector<Kind> kinds() {
  // Stands at 2025-03-07T14:05:09.120, the time seen in the default texts. The lambdas capture it
  // by reference and run after this function has returned, so the clock object must outlive the
  // returned list.
  const core::Clock& clock = fixedClock();
  return {
      {"inventory item",
       [] {
         // Designated initializers have to follow the order of the struct's fields, while the
         // expected text follows the order of the writer. That is why branchId stands in the
         // middle here and last in the text. The whole number 12 is written as 12.0 because the
         // quantity is a floating-point value. openingCost is left unset, and the text then has no
         // such key at all.
         return inventoryItemToJson(models::InventoryItem{.id = "inv-1",
                                                          .name = "Milk",
                                                          .unit = models::InventoryUnit::litre,
                                                          .branchId = "branch-2",
                                                          .onHand = 12,
                                                          .reorderAt = 2.5,
                                                          .lastCost = 0.4});
       },
       [](const Json& m) { return inventoryItemToJson(*inventoryItemFromJson(m)); },
       R"({"id":"inv-1","name":"Milk","unit":"litre","onHand":12.0,"reorderAt":2.5,)"
       R"("lastCost":0.4,"branchId":"branch-2"})",
       R"({"id":"","name":"","unit":"each","onHand":0.0,"reorderAt":0.0,"lastCost":0.0,)"
       R"("branchId":"branch-main"})"},
      {"inventory item with the cost it was added with",
       [] {
         // With openingCost set to 0.5 the key appears, after all the others. The previous entry
         // and this one together fix both forms: an optional cost is left out when unset, not
         // written as null or 0.0.
         return inventoryItemToJson(models::InventoryItem{.id = "inv-2",
                                                          .name = "Rice",
                                                          .unit = models::InventoryUnit::kg,
                                                          .branchId = "branch-main",
                                                          .onHand = 4,
                                                          .reorderAt = 1,
                                                          .lastCost = 0.6,
                                                          .openingCost = 0.5});
       },
       [](const Json& m) { return inventoryItemToJson(*inventoryItemFromJson(m)); },
       R"({"id":"inv-2","name":"Rice","unit":"kg","onHand":4.0,"reorderAt":1.0,)"
       R"("lastCost":0.6,"branchId":"branch-main","openingCost":0.5})",
       // Items stored without it are written without it, as they were.
       R"({"id":"","name":"","unit":"each","onHand":0.0,"reorderAt":0.0,"lastCost":0.0,)"
       R"("branchId":"branch-main"})"},
      {"customer",
       [] {
         // Points are a whole number and are written as 40, not 40.0, unlike the amounts and
         // quantities of the other records.
         return customerToJson(models::Customer{
             .id = "c-1", .name = "Ali", .phone = "+968", .email = "a@b.om", .loyaltyPoints = 40});
       },
       [](const Json& m) { return customerToJson(*customerFromJson(m)); },
       R"({"id":"c-1","name":"Ali","phone":"+968","email":"a@b.om","loyaltyPoints":40})",
       R"({"id":"","name":"","phone":"","email":"","loyaltyPoints":0})"},
      {"cash movement",
       [] {
         // The type is stored under its enumerator's name. The default text shows that a movement
         // without a user is put down to System and one without a type counts as cashIn.
         return cashMovementToJson(models::CashMovement{.id = "cash-1",
                                                        .type = models::CashMovementType::cashOut,
                                                        .amount = 5,
                                                        .note = "change",
                                                        .createdAt = kMorning,
                                                        .userName = "Sara",
                                                        .branchId = "branch-2"});
       },
       [&clock](const Json& m) { return cashMovementToJson(*cashMovementFromJson(m, clock)); },
       R"({"id":"cash-1","type":"cashOut","amount":5.0,"note":"change",)"
       R"("createdAt":"2025-03-01T09:30:00.000","userName":"Sara","branchId":"branch-2"})",
       R"({"id":"","type":"cashIn","amount":0.0,"note":"","createdAt":"2025-03-07T14:05:09.120",)"
       R"("userName":"System","branchId":"branch-main"})"},
      {"stock movement",
       [] {
         // The negative quantity has to survive as -1.5, so neither direction of the codec may
         // drop the sign or clamp it to zero. A missing type reads as adjustmentIn.
         return stockMovementToJson(models::StockMovement{.id = "stock-1",
                                                          .itemName = "Milk",
                                                          .type = models::StockMovementType::waste,
                                                          .quantity = -1.5,
                                                          .unitCost = 0.4,
                                                          .note = "spilt",
                                                          .createdAt = kEvening,
                                                          .branchId = "branch-2"});
       },
       [&clock](const Json& m) { return stockMovementToJson(*stockMovementFromJson(m, clock)); },
       R"({"id":"stock-1","itemName":"Milk","type":"waste","quantity":-1.5,"unitCost":0.4,)"
       R"("note":"spilt","createdAt":"2025-03-01T21:00:00.250005","branchId":"branch-2"})",
       R"({"id":"","itemName":"","type":"adjustmentIn","quantity":0.0,"unitCost":0.0,"note":"",)"
       R"("createdAt":"2025-03-07T14:05:09.120","branchId":"branch-main"})"},
      {"phone-menu visit",
       [] {
         // The text puts customerLabel ahead of the two client keys, although the struct has it
         // last. In the default text both times are the clock's now, so a visit stored without an
         // expiry gets one equal to its creation time, not a later one.
         return quorvelSessionToJson(models::QuorvelSession{.token = "tok-1",
                                                            .locationId = "loc2",
                                                            .tableName = "T4",
                                                            .createdAt = kMorning,
                                                            .expiresAt = kEvening,
                                                            .clientIp = "10.0.0.9",
                                                            .clientMac = "aa:bb",
                                                            .customerLabel = "Car 12"});
       },
       [&clock](const Json& m) { return quorvelSessionToJson(*quorvelSessionFromJson(m, clock)); },
       R"({"token":"tok-1","locationId":"loc2","tableName":"T4",)"
       R"("createdAt":"2025-03-01T09:30:00.000","expiresAt":"2025-03-01T21:00:00.250005",)"
       R"("customerLabel":"Car 12","clientIp":"10.0.0.9","clientMac":"aa:bb"})",
       R"({"token":"","locationId":"loc1","tableName":"","createdAt":"2025-03-07T14:05:09.120",)"
       R"("expiresAt":"2025-03-07T14:05:09.120","customerLabel":"Parking guest","clientIp":"",)"
       R"("clientMac":""})"},
      {"online order draft",
       [] {
         return onlineOrderDraftToJson(models::OnlineOrderDraft{.id = "online-1",
                                                                .source = "Talabat",
                                                                .customerName = "Ali",
                                                                .createdAt = kMorning,
                                                                .total = 7});
       },
       [&clock](const Json& m) {
         return onlineOrderDraftToJson(*onlineOrderDraftFromJson(m, clock));
       },
       R"({"id":"online-1","source":"Talabat","customerName":"Ali",)"
       R"("createdAt":"2025-03-01T09:30:00.000","total":7.0})",
       R"({"id":"","source":"","customerName":"","createdAt":"2025-03-07T14:05:09.120",)"
       R"("total":0.0})"},
      {"API integration",
       [] {
         // The record holds the plain key while the expected text holds its protected form, so the
         // text is joined from pieces around protectedKey(). The reader takes no clock here: a
         // missing sync time means that it has not happened and stays null, where other records
         // would fall back to now. The unset lastOrderReceivedAt is still written, as an explicit
         // null.
         return apiIntegrationToJson(
             models::ApiIntegration{.id = "api-1",
                                    .name = "Talabat",
                                    .apiLink = "https://partner.example/api",
                                    .apiKey = "sk-123",
                                    .active = false,
                                    .provider = "talabat",
                                    .storeId = "store-9",
                                    .menuSyncEnabled = false,
                                    .orderWebhookEnabled = true,
                                    .priceMarkupPercent = 10,
                                    .webhookPath = "/hooks/talabat",
                                    .syncStatus = "Connected",
                                    .lastMenuSyncAt = kMorning,
                                    .lastOrderReceivedAt = std::nullopt});
       },
       [](const Json& m) { return apiIntegrationToJson(*apiIntegrationFromJson(m)); },
       R"({"id":"api-1","name":"Talabat","apiLink":"https://partner.example/api","apiKey":")" +
           protectedKey("sk-123") +
           R"(","active":false,"provider":"talabat","storeId":"store-9","menuSyncEnabled":false,)"
           R"("orderWebhookEnabled":true,"priceMarkupPercent":10.0,"webhookPath":"/hooks/talabat",)"
           R"("syncStatus":"Connected","lastMenuSyncAt":"2025-03-01T09:30:00.000",)"
           R"("lastOrderReceivedAt":null})",
       R"({"id":"","name":"","apiLink":"","apiKey":"","active":true,"provider":"generic",)"
       R"("storeId":"","menuSyncEnabled":true,"orderWebhookEnabled":true,)"
       R"("priceMarkupPercent":0.0,"webhookPath":"","syncStatus":"Not connected",)"
       R"("lastMenuSyncAt":null,"lastOrderReceivedAt":null})"},
      {"vendor",
       [&clock] {
         // A vendor is built from a set of fields plus a clock. Both times are given here, so the
         // clock leaves no trace in the full text. With an empty object, createdAt and updatedAt
         // both take the clock's time.
         return vendorToJson(models::Vendor(models::VendorFields{.id = "vendor-1",
                                                                 .name = "Dairy Co",
                                                                 .phone = "+968 1",
                                                                 .email = "d@c.om",
                                                                 .address = "Muscat",
                                                                 .taxNumber = "OM123",
                                                                 .openingBalance = 25,
                                                                 .branchId = "branch-2",
                                                                 .active = false,
                                                                 .createdAt = kMorning,
                                                                 .updatedAt = kEvening},
                                            clock));
       },
       [&clock](const Json& m) { return vendorToJson(*vendorFromJson(m, clock)); },
       R"({"id":"vendor-1","name":"Dairy Co","phone":"+968 1","email":"d@c.om",)"
       R"("address":"Muscat","taxNumber":"OM123","openingBalance":25.0,"branchId":"branch-2",)"
       R"("active":false,"createdAt":"2025-03-01T09:30:00.000",)"
       R"("updatedAt":"2025-03-01T21:00:00.250005"})",
       R"({"id":"","name":"","phone":"","email":"","address":"","taxNumber":"",)"
       R"("openingBalance":0.0,"branchId":"branch-main","active":true,)"
       R"("createdAt":"2025-03-07T14:05:09.120","updatedAt":"2025-03-07T14:05:09.120"})"},
      {"purchase bill",
       [&clock] {
         // The text holds subtotal, tax and paid but no total or balance, so nothing derived from
         // them is stored. In the default text the due date equals the bill date, which there is
         // the clock's now. The two cannot be told apart in that case, so FixUpsAndFallbacks
         // checks the rule with a bill date of its own.
         return purchaseBillToJson(
             models::PurchaseBill(models::PurchaseBillFields{.id = "purchase-1",
                                                             .billNo = "B-7",
                                                             .vendorId = "vendor-1",
                                                             .vendorName = "Dairy Co",
                                                             .billDate = kMorning,
                                                             .dueDate = kEvening,
                                                             .subtotal = 100,
                                                             .tax = 5,
                                                             .paid = 40.5,
                                                             .note = "March",
                                                             .branchId = "branch-2",
                                                             .createdAt = kMorning,
                                                             .updatedAt = kEvening},
                                  clock));
       },
       [&clock](const Json& m) { return purchaseBillToJson(*purchaseBillFromJson(m, clock)); },
       R"({"id":"purchase-1","billNo":"B-7","vendorId":"vendor-1","vendorName":"Dairy Co",)"
       R"("billDate":"2025-03-01T09:30:00.000","dueDate":"2025-03-01T21:00:00.250005",)"
       R"("subtotal":100.0,"tax":5.0,"paid":40.5,"note":"March","branchId":"branch-2",)"
       R"("createdAt":"2025-03-01T09:30:00.000","updatedAt":"2025-03-01T21:00:00.250005"})",
       R"({"id":"","billNo":"","vendorId":"","vendorName":"","billDate":"2025-03-07T14:05:09.120",)"
       R"("dueDate":"2025-03-07T14:05:09.120","subtotal":0.0,"tax":0.0,"paid":0.0,"note":"",)"
       R"("branchId":"branch-main","createdAt":"2025-03-07T14:05:09.120",)"
       R"("updatedAt":"2025-03-07T14:05:09.120"})"},
      {"database action",
       [] {
         // The type is stored by name, so renaming an enumerator's stored text would leave
         // existing logs to fall back to createLocal.
         return databaseActionToJson(
             models::DatabaseActionLog{.id = "db-1",
                                       .type = models::DatabaseActionType::exportBackup,
                                       .message = "Backup saved.",
                                       .createdAt = kMorning});
       },
       [&clock](const Json& m) { return databaseActionToJson(*databaseActionFromJson(m, clock)); },
       R"({"id":"db-1","type":"exportBackup","message":"Backup saved.",)"
       R"("createdAt":"2025-03-01T09:30:00.000"})",
       R"({"id":"","type":"createLocal","message":"","createdAt":"2025-03-07T14:05:09.120"})"},
      {"app error log",
       [] {
         // A log without a severity reads as error and one without a source as Application. The
         // other texts stay empty, so no message is made up for them.
         return appErrorLogToJson(models::AppErrorLog{.id = "err-1",
                                                      .severity = models::AppErrorSeverity::fatal,
                                                      .source = "Printing",
                                                      .message = "Printer offline",
                                                      .error = "exit 1",
                                                      .stackTrace = "at dispatch",
                                                      .context = "job print-1",
                                                      .occurredAt = kEvening});
       },
       [&clock](const Json& m) { return appErrorLogToJson(*appErrorLogFromJson(m, clock)); },
       R"({"id":"err-1","severity":"fatal","source":"Printing","message":"Printer offline",)"
       R"("error":"exit 1","stackTrace":"at dispatch","context":"job print-1",)"
       R"("occurredAt":"2025-03-01T21:00:00.250005"})",
       R"({"id":"","severity":"error","source":"Application","message":"","error":"",)"
       R"("stackTrace":"","context":"","occurredAt":"2025-03-07T14:05:09.120"})"},
      {"incoming-order alert",
       [] {
         // Sale type and source label have matching defaults, online and Online, though they are
         // separate keys. The item count is written as the whole number 3, the total as a decimal.
         return incomingOrderAlertToJson(
             models::IncomingOrderAlert{.id = "alert-1",
                                        .ticketId = "ticket-1",
                                        .ticketNumber = "1001",
                                        .saleType = models::SaleType::driveThru,
                                        .sourceLabel = "Drive Thru",
                                        .vehicleLabel = "Plate A12 - Black",
                                        .itemCount = 3,
                                        .total = 4.25,
                                        .createdAt = kMorning,
                                        .branchId = "branch-2",
                                        .seen = true});
       },
       [&clock](const Json& m) {
         return incomingOrderAlertToJson(*incomingOrderAlertFromJson(m, clock));
       },
       R"({"id":"alert-1","ticketId":"ticket-1","ticketNumber":"1001","saleType":"driveThru",)"
       R"("sourceLabel":"Drive Thru","vehicleLabel":"Plate A12 - Black","itemCount":3,)"
       R"("total":4.25,"createdAt":"2025-03-01T09:30:00.000","branchId":"branch-2","seen":true})",
       R"({"id":"","ticketId":"","ticketNumber":"","saleType":"online","sourceLabel":"Online",)"
       R"("vehicleLabel":"","itemCount":0,"total":0.0,"createdAt":"2025-03-07T14:05:09.120",)"
       R"("branchId":"branch-main","seen":false})"},
      {"pending sync change",
       [] {
         // The enumerator has a trailing underscore because delete is a C++ keyword. The stored
         // text is plain "delete", so the name in the code must not be used as the stored one. A
         // missing action reads as upsert, which means that unreadable data does not turn into a
         // deletion.
         return pendingSyncChangeToJson(
             models::PendingSyncChange{.id = "sync-menuItem-menu-1-1",
                                       .kind = models::PendingSyncChangeKind::menuItem,
                                       .action = models::PendingSyncAction::delete_,
                                       .targetId = "menu-1",
                                       .createdAt = kMorning,
                                       .updatedAt = kEvening,
                                       .attemptCount = 2,
                                       .lastError = "offline"});
       },
       [&clock](const Json& m) {
         return pendingSyncChangeToJson(*pendingSyncChangeFromJson(m, clock));
       },
       R"({"id":"sync-menuItem-menu-1-1","kind":"menuItem","action":"delete",)"
       R"("targetId":"menu-1","createdAt":"2025-03-01T09:30:00.000",)"
       R"("updatedAt":"2025-03-01T21:00:00.250005","attemptCount":2,"lastError":"offline"})",
       R"({"id":"","kind":"order","action":"upsert","targetId":"",)"
       R"("createdAt":"2025-03-07T14:05:09.120","updatedAt":"2025-03-07T14:05:09.120",)"
       R"("attemptCount":0,"lastError":""})"},
      {"print job",
       [] {
         // The content ends in a real line break. The expected text is a raw string, so its
         // backslash and n are two characters, which is how JSON escapes that break. The attempt
         // defaults to 1, while the attempt count of a pending sync change defaults to 0.
         return printJobToJson(models::PrintJob{.id = "print-1-failover",
                                                .type = models::PrintJobType::kitchen,
                                                .title = "Kitchen 1001",
                                                .printerName = "Backup",
                                                .createdAt = kMorning,
                                                .content = "2 x Tea\n",
                                                .branchId = "branch-2",
                                                .backupPrinterName = "",
                                                .failoverFromPrinter = "Kitchen",
                                                .attempt = 2,
                                                .lastError = "paper out"});
       },
       [&clock](const Json& m) { return printJobToJson(*printJobFromJson(m, clock)); },
       R"({"id":"print-1-failover","type":"kitchen","title":"Kitchen 1001","printerName":"Backup",)"
       R"("createdAt":"2025-03-01T09:30:00.000","content":"2 x Tea\n","branchId":"branch-2",)"
       R"("backupPrinterName":"","failoverFromPrinter":"Kitchen","attempt":2,)"
       R"("lastError":"paper out"})",
       R"({"id":"","type":"receipt","title":"","printerName":"",)"
       R"("createdAt":"2025-03-07T14:05:09.120","content":"","branchId":"branch-main",)"
       R"("backupPrinterName":"","failoverFromPrinter":"","attempt":1,"lastError":""})"},
  };
}

// Comparing text and not parsed objects makes a moved key fail, as well as 12 written in place of
// 12.0.
TEST(OperationalCodecs, WriteEveryKeyInOrderAndReadItBack) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    // Checks the writer alone. If only this line fails, the writer and the expected text disagree
    // while the reader is not involved.
    EXPECT_EQ(core::compactJson(kind.writeFull()), kind.fullText);
    // Checks reader and writer together: a key that is written but not read would come back with
    // its default and change the text.
    EXPECT_EQ(core::compactJson(kind.rewrite(j(kind.fullText))), kind.fullText);
  }
}

// Covers the two ways a stored value can be unusable across the whole table, a missing key and a
// value of the wrong type. Both have to end in the same text.
TEST(OperationalCodecs, EmptyObjectReadsEveryDefault) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    // Reading does not leave gaps: the defaults become explicit values as soon as the record is
    // written again.
    EXPECT_EQ(core::compactJson(kind.rewrite(j("{}"))), kind.defaultsText);
    // Every value of the wrong type falls back the same way.
    Json wrong = j(kind.defaultsText);
    // A boolean becomes 7 and anything else becomes true, so no value keeps its type. For an API
    // integration, active turns from true into 7, and priceMarkupPercent and the null
    // lastMenuSyncAt turn into true. A reader that took true as the number 1 would fail here,
    // because onHand has to come out as 0.0. The loop assigns through a reference into the object
    // and adds no keys while iterating.
    for (auto& [key, value] : wrong.items()) value = value.is_boolean() ? Json(7) : Json(true);
    EXPECT_EQ(core::compactJson(kind.rewrite(wrong)), kind.defaultsText);
  }
}

// The name counts only when there is no stored provider text, that is when the key is missing or
// holds another type. The name is lower-cased and loses its spaces, so " Keeta Food " gives
// keetafood. Some names give generic instead, among them Delivery API, online, and a name that is
// blank or not a text.
TEST(ApiIntegrationCodec, ProviderFromTheName) {
  const struct {
    const char* json;
    QString provider;
  } cases[] = {
      {R"({"name":"Delivery API"})", "generic"},
      {R"({"name":"Talabat"})", "talabat"},
      {R"({"name":" Keeta Food "})", "keetafood"},
      {R"({"name":"online"})", "generic"},
      {R"({})", "generic"},
      {R"({"name":5})", "generic"},
      {R"({"name":"   "})", "generic"},
      {R"({"name":"Talabat","provider":""})", ""},  // a stored text is taken as it is
      {R"({"name":"Talabat","provider":"Jahez "})", "Jahez "},
      {R"({"name":"Talabat","provider":3})", "talabat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Stored provider texts are neither trimmed nor lower-cased, so "Jahez " has to keep its
    // capital and its trailing space.
    EXPECT_EQ(apiIntegrationFromJson(j(c.json))->provider, c.provider);
  }
}

// Follows a key through both directions. The record in memory holds the plain key, the stored text
// the protected one, and a value that cannot be opened passes through untouched.
TEST(ApiIntegrationCodec, KeyIsNeverStoredInClear) {
  // An older snapshot's plain key reads as it is and is written protected.
  const auto plain = apiIntegrationFromJson(j(R"({"apiKey":"sk-plain"})"));
  // A value without the protected prefix is taken as the key itself, not rejected or emptied.
  // Existing data would lose its key otherwise.
  EXPECT_EQ(plain->apiKey, "sk-plain");
  // The whole record is turned into text, so the next check would also notice the key turning up
  // under some other name in the object.
  const QString stored = core::compactJson(apiIntegrationToJson(*plain));
  EXPECT_FALSE(stored.contains("sk-plain"));
  // The stored form names its purpose after the version, here api-key. This is what sets it apart
  // from a value protected for something else.
  EXPECT_TRUE(stored.contains(R"("apiKey":"protected-v1:api-key:)"));
  EXPECT_EQ(apiIntegrationFromJson(j(stored))->apiKey, "sk-plain");

  // A protected value that does not read back (another purpose) stays as stored, unchanged.
  const QString foreign = protectLocalSecret("sk-other", "customer-menu-token");
  // The protected text is put straight between JSON quotes, which works because it has no
  // characters that JSON would need escaped.
  const auto kept = apiIntegrationFromJson(j(QString(R"({"apiKey":"%1"})").arg(foreign)));
  // The caller gets the protected text in place of a key. Emptying it instead would lose the
  // stored value at the next write.
  EXPECT_EQ(kept->apiKey, foreign);
  // Equality also rules out a second layer of protection. If the writer wrapped the value again,
  // each read and write would add another layer and the text would no longer match.
  EXPECT_EQ(QString::fromStdString(apiIntegrationToJson(*kept)["apiKey"].get<std::string>()),
            foreign);
}

// Gathers the single-field rules: how a missing date is replaced, which texts count as numbers or
// enumerators, and when an empty or zero value is kept as it stands.
TEST(OperationalCodecs, FixUpsAndFallbacks) {
  const core::Clock& clock = fixedClock();

  // A bill without a readable due date is due on its bill date, written explicitly.
  for (const char* due : {"", R"(,"dueDate":"later")", R"(,"dueDate":null)", R"(,"dueDate":"")"}) {
    // The cases cover a missing key, an unreadable text, a null and an empty text.
    SCOPED_TRACE(due);
    // Each fragment brings its own leading comma, so the empty one still leaves a valid object
    // that has only the bill date.
    const auto bill =
        purchaseBillFromJson(j(QString(R"({"billDate":"2025-02-01T08:00:00"%1})").arg(due)), clock);
    // The bill date is in February and the clock stands in March, so a fallback to now would be
    // noticed.
    EXPECT_EQ(bill->dueDate, DateTime::fromFields(2025, 2, 1, 8));
    EXPECT_EQ(purchaseBillToJson(*bill)["dueDate"], "2025-02-01T08:00:00.000");
  }

  // A number in text form is read, so "2" gives 2, while "two" gives the default of 1. A fraction
  // is cut off, not rounded: 3.7 gives 3. A stored 0 is kept and is not raised to the default.
  const struct {
    const char* json;
    int attempt;
  } attempts[] = {{R"({"attempt":"2"})", 2},
                  {R"({"attempt":"two"})", 1},
                  {R"({})", 1},
                  {R"({"attempt":3.7})", 3},
                  {R"({"attempt":0})", 0}};
  for (const auto& c : attempts) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(printJobFromJson(j(c.json), clock)->attempt, c.attempt);
  }

  // Stored sale types may use other words than the writer does: waiter is read as staffOrders.
  EXPECT_EQ(incomingOrderAlertFromJson(j(R"({"saleType":"waiter"})"), clock)->saleType,
            models::SaleType::staffOrders);
  // The underscore spelling is read too, although the writer produces driveThru.
  EXPECT_EQ(incomingOrderAlertFromJson(j(R"({"saleType":"drive_thru"})"), clock)->saleType,
            models::SaleType::driveThru);
  // The capital letter keeps this text from being recognised, so it ends in the same default as a
  // missing key.
  EXPECT_EQ(incomingOrderAlertFromJson(j(R"({"saleType":"Table"})"), clock)->saleType,
            models::SaleType::online);
  // A text is not turned into a boolean, so the alert counts as not yet seen.
  EXPECT_FALSE(incomingOrderAlertFromJson(j(R"({"seen":"yes"})"), clock)->seen);

  // Matching is case-sensitive: the capital P gives the default type, and the lower-case form
  // below gives the real one.
  EXPECT_EQ(stockMovementFromJson(j(R"({"type":"Purchase"})"), clock)->type,
            models::StockMovementType::adjustmentIn);
  EXPECT_EQ(stockMovementFromJson(j(R"({"type":"purchase"})"), clock)->type,
            models::StockMovementType::purchase);
  EXPECT_EQ(pendingSyncChangeFromJson(j(R"({"action":"delete"})"), clock)->action,
            models::PendingSyncAction::delete_);
  // An empty name that was stored is kept. System stands in only when the value is missing or not
  // a text.
  EXPECT_EQ(cashMovementFromJson(j(R"({"userName":""})"), clock)->userName, "");
  // Numeric text is accepted for whole numbers here and for decimals in the next check.
  EXPECT_EQ(customerFromJson(j(R"({"loyaltyPoints":"12"})"))->loyaltyPoints, 12);
  EXPECT_DOUBLE_EQ(inventoryItemFromJson(j(R"({"onHand":"3.5"})"))->onHand, 3.5);
  // Null and unreadable text both mean that no opening cost is known, so the key is left out at
  // the next write.
  EXPECT_EQ(inventoryItemFromJson(j(R"({"openingCost":null})"))->openingCost, std::nullopt);
  EXPECT_EQ(inventoryItemFromJson(j(R"({"openingCost":"cheap"})"))->openingCost, std::nullopt);
  // Zero is a known cost and has to stay apart from an unset one. Testing the value for truth
  // instead of presence would mix them up.
  EXPECT_EQ(inventoryItemFromJson(j(R"({"openingCost":0})"))->openingCost, 0.0);
  // Times with a zone read as UTC and are written back in UTC.
  EXPECT_EQ(databaseActionToJson(*databaseActionFromJson(
                j(R"({"createdAt":"2025-03-01T09:30:00+04:00"})"), clock))["createdAt"],
            "2025-03-01T05:30:00.000Z");
}

}  // namespace
}  // namespace codecs
