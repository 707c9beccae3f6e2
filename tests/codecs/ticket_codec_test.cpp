/*
 * Checks how tickets, with their lines, payments and opening user, are written to JSON and read
 * back, and how a ticket's e-invoice is exported. A ticket carries full copies of its user and
 * menu items beside their ids; the reader looks the ids up in maps of the document's records and
 * decides whether to share such a record or keep the copy. Lines of a settled ticket keep the item
 * as sold, while open lines follow the menu. Broken fields fall back to defaults, with times taken
 * from a fixed clock so that results repeat exactly.
 */
#include "codecs/ticket_codec.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "codec_test_support.h"
#include "codecs/menu_codec.h"
#include "core/clock.h"
#include "core/date_time.h"
#include "core/json_text.h"

namespace codecs {
namespace {

using core::DateTime;
using core::Json;

using testing::fixedClock;
using testing::j;

// The price 1.5 and the tax rate 0.25 are exact in binary, so sums and written numbers come out
// without rounding noise. Each call makes a new record, which lets tests tell a shared item from
// an equal copy by comparing pointers.
std::shared_ptr<models::MenuItem> tea() {
  return std::make_shared<models::MenuItem>(
      models::MenuItemFields{
          .id = "menu-1", .categoryId = "cat-1", .name = "Tea", .price = 1.5, .taxRate = 0.25},
      fixedClock());
}

// Cloud fields are left at their defaults; the role "staff" and the active flag in the text below
// come from the record itself.
std::shared_ptr<models::AppUser> sara() {
  return std::make_shared<models::AppUser>(models::AppUser{.id = "user-1",
                                                           .name = "Sara",
                                                           .pin = "local-v3:ab",
                                                           .rights = {"admin"},
                                                           .cashierNumber = "2"});
}

// Must stay equal to what the menu codec writes for tea(). It serves as expected output inside the
// full ticket and as input for the tests of single lines, so a new menu item key has to be added
// here too.
const QString kTeaText =
    R"({"id":"menu-1","categoryId":"cat-1","name":"Tea","nameAr":"","description":"",)"
    R"("descriptionAr":"","price":1.5,"cost":0.0,"localImagePath":"","ingredients":[],)"
    R"("sizeOptions":[],"taxRate":0.25,"modifierGroupIds":[],"available":true,)"
    R"("externalOrderingEnabled":true,"externalOrderingWeekdays":[],)"
    R"("externalOrderingStartTime":"","externalOrderingEndTime":"","channelOverrides":{},)"
    R"("deliveryRiderPrices":[],"branchIds":[]})";

const QString kSaraText =
    R"({"id":"user-1","name":"Sara","pin":"local-v3:ab","rights":["admin"],"cloudEmail":"",)"
    R"("cloudUid":"","cloudRole":"staff","cloudActive":true,"cashierNumber":"2","branchIds":[]})";

// Sets nearly every field to a value that differs from its default, so that a dropped or swapped
// key shows up in the text. The customer, readyNotificationQueuedAt and eInvoiceAcceptedAt stay
// unset to show that their keys are still written, with null. The guest order key stays unset as
// well, and its key is then left out.
models::Ticket fullTicket(const std::shared_ptr<models::AppUser>& user,
                          const std::shared_ptr<models::MenuItem>& item) {
  models::Ticket t;
  t.id = "ticket-1";
  t.number = "1001";
  t.openedAt = DateTime::fromFields(2025, 3, 7, 14);
  t.openedBy = user;
  t.branchId = "branch-2";
  t.tableId = "table-3";
  t.saleType = models::SaleType::staffOrders;
  t.onlineSourceName = "Talabat";
  t.portalSessionToken = "tok";
  t.portalSessionTimestamp = "1741356000";
  t.portalSessionSignature = "sig";
  t.portalClientIp = "10.0.0.5";
  t.portalClientMac = "aa:bb";
  t.carPlate = "A12";
  t.carColorHex = "#ff0000";
  t.whatsAppNumber = "+96890000000";
  t.whatsAppConsent = true;
  // The last argument marks the time as UTC, which is written with a trailing "Z"; the other times
  // in this ticket have none.
  t.whatsAppConsentAt = DateTime::fromFields(2025, 3, 7, 10, 0, 0, 0, 0, true);
  t.whatsAppConsentSource = "phone";
  t.readyNotificationStatus = models::WhatsAppDeliveryStatus::queued;
  t.receiptNotificationStatus = models::WhatsAppDeliveryStatus::sent;
  // 0 milliseconds and 123 microseconds: the fraction grows to six digits, .000123, where the
  // other times show three.
  t.receiptNotificationQueuedAt = DateTime::fromFields(2025, 3, 7, 14, 20, 0, 0, 123);
  t.cashCounterNumber = "1";
  t.taxInvoiceKind = models::TaxInvoiceKind::standardB2b;
  t.invoiceUuid = "uuid-1";
  t.invoiceSequence = 7;
  t.previousInvoiceHash = "prev";
  t.invoiceHash = "hash";
  // The payload is a text that happens to hold JSON. It is written as an escaped string and not as
  // a nested object, so its characters come back exactly as they were.
  t.invoicePayloadJson = R"({"a":1})";
  t.invoiceXmlPayload = "<x/>";
  t.invoiceQrPayload = "qr";
  t.invoiceQrFormat = models::EInvoiceQrFormat::gccBasicTlv;
  t.eInvoiceSubmissionModel = models::EInvoiceSubmissionModel::directAuthorityApi;
  t.eInvoiceStatus = models::EInvoiceStatus::generated;
  t.eInvoiceResponsePayload = "resp";
  t.eInvoiceProviderReference = "prov";
  t.eInvoiceAuthorityReference = "auth";
  t.eInvoiceRejectionReason = "none yet";
  t.eInvoiceSubmittedAt = DateTime::fromFields(2025, 3, 7, 14, 31);
  t.invoiceIssuedAt = DateTime::fromFields(2025, 3, 7, 14, 30);
  t.invoiceLocked = true;
  t.creditNoteForInvoiceUuid = "uuid-0";
  t.creditNoteForOrderNumber = "1000";
  // The only line that counts toward the total: (1.5 + 0.25) * 2 is 3.5, and 25 percent tax adds
  // 0.875. The second line is both gifted and returned and adds nothing.
  auto line = std::make_shared<models::TicketLine>(models::TicketLine{
      .id = "line-1", .item = item, .quantity = 2, .note = "hot", .sentToKitchen = true});
  line->modifiers.push_back(std::make_shared<models::ModifierOption>(
      models::ModifierOption{.id = "opt-1", .name = "Extra", .priceDelta = 0.25}));
  t.lines.push_back(line);
  t.lines.push_back(std::make_shared<models::TicketLine>(
      models::TicketLine{.id = "line-2", .item = item, .gifted = true, .returned = true}));
  // Of 5 tendered, 3 pay the ticket and 2 go back as change. That this ticket has a payment also
  // matters when it is read: its lines then keep their own item copies.
  t.payments.push_back(std::make_shared<models::TicketPayment>(
      models::TicketPayment{.id = "pay-1",
                            .type = models::PaymentType::card,
                            .amount = 3,
                            .paidAt = DateTime::fromFields(2025, 3, 7, 14, 10),
                            .tenderedAmount = 5,
                            .changeDue = 2}));
  t.discount = 0.5;
  t.stockDeducted = true;
  t.status = models::TicketStatus::closed;
  t.note = "Notes: no sugar";
  return t;
}

// Built from the user and item texts above, which must stay defined before it: globals of one file
// are initialised in the order they appear. The key order is that of the writer and not of the
// records; a payment, for example, writes paidAt last although the record has it before the
// tendered amount.
const QString kFullTicketText =
    R"({"id":"ticket-1","number":"1001","openedAt":"2025-03-07T14:00:00.000",)"
    R"("openedById":"user-1","openedBy":)" +
    kSaraText +
    R"(,"branchId":"branch-2","tableId":"table-3","customerId":null,"saleType":"staffOrders",)"
    R"("onlineSourceName":"Talabat","portalSessionToken":"tok",)"
    R"("portalSessionTimestamp":"1741356000","portalSessionSignature":"sig",)"
    R"("portalClientIp":"10.0.0.5","portalClientMac":"aa:bb","carPlate":"A12",)"
    R"("carColorHex":"#ff0000","whatsAppNumber":"+96890000000","whatsAppConsent":true,)"
    R"("whatsAppConsentAt":"2025-03-07T10:00:00.000Z","whatsAppConsentSource":"phone",)"
    R"("readyNotificationStatus":"queued","readyNotificationQueuedAt":null,)"
    R"("receiptNotificationStatus":"sent",)"
    R"("receiptNotificationQueuedAt":"2025-03-07T14:20:00.000123","cashCounterNumber":"1",)"
    R"("taxInvoiceKind":"standardB2b","invoiceUuid":"uuid-1","invoiceSequence":7,)"
    R"("previousInvoiceHash":"prev","invoiceHash":"hash","invoicePayloadJson":"{\"a\":1}",)"
    R"("invoiceXmlPayload":"<x/>","invoiceQrPayload":"qr","invoiceQrFormat":"gccBasicTlv",)"
    R"("eInvoiceSubmissionModel":"directAuthorityApi","eInvoiceStatus":"generated",)"
    R"("eInvoiceResponsePayload":"resp","eInvoiceProviderReference":"prov",)"
    R"("eInvoiceAuthorityReference":"auth","eInvoiceRejectionReason":"none yet",)"
    R"("eInvoiceSubmittedAt":"2025-03-07T14:31:00.000","eInvoiceAcceptedAt":null,)"
    R"("invoiceIssuedAt":"2025-03-07T14:30:00.000","invoiceLocked":true,)"
    R"("creditNoteForInvoiceUuid":"uuid-0","creditNoteForOrderNumber":"1000",)"
    R"("lines":[{"id":"line-1","itemId":"menu-1","item":)" +
    kTeaText +
    R"(,"quantity":2,"modifiers":[{"id":"opt-1","name":"Extra","priceDelta":0.25}],)"
    R"("note":"hot","sentToKitchen":true,"gifted":false,"returned":false},)"
    R"({"id":"line-2","itemId":"menu-1","item":)" +
    kTeaText +
    R"(,"quantity":1,"modifiers":[],"note":"","sentToKitchen":false,"gifted":true,)"
    R"("returned":true}],)"
    R"("payments":[{"id":"pay-1","type":"card","amount":3.0,"tenderedAmount":5.0,)"
    R"("changeDue":2.0,"paidAt":"2025-03-07T14:10:00.000"}],)"
    R"("discount":0.5,"serviceCharge":0.0,"stockDeducted":true,"status":"closed",)"
    R"("note":"Notes: no sugar"})";

TEST(TicketCodec, WritesEveryKeyInOrderAndReadsItBack) {
  const auto user = sara();
  const auto item = tea();
  // The written text is compared as a whole, so an added, missing or moved key fails here.
  const Json written = ticketToJson(fullTicket(user, item));
  EXPECT_EQ(core::compactJson(written), kFullTicketText);

  // Read with the document's own records: the ticket shares them.
  const auto reread =
      ticketFromJson(j(kFullTicketText), {{"user-1", user}}, {{"menu-1", item}}, fixedClock());
  EXPECT_EQ(core::compactJson(ticketToJson(*reread)), kFullTicketText);
  // Compares pointers: the ticket must hold the very user record of the map, so that a later
  // change to that user shows on the ticket.
  EXPECT_EQ(reread->openedBy, user);
  ASSERT_EQ(reread->lines.size(), 2u);
  // The ticket has a payment: its lines keep the items as sold, each a copy of its own.
  for (const auto& line : reread->lines) {
    // The item is found in the map under its id, yet it must not be shared, or a later price
    // change in the menu would alter what was sold.
    EXPECT_NE(line->item, item);
    EXPECT_TRUE(models::sameMenuItem(*line->item, *item));
  }
  // With a document's sharing, equal copies are one record.
  TicketCopies copies;
  const auto shared = ticketFromJson(j(kFullTicketText), {{"user-1", user}}, {{"menu-1", item}},
                                     fixedClock(), &copies);
  // Both lines hold equal copies, so with the copies object they point to one record. That record
  // is still not the one of the menu, as the next check shows.
  EXPECT_EQ(shared->lines[0]->item, shared->lines[1]->item);
  EXPECT_NE(shared->lines[0]->item, item);
  EXPECT_EQ(reread->tableId, "table-3");
  EXPECT_FALSE(reread->customerId.has_value());
  // The UTC mark has to survive reading; without it the time would be written back without its
  // "Z".
  EXPECT_TRUE(reread->whatsAppConsentAt->isUtc());
  EXPECT_DOUBLE_EQ(reread->total(), 3.875);  // (1.5 + 0.25) * 2 * 1.25 - 0.5

  // Read without them: copies of its own, equal in content.
  const auto alone = ticketFromJson(j(kFullTicketText), {}, {}, fixedClock());
  EXPECT_EQ(core::compactJson(ticketToJson(*alone)), kFullTicketText);
  // With empty maps there is nothing to share, so user and items are built from the copies inside
  // the ticket. The equal text above shows that nothing is lost by that.
  EXPECT_NE(alone->openedBy, user);
  EXPECT_NE(alone->lines[0]->item, item);
}

TEST(TicketCodec, EmptyObjectReadsEveryDefault) {
  // An object without keys, an array and a plain text all give the same ticket. Its opening time
  // is the clock's current time, and its opening user is an empty record, not null.
  for (const QString text : {"{}", "[]", "\"x\""}) {
    SCOPED_TRACE(text.toStdString());
    const auto t = ticketFromJson(j(text), {}, {}, fixedClock());
    EXPECT_EQ(core::compactJson(ticketToJson(*t)),
              R"({"id":"","number":"","openedAt":"2025-03-07T14:05:09.120","openedById":"",)"
              R"("openedBy":{"id":"","name":"","pin":"","rights":[],"cloudEmail":"","cloudUid":"",)"
              R"("cloudRole":"staff","cloudActive":true,"cashierNumber":"","branchIds":[]},)"
              R"("branchId":"branch-main","tableId":null,"customerId":null,"saleType":"table",)"
              R"("onlineSourceName":"","portalSessionToken":null,"portalSessionTimestamp":"",)"
              R"("portalSessionSignature":"","portalClientIp":"","portalClientMac":"",)"
              R"("carPlate":"","carColorHex":"","whatsAppNumber":"","whatsAppConsent":false,)"
              R"("whatsAppConsentAt":null,"whatsAppConsentSource":"",)"
              R"("readyNotificationStatus":"notRequested","readyNotificationQueuedAt":null,)"
              R"("receiptNotificationStatus":"notRequested","receiptNotificationQueuedAt":null,)"
              R"("cashCounterNumber":"","taxInvoiceKind":"simplifiedB2c","invoiceUuid":"",)"
              R"("invoiceSequence":0,"previousInvoiceHash":"","invoiceHash":"",)"
              R"("invoicePayloadJson":"","invoiceXmlPayload":"","invoiceQrPayload":"",)"
              R"("invoiceQrFormat":"none","eInvoiceSubmissionModel":"none",)"
              R"("eInvoiceStatus":"notRequired","eInvoiceResponsePayload":"",)"
              R"("eInvoiceProviderReference":"","eInvoiceAuthorityReference":"",)"
              R"("eInvoiceRejectionReason":"","eInvoiceSubmittedAt":null,)"
              R"("eInvoiceAcceptedAt":null,"invoiceIssuedAt":null,"invoiceLocked":false,)"
              R"("creditNoteForInvoiceUuid":"","creditNoteForOrderNumber":"","lines":[],)"
              R"("payments":[],"discount":0.0,"serviceCharge":0.0,"stockDeducted":false,)"
              R"("status":"open","note":""})");
  }
}

// A guest's order key and the mark of an order the guest was told could not be saved are written
// only when set (every other ticket keeps its form, as above), after the note, and read back.
TEST(TicketCodec, GuestOrderKeyAndMarkOnlyWhenSet) {
  // The ticket starts with neither value set. Each check looks at the end of the text, which pins
  // the place of the new keys right after the note.
  const auto t = ticketFromJson(j(R"({"note":"n"})"), {}, {}, fixedClock());
  t->guestOrderKey = QStringLiteral("3f9a");
  QString text = core::compactJson(ticketToJson(*t));
  EXPECT_TRUE(text.endsWith(R"("note":"n","guestOrderKey":"3f9a"})")) << text.toStdString();
  t->notConfirmedToGuest = true;
  text = core::compactJson(ticketToJson(*t));
  EXPECT_TRUE(text.endsWith(R"("note":"n","guestOrderKey":"3f9a","notConfirmedToGuest":true})"))
      << text.toStdString();
  const auto back = ticketFromJson(j(text), {}, {}, fixedClock());
  EXPECT_EQ(back->guestOrderKey, "3f9a");
  EXPECT_TRUE(back->notConfirmedToGuest);
  // The number 7 is not a text and "true" is not a boolean, so both fields read as not set.
  const auto lenient = ticketFromJson(j(R"({"guestOrderKey":7,"notConfirmedToGuest":"true"})"), {},
                                      {}, fixedClock());
  EXPECT_EQ(lenient->guestOrderKey, "");
  EXPECT_FALSE(lenient->notConfirmedToGuest);
}

// Texts are taken as written: a blank table id of two spaces is kept and only an empty one means
// no table, while an empty branch id stays empty instead of becoming the default branch. Numbers
// may come as texts, booleans may not, and an unknown enum name or an unreadable date gives the
// default.
TEST(TicketCodec, LenientFields) {
  const struct {
    const char* json;
    // A plain function pointer, so the checks cannot capture anything. An ASSERT that fails inside
    // one leaves only that check, and the loop goes on with the next row.
    void (*check)(const models::Ticket&);
  } cases[] = {
      {R"({"tableId":""})", [](const models::Ticket& t) { EXPECT_FALSE(t.tableId); }},
      {R"({"tableId":null})", [](const models::Ticket& t) { EXPECT_FALSE(t.tableId); }},
      {R"({"tableId":"  "})", [](const models::Ticket& t) { EXPECT_EQ(t.tableId, "  "); }},
      {R"({"tableId":4})", [](const models::Ticket& t) { EXPECT_FALSE(t.tableId); }},
      {R"({"branchId":""})", [](const models::Ticket& t) { EXPECT_EQ(t.branchId, ""); }},
      {R"({"number":1001})", [](const models::Ticket& t) { EXPECT_EQ(t.number, ""); }},
      {R"({"openedAt":"yesterday"})",
       [](const models::Ticket& t) { EXPECT_EQ(t.openedAt, fixedClock().now()); }},
      {R"({"invoiceSequence":"12","discount":"1.5","serviceCharge":true})",
       [](const models::Ticket& t) {
         EXPECT_EQ(t.invoiceSequence, 12);
         EXPECT_DOUBLE_EQ(t.discount, 1.5);
         EXPECT_DOUBLE_EQ(t.serviceCharge, 0);
       }},
      {R"({"status":"Closed","eInvoiceStatus":"accepted","whatsAppConsent":"true"})",
       [](const models::Ticket& t) {
         EXPECT_EQ(t.status, models::TicketStatus::open);
         EXPECT_EQ(t.eInvoiceStatus, models::EInvoiceStatus::accepted);
         EXPECT_FALSE(t.whatsAppConsent);
       }},
      {R"({"whatsAppConsentAt":"","invoiceIssuedAt":"2025-01-02"})",
       [](const models::Ticket& t) {
         // An empty text means no time. A date without a time, as on the next line, reads as
         // midnight of that day.
         EXPECT_FALSE(t.whatsAppConsentAt);
         EXPECT_EQ(t.invoiceIssuedAt, DateTime::fromFields(2025, 1, 2));
       }},
      {R"({"lines":{"a":1},"payments":"x"})",
       [](const models::Ticket& t) {
         EXPECT_TRUE(t.lines.empty());
         EXPECT_TRUE(t.payments.empty());
       }},
      // Elements that are not objects read as records with every default; none is skipped.
      {R"({"lines":[5,null],"payments":[1]})",
       [](const models::Ticket& t) {
         ASSERT_EQ(t.lines.size(), 2u);
         // A line without usable content still gets an item, an empty one, so code that follows
         // the pointer needs no null check here.
         EXPECT_EQ(t.lines[0]->item->id, "");
         EXPECT_EQ(t.lines[0]->quantity, 1);
         ASSERT_EQ(t.payments.size(), 1u);
         EXPECT_EQ(t.payments[0]->paidAt, fixedClock().now());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    c.check(*ticketFromJson(j(c.json), {}, {}, fixedClock()));
  }
}

// Names and aliases match only exactly: no trimming and no change of case. The fallback is the
// caller's choice, and in the failing rows it differs from the type a looser match would give;
// "Quick" falls back to table, so a match that ignored case would show.
TEST(TicketCodec, SaleTypeNamesAndAliases) {
  const struct {
    const char* json;
    models::SaleType fallback;
    models::SaleType expected;
  } cases[] = {
      {R"("waiter")", models::SaleType::table, models::SaleType::staffOrders},
      {R"("staff_orders")", models::SaleType::table, models::SaleType::staffOrders},
      {R"("staffOrders")", models::SaleType::table, models::SaleType::staffOrders},
      {R"("drive_thru")", models::SaleType::table, models::SaleType::driveThru},
      {R"("drivethru")", models::SaleType::table, models::SaleType::driveThru},
      {R"("driveThru")", models::SaleType::table, models::SaleType::driveThru},
      {R"("quick")", models::SaleType::table, models::SaleType::quick},
      {R"("Quick")", models::SaleType::table, models::SaleType::table},
      {R"("Waiter")", models::SaleType::online, models::SaleType::online},
      {R"(" quorvel")", models::SaleType::online, models::SaleType::online},
      {"3", models::SaleType::table, models::SaleType::table},
      {"null", models::SaleType::online, models::SaleType::online},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(saleTypeFromJson(j(c.json), c.fallback), c.expected);
  }
  // The aliases must also work through the ticket reader, not only in the function called alone.
  EXPECT_EQ(ticketFromJson(j(R"({"saleType":"waiter"})"), {}, {}, fixedClock())->saleType,
            models::SaleType::staffOrders);
}

TEST(TicketCodec, LinesFollowTheMenuItemOfTheDocument) {
  const auto item = tea();
  // The map's record now costs 4 while the copy inside the line text still says 1.5, so the unit
  // price tells which of the two a line uses.
  item->price = 4;  // the menu's current price, whatever the copy holds
  const QString lineText = R"({"id":"line-1","itemId":"menu-1","item":)" + kTeaText + "}";
  const auto linked = ticketLineFromJson(j(lineText), {{"menu-1", item}}, fixedClock());
  EXPECT_EQ(linked->item, item);
  // The unit price is without tax: the item has a rate of 0.25, yet the result is 4.0 and not 5.0.
  EXPECT_DOUBLE_EQ(linked->unitPrice(), 4.0);

  // Once the document no longer holds the item, the line reads its copy.
  const auto copied = ticketLineFromJson(j(lineText), {{"menu-2", item}}, fixedClock());
  EXPECT_NE(copied->item, item);
  EXPECT_EQ(copied->item->id, "menu-1");
  EXPECT_DOUBLE_EQ(copied->unitPrice(), 1.5);

  // An item id that names nothing, or none at all: the copy's id links the line, as the id that
  // writing the line again gives it would on the next read.
  for (const char* text : {R"({"itemId":"menu-9","item":{"id":"menu-1"}})",
                           R"({"item":{"id":"menu-1","name":"No item id"}})"}) {
    EXPECT_EQ(ticketLineFromJson(j(text), {{"menu-1", item}}, fixedClock())->item, item) << text;
  }
  // A settled ticket's line reads its own copy; without one it copies the menu's record.
  const auto sold = ticketLineFromJson(j(lineText), {{"menu-1", item}}, fixedClock(), true);
  EXPECT_NE(sold->item, item);
  EXPECT_DOUBLE_EQ(sold->unitPrice(), 1.5);
  const auto soldBare =
      ticketLineFromJson(j(R"({"itemId":"menu-1"})"), {{"menu-1", item}}, fixedClock(), true);
  // The line has no copy to read, so the menu's current price of 4 is the best value there is. It
  // is put into a separate record, so later changes to the menu do not reach the sold line.
  EXPECT_NE(soldBare->item, item);
  EXPECT_DOUBLE_EQ(soldBare->unitPrice(), 4.0);

  // A null entry leaves the key out. A fractional number is cut, so 2.9 gives 2, but a text must
  // hold a whole number: "3" gives 3 and "2.5" falls back to 1. Negative quantities are kept, so
  // callers cannot rely on the reader for a lower bound.
  const struct {
    const char* quantity;
    int expected;
  } quantities[] = {{nullptr, 1}, {R"("3")", 3},   {"2.9", 2}, {R"("x")", 1},
                    {"-2", -2},   {R"("2.5")", 1}, {"true", 1}};
  for (const auto& q : quantities) {
    const QString text = q.quantity ? QString(R"({"quantity":%1})").arg(q.quantity) : "{}";
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(ticketLineFromJson(j(text), {}, fixedClock())->quantity, q.expected);
  }

  const auto mods = ticketLineFromJson(
      j(R"({"modifiers":[{"id":"o","priceDelta":"0.5"},"x"],"gifted":1,"returned":true})"), {},
      fixedClock());
  // The text "x" is no modifier object but still counts as one with default values, so the list
  // keeps its length.
  ASSERT_EQ(mods->modifiers.size(), 2u);
  EXPECT_DOUBLE_EQ(mods->modifiers[0]->priceDelta, 0.5);
  // The number 1 is not a boolean, so the line does not count as gifted.
  EXPECT_FALSE(mods->gifted);
  EXPECT_TRUE(mods->returned);
}

TEST(TicketCodec, OpeningUserComesFromTheDocumentsUsers) {
  const auto user = sara();
  const QString text = R"({"openedById":"user-1","openedBy":{"id":"user-1","name":"Old"}})";
  // The map's record wins over the copy, whose name "Old" is out of date.
  EXPECT_EQ(ticketFromJson(j(text), {{"user-1", user}}, {}, fixedClock())->openedBy, user);

  // The user is in the map under another key, so neither openedById nor the copy's id finds it and
  // the copy is used.
  const auto alone = ticketFromJson(j(text), {{"user-2", user}}, {}, fixedClock());
  EXPECT_NE(alone->openedBy, user);
  EXPECT_EQ(alone->openedBy->name, "Old");

  // An id that names nobody while the copy's id names a user: that user, whom writing the ticket
  // again names.
  const QString other = R"({"openedById":"user-9","openedBy":{"id":"user-1","name":"Old"}})";
  EXPECT_EQ(ticketFromJson(j(other), {{"user-1", user}}, {}, fixedClock())->openedBy, user);

  const auto bare =
      ticketFromJson(j(R"({"openedById":"user-7","openedBy":"x"})"), {}, {}, fixedClock());
  // With no match and no readable copy the ticket still gets a user record. Its id is empty: the
  // unmatched "user-7" is not carried over.
  ASSERT_TRUE(bare->openedBy);
  EXPECT_EQ(bare->openedBy->id, "");
  EXPECT_EQ(bare->openedBy->cloudRole, "staff");
}

TEST(TicketCodec, Payments) {
  // "Card" fails on its case and falls back to cash, and the unreadable time becomes the clock's
  // current time.
  const auto payment = paymentFromJson(
      j(R"({"id":"p","type":"Card","amount":"2.5","tenderedAmount":5,"paidAt":"soon"})"),
      fixedClock());
  EXPECT_EQ(payment->type, models::PaymentType::cash);
  EXPECT_DOUBLE_EQ(payment->amount, 2.5);
  EXPECT_DOUBLE_EQ(payment->tenderedAmount, 5.0);
  // The missing change is not worked out from the other amounts: 5 - 2.5 would be 2.5, but it
  // reads as 0.
  EXPECT_DOUBLE_EQ(payment->changeDue, 0.0);
  EXPECT_EQ(payment->paidAt, fixedClock().now());
  EXPECT_EQ(paymentFromJson(j(R"({"type":"voucher"})"), fixedClock())->type,
            models::PaymentType::voucher);
}

TEST(TicketEInvoiceExport, CopiesTheInvoiceWithTheCurrentSettings) {
  // Built once and never changed, so the differences between the two exports below come from the
  // settings alone.
  const models::Ticket ticket = fullTicket(sara(), tea());
  models::PosSettings settings;
  settings.taxAuthorityProfile = models::TaxAuthorityProfile::omanFawtara;
  settings.currency = "OMR";
  // The fields taken over from the ticket, with the same keys and forms as in the ticket's own
  // text above; a change to how these are written there belongs here too.
  const QString invoiceFields =
      R"("invoiceSequence":7,"previousInvoiceHash":"prev","invoiceHash":"hash",)"
      R"("invoicePayloadJson":"{\"a\":1}","invoiceXmlPayload":"<x/>","invoiceQrPayload":"qr",)"
      R"("invoiceQrFormat":"gccBasicTlv","eInvoiceSubmissionModel":"directAuthorityApi",)"
      R"("eInvoiceStatus":"generated","eInvoiceResponsePayload":"resp",)"
      R"("eInvoiceProviderReference":"prov","eInvoiceAuthorityReference":"auth",)"
      R"("eInvoiceRejectionReason":"none yet","eInvoiceSubmittedAt":"2025-03-07T14:31:00.000",)"
      R"("eInvoiceAcceptedAt":null,"invoiceIssuedAt":"2025-03-07T14:30:00.000",)"
      R"("invoiceLocked":true,"creditNoteForInvoiceUuid":"uuid-0",)"
      R"("creditNoteForOrderNumber":"1000",)";
  // The export takes its id from the invoice's uuid and gives the ticket's id separately. Amounts
  // are computed from the lines: the tax is 3.5 * 0.25 = 0.875, and the discount of 0.5 comes off
  // after tax, which leaves 3.875.
  EXPECT_EQ(core::compactJson(ticketEInvoiceToJson(ticket, settings)),
            R"({"id":"uuid-1","ticketId":"ticket-1","ticketNumber":"1001",)"
            R"("branchId":"branch-2","saleType":"staffOrders","profile":"omanFawtara",)"
            R"("countryCode":"OM","invoiceKind":"standardB2b","invoiceUuid":"uuid-1",)" +
                invoiceFields + R"("total":3.875,"tax":0.875,"currency":"OMR"})");

  // The profile and country are those of the settings at the time of writing.
  settings.taxAuthorityProfile = models::TaxAuthorityProfile::saudiZatca;
  settings.currency = "SAR";
  const Json changed = ticketEInvoiceToJson(ticket, settings);
  EXPECT_EQ(changed["profile"], "saudiZatca");
  EXPECT_EQ(changed["countryCode"], "SA");
  EXPECT_EQ(changed["currency"], "SAR");
}

}  // namespace
}  // namespace codecs
