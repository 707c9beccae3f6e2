/*
 * Runs the guests' ordering API against an in-memory store and compares its JSON answers, many of
 * them character by character. The fixture fills the store with a small menu and passes each
 * commit on to the API, which needs to hear them to know when a kept text is out of date. The
 * payload tests read from the store. Posted bodies go the other way: readGuestOrder checks them
 * and createOrder turns them into tickets. The last two tests hold the kept texts against fresh
 * builds. Each test gets its own fixture, so tickets and settings do not carry over.
 */
#include "http/local_api.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "core/clock.h"
#include "core/json_text.h"
#include "http/http_message.h"
#include "store/pos_store.h"
#include "support/store_internals.h"

namespace http {
namespace {

using models::MenuItemFields;

// Comparing written text instead of values also fixes the order of the keys and the form of the
// numbers, such as 1.0 and not 1.
std::string js(const core::Json& value) { return core::writeJson(value).toStdString(); }

// The fixed flag decides whether guests can order from the category. The item "open" sits in the
// one category made with false, so the menu payload leaves it out and posted lines for it are
// dropped.
std::shared_ptr<models::MenuCategory> category(const char* id, const char* name, bool fixed) {
  auto c = std::make_shared<models::MenuCategory>();
  c->id = QString::fromUtf8(id);
  c->name = QString::fromUtf8(name);
  c->fixedPrice = fixed;
  return c;
}

std::shared_ptr<models::MenuItemSizeOption> size(const char* id, const char* name, double price) {
  auto s = std::make_shared<models::MenuItemSizeOption>();
  s->id = QString::fromUtf8(id);
  s->name = QString::fromUtf8(name);
  s->price = price;
  return s;
}

// A store with a small menu: the phone menu on, a 10:00 Monday clock. The API hears the store's
// commits as the local server passes them on.
class LocalApiTest : public ::testing::Test {
 protected:
  LocalApiTest()
      : clock_(std::make_shared<core::FixedClock>(core::DateTime::fromFields(2026, 3, 2, 10, 0))),
        store_(
            store::InMemoryPosStore::seeded({.clock = clock_, .ids = nullptr, .random = nullptr})) {
    auto& s = *store_;
    // api_ has a default initialiser, so it already exists when this constructor body runs.
    // Connecting before the menu is filled in means the API also hears the commits made below.
    QObject::connect(&s, &store::InMemoryPosStore::recordsChanged,
                     [this](const store::StoreChange& change) { api_.storeChanged(change); });
    s.updateSettings([](models::PosSettings& st) {
      st.quorvelPortalConnected = true;
      st.currency = QStringLiteral("OMR");
    });
    // The blanks around the name tell two answers apart: the menu payload sends it as stored,
    // while the customer display sends it trimmed.
    setRestaurantName(QStringLiteral(" Grill House "));
    store::internals(s).rewriteList<models::MenuCategory>([](auto& categories) {
      categories = {category("cat-food", "Food", true), category("cat-manual", "Open", false)};
    });
    add({.id = "burger",
         .categoryId = "cat-food",
         .name = "Burger",
         .nameAr = "برجر",
         .description = "Beef",
         .price = 2.0,
         .localImagePath = "C:/pics/burger.png"});
    // Weekday 1 is Monday and the clock stands at 10:00, inside 08:00 to 22:00, so the juice is on
    // offer. Its image is a web address and is sent with the blanks trimmed, unlike the burger's
    // file path, which is sent as an empty text.
    add({.id = "juice",
         .categoryId = "cat-food",
         .name = "Juice",
         .price = 1.0,
         .localImagePath = " https://cdn.example/juice.png ",
         .sizeOptions = {size("s", "Small", 1.0), size("l", "Large", 1.5)},
         .externalOrderingWeekdays = {1, 2},
         .externalOrderingStartTime = "08:00",
         .externalOrderingEndTime = "22:00"});
    // This item and the next three each break one rule and so stay off the guests' menu: a
    // category without fixed prices, not available, another branch, and switched off for the phone
    // channel.
    add({.id = "open", .categoryId = "cat-manual", .name = "Open item", .price = 3.0});
    add({.id = "off",
         .categoryId = "cat-food",
         .name = "Sold out",
         .price = 1.0,
         .available = false});
    add({.id = "elsewhere",
         .categoryId = "cat-food",
         .name = "Other branch",
         .price = 1.0,
         .branchIds = {"branch-2"}});
    add({.id = "nophone",
         .categoryId = "cat-food",
         .name = "Counter only",
         .price = 1.0,
         .channelOverrides = {{"quorvel", models::MenuChannelOverride{.enabled = false}}}});
    // Orderable even though its category does not exist. The channel price of 1.2 replaces the
    // base price of 1.0 when no size is chosen; a line with the size "big" carries no such price.
    add({.id = "promo",
         .categoryId = "cat-gone",
         .name = "Promo",
         .price = 1.0,
         .sizeOptions = {size("big", "Big", 1.8)},
         .channelOverrides = {{"quorvel", models::MenuChannelOverride{.priceOverride = 1.2}}}});
    // Weekday 7 is Sunday, so on the fixture's Monday this item is hidden. It appears once a test
    // moves the clock to a Sunday.
    add({.id = "sunday",
         .categoryId = "cat-food",
         .name = "Sunday only",
         .price = 1.0,
         .externalOrderingWeekdays = {7}});
  }

