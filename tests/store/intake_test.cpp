/*
 * Exercises the ways an order reaches the store from outside the till's own editor: phone-menu
 * orders, staff orders and order documents from the cloud, together with the alerts they raise. A
 * test seeds a store, sets up menu, stock, user or settings, performs the operation, then reads
 * back tickets, alerts, counters, stock and stamps. A NotificationLog is attached after the setup,
 * so that what it holds comes from the operation alone. The later tests import a document for an
 * order already held and check what is merged, what stays local, and how an open editor delays the
 * merge.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "support/store_fixtures.h"
#include "support/store_internals.h"
#include "support/test_values.h"

namespace {

using core::Json;
using models::MenuOrderSelection;
using models::SaleType;
using store::ChangeAction;
using store::InMemoryPosStore;
using store::RecordKind;
using store_test::NotificationLog;
using store_test::SeededStore;

using test_values::j;

// No print routes, so that notifications count the operations only.
void noPrints(InMemoryPosStore& s) {
  // Goes through updateSettings, which is itself a change to the store, so callers do this before
  // they attach a log.
  s.updateSettings([](models::PosSettings& st) {
    auto& routes = st.salePrintRoutes;
    // Assigns through the iterator, which replaces values in place and leaves the keys alone, so
    // the loop stays valid. A sale type without an entry gets none here.
    for (auto it = routes.begin(); it != routes.end(); ++it) it.value() = models::PrintRoute::none;
  });
}

// The step in a transaction of its own, as the operation that takes it opens.
void registerAlert(InMemoryPosStore& s, const models::Ticket& ticket) {
  // A named local lives until the function returns, so the transaction is still open when the
  // alert is registered. An unnamed temporary would end at the semicolon.
  auto tx = s.transaction();
  store::internals(s)._registerIncomingOrderAlert(ticket);
}

// An item whose recipe takes 0.5 of the branch's "inv-1" per unit.
struct StockedMenu {
  // The price of 4 matters to the import test: with a modifier of 0.5 it expects a unit price of
  // 4.5.
  std::shared_ptr<models::MenuItem> burger = store_test::menuItem("burger", 4, 1, 0.1);
  std::shared_ptr<models::InventoryItem> beef = std::make_shared<models::InventoryItem>();

  explicit StockedMenu(InMemoryPosStore& s) {
    // The recipe finds its stock by the id text, so "inv-1" here and on the beef below must stay
    // the same.
    burger->ingredients = {std::make_shared<models::MenuIngredient>(
        models::MenuIngredient{.inventoryItemId = "inv-1", .name = "Beef", .quantity = 0.5})};
    beef->id = "inv-1";
    beef->name = "Beef";
    beef->branchId = "branch-main";
    // Ten on hand makes the deduction easy to follow: two burgers take 2 x 0.5 = 1 and leave 9.
    beef->onHand = 10;
    // The store keeps these same objects, not copies. Tests can therefore read menu.beef->onHand
    // after an order and see what the store deducted.
    store::internals(s).insert(burger);
    store::internals(s).insert(beef);
  }
};

// The id is built from the right, so users with different rights are different users. An empty
// right gives a user with none, and cloudActive false gives one whom even the admin right does not
// help.
std::shared_ptr<models::AppUser> staffUser(const QString& right, bool cloudActive = true) {
  auto u = store_test::user("u-" + right, "1234");
  if (!right.isEmpty()) u->rights.insert(right);
  u->cloudActive = cloudActive;
  return u;
}

// ------------------------------------------------------------------------ phone-menu orders

TEST(QuorvelOrder, NoteAndReferenceByTableOrCar) {
  // The first six fields go into the order and the last two are expected back: the note text and
  // the colour as the ticket stores it.
  struct Case {
    QString colour;
    QString reference;
    QString ip;
    QString mac;
    QString notes;
    QString note;
    QString storedColour;
  };
  // The colour alone decides between table and car. Blank text, even two spaces, makes the
  // reference a table and stores no colour; anything else makes it a plate. A colour with a known
  // name is written by name, so #ff0000 reads Red while #123456 stays as it is. MAC, IP and notes
  // follow in that order, trimmed, and a blank one leaves no trace in the note.
  const Case cases[] = {
      {"", "T4", "", "", "", "Quorvel order - Table T4", ""},
      {"  ", "T1", " 10.0.0.5 ", "", "  ", "Quorvel order - Table T1 - IP 10.0.0.5", ""},
      {"#ff0000", "ABC 123", " 10.0.0.5 ", " aa:bb ", " no onions ",
       "Quorvel order - Plate ABC 123 - Color Red - MAC aa:bb - IP 10.0.0.5 - Notes: no onions",
       "#ff0000"},
      {"#123456", "X1", "", "aa", "", "Quorvel order - Plate X1 - Color #123456 - MAC aa",
       "#123456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note.toStdString());
    // A new store for each case keeps tickets and sessions of one row out of the next.
    SeededStore s;
    const auto ticket = s->createQuorvelOrder(c.colour, c.reference, c.ip, c.mac, "guest", c.notes,
                                              {}, " sig ", " 1700 ");
    EXPECT_EQ(ticket->note, c.note);
    EXPECT_EQ(ticket->carPlate, c.reference);
    EXPECT_EQ(ticket->carColorHex, c.storedColour);
    EXPECT_EQ(ticket->portalClientIp, c.ip.trimmed());
    EXPECT_EQ(ticket->portalClientMac, c.mac.trimmed());
    EXPECT_EQ(ticket->portalSessionSignature, "sig");
    EXPECT_EQ(ticket->portalSessionTimestamp, "1700");
  }
}

// Follows one cart of two burgers through the records it creates or changes: session, ticket,
// stock, alert and print job. They must all arrive in a single notification, so that no listener
// sees a ticket without its session or its alert.
TEST(QuorvelOrder, StoresANumberedTicketWithASessionAlertStockAndPrints) {
  SeededStore s;
  StockedMenu menu(*s);
  // Must come before the order, because the session takes the selected location when it is
  // created.
  store::internals(*s).setSelectedLocationId("loc-2");
  s->updateSettings([](models::PosSettings& st) {
    st.salePrintRoutes[SaleType::quorvel] = models::PrintRoute::kitchen;
  });
  // Attached after the location and the route are set, otherwise those changes would be counted
  // with the order's and the count of one below would fail.
  NotificationLog log(*s);
  const auto ticket = s->createQuorvelOrder("", "T4", " 10.0.0.5 ", " aa:bb ", "Quorvel guest", "",
                                            {{.item = menu.burger, .quantity = 2}}, "", "");

  ASSERT_EQ(s->quorvelSessions().size(), 1u);
  const auto& session = *s->quorvelSessions()[0];
  EXPECT_TRUE(session.token.startsWith("wifi-"));
  // The token ties the ticket to its session. The change record further down also names the
  // session by this token, as it names other records by id.
  EXPECT_EQ(ticket->portalSessionToken, session.token);
  EXPECT_EQ(session.locationId, "loc-2");
  EXPECT_EQ(session.tableName, "Parking / WiFi guest");
  // Comparing with now() works because the fixture's clock moves only when a test advances it. The
  // session lasts 45 minutes from that moment.
  EXPECT_EQ(session.createdAt, s->now());
  EXPECT_EQ(session.expiresAt, s->now().addSeconds(45 * 60));
  EXPECT_EQ(session.clientIp, "10.0.0.5");
  EXPECT_EQ(session.clientMac, "aa:bb");
  EXPECT_EQ(session.customerLabel, "Quorvel guest");

  EXPECT_EQ(ticket->saleType, SaleType::quorvel);
  EXPECT_EQ(ticket->number, "1000");
  // The counter holds the next number to give out: the ticket took 1000, which leaves 1001.
  EXPECT_EQ(s->ticketCounter(), 1001);
  ASSERT_EQ(s->tickets().size(), 1u);
  // Compares pointers, so the caller receives the very ticket the store holds and later changes to
  // it are seen on both sides.
  EXPECT_EQ(s->tickets()[0], ticket);
  // A guest's order must not take over the cashier's editor, so nothing becomes active.
  EXPECT_EQ(s->activeTicket(), nullptr);

  ASSERT_EQ(ticket->lines.size(), 1u);
  EXPECT_TRUE(ticket->lines[0]->sentToKitchen);
  // 10 on hand less 2 x 0.5 leaves 9. The stockDeducted flag on the ticket records that this has
  // been done.
  EXPECT_DOUBLE_EQ(menu.beef->onHand, 9);
  EXPECT_TRUE(ticket->stockDeducted);

  ASSERT_EQ(s->orderAlerts().size(), 1u);
  EXPECT_EQ(s->orderAlerts()[0]->ticketNumber, "1000");
  EXPECT_EQ(s->orderAlerts()[0]->vehicleLabel, "T4");  // a table order shows its table
  // Counts units and not lines: one line with a quantity of 2 gives 2.
  EXPECT_EQ(s->orderAlerts()[0]->itemCount, 2);
  EXPECT_EQ(s->unreadOrderAlertCount(), 1);
  EXPECT_EQ(s->unreadWifiOrderCount(), 1);

  ASSERT_EQ(s->printJobs().size(), 1u);
  EXPECT_EQ(s->printJobs()[0]->type, models::PrintJobType::kitchen);
  ASSERT_EQ(log.count(), 1);  // the order and the job it queued, at once
  const store::StoreChange& change = log.seen[0].change;
  EXPECT_EQ(change.origin(), store::ChangeOrigin::guest);
  EXPECT_EQ(change.reach(), store::ChangeReach::everywhere);
  EXPECT_EQ(change.ids(RecordKind::ticket, ChangeAction::added), QStringList{ticket->id});
  EXPECT_EQ(change.ids(RecordKind::quorvelSession, ChangeAction::added),
            QStringList{session.token});
  EXPECT_EQ(change.ids(RecordKind::orderAlert, ChangeAction::added),
            QStringList{s->orderAlerts()[0]->id});
  EXPECT_EQ(change.ids(RecordKind::printJob, ChangeAction::added),
            QStringList{s->printJobs()[0]->id});
  // Asked without an action, so this covers any kind of change to an inventory item. Beef is the
  // one item the recipe touches.
  EXPECT_EQ(change.ids(RecordKind::inventoryItem), QStringList{"inv-1"});
}

// Consent is stored only together with a number that is not blank after trimming. The reverse does
// not hold: a number given without consent is still kept, but with no time and no source.
TEST(QuorvelOrder, WhatsAppConsentNeedsANumber) {
  struct Case {
    bool consent;
    QString number;
    bool stored;
    QString storedNumber;
  };
  for (const Case& c :
       {Case{true, "   ", false, ""}, Case{true, " +968 9123 4567 ", true, "+968 9123 4567"},
        Case{false, "91234567", false, "91234567"}}) {
    SCOPED_TRACE(c.number.toStdString());
    SeededStore s;
    const auto ticket =
        s->createQuorvelOrder("", "T1", "", "", "g", "", {}, "", "", c.consent, c.number);
    EXPECT_EQ(ticket->whatsAppConsent, c.stored);
    EXPECT_EQ(ticket->whatsAppNumber, c.storedNumber);
    // The time and the source go with the consent as stored, not as given. In the first case the
    // guest agreed but left three spaces for a number, so both stay unset.
    EXPECT_EQ(ticket->whatsAppConsentAt.has_value(), c.stored);
    EXPECT_EQ(ticket->whatsAppConsentSource, c.stored ? "quorvel_customer_checkout" : "");
  }
}

// Of the four selections, those with quantities 0 and -1 are dropped, which leaves the second and
// the fourth as lines.
TEST(QuorvelOrder, LinesFromSelectionsSkipEmptyQuantities) {
  SeededStore s;
  auto tea = store_test::menuItem("tea", 1.0, 0);
  auto size = std::make_shared<models::MenuItemSizeOption>(
      models::MenuItemSizeOption{.id = "l", .name = "Large", .price = 1.5});
  const std::vector<MenuOrderSelection> selections = {
      {.item = tea, .quantity = 0},
      {.item = tea, .quantity = 1, .size = size, .manualUnitPrice = 2.5},
      {.item = tea, .quantity = -1},
      {.item = tea, .quantity = 3},
  };
  const auto ticket = s->createQuorvelOrder("", "T1", "", "", "g", "", selections, "", "");
  ASSERT_EQ(ticket->lines.size(), 2u);
  EXPECT_TRUE(ticket->lines[0]->id.startsWith("line-"));
  EXPECT_TRUE(ticket->lines[0]->id.endsWith("-0-tea"));
  // The index in a line's id counts the lines kept, not the selections read. The fourth selection
  // is the second line and so gets 1, not 3.
  EXPECT_TRUE(ticket->lines[1]->id.endsWith("-1-tea"));
  EXPECT_EQ(ticket->lines[0]->item, tea);
  // The chosen size becomes the first modifier and the manual price the second, so a size and a
  // typed amount are both visible on the line.
  ASSERT_EQ(ticket->lines[0]->modifiers.size(), 2u);
  EXPECT_EQ(ticket->lines[0]->modifiers[0]->id, "size-l");
  EXPECT_EQ(ticket->lines[0]->modifiers[1]->name, "Manual amount 2.500");
  // The manual amount settles the unit price instead of adding to it: tea at 1.0 in the Large size
  // at 1.5 still comes to exactly 2.5.
  EXPECT_DOUBLE_EQ(ticket->lines[0]->unitPrice(), 2.5);
  EXPECT_EQ(ticket->lines[1]->quantity, 3);
  // The alert sums the quantities of the lines kept, 1 + 3 = 4. The dropped -1 must not reduce it.
  EXPECT_EQ(s->orderAlerts()[0]->itemCount, 4);
}

// The one selection has quantity 0, so no line is left. The order still uses up a number and is
// stored, but the alert list and both unread counters stay untouched, since there is nothing to
// prepare.
TEST(QuorvelOrder, AnEmptyCartStillStoresATicketButRaisesNoAlert) {
  SeededStore s;
  const auto ticket =
      s->createQuorvelOrder("", "T1", "", "", "g", "",
                            {{.item = store_test::menuItem("x", 1, 0), .quantity = 0}}, "", "");
  EXPECT_TRUE(ticket->lines.empty());
  EXPECT_EQ(ticket->number, "1000");
  EXPECT_EQ(s->tickets().size(), 1u);
  EXPECT_TRUE(s->orderAlerts().empty());
  EXPECT_EQ(s->unreadOrderAlertCount(), 0);
  EXPECT_EQ(s->unreadWifiOrderCount(), 0);
}

// ------------------------------------------------------------------------------ staff orders

TEST(StaffOrder, TheRightCheck) {
  struct Case {
    const char* what;
    std::shared_ptr<models::AppUser> user;
    bool allowed;
  };
  // Either of two rights is enough, and neither helps a user who is not active in the cloud. The
  // right "orders" is close in name to "staff_orders" but must not pass for it.
  const Case cases[] = {
      {"nobody signed in", nullptr, false},
      {"no right", staffUser("orders"), false},
      {"staff orders", staffUser("staff_orders"), true},
      {"admin", staffUser("admin"), true},
      {"admin, not active in the cloud", staffUser("admin", false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeededStore s;
    noPrints(*s);
    store::internals(*s).setCurrentUser(c.user);
    // Asked both ways, for the signed-in user and for the same user passed in, which must agree.
    EXPECT_EQ(s->canUseStaffOrders(), c.allowed);
    EXPECT_EQ(s->canUseStaffOrders(c.user), c.allowed);
    // Attached after the prints are turned off and the user is signed in, so an allowed order
    // gives exactly one notification and a refused one gives none.
    NotificationLog log(*s);
    if (c.allowed) {
      EXPECT_NE(s->createStaffOrder("", false, "", {}, "Ali", "T1", false, ""), nullptr);
      ASSERT_EQ(log.count(), 1);
      EXPECT_EQ(log.seen[0].change.origin(), store::ChangeOrigin::staffDevice);
    } else {
      // Caught by hand instead of with EXPECT_THROW, so that the message can be compared too. If
      // nothing is thrown, ADD_FAILURE marks the test as failed.
      try {
        s->createStaffOrder("", false, "", {}, "Ali", "T1", false, "");
        ADD_FAILURE() << "no refusal";
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Current user does not have Staff Orders permission.");
      }
      EXPECT_TRUE(s->tickets().empty());
      // The right is checked before anything is taken: a refusal uses up no ticket number, so the
      // next order would still get 1000.
      EXPECT_EQ(s->ticketCounter(), 1000);
      EXPECT_EQ(log.count(), 0);
    }
  }
  // An explicit user is asked instead of the signed-in one.
  SeededStore s;
  // The signed-in admin would be allowed, so a false answer below can only come from the user
  // passed in.
  store::internals(*s).setCurrentUser(staffUser("admin"));
  EXPECT_FALSE(s->canUseStaffOrders(staffUser("orders")));
}

// Here forCar decides between table and plate, unlike the phone menu, where the colour does. The
// first row gives a colour but no car, so the order is a table order and the colour is dropped
// from both note and ticket.
TEST(StaffOrder, NoteSourceAndReference) {
  struct Case {
    QString colour;
    bool forCar;
    QString staff;
    QString reference;
    QString notes;
    QString note;
    QString source;
    QString storedColour;
  };
  // A blank staff name leaves its part out of the note, while the source falls back to "Staff". In
  // the second row the colour is named Blue although it is given in capitals, and it is stored
  // trimmed in the spelling it came in.
  const Case cases[] = {
      {"#ff0000", false, "", " 12 ", "", "Staff order - Table 12", "Staff", ""},
      {" #0000FF ", true, " Ali ", " ab 1 ", " hot ",
       "Staff order - Plate ab 1 - Color Blue - Staff: Ali - Notes: hot", "Ali", "#0000FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note.toStdString());
    SeededStore s;
    store::internals(*s).setCurrentUser(staffUser("staff_orders"));
    // The selection gives no quantity and relies on the default, which must be at least 1, because
    // the alert read below would not exist for an order without lines.
    const auto ticket = s->createStaffOrder(c.colour, c.forCar, c.notes,
                                            {{.item = store_test::menuItem("x", 1, 0)}}, c.staff,
                                            c.reference, true, " 91234567 ");
    EXPECT_EQ(ticket->saleType, SaleType::staffOrders);
    EXPECT_EQ(ticket->note, c.note);
    EXPECT_EQ(ticket->onlineSourceName, c.source);
    EXPECT_EQ(ticket->carPlate, c.reference.trimmed());
    EXPECT_EQ(ticket->carColorHex, c.storedColour);
    EXPECT_TRUE(ticket->whatsAppConsent);
    EXPECT_EQ(ticket->whatsAppConsentSource, "staff_order");
    EXPECT_EQ(ticket->number, "1000");
    EXPECT_EQ(s->orderAlerts()[0]->sourceLabel, c.source);
    EXPECT_EQ(s->unreadOrderAlertCount(), 1);
    EXPECT_EQ(s->unreadWifiOrderCount(), 0);  // only phone-menu orders count here
  }
}

// ----------------------------------------------------------------------------- online orders

const core::DateTime kSince = store_test::fixedStart().addSeconds(-5);

// The document mixes proper values with numbers written as text, an empty id and a number where
// text belongs. Readable values are converted, the others fall back to blank, and none of them
// costs the order its import.
TEST(OnlineOrderImport, ReadsTheDocumentLeniently) {
  SeededStore s;
  StockedMenu menu(*s);
  auto cashier = store_test::user("u-7", "1");
  // Must be stored before the import, because the opener is looked up by id. The ticket then
  // points to this user, and the name "Other" in the document has no effect.
  store::internals(*s).insert(cashier);
  const Json document = j(R"({
      "orderId": "ord-1", "id": "ignored", "openedBy": {"id": "u-7", "name": "Other"},
      "orderNumber": "W-17", "openedAt": "2024-03-05T14:07:09.000", "branchId": "branch-main",
      "saleType": "quorvel", "source": "waiter",
      "customer": {"customerId": "", "onlineSourceName": "Talabat", "portalSessionToken": "tok",
                   "portalSessionTimestamp": 5, "clientIp": "1.2.3.4", "clientMac": "aa"},
      "vehicle": {"plate": "P 1", "colorHex": "#FF0000"},
      "cashCounterNumber": "C2",
      "items": [{"itemId": "burger", "quantity": "2", "unitPrice": 99, "lineId": "l-1",
                 "modifiers": [{"id": "o1", "name": "Cheese", "priceDelta": 0.5}],
                 "note": "well done", "sentToKitchen": false}],
      "payments": [{"id": "p1", "type": "card", "amount": 2.0}],
      "totals": {"discount": "1.5", "serviceCharge": 2},
      "eInvoice": {"invoiceKind": "standardB2b", "uuid": "inv-1", "sequence": "3",
                   "previousHash": "h2", "hash": "h3", "payloadJson": "{}", "qrFormat": "gccBasicTlv",
                   "status": "generated", "issuedAt": "2024-03-05T14:09:00.000", "locked": true,
                   "submittedAt": null},
      "syncQueue": {"deviceUid": "uid-b"},
      "status": "ready", "note": "ring twice"})");
  // The return value counts orders added to the store. The tests for held orders below expect 0
  // even when the document changes the order.
  ASSERT_EQ(s->importOnlineOrderDocuments({document}, kSince), 1);
  const auto& t = *s->tickets()[0];
  EXPECT_EQ(t.id, "ord-1");
  EXPECT_EQ(t.openedBy, cashier);
  EXPECT_EQ(t.number, "W-17");
  EXPECT_EQ(s->ticketCounter(), 1000);  // imported numbers do not move the counter
  EXPECT_EQ(t.saleType, SaleType::quorvel);
  // An empty customer id is read as no customer at all, not as a customer whose id is empty.
  EXPECT_EQ(t.customerId, std::nullopt);
  EXPECT_EQ(t.onlineSourceName, "Talabat");
  EXPECT_EQ(t.portalSessionToken, "tok");
  EXPECT_EQ(t.portalSessionTimestamp, "");  // not text
  EXPECT_EQ(t.portalClientIp, "1.2.3.4");
  EXPECT_EQ(t.carPlate, "P 1");
  EXPECT_EQ(t.carColorHex, "#FF0000");
  EXPECT_EQ(t.cashCounterNumber, "C2");
  ASSERT_EQ(t.lines.size(), 1u);
  const auto& line = *t.lines[0];
  EXPECT_EQ(line.id, "l-1");
  // Priced by the menu's own item, not the document; a paid order keeps its own copy of it.
  EXPECT_NE(line.item, menu.burger);
  // Same item by identity of the menu item, though a separate object, so later edits to the menu's
  // burger do not reach into this paid order.
  EXPECT_TRUE(models::sameMenuItem(*line.item, *menu.burger));
  EXPECT_EQ(line.quantity, 2);
  // The menu's 4 plus the cheese at 0.5 gives 4.5. The document's unitPrice of 99 is ignored
  // because the menu knows the item.
  EXPECT_DOUBLE_EQ(line.unitPrice(), 4.5);
  EXPECT_EQ(line.note, "well done");
  // An explicit false is kept. When the field is absent the line counts as already sent, as the
  // test of defaults shows.
  EXPECT_FALSE(line.sentToKitchen);
  ASSERT_EQ(t.payments.size(), 1u);
  EXPECT_EQ(t.payments[0]->type, models::PaymentType::card);
  EXPECT_DOUBLE_EQ(t.payments[0]->amount, 2.0);
  EXPECT_DOUBLE_EQ(t.discount, 1.5);
  EXPECT_DOUBLE_EQ(t.serviceCharge, 2);
  EXPECT_EQ(t.status, models::TicketStatus::ready);
  EXPECT_EQ(t.note, "ring twice");
  EXPECT_FALSE(t.whatsAppConsent);
  // The invoice issued on the device that wrote the document is the order's.
  EXPECT_EQ(t.taxInvoiceKind, models::TaxInvoiceKind::standardB2b);
  EXPECT_EQ(t.invoiceUuid, "inv-1");
  EXPECT_EQ(t.invoiceSequence, 3);
  EXPECT_EQ(t.previousInvoiceHash, "h2");
  EXPECT_EQ(t.invoiceHash, "h3");
  EXPECT_EQ(t.invoicePayloadJson, "{}");
  EXPECT_EQ(t.invoiceQrFormat, models::EInvoiceQrFormat::gccBasicTlv);
  EXPECT_EQ(t.eInvoiceStatus, models::EInvoiceStatus::generated);
  EXPECT_EQ(t.invoiceIssuedAt, core::DateTime::parse(QStringLiteral("2024-03-05T14:09:00.000")));
  EXPECT_EQ(t.eInvoiceSubmittedAt, std::nullopt);
  EXPECT_TRUE(t.invoiceLocked);
  EXPECT_TRUE(t.stockDeducted);
  // Stock is taken on import as for an order made here: 10 - 2 x 0.5 = 9.
  EXPECT_DOUBLE_EQ(menu.beef->onHand, 9);
  // Counted because its sale type is quorvel, although it came through the import and not from the
  // phone menu on this store.
  EXPECT_EQ(s->unreadWifiOrderCount(), 1);

  // The same document with no device named (as a staff login would write it) settled nothing.
  SeededStore other;
  StockedMenu otherMenu(*other);
  // Works on a copy with one field blanked. The lines still come in, but the payments, the closed
  // status and the invoice are left out, because only a named device can settle an order.
  Json unnamed = document;
  unnamed["orderId"] = "ord-2";
  unnamed["status"] = "closed";
  unnamed["syncQueue"]["deviceUid"] = "";
  ASSERT_EQ(other->importOnlineOrderDocuments({unnamed}, kSince), 1);
  const auto& u = *other->tickets()[0];
  EXPECT_TRUE(u.payments.empty());
  EXPECT_EQ(u.status, models::TicketStatus::open);
  EXPECT_TRUE(u.invoiceUuid.isEmpty());
  EXPECT_FALSE(u.invoiceLocked);
  EXPECT_EQ(u.lines.size(), 1u);
}

// Almost every field is missing or of the wrong kind, and the order is still taken. The orderId 5
// is not text, so "id" gives the identity, and the number falls back to that same id.
TEST(OnlineOrderImport, DefaultsOfAnAlmostEmptyDocument) {
  SeededStore s;
  ASSERT_EQ(s->importOnlineOrderDocuments(
                {j(R"({"orderId": 5, "id": "ord-2", "openedBy": "x", "customer": [],
                       "items": [7, {"quantity": "x"}], "payments": {"id": "p"},
                       "totals": 3, "status": "done", "saleType": "Quorvel"})")},
                kSince),
            1);
  const auto& t = *s->tickets()[0];
  EXPECT_EQ(t.id, "ord-2");
  EXPECT_EQ(t.number, "ord-2");
  // No opening time in the document means the moment of import.
  EXPECT_EQ(t.openedAt, s->now());
  EXPECT_EQ(t.openedBy->id, "online");
  EXPECT_EQ(t.openedBy->name, "Online Order");
  EXPECT_TRUE(s->users().empty());  // the stand-in user is not added
  EXPECT_EQ(t.branchId, "branch-main");
  EXPECT_EQ(t.saleType, SaleType::online);  // names are exact; no source
  EXPECT_EQ(t.cashCounterNumber, s->activeCashCounterNumber());
  EXPECT_EQ(t.status, models::TicketStatus::open);
  EXPECT_TRUE(t.payments.empty());
  // Even the bare 7 in the items list gives a line, so two entries give two lines. An unreadable
  // quantity becomes 1 and does not drop the line.
  ASSERT_EQ(t.lines.size(), 2u);
  for (const auto& line : t.lines) {
    EXPECT_EQ(line->quantity, 1);
    EXPECT_TRUE(line->sentToKitchen);
    EXPECT_TRUE(line->item->id.startsWith("online-menu-"));
    EXPECT_EQ(line->item->name, "Online item");
    EXPECT_EQ(line->item->categoryId, "online");
    EXPECT_TRUE(line->id.startsWith("line-"));
    EXPECT_TRUE(line->id.endsWith("-" + line->item->id));
  }
  // Items without an id get generated ones, which must differ, or two unrelated lines would look
  // like the same item.
  EXPECT_NE(t.lines[0]->item->id, t.lines[1]->item->id);
}

// The line brings its own price and tax since the menu cannot supply them. The item lives on this
// ticket alone and is not added to the menu.
TEST(OnlineOrderImport, AnItemTheMenuDoesNotHoldBecomesAOneOffItem) {
  SeededStore s;
  ASSERT_EQ(s->importOnlineOrderDocuments(
                {j(R"({"orderId": "o", "items": [{"itemId": "gone", "quantity": 2,
                       "unitPrice": 5, "tax": 0.5, "name": "Soup", "categoryId": "c9"}]})")},
                kSince),
            1);
  const auto& item = *s->tickets()[0]->lines[0]->item;
  EXPECT_EQ(item.id, "gone");
  EXPECT_EQ(item.name, "Soup");
  EXPECT_EQ(item.categoryId, "c9");
  EXPECT_DOUBLE_EQ(item.price, 5);
  EXPECT_DOUBLE_EQ(item.cost, 0);
  // The document gives tax as an amount for the whole line, and the item needs a rate: 0.5 on 2 x
  // 5 = 10 is 0.05. The total then comes back to 10 + 0.5 = 10.5.
  EXPECT_DOUBLE_EQ(item.taxRate, 0.05);
  EXPECT_TRUE(s->menuItems().empty());
  EXPECT_DOUBLE_EQ(s->tickets()[0]->total(), 10.5);
}

TEST(OnlineOrderImport, SaleTypeFromTheSourceWhenTheNameIsUnknown) {
  struct Case {
    const char* source;
    SaleType type;
  };
  // The match is exact, so "Waiter" with a capital does not count and falls through to online, as
  // an empty source does.
  const Case cases[] = {{"quorvel", SaleType::quorvel},
                        {"waiter", SaleType::staffOrders},
                        {"staff_orders", SaleType::staffOrders},
                        {"drive_thru", SaleType::driveThru},
                        {"drivethru", SaleType::driveThru},
                        {"Waiter", SaleType::online},
                        {"", SaleType::online}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    SeededStore s;
    // "phone" is no sale type name, which is what makes the import turn to the source.
    Json document = j(R"({"orderId": "o", "saleType": "phone"})");
    document["source"] = c.source;
    s->importOnlineOrderDocuments({document}, kSince);
    EXPECT_EQ(s->tickets()[0]->saleType, c.type);
  }
  // A valid name wins over the source.
  SeededStore s;
  s->importOnlineOrderDocuments({j(R"({"orderId":"o","saleType":"driveThru","source":"quorvel"})")},
                                kSince);
  EXPECT_EQ(s->tickets()[0]->saleType, SaleType::driveThru);
}

TEST(OnlineOrderImport, BranchSinceAndIdFilters) {
  SeededStore s;
  noPrints(*s);
  const char* item = R"("items": [{"itemId": "x"}])";
  // Builds a document from its own fields plus the shared item. The text must be valid JSON,
  // because the parse result is dereferenced at once.
  auto doc = [&](const QString& fields) {
    return *core::parseJson(QString("{%1, %2}").arg(fields, item));
  };
  // Six documents give two orders. "a" has a branch that is not text and is taken as the active
  // branch's; "b" belongs to another branch. "c" is stored although opened before the limit. An
  // empty orderId does not fall back to "id", so "d" is skipped, and so is the one whose id is a
  // number. The last repeats "a" and is ignored.
  const std::vector<Json> documents = {
      doc(R"("orderId": "a", "branchId": 17, "openedAt": "2024-03-05T14:07:04.000")"),
      doc(R"("orderId": "b", "branchId": "branch-2")"),
      doc(R"("orderId": "c", "openedAt": "2024-03-05T14:07:03.999")"),
      doc(R"("orderId": "", "id": "d")"),
      doc(R"("id": 12)"),
      doc(R"("orderId": "a", "orderNumber": "again")"),
  };
  NotificationLog log(*s);
  EXPECT_EQ(s->importOnlineOrderDocuments(documents, kSince), 2);
  ASSERT_EQ(s->tickets().size(), 2u);
  EXPECT_EQ(s->tickets()[0]->id, "a");
  // The repeated document carried the number "again", so "a" shows that the first one stands.
  EXPECT_EQ(s->tickets()[0]->number, "a");
  EXPECT_EQ(s->tickets()[1]->id, "c");
  // Only the order opened at or after the since-time raises an alert.
  ASSERT_EQ(s->orderAlerts().size(), 1u);
  EXPECT_EQ(s->orderAlerts()[0]->ticketId, "a");
  EXPECT_EQ(s->unreadOrderAlertCount(), 1);
  EXPECT_EQ(s->settings().backupStatus, "Online database received 2 new order(s).");
  // What the cloud gave: saved here, never sent back.
  ASSERT_EQ(log.count(), 1);
  const store::StoreChange& change = log.seen[0].change;
  EXPECT_EQ(change.origin(), store::ChangeOrigin::cloud);
  EXPECT_EQ(change.reach(), store::ChangeReach::thisInstallation);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(change.ids(RecordKind::ticket, ChangeAction::added), (QStringList{"a", "c"}));

  // Held orders are neither replaced nor counted again: no status, no notification.
  s->updateBackupStatus("kept");
  // Read after the status change above, which may notify by itself, so that the comparison below
  // covers the import alone.
  const int told = log.count();
  EXPECT_EQ(s->importOnlineOrderDocuments(documents, kSince), 0);
  EXPECT_EQ(s->tickets().size(), 2u);
  EXPECT_EQ(s->tickets()[0]->number, "a");
  EXPECT_EQ(s->settings().backupStatus, "kept");
  EXPECT_EQ(log.count(), told);
}

// ------------------------------------------------------------------------------------ alerts

std::shared_ptr<models::Ticket> orderOf(const QString& id, SaleType type,
                                        const QString& branchId = "branch-main") {
  // One line of one unit is needed, because an order without lines raises no alert.
  auto t = store_test::ticket(id, branchId, {store_test::line(store_test::menuItem("m", 1, 0), 1)});
  t->saleType = type;
  return t;
}

// The list is limited to thirty, the counters are not. After t31 the list runs from t31 back to
// t2, while both counters say 31; registering t31 a second time adds to neither.
TEST(OrderAlerts, AtMostThirtyButTheCountersKeepCounting) {
  SeededStore s;
  for (int i = 1; i <= 30; ++i)
    registerAlert(*s, *orderOf(QString("t%1").arg(i), SaleType::quorvel));
  // New alerts go to the front, so the oldest is at the back. Its id is copied now, since the
  // alert is gone once t31 arrives.
  const QString oldest = s->orderAlerts().back()->id;
  // Attached after the first thirty, so it sees the commit of t31 and nothing of the filling. The
  // repeated t31 changes nothing and must not show up as a second commit.
  store_test::CommitLog commits(*s);
  registerAlert(*s, *orderOf("t31", SaleType::quorvel));
  registerAlert(*s, *orderOf("t31", SaleType::quorvel));  // one alert per ticket
  // The oldest alert left with the commit of the one that came in.
  ASSERT_EQ(commits.commits.size(), 1u);
  EXPECT_EQ(commits.commits[0].ids(RecordKind::orderAlert, ChangeAction::removed),
            QStringList{oldest});
  ASSERT_EQ(s->orderAlerts().size(), 30u);
  EXPECT_EQ(s->orderAlerts().front()->ticketId, "t31");
  EXPECT_EQ(s->orderAlerts().back()->ticketId, "t2");
  EXPECT_TRUE(s->orderAlerts().front()->id.startsWith("alert-"));
  EXPECT_TRUE(s->orderAlerts().front()->id.endsWith("-t31"));
  EXPECT_EQ(s->unreadOrderAlertCount(), 31);
  EXPECT_EQ(s->unreadWifiOrderCount(), 31);
}

TEST(OrderAlerts, LabelsOfTheSourceAndVehicle) {
  struct Case {
    SaleType type;
    QString source;
    QString plate;
    QString colour;
    QString sourceLabel;
    QString vehicleLabel;
  };
  // Online and staff orders show the trimmed source name, and a blank one on an online order
  // becomes "Online". Quorvel and drive-thru orders use a fixed label whatever the source says.
  // The vehicle label joins colour name and plate with a dash, and drops whichever is blank along
  // with the dash.
  const Case cases[] = {
      {SaleType::online, " Talabat ", "", "", "Talabat", ""},
      {SaleType::online, "  ", "", "", "Online", ""},
      {SaleType::quorvel, "ignored", " T4 ", "", "Quorvel", "T4"},
      {SaleType::staffOrders, "Ali", "AB 1", "#008000", "Ali", "Green - AB 1"},
      {SaleType::driveThru, "x", "", " #ffa500 ", "Drive Thru", "Orange"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sourceLabel.toStdString());
    auto t = orderOf("t", c.type);
    t->onlineSourceName = c.source;
    t->carPlate = c.plate;
    t->carColorHex = c.colour;
    // Both label functions are static and read the ticket alone, so no store is needed here.
    EXPECT_EQ(store::StoreInternals::_incomingAlertSourceLabel(*t), c.sourceLabel);
    EXPECT_EQ(store::StoreInternals::_incomingAlertVehicleLabel(*t), c.vehicleLabel);
  }
}

// With the newest first, the list is "other", "mid", "old" from index 0 to 2. The indexes used
// below depend on that order.
TEST(OrderAlerts, LatestAndSeenAreOfTheActiveBranch) {
  SeededStore s;
  store::internals(*s).insert(store_test::branch("branch-2"));
  registerAlert(*s, *orderOf("old", SaleType::online));
  registerAlert(*s, *orderOf("mid", SaleType::online));
  registerAlert(*s, *orderOf("other", SaleType::online, "branch-2"));
  s->updateRecord(s->orderAlerts()[1],
                  [](models::IncomingOrderAlert& a) { a.seen = true; });  // "mid"

  ASSERT_NE(s->latestOrderAlert(), nullptr);
  // "other" is newer but belongs to branch-2, and "mid" has been seen, so the search goes on to
  // "old".
  EXPECT_EQ(s->latestOrderAlert()->ticketId, "old");
  EXPECT_EQ(s->activeBranchUnreadOrderAlertCount(), 1);

  NotificationLog log(*s);
  s->markOrderAlertsSeen();
  EXPECT_EQ(s->latestOrderAlert(), nullptr);
  EXPECT_EQ(s->activeBranchUnreadOrderAlertCount(), 0);
  EXPECT_FALSE(s->orderAlerts()[0]->seen);  // the other branch's alert keeps its state
  // These two counters are for the whole store and go to zero even though the alert of branch-2 is
  // still unseen. The count for the active branch is worked out separately.
  EXPECT_EQ(s->unreadOrderAlertCount(), 0);
  EXPECT_EQ(s->unreadWifiOrderCount(), 0);
  // What this counter has seen: saved, not for the cloud; the one alert it changed.
  ASSERT_EQ(log.count(), 1);
  EXPECT_EQ(log.seen[0].change.reach(), store::ChangeReach::thisInstallation);
  // Index 2 is "old". "mid" was seen already and so is not reported as changed.
  EXPECT_EQ(log.seen[0].change.ids(RecordKind::orderAlert), QStringList{s->orderAlerts()[2]->id});

  // Switching the branch brings up the alert that was left unseen, which shows that seen is kept
  // per alert and not per list.
  store::internals(*s).setSelectedBranchId("branch-2");
  ASSERT_NE(s->latestOrderAlert(), nullptr);
  EXPECT_EQ(s->latestOrderAlert()->ticketId, "other");
}

}  // namespace

namespace {

// n lines of the burger, each of the given quantity (a JSON value).
Json orderWithLines(const char* id, std::vector<Json> quantities) {
  // Starts as an array, so that no quantities would give an empty list and not null. Inside the
  // push, each inner pair begins with a string, which makes the braces an object.
  Json items = Json::array();
  // The vector is taken by value, so its elements can be moved out without touching the caller's.
  for (Json& q : quantities) items.push_back({{"itemId", "burger"}, {"quantity", std::move(q)}});
  return {{"orderId", id}, {"items", std::move(items)}};
}

}  // namespace

// Of the seven quantities, 2147483647, -3, 0 and the text "10000" are out of range and lose their
// lines. That leaves 9999, the text "2" read as 2, and 1.9 cut down to 1.
TEST(OnlineOrderImport, QuantitiesOutside1To9999SkipTheLineAndSumsAre64Bit) {
  SeededStore s;
  StockedMenu menu(*s);
  ASSERT_EQ(s->importOnlineOrderDocuments(
                {orderWithLines("o-1", {Json(2147483647), Json(-3), Json(0), Json("10000"),
                                        Json(9999), Json("2"), Json(1.9)})},
                kSince),
            1);
  const auto& t = *s->tickets()[0];
  ASSERT_EQ(t.lines.size(), 3u);
  EXPECT_EQ(t.lines[0]->quantity, 9999);
  EXPECT_EQ(t.lines[1]->quantity, 2);
  EXPECT_EQ(t.lines[2]->quantity, 1);
  // 9999 + 2 + 1 = 10002. The recipe would need 5001 beef for that with 10 on hand, and the order
  // is stored all the same.
  EXPECT_EQ(s->orderAlerts()[0]->itemCount, 10002);

  // An alert counts in 64 bits: no number of full lines can make it wrap.
  static_assert(std::is_same_v<decltype(models::IncomingOrderAlert::itemCount), std::int64_t>);

  // The phone and staff screens' selections follow the same rule.
  const auto ticket = s->createQuorvelOrder(
      "", "T1", "", "", "g", "",
      {{.item = menu.burger, .quantity = 10000}, {.item = menu.burger, .quantity = 9999}}, "", "");
  // 10000 is one over the limit and is dropped whole, not lowered to 9999. The line that remains
  // is the second selection.
  ASSERT_EQ(ticket->lines.size(), 1u);
  EXPECT_EQ(ticket->lines[0]->quantity, 9999);
}

// The depth is checked for the whole document, so a value too deep in openedBy costs the order its
// import, though its id and items are fine. The other document in the same call must still come
// through.
TEST(OnlineOrderImport, DocumentsNestedTooDeepAreSkipped) {
  SeededStore s;
  StockedMenu menu(*s);
  Json deep = j(R"({"orderId":"o-deep","items":[{"itemId":"burger"}]})");
  deep["openedBy"] = store_test::deeplyNested(87'000);
  Json justDeepEnough = j(R"({"orderId":"o-ok","items":[{"itemId":"burger"}]})");
  // One below the limit, since the document around the note adds a level of its own. The note is
  // not text, and the order is taken anyway.
  justDeepEnough["note"] = store_test::deeplyNested(core::kMaxJsonDepth - 1);
  // Moved, never copied: copying a value that deep would itself recurse per level.
  std::vector<Json> documents;
  // Filled with push_back because a braced list gives its elements out as const, which would force
  // the copy.
  documents.push_back(std::move(deep));
  documents.push_back(std::move(justDeepEnough));
  EXPECT_EQ(s->importOnlineOrderDocuments(documents, kSince), 1);
  ASSERT_EQ(s->tickets().size(), 1u);
  EXPECT_EQ(s->tickets()[0]->id, "o-ok");
}

// ------------------------------------------------------------- held orders follow the cloud

namespace held {

// An order document as another installation uploads it: the order with its sync fields (the
// change's time, the installation that made it and its device account, "" for a writer that is
// no device), or none of them.
Json document(const QString& status, int quantity, const QStringList& payments,
              const std::optional<core::DateTime>& changedAt, const QString& installation,
              const char* deviceUid = "uid-b") {
  // The line's quantity, the status and the payments are the parts that vary, so a test can tell
  // which of them were taken over. Json::array keeps the single line a list of one.
  Json doc = {{"orderId", "o1"},
              {"orderNumber", "1040"},
              {"status", status.toStdString()},
              {"items", Json::array({{{"lineId", "l1"}, {"itemId", "m"}, {"quantity", quantity}}})},
              {"payments", Json::array()}};
  for (const QString& id : payments) {
    doc["payments"].push_back({{"id", id.toStdString()},
                               {"type", "cash"},
                               {"amount", 2.0},
                               {"paidAt", "2024-03-05T14:00:00"}});
  }
  // Without a time the whole syncQueue is left out, which differs from a syncQueue that has an
  // empty deviceUid: the first says nothing about the change, the second names no device.
  if (changedAt) {
    doc["syncQueue"] = {{"localChangedAtUtc", changedAt->toUtc().toIso8601().toStdString()},
                        {"installationId", installation.toStdString()},
                        {"deviceUid", deviceUid}};
  }
  return doc;
}

}  // namespace held

// A counter holds order 1040 (received from the cloud, one Tea); another installation then pays,
// closes or edits it and its document comes again.
TEST(OnlineOrderImport, AHeldOrderFollowsWhatAnotherInstallationDidWithIt) {
  struct Case {
    const char* what;
    // Changed here this long after it was received (seconds; none: not changed here).
    std::optional<int> changedHereAfter;
    Json document;  // as it comes again
    models::TicketStatus status;
    QStringList payments;
    int quantity;
    bool takesTheDocumentsStamp;
  };
  // Three moments matter: the order is received as of t0, changed elsewhere at t0 + 60, and in
  // some cases changed here at t0 + 120, which makes the local change the newer one.
  const core::DateTime t0 = store_test::fixedStart();
  const core::DateTime later = t0.addSeconds(60);
  using models::TicketStatus;
  // Three things decide. A document from this installation, or without sync fields, changes
  // nothing. If its time is newer than the local change, its lines and stamp are taken. If it
  // names a device, its payments and its closing are taken even when the local change is newer, so
  // money received elsewhere is not lost.
  const std::vector<Case> cases = {
      {"paid and closed there",
       std::nullopt,
       held::document("closed", 1, {"p1"}, later, "dev-b"),
       TicketStatus::closed,
       {"p1"},
       1,
       true},
      {"a line changed there",
       std::nullopt,
       held::document("open", 3, {}, later, "dev-b"),
       TicketStatus::open,
       {},
       3,
       true},
      {"changed here since: only what the document settled",
       120,
       held::document("open", 3, {"p1"}, later, "dev-b"),
       TicketStatus::ready,
       {"p1"},
       1,
       false},
      {"changed here since, and closed there",
       120,
       held::document("closed", 3, {"p1"}, later, "dev-b"),
       TicketStatus::closed,
       {"p1"},
       1,
       false},
      {"our own upload coming back",
       std::nullopt,
       held::document("open", 3, {}, later, "dev-a"),
       TicketStatus::open,
       {},
       1,
       false},
      {"a document without sync fields (it names no device: nothing settled)",
       std::nullopt,
       held::document("ready", 3, {"p1"}, std::nullopt, ""),
       TicketStatus::open,
       {},
       1,
       false},
      {"paid and closed by a writer that is no device: only its lines",
       std::nullopt,
       held::document("closed", 3, {"p1"}, later, "", ""),
       TicketStatus::open,
       {},
       3,
       true},
      {"changed here since, and closed by a writer that is no device",
       120,
       held::document("cancelled", 3, {"p1"}, later, "", ""),
       TicketStatus::ready,
       {},
       1,
       false},
  };
  for (const Case& c : cases) {
    SeededStore s;
    noPrints(*s);
    // Makes this installation dev-a. Documents from dev-b then come from elsewhere, and one from
    // dev-a is this store's own upload.
    s->updateSettings([](models::PosSettings& p) {
      p.installedDeviceId = "dev-a";
      p.databaseMode = models::DatabaseMode::hybridOfflineFirst;
    });
    store::internals(*s).insert(store_test::menuItem("m", 2, 0));
    ASSERT_EQ(s->importOnlineOrderDocuments({held::document("open", 1, {}, t0, "dev-b")}, kSince),
              1)
        << c.what;
    const auto order = s->ticketById("o1");
    if (c.changedHereAfter) {
      // The clock must move before the status changes, so that the local change is dated 120
      // seconds after t0, later than the document's 60.
      s.clock->advanceSeconds(*c.changedHereAfter);
      ASSERT_TRUE(s->updateTicketStatus(order, TicketStatus::ready).ok());
    }
    // Stamp and queue length are read after the local change, which may alter both, so the
    // comparisons below measure the second import alone.
    const auto stampBefore = s->stampOf(RecordKind::ticket, "o1");
    const std::size_t queued = s->pendingSyncChanges().size();
    NotificationLog log(*s);
    EXPECT_EQ(s->importOnlineOrderDocuments({c.document}, kSince), 0) << c.what;
    const auto after = s->ticketById("o1");
    // The order is changed in place, so a screen that holds the pointer sees the new state.
    // Replacing the record would leave that screen with a stale one.
    ASSERT_EQ(after, order) << c.what << ": the held record itself is changed";
    EXPECT_EQ(after->status, c.status) << c.what;
    QStringList payments;
    for (const auto& p : after->payments) payments << p->id;
    EXPECT_EQ(payments, c.payments) << c.what;
    ASSERT_EQ(after->lines.size(), 1u) << c.what;
    EXPECT_EQ(after->lines[0]->quantity, c.quantity) << c.what;
    // What the cloud gave is saved here and never queued to go back.
    EXPECT_EQ(s->pendingSyncChanges().size(), queued) << c.what;
    // Also passes when nothing was announced, as it should for documents that change nothing.
    for (const auto& seen : log.seen) {
      EXPECT_EQ(seen.change.origin(), store::ChangeOrigin::cloud) << c.what;
      EXPECT_EQ(seen.change.reach(), store::ChangeReach::thisInstallation) << c.what;
    }
    const auto stamp = s->stampOf(RecordKind::ticket, "o1");
    // Taking the document's stamp, and not the time of import, lets a later document be compared
    // with the change it really follows. Where the order was only partly changed, nothing is
    // claimed about the stamp.
    if (c.takesTheDocumentsStamp) {
      EXPECT_EQ(stamp,
                (store::RecordStamp{
                    later, c.document["syncQueue"]["installationId"].get<std::string>().c_str()}))
          << c.what;
    } else if (log.seen.empty()) {
      EXPECT_EQ(stamp, stampBefore) << c.what;
    }
  }
}

// An order open in the editor is not changed under the cashier. The document waits, the session
// reports that it does, and the newest one waiting is applied after the editor closes.
TEST(OnlineOrderImport, AHeldOrderOpenInTheEditorChangesOnceTheEditorLetsGo) {
  SeededStore s;
  noPrints(*s);
  s->updateSettings([](models::PosSettings& p) { p.installedDeviceId = "dev-a"; });
  store::internals(*s).insert(store_test::menuItem("m", 2, 0));
  const core::DateTime t0 = store_test::fixedStart();
  ASSERT_EQ(s->importOnlineOrderDocuments({held::document("open", 1, {}, t0, "dev-b")}, kSince), 1);
  const auto order = s->ticketById("o1");
  // Opens the order in the editor, which is what holds back the documents that follow.
  s->selectTicket(order);
  ASSERT_EQ(s->activeTicket(), order);

  // Paid on another counter while the cashier here has it open: nothing moves under them, and
  // the editor is told (through the session) that a change waits.
  EXPECT_FALSE(s->activeTicketHasWaitingChange());
  // Keeps the last change announced, and stays empty until there is one, so it can show silence as
  // well as content.
  std::optional<store::StoreChange> told;
  QObject::connect(s.store.get(), &store::InMemoryPosStore::recordsChanged,
                   [&](const store::StoreChange& change) { told = change; });
  // Our own upload coming back, and the other counter's document as it was, change nothing: no
  // change is said to wait.
  s->importOnlineOrderDocuments({held::document("open", 1, {}, t0.addSeconds(30), "dev-a"),
                                 held::document("open", 1, {}, t0, "dev-b")},
                                kSince);
  // Delivers what has been posted to the event loop. Without it, a notice still on its way would
  // make the two checks below pass for the wrong reason.
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(s->activeTicketHasWaitingChange());
  EXPECT_FALSE(told);
  s->importOnlineOrderDocuments({held::document("closed", 2, {"p1"}, t0.addSeconds(60), "dev-b")},
                                kSince);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(order->status, models::TicketStatus::open);
  EXPECT_TRUE(order->payments.empty());
  EXPECT_TRUE(s->activeTicketHasWaitingChange());
  ASSERT_TRUE(told);
  // The waiting change is a matter of the session, not of the ticket: reporting the ticket as
  // changed would make listeners reload an order that is still the same.
  EXPECT_TRUE(told->touches(RecordKind::session));
  EXPECT_FALSE(told->touches(RecordKind::ticket));

  // A newer document replaces the one waiting.
  s->importOnlineOrderDocuments(
      {held::document("closed", 2, {"p1", "p2"}, t0.addSeconds(90), "dev-b")}, kSince);
  s->closeActiveTicketEditor();
  EXPECT_TRUE(order->payments.empty()) << "taken in on the next turn, outside the editor's commit";
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(order->status, models::TicketStatus::closed);
  EXPECT_FALSE(s->activeTicketHasWaitingChange());
  // Two payments prove that the document at t0 + 90 replaced the one at t0 + 60, which had p1
  // alone.
  ASSERT_EQ(order->payments.size(), 2u);
  EXPECT_EQ(order->lines[0]->quantity, 2);
  // The stamp is the time of the document that was applied, not the moment the editor closed.
  EXPECT_EQ(s->stampOf(RecordKind::ticket, "o1"), (store::RecordStamp{t0.addSeconds(90), "dev-b"}));
}