  // Puts the item straight into the store's records with the fixture's clock, without going
  // through the store's own menu editing methods.
  void add(MenuItemFields fields) {
    store::internals(*store_).insert(
        std::make_shared<models::MenuItem>(std::move(fields), *clock_));
  }
  // Works on a copy of the whole account and writes it back, so the other account fields keep
  // their values.
  void setRestaurantName(const QString& name) {
    models::RestaurantAccount account = store_->restaurantAccount();
    account.restaurantName = name;
    store::internals(*store_).setRestaurantAccount(account);
  }
  // Hands back the store's own object and not a copy, which lets a test check that an order refers
  // to the same item. An unknown id gives null.
  std::shared_ptr<const models::MenuItem> item(const QString& id) {
    for (const auto& i : store_->menuItems())
      if (i->id == id) return i;
    return nullptr;
  }

  // The order of these members matters. The clock is made first because the store takes it, and
  // the store before the API that works on it. The clock is shared, so moving it in a test moves
  // the store's time as well. With a null intake, createOrder puts its tickets into this store.
  std::shared_ptr<core::FixedClock> clock_;
  std::unique_ptr<store::InMemoryPosStore> store_;
  LocalApi api_{*store_, nullptr};
};

std::vector<std::string> ids(const core::Json& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i["id"].get<std::string>());
  return out;
}

TEST_F(LocalApiTest, MenuPayloadListsWhatGuestsCanOrder) {
  core::Json menu = api_.menuPayload();
  // Three of the eight seeded items remain, in the order they were added. The other five each fail
  // one of the ordering rules.
  EXPECT_EQ(ids(menu["items"]), (std::vector<std::string>{"burger", "juice", "promo"}));
  EXPECT_EQ(
      js(menu["items"][1]),
      R"({"id":"juice","name":"Juice","nameAr":"","description":"","descriptionAr":"",)"
      R"("price":1.0,"basePrice":1.0,"category":"Food",)"
      R"("imageSource":"https://cdn.example/juice.png","fixedPrice":true,)"
      R"("sizes":[{"id":"s","name":"Small","price":1.0},{"id":"l","name":"Large","price":1.5}],)"
      R"("available":true,"externalOrderingEnabled":true,"externalOrderingWeekdays":[1,2],)"
      R"("externalOrderingStartTime":"08:00","externalOrderingEndTime":"22:00"})");
  EXPECT_EQ(menu["items"][0]["imageSource"], "");   // a file path is never sent
  EXPECT_EQ(menu["items"][2]["category"], "Food");  // no such category
  EXPECT_EQ(menu["items"][2]["price"], 1.2);
  EXPECT_EQ(menu["items"][2]["basePrice"], 1.0);

  // With the items taken out, the rest of the payload can be compared as one text.
  menu.erase("items");
  EXPECT_EQ(js(menu),
            R"({"enabled":true,"restaurantName":" Grill House ","branchId":"branch-main",)"
            R"("branchName":"Main Branch","currency":"OMR","language":"en"})");
}

// Switching the phone menu off keeps the shape of the answer: items is an empty list, not a
// missing key. A restaurant name of blanks counts as no name, so the business name from the
// settings is sent.
TEST_F(LocalApiTest, MenuPayloadWhenThePhoneMenuIsOff) {
  store_->updateSettings([](models::PosSettings& st) {
    st.quorvelPortalConnected = false;
    st.businessName = QStringLiteral("Cafe");
  });
  setRestaurantName(QStringLiteral("  "));
  const core::Json menu = api_.menuPayload();
  EXPECT_EQ(menu["enabled"], false);
  EXPECT_EQ(menu["restaurantName"], "Cafe");
  EXPECT_EQ(menu["currency"], "OMR");
  EXPECT_EQ(menu["items"], core::Json::array());
}

// The ticket is not in the store until a test inserts it. All tickets made here share the number
// 1001, so tests tell them apart by id.
std::shared_ptr<models::Ticket> ticket(const char* id, models::SaleType type,
                                       models::TicketStatus status, const char* branch) {
  auto t = std::make_shared<models::Ticket>();
  t->id = QString::fromUtf8(id);
  t->number = QStringLiteral("1001");
  t->saleType = type;
  t->status = status;
  t->branchId = QString::fromUtf8(branch);
  t->openedAt = core::DateTime::fromFields(2026, 3, 2, 9, 30);
  return t;
}

std::shared_ptr<models::TicketLine> line(std::shared_ptr<const models::MenuItem> item,
                                         int quantity) {
  auto l = std::make_shared<models::TicketLine>();
  l->item = std::move(item);
  l->quantity = quantity;
  return l;
}

TEST_F(LocalApiTest, OrdersPayloadListsPhoneOrdersOfTheActiveBranch) {
  using models::SaleType;
  using models::TicketStatus;
  // Two rules pick the orders: the sale type and the active branch. t2 fails the first as a table
  // sale and t4 the second as a ticket of branch-2. The status does not filter, so the cancelled
  // t3 and the closed t5 are listed.
  auto phone = ticket("t1", SaleType::quorvel, TicketStatus::open, "branch-main");
  phone->carPlate = QStringLiteral("4821");
  // The stored note carries the car as well. The payload sends only what follows the "Notes:"
  // label, trimmed, so this text becomes "less spicy".
  phone->note = QStringLiteral(" Car: 4821\nNotes:  less spicy  ");
  phone->lines = {line(item("burger"), 2)};
  // The language changes only which text goes into name; nameEn and nameAr carry both texts either
  // way.
  store_->updateSettings([](models::PosSettings& st) { st.languageCode = QStringLiteral("ar"); });
  for (const auto& t : {phone, ticket("t2", SaleType::table, TicketStatus::open, "branch-main"),
                        ticket("t3", SaleType::quorvel, TicketStatus::cancelled, "branch-main"),
                        ticket("t4", SaleType::quorvel, TicketStatus::open, "branch-2"),
                        ticket("t5", SaleType::quorvel, TicketStatus::closed, "branch-main")})
    store::internals(*store_).insert(t);
  const core::Json orders = api_.ordersPayload();
  EXPECT_EQ(ids(orders), (std::vector<std::string>{"t1", "t3", "t5"}));
  EXPECT_EQ(js(orders[0]),
            R"({"id":"t1","orderNo":"1001","source":"quorvel","customerRef":"4821",)"
            R"("notes":"less spicy","status":"OPEN","total":4.0,)"
            R"("createdAt":")" +
                phone->openedAt.toIso8601().toStdString() +
                R"(","items":[{"name":"برجر","nameEn":"Burger","nameAr":"برجر","quantity":2,)"
                R"("price":2.0,"lineTotal":4.0}]})");
  EXPECT_EQ(orders[1]["status"], "CANCELLED");
  EXPECT_EQ(orders[1]["notes"], "");
  EXPECT_EQ(orders[2]["status"], "CLOSED");
}

TEST_F(LocalApiTest, CustomerDisplayPayload) {
  store_->updateSettings([](models::PosSettings& st) { st.businessName = QStringLiteral("Cafe"); });
  const std::string idle =
      R"({"active":false,"restaurantName":"Grill House","branchName":"Main Branch",)"
      R"("currency":"OMR","items":[]})";
  EXPECT_EQ(js(customerDisplayPayloadForStore(*store_)), idle);

  // A cancelled ticket gives the same idle answer as no ticket, even while it is the active one.
  auto t = ticket("t1", models::SaleType::quorvel, models::TicketStatus::cancelled, "branch-main");
  store::internals(*store_).setActiveTicket(t);
  EXPECT_EQ(js(customerDisplayPayloadForStore(*store_)), idle);

  // The option's price is part of the unit price: 2.0 + 0.5 = 2.5, and two of them make the line
  // and the subtotal 5.0.
  auto burger = line(item("burger"), 2);
  auto extra = std::make_shared<models::ModifierOption>();
  extra->name = QStringLiteral("Cheese");
  extra->priceDelta = 0.5;
  burger->modifiers = {extra};
  store_->updateRecord(t, [&](models::Ticket& open) {
    open.status = models::TicketStatus::open;
    open.carPlate = QStringLiteral("A12");
    open.carColorHex = QStringLiteral("#FF0000");
    open.lines = {burger};
  });
  core::Json shown = customerDisplayPayloadForStore(*store_);
  EXPECT_EQ(js(shown),
            R"({"active":true,"restaurantName":"Grill House","branchName":"Main Branch",)"
            R"("currency":"OMR","orderNo":"1001","saleType":"Quorvel Sales",)"
            R"("vehicle":")" +
                models::ticketVehicleSummary(*t).toStdString() +
                R"(","status":"open","subtotal":5.0,"tax":0.0,"total":5.0,"paid":0.0,)"
                R"("balance":5.0,"paidInFull":false,"items":[{"name":"Burger","nameEn":"Burger",)"
                R"("nameAr":"برجر","quantity":2,"unitPrice":2.5,"lineTotal":5.0,)"
                R"("modifiers":["Cheese"]}]})");

  // A language code with a region still selects the Arabic names.
  store_->updateSettings(
      [](models::PosSettings& st) { st.languageCode = QStringLiteral("ar-OM"); });
  EXPECT_EQ(customerDisplayPayloadForStore(*store_)["items"][0]["name"], "برجر");

  // Replaces the payments instead of adding to them, so each call stands alone. Against a total of
  // 5.0, 4.9995 leaves 0.0005 and counts as paid in full, while 4.99 leaves 0.01 and does not. The
  // tolerance lies between the two.
  const auto paidWith = [&](double amount) {
    auto pay = std::make_shared<models::TicketPayment>();
    pay->amount = amount;
    store_->updateRecord(t, [&](models::Ticket& paid) { paid.payments = {pay}; });
    return customerDisplayPayloadForStore(*store_)["paidInFull"];
  };
  EXPECT_EQ(paidWith(4.9995), true);
  EXPECT_EQ(paidWith(4.99), false);

  // A ticket without payments is never paid in full, even at a total of 0.
  store_->updateRecord(t, [](models::Ticket& empty) {
    empty.payments.clear();
    empty.lines.clear();
  });
  EXPECT_EQ(customerDisplayPayloadForStore(*store_)["paidInFull"], false);
}

// One posted body and what the order route makes of it.
struct OrderCase {
  const char* name;
  const char* body;
  const char* error;  // "" when accepted
  // Expected for both the reference and the customer label of the order. A refused case leaves
  // this and the fields below at their defaults, since it is compared by its error alone.
  const char* reference = "";
  const char* color = "";
  // menu item id, quantity, size id, manual unit price (-1: none)
  std::vector<std::tuple<std::string, int, std::string, double>> selections = {};
};

// A line that cannot be ordered is dropped without a message, and the order is refused only when
// no line is left. The reference is checked before the items, so an empty body reports the missing
// plate. A blank customerRef falls back to carPlate, and numbers are read as text. Table mode
// drops the car colour; another mode, such as "booth", keeps it, and without one the colour is
// #FFFFFF.
TEST_F(LocalApiTest, OrderBodyRules) {
  // Of the twelve lines in "quantities" three survive: 2.5 is rounded to 3, the text "2" is read
  // as 2, and 9999 is the largest number taken. The text "2.5", zero, negatives, true and 10000 or
  // more drop their line. In "phone-menu price" the guest's own manualUnitPrice of 0.01 is ignored
  // and 1.2 is used.
  const std::vector<OrderCase> cases = {
      {"empty body", "{}", "Car plate or table number is required."},
      {"no items", R"({"customerRef":"A1"})", "Please select at least one menu item."},
      {"items not a list", R"({"customerRef":"A1","items":{"id":"burger","quantity":1}})",
       "Please select at least one menu item."},
      {"car plate of older clients",
       R"({"customerRef":" ","carPlate":4821,"items":[{"id":"burger","quantity":1}]})",
       "",
       "4821",
       "#FFFFFF",
       {{"burger", 1, "", -1}}},
      {"numeric reference",
       R"({"customerRef":4821,"items":[{"menuItemId":"burger","quantity":2}]})",
       "",
       "4821",
       "#FFFFFF",
       {{"burger", 2, "", -1}}},
      {"TABLE mode",
       R"({"orderMode":" TABLE ","customerRef":"T4","carColorHex":"#000000","items":[{"id":"burger","quantity":1}]})",
       "",
       "T4",
       "",
       {{"burger", 1, "", -1}}},
      {"booth is car mode",
       R"({"orderMode":"booth","customerRef":"P1","carColorHex":"#000000","items":[{"id":"burger","quantity":1}]})",
       "",
       "P1",
       "#000000",
       {{"burger", 1, "", -1}}},
      {"quantities",
       R"({"customerRef":"A1","items":[
          {"id":"burger","quantity":2.5},{"id":"burger","quantity":"2"},{"id":"burger","quantity":"2.5"},
          {"id":"burger","quantity":-1},{"id":"burger","quantity":0},{"id":"burger","quantity":1e300},
          {"id":"burger","quantity":"99999999999"},{"id":"burger","quantity":-2.5},
          {"id":"burger","quantity":true},{"id":"burger","quantity":9999},
          {"id":"burger","quantity":10000},{"id":"burger","quantity":2147483647}]})",
       "",
       "A1",
       "#FFFFFF",
       {{"burger", 3, "", -1}, {"burger", 2, "", -1}, {"burger", 9999, "", -1}}},
      {"unknown and unoffered items are dropped",
       R"({"customerRef":"A1","items":[
          {"id":"ghost","quantity":1},{"id":"off","quantity":1},{"id":"elsewhere","quantity":1},{"id":"nophone","quantity":1},{"id":"sunday","quantity":1},
          {"id":"open","manualUnitPrice":0.001,"quantity":1},{"menuItemId":"","id":""},"burger",7,
          {"menuItemId":"juice","sizeId":"l","quantity":1}]})",
       "",
       "A1",
       "#FFFFFF",
       {{"juice", 1, "l", -1}}},
      {"no quantity", R"({"customerRef":"A1","items":[{"id":"burger"}]})",
       "Please select at least one menu item."},
      {"only unoffered items",
       R"({"customerRef":"A1","items":[{"id":"open","manualUnitPrice":5,"quantity":1}]})",
       "Please select at least one menu item."},
      {"sizes",
       R"({"customerRef":"A1","items":[{"id":"juice","sizeId":"s","quantity":1},{"id":"juice","sizeId":"x","quantity":1},{"id":"juice","quantity":1}]})",
       "",
       "A1",
       "#FFFFFF",
       {{"juice", 1, "s", -1}, {"juice", 1, "", -1}, {"juice", 1, "", -1}}},
      {"phone-menu price",
       R"({"customerRef":"A1","items":[{"id":"promo","quantity":1},{"id":"promo","sizeId":"big","quantity":1},{"id":"promo","manualUnitPrice":0.01,"quantity":1}]})",
       "",
       "A1",
       "#FFFFFF",
       {{"promo", 1, "", 1.2}, {"promo", 1, "big", -1}, {"promo", 1, "", 1.2}}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Json body = core::Json::parse(c.body);
    // Either way the message decides. An order accepted where an error was expected fails on the
    // first check, and a refusal where none was expected fails in the catch.
    try {
      const GuestOrder order = api_.readGuestOrder(body, QStringLiteral("10.0.0.2"), QString());
      EXPECT_STREQ(c.error, "") << "accepted";
      EXPECT_EQ(order.reference, QString::fromUtf8(c.reference));
      EXPECT_EQ(order.customerLabel, QString::fromUtf8(c.reference));
      EXPECT_EQ(order.carColorHex, QString::fromUtf8(c.color));
      // Ends the test when the sizes differ, because the loop below reads both lists at the same
      // index.
      ASSERT_EQ(order.selections.size(), c.selections.size());
      for (size_t i = 0; i < c.selections.size(); ++i) {
        const auto& [id, quantity, sizeId, manual] = c.selections[i];
        const auto& s = order.selections[i];
        EXPECT_EQ(s.item->id.toStdString(), id) << i;
        EXPECT_EQ(s.item, item(QString::fromStdString(id)));  // the menu's own object
        EXPECT_EQ(s.quantity, quantity) << i;
        // An unknown size id does not refuse the line: the juice with size "x" is taken without a
        // size, just like the line that names none.
        EXPECT_EQ(s.size ? s.size->id.toStdString() : "", sizeId) << i;
        EXPECT_EQ(s.manualUnitPrice.value_or(-1), manual) << i;
      }
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// The bounds of one posted order, each just inside and just beyond; texts are measured after
// trimming, and refusals never reach the store.
TEST_F(LocalApiTest, OrderBounds) {
  const auto burger = [] { return core::Json{{"id", "burger"}, {"quantity", 1}}; };
  // Starts from a body that would be accepted and lets the case change one thing, so a refusal can
  // only come from that change.
  const auto order = [&](std::function<void(core::Json&)> change) {
    core::Json body = {{"customerRef", "A1"}, {"items", core::Json::array({burger()})}};
    change(body);
    return body;
  };
  // The returned function runs long after this call has ended, so it holds n by value. The same
  // goes for the key and value in the two helpers below.
  const auto lines = [&](int n) {
    return [=](core::Json& b) {
      b["items"] = core::Json::array();
      for (int i = 0; i < n; ++i) b["items"].push_back(burger());
    };
  };
  const auto set = [](const char* key, std::string value) {
    return [=](core::Json& b) { b[key] = value; };
  };
  const auto setLine = [](const char* key, core::Json value) {
    return [=](core::Json& b) { b["items"][0][key] = value; };
  };
  const std::string text500(500, 'x');
  const std::string text501(501, 'x');
  const char* lineError = "An order can have at most 100 lines.";
  const char* refError = "Car plate or table number can have at most 24 characters.";
  const char* noteError = "Order note can have at most 140 characters.";
  const char* textError = "A text of the order is too long (at most 500 characters).";
  struct Case {
    const char* name;
    std::function<void(core::Json&)> change;
    const char* error;  // "" accepted
  };
  // The limits differ by field: 24 characters for the reference, 140 for the note and 500 for
  // other texts. The note of 100 KB still gets the note's own message, and the same length in
  // blanks is accepted because it trims to nothing. A quantity text of 501 digits refuses the
  // whole order, whereas a shorter text that is merely too large a number drops just its line.
  const std::vector<Case> cases = {
      {"100 lines", lines(100), ""},
      {"101 lines", lines(101), lineError},
      {"101 lines, none with a quantity",
       [](core::Json& b) {
         // The lines are counted as posted, before unusable ones are dropped. Counted afterwards,
         // these 101 lines would leave none and give the message about selecting an item.
         b["items"] = core::Json::array();
         for (int i = 0; i < 101; ++i) b["items"].push_back({{"id", "burger"}});
       },
       lineError},
      {"reference of 24", set("customerRef", std::string(24, 'r')), ""},
      {"reference of 24 within blanks", set("customerRef", "  " + std::string(24, 'r') + "  "), ""},
      {"reference of 25", set("customerRef", std::string(25, 'r')), refError},
      {"older clients' plate of 25",
       [](core::Json& b) {
         b.erase("customerRef");
         b["carPlate"] = std::string(25, 'r');
       },
       refError},
      {"note of 140", set("notes", std::string(140, 'n')), ""},
      {"note of 141", set("notes", std::string(141, 'n')), noteError},
      {"note of 100 KB", set("notes", std::string(100000, 'n')), noteError},
      {"note of blanks", set("notes", std::string(100000, ' ')), ""},
      {"colour of 500 (kept cut)", set("carColorHex", text500), ""},
      {"colour of 501", set("carColorHex", text501), textError},
      {"client address of 501", set("clientIp", text501), textError},
      {"client MAC of 501", set("clientMac", text501), textError},
      {"session signature of 501", set("sessionSignature", text501), textError},
      {"session time stamp of 501", set("sessionTimestamp", text501), textError},
      {"order mode of 501", set("orderMode", text501), textError},
      {"item id of 501", setLine("id", text501), textError},
      {"size id of 501", setLine("sizeId", text501), textError},
      {"quantity text of 501 digits", setLine("quantity", std::string(501, '1')), textError},
      {"quantity text of 2", setLine("quantity", "2"), ""},
      {"order key of 501", set("orderKey", text501), textError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Accepted cases leave their tickets in the same store, so the count is compared with the one
    // just before the call and not with a fixed number.
    const size_t before = store_->tickets().size();
    try {
      api_.createOrder(order(c.change), QStringLiteral("10.0.0.2"), QString());
      EXPECT_STREQ(c.error, "") << "accepted";
      EXPECT_EQ(store_->tickets().size(), before + 1);
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), c.error);
      EXPECT_EQ(store_->tickets().size(), before);
    }
  }
}

// An order sent again with its key is answered with the order it made, whatever changed since;
// another key, or none, makes another order.
TEST_F(LocalApiTest, AnOrderSentAgainWithItsKeyIsAnsweredWithTheOrderItMade) {
  // The key is trimmed before it is stored and compared, so " k-1 " is kept on the ticket as
  // "k-1".
  const core::Json body = {{"customerRef", "A1"},
                           {"orderKey", " k-1 "},
                           {"items", {{{"id", "burger"}, {"quantity", 1}}}}};
  const core::Json first = api_.createOrder(body, "", "");
  ASSERT_EQ(store_->tickets().size(), 1u);
  EXPECT_EQ(store_->tickets()[0]->guestOrderKey, "k-1");
  const auto setAvailable = [&](bool available) {
    store_->updateRecord(item("burger"), [&](models::MenuItem& m) { m.available = available; });
  };
  setAvailable(false);  // it would now be refused
  // The key has to be looked up before the items are checked. In the other order this repeat would
  // be refused, because its only item is no longer available.
  EXPECT_EQ(js(api_.createOrder(body, "", "")), js(first));
  EXPECT_EQ(store_->tickets().size(), 1u);

  setAvailable(true);
  core::Json other = body;
  other["orderKey"] = "k-2";
  EXPECT_NE(api_.createOrder(other, "", "")["id"], first["id"]);
  // Orders without a key are not matched with each other, so the same body posted twice makes two
  // tickets. With those for k-1 and k-2 that gives four.
  other.erase("orderKey");
  api_.createOrder(other, "", "");
  api_.createOrder(other, "", "");
  EXPECT_EQ(store_->tickets().size(), 4u);
  EXPECT_EQ(store_->tickets().back()->guestOrderKey, "");

  // Still the first rule.
  store_->updateSettings([](models::PosSettings& st) { st.quorvelPortalConnected = false; });
  // The switch is tested before the key is looked up, so with the phone menu off even a known
  // order is not answered again.
  EXPECT_THROW(api_.createOrder(body, "", ""), FormatError);
}

TEST_F(LocalApiTest, QuantitiesTheStoreCannotSumAreNotTaken) {
  // The store counts the items of an order for its alert; two lines at the largest int would
  // overflow that count.
  const core::Json huge =
      core::Json::parse(R"({"customerRef":"A1","items":[{"id":"burger","quantity":2147483647},)"
                        R"({"id":"juice","quantity":2147483647}]})");
  // Both quantities are above 9999, so both lines are dropped and the order is refused for having
  // no items. The store does not get to sum them.
  EXPECT_THROW(api_.createOrder(huge, "", ""), FormatError);
  EXPECT_TRUE(store_->tickets().empty());

  const core::Json most =
      core::Json::parse(R"({"customerRef":"A1","items":[{"id":"burger","quantity":9999},)"
                        R"({"id":"juice","quantity":9999}]})");
  const core::Json answer = api_.createOrder(most, "", "");
  ASSERT_EQ(store_->tickets().size(), 1u);
  EXPECT_EQ(answer["id"], store_->tickets()[0]->id.toStdString());
  ASSERT_FALSE(store_->orderAlerts().empty());
  // 9999 + 9999 = 19998. Even the largest order taken, 100 lines of 9999, sums to 999900 and fits
  // an int.
  EXPECT_EQ(store_->orderAlerts()[0]->itemCount, 19998);
}

TEST_F(LocalApiTest, OrderRulesCheckThePhoneMenuFirst) {
  store_->updateSettings([](models::PosSettings& st) { st.quorvelPortalConnected = false; });
  // With the phone menu on, the first body would be refused for its missing plate and the second
  // for having no usable line. Both have to report the switched-off menu instead.
  for (const char* body : {"{}", R"({"customerRef":"A1","items":[{"id":"burger"}]})"}) {
    try {
      api_.readGuestOrder(core::Json::parse(body), QString(), QString());
      ADD_FAILURE() << "accepted " << body;
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "Quorvel is disabled.");
    }
  }
}

TEST_F(LocalApiTest, ClientAddressesNotesAndSession) {
  const std::string longNote(140, 'n');
  // The note is 143 characters as posted and 140 once trimmed, so it is within the limit. The time
  // stamp is posted as a number and kept as text.
  const core::Json body = {{"customerRef", "A1"},
                           {"notes", "  " + longNote + " "},
                           {"sessionSignature", " sig "},
                           {"sessionTimestamp", 1700000000},
                           {"items", {{{"id", "burger"}, {"quantity", 1}}}}};
  GuestOrder order = api_.readGuestOrder(body, QStringLiteral("10.0.0.2"), QStringLiteral("aa:bb"));
  EXPECT_EQ(order.clientIp, "10.0.0.2");
  EXPECT_EQ(order.clientMac, "aa:bb");
  EXPECT_EQ(order.notes, QString(140, u'n'));
  EXPECT_EQ(order.sessionSignature, "sig");
  EXPECT_EQ(order.sessionTimestamp, "1700000000");

  // Addresses named in the body win over those the caller passes in. The caller's are used when
  // the body has none, as in the order above.
  core::Json fromRouter = body;
  fromRouter["clientIp"] = "192.168.1.50";
  fromRouter["clientMac"] = "11:22";
  order = api_.readGuestOrder(fromRouter, QStringLiteral("10.0.0.2"), QStringLiteral("aa:bb"));
  EXPECT_EQ(order.clientIp, "192.168.1.50");
  EXPECT_EQ(order.clientMac, "11:22");
}

TEST_F(LocalApiTest, CreateOrderAnswersTheNewTicket) {
  std::vector<GuestOrder> received;
  // With an intake given, the checked order goes to it and the answer is made from the ticket it
  // returns. This API is not connected to the store's change signal, so its kept texts would not
  // follow commits; the test uses createOrder only.
  LocalApi api(*store_, [&](const GuestOrder& order) {
    received.push_back(order);
    auto t =
        ticket("ticket-9", models::SaleType::quorvel, models::TicketStatus::open, "branch-main");
    t->number = QStringLiteral("1005");
    t->lines = {line(order.selections[0].item, order.selections[0].quantity)};
    return t;
  });
  const core::Json answer = api.createOrder(
      {{"customerRef", "A1"}, {"items", {{{"id", "burger"}, {"quantity", 3}}}}}, "", "");
  // The price comes from the ticket's line, 3 x 2.0 = 6.0, and the status is sent in capitals.
  EXPECT_EQ(js(answer), R"({"id":"ticket-9","orderNo":"1005","total":6.0,"status":"OPEN"})");
  ASSERT_EQ(received.size(), 1u);

  // Refusals never reach the intake.
  EXPECT_THROW(api.createOrder(core::Json::object(), "", ""), FormatError);
  EXPECT_EQ(received.size(), 1u);
}

// The kept GET texts are the bytes of a fresh build after every kind of change: kept while no
// commit touched what they are made of and the minute is the same, built again after such a
// commit or when the minute turns (ordering hours end at a minute).
TEST_F(LocalApiTest, KeptAnswersAreTheBytesOfAFreshBuild) {
  // The payload methods build from the store on each call, which makes them the measure for the
  // kept texts.
  auto fresh = [this] {
    return std::vector<QByteArray>{core::writeJsonUtf8(api_.menuPayload()),
                                   core::writeJsonUtf8(api_.ordersPayload()),
                                   core::writeJsonUtf8(api_.customerDisplayPayload())};
  };
  auto kept = [this] {
    return std::vector<QByteArray>{api_.menuText(), api_.ordersText(), api_.customerDisplayText()};
  };
  EXPECT_EQ(kept(), fresh());

  // A settings edit is seen as soon as its commit tells.
  const QByteArray before = api_.menuText();
  store_->updateSettings([](models::PosSettings& st) { st.currency = QStringLiteral("SAR"); });
  EXPECT_NE(api_.menuText(), before);
  EXPECT_EQ(kept(), fresh());

  auto burger = item(QStringLiteral("burger"));
  // The rows run in order on one store and build on each other: the item is added to the ticket
  // the quick sale opened, and the payment goes to that same ticket. Moving a row can leave a
  // later one without what it needs.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"menu item edited",
       [&] {
         store::InMemoryPosStore::MenuItemDetails d;
         d.name = QStringLiteral("Big burger");
         d.categoryId = QStringLiteral("cat-food");
         d.price = 2.5;
         store_->updateMenuItem(burger, d);
       }},
      {"phone order posted",
       [&] {
         api_.createOrder({{"customerRef", "A1"}, {"items", {{{"id", "burger"}, {"quantity", 2}}}}},
                          "", "");
       }},
      {"ticket opened at the counter", [&] { store_->openQuickSale(); }},
      {"item added", [&] { EXPECT_TRUE(store_->addItem(burger)); }},
      {"paid", [&] { EXPECT_TRUE(store_->addPayment(models::PaymentType::cash, 100)); }},
      {"order status changed",
       [&] {
         EXPECT_TRUE(
             store_->updateTicketStatus(store_->tickets().front(), models::TicketStatus::ready));
       }},
      {"phone menu switched off", [&] { store_->setQuorvelEnabledFromPos(false); }},
      {"phone menu switched on", [&] { store_->setQuorvelEnabledFromPos(true); }},
      {"item removed", [&] { store_->removeMenuItem(item(QStringLiteral("juice"))); }},
      {"editor closed", [&] { store_->closeActiveTicketEditor(); }},
  };
  for (const auto& [name, change] : changes) {
    // Reading the texts here also makes sure they are kept before the change, so a missed commit
    // would show as an old text afterwards.
    const auto old = kept();
    change();
    EXPECT_EQ(kept(), fresh()) << name;
    // Rules out a change that shows in none of the three texts, for which the comparison above
    // would hold without any rebuilding.
    EXPECT_NE(kept(), old) << name;
  }

  // The juice item is gone; the Sunday-only item turns up when the clock reaches Sunday, and the
  // minute it does so is enough to build the menu again.
  const QByteArray monday = api_.menuText();
  // Only the clock moves here and no commit is made, so the new minute alone has to cause the
  // rebuild.
  clock_->set(core::DateTime::fromFields(2026, 3, 8, 10, 0));
  EXPECT_NE(api_.menuText(), monday);
  EXPECT_EQ(api_.menuText(), core::writeJsonUtf8(api_.menuPayload()));
  EXPECT_NE(api_.menuText().indexOf("\"sunday\""), -1);
  // Within the same minute the kept text is answered.
  const QByteArray sunday = api_.menuText();
  // From 10:00:00 to 10:00:30 the minute stays the same. Copies of a QByteArray share their bytes,
  // so equal data pointers show that the kept text itself was answered and not an equal one built
  // again.
  clock_->advanceSeconds(30);
  EXPECT_EQ(api_.menuText().constData(), sunday.constData());
}

// A kept text is made again only by a commit that touched what it is made of: a drawer movement,
// a supplier or the status line leave the guests' menu as it was sent (the same bytes, not
// rebuilt), while a menu or category edit makes the menu and the display again.
TEST_F(LocalApiTest, KeptAnswersAreMadeAgainOnlyForTheKindsTheyAreMadeOf) {
  auto fresh = [this] {
    return std::vector<QByteArray>{core::writeJsonUtf8(api_.menuPayload()),
                                   core::writeJsonUtf8(api_.ordersPayload()),
                                   core::writeJsonUtf8(api_.customerDisplayPayload())};
  };
  auto kept = [this] {
    return std::vector<QByteArray>{api_.menuText(), api_.ordersText(), api_.customerDisplayText()};
  };
  // The order matches fresh, kept and madeAgain, which are all read by the same index below.
  const char* const answers[] = {"menu", "orders", "display"};
  struct Case {
    const char* name;
    std::function<void()> change;
    std::array<bool, 3> madeAgain;  // menu, orders, display
  };
  // The display is made again by the menu and category edits although no ticket is active and its
  // text stays the same. Comparing contents would miss that, which is why the loop below compares
  // where the bytes are held.
  const std::vector<Case> cases = {
      {"drawer movement",
       [&] {
         // A failed ASSERT inside this function leaves only the function and not the test; the
         // cases after it would still run.
         ASSERT_TRUE(store_->addCashMovement(models::CashMovementType::cashIn, "float", 5).ok());
       },
       {false, false, false}},
      {"expense", [&] { ASSERT_TRUE(store_->addExpense("Ice", 2).ok()); }, {false, false, false}},
      {"supplier added",
       [&] { ASSERT_TRUE(store_->addVendor(QStringLiteral("Fresh Farms")).ok()); },
       {false, false, false}},
      {"status line written",
       [&] { store_->updateBackupStatus(QStringLiteral("Backup saved.")); },
       {false, false, false}},
      {"menu item edited",
       [&] {
         store::InMemoryPosStore::MenuItemDetails d;
         d.name = QStringLiteral("Double burger");
         d.categoryId = QStringLiteral("cat-food");
         d.price = 3;
         store_->updateMenuItem(item(QStringLiteral("burger")), d);
       },
       {true, false, true}},
      {"category renamed",
       [&] {
         ASSERT_TRUE(
             store_->updateMenuCategory(store_->categories().front(), 0, true, "Meals").ok());
       },
       {true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<QByteArray> before = kept();
    // Guards the rows that expect nothing to be made again. If the change made no commit, they
    // would pass without showing that the API tells the kinds of change apart.
    const std::uint64_t commits = store_->changeCount();
    c.change();
    ASSERT_GT(store_->changeCount(), commits) << "no commit told";
    const std::vector<QByteArray> after = kept();
    EXPECT_EQ(after, fresh());
    for (size_t i = 0; i < after.size(); ++i) {
      // The copy in `before` still holds the old bytes: a text made again has bytes of its own.
      EXPECT_EQ(after[i].constData() != before[i].constData(), c.madeAgain[i]) << answers[i];
    }
  }
  // Both edits have to show in the menu at the end: the item's new name, and the category's new
  // name through the items that belong to it.
  EXPECT_NE(api_.menuText().indexOf("Double burger"), -1);
  EXPECT_NE(api_.menuText().indexOf("Meals"), -1);
}

}  // namespace
}  // namespace http
