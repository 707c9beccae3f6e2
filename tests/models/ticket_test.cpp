/*
 * Checks how ticket money is summed, when a ticket counts as paid, how two versions of one order
 * are merged, and how vehicle details become text. Small builders make the shared menu items,
 * modifiers, lines and payments, which the tests push into a Ticket's public vectors. The sums are
 * worked out from those records when they are asked for, so a later change to a menu item shows in
 * the result. Many money checks compare doubles exactly, which makes the order of additions part
 * of what is tested.
 */
#include "models/ticket.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace models {
namespace {

std::shared_ptr<MenuItem> menuItem(double price, double taxRate) {
  return std::make_shared<MenuItem>(
      MenuItemFields{.id = "menu-1", .name = "Tea", .price = price, .taxRate = taxRate});
}

std::shared_ptr<ModifierOption> option(double delta) {
  return std::make_shared<ModifierOption>(ModifierOption{.id = "opt", .priceDelta = delta});
}

// The line keeps the pointer to the item it is given, so a test that holds on to the item can
// change its price later. Each line made here has the same id, which is fine for sums; the test of
// two versions builds its own lines with distinct ids.
std::shared_ptr<TicketLine> line(std::shared_ptr<MenuItem> item, int quantity,
                                 std::vector<std::shared_ptr<ModifierOption>> modifiers = {}) {
  return std::make_shared<TicketLine>(TicketLine{
      .id = "line-1", .item = std::move(item), .quantity = quantity, .modifiers = modifiers});
}

std::shared_ptr<TicketPayment> payment(double amount) {
  return std::make_shared<TicketPayment>(TicketPayment{.id = "pay-1", .amount = amount});
}

// The unit price is 2.5 + 0.5 = 3.0, so three pieces give 9.0 and a tax of 0.45. A return flips
// the sign of both amounts. A gift makes both zero, and it wins over a return when both flags are
// set.
TEST(TicketLine, Money) {
  const struct {
    const char* what;
    bool gifted;
    bool returned;
    double subtotal;
    double tax;
  } cases[] = {
      {"sold", false, false, 9.0, 9.0 * 0.05},
      {"returned", false, true, -9.0, -9.0 * 0.05},
      {"gifted", true, false, 0.0, 0.0},
      {"gifted and returned", true, true, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    auto l = line(menuItem(2.5, 0.05), 3, {option(0.5)});
    l->gifted = c.gifted;
    l->returned = c.returned;
    // Gifting and returning act on the subtotal and tax only; the unit price stays 3.0 in all four
    // rows.
    EXPECT_EQ(l->unitPrice(), 3.0) << c.what;
    EXPECT_EQ(l->subtotal(), c.subtotal) << c.what;
    EXPECT_EQ(l->tax(), c.tax) << c.what;
    // Ties the tax to the expected subtotal, so a row whose two amounts do not belong together
    // fails as well.
    EXPECT_NEAR(l->tax(), c.subtotal * 0.05, 1e-12) << c.what;
  }
}

TEST(TicketLine, UnitPriceUsesBasePriceNotChannelPrice) {
  auto item = menuItem(2.0, 0.0);
  // An override that must have no effect here: the base price gives 2.0 + 0.25 - 0.5 = 1.75,
  // whereas the channel price would give 4.75.
  item->channelOverrides["quorvel"] = {.priceOverride = 5.0};
  auto l = line(item, 1, {option(0.25), option(-0.5)});
  EXPECT_EQ(l->unitPrice(), 1.75);
}

TEST(TicketLine, DeltasAreSummedBeforeTheyAreAddedToThePrice) {
  // 0.1 + 0.2 + 0.3 added one by one is 0.6000000000000001; 0.1 + (0.2 + 0.3) is 0.6.
  auto l = line(menuItem(0.1, 0.0), 1, {option(0.2), option(0.3)});
  // The two groupings differ only in the last bit, so the comparison has to be exact.
  // EXPECT_DOUBLE_EQ allows a few units in the last place and would accept either order.
  EXPECT_EQ(l->unitPrice(), 0.1 + (0.2 + 0.3));
  EXPECT_NE(l->unitPrice(), (0.1 + 0.2) + 0.3);
}

TEST(Ticket, EmptyTicket) {
  Ticket ticket;
  EXPECT_EQ(ticket.subtotal(), 0.0);
  EXPECT_EQ(ticket.tax(), 0.0);
  EXPECT_EQ(ticket.total(), 0.0);
  EXPECT_EQ(ticket.paid(), 0.0);
  EXPECT_EQ(ticket.balance(), 0.0);
  // Charges count even without lines: 0 + 0 + 1.5 - 0.25 = 1.25.
  ticket.serviceCharge = 1.5;
  ticket.discount = 0.25;
  EXPECT_EQ(ticket.total(), 1.25);
  EXPECT_EQ(ticket.balance(), 1.25);
}

TEST(Ticket, MoneyIsNeitherRoundedNorClamped) {
  const struct {
    const char* what;
    std::vector<double> prices;  // one line each, quantity 1, tax 10 %
    double serviceCharge;
    double discount;
    std::vector<double> payments;
    // Each total is spelled out in the order of the sum: line subtotals, then line taxes, then
    // service charge, then minus discount. Regrouping the terms, here or in the model, can change
    // the last bit and break the exact comparison. The discount row comes to 1 + 0.1 - 5 = -3.9,
    // so a total may go below zero.
    double total;
  } cases[] = {
      {"sums in line order", {0.1, 0.2}, 0, 0, {}, (0.1 + 0.2) + (0.1 * 0.1 + 0.2 * 0.1)},
      {"below a thousandth stays", {1.0004}, 0, 0, {1.1}, 1.0004 + 1.0004 * 0.1},
      {"service charge and discount untaxed", {10}, 2, 3, {}, 10 + 1 + 2 - 3},
      {"discount above the total", {1}, 0, 5, {}, 1 + 1 * 0.1 - 5},
      {"overpaid", {1}, 0, 0, {1, 0.5}, 1 + 1 * 0.1},
  };
  for (const auto& c : cases) {
    Ticket ticket;
    for (double price : c.prices) ticket.lines.push_back(line(menuItem(price, 0.1), 1));
    ticket.serviceCharge = c.serviceCharge;
    ticket.discount = c.discount;
    // Adds the payments from 0.0 in ticket order, so that the rounding matches paid() bit for bit.
    double paid = 0.0;
    for (double amount : c.payments) {
      ticket.payments.push_back(payment(amount));
      paid += amount;
    }
    EXPECT_EQ(ticket.total(), c.total) << c.what;
    EXPECT_EQ(ticket.paid(), paid) << c.what;
    // The overpaid row has a total of 1.1 and payments of 1.5, so its balance is about -0.4 and is
    // not raised to zero.
    EXPECT_EQ(ticket.balance(), c.total - paid) << c.what;
  }
}

TEST(Ticket, BalanceKeepsSmallRemainders) {
  // 0.0005 left to pay is below the shown precision but stays in the model.
  Ticket ticket;
  ticket.lines.push_back(line(menuItem(10.0, 0.0), 1));
  ticket.payments.push_back(payment(9.9995));
  EXPECT_GT(ticket.balance(), 0.0);
  // 9.9995 has no exact binary form, so the difference is checked with a tolerance far smaller
  // than the remainder itself.
  EXPECT_NEAR(ticket.balance(), 0.0005, 1e-12);
  ticket.payments.push_back(payment(1.0));
  EXPECT_LT(ticket.balance(), 0.0);
}

TEST(Ticket, PaymentState) {
  struct Case {
    const char* what;
    std::vector<double> payments;
    TicketPaymentState state;
  };
  // "Unpaid" depends on there being no payment record, not on the amount: a single payment of 0.0
  // already makes the ticket partial. Small remainders are forgiven: on a total of 10, 0.002 left
  // is partial but 0.0005 left is paid, so the limit lies between the two. An overpaid ticket has
  // a negative balance and counts as paid.
  const std::vector<Case> cases = {
      {"no payment", {}, TicketPaymentState::unpaid},
      {"a payment of 0 only", {0.0}, TicketPaymentState::partial},
      {"0.002 left", {9.998}, TicketPaymentState::partial},
      {"0.0005 left", {9.9995}, TicketPaymentState::paid},
      {"exactly paid", {4.0, 6.0}, TicketPaymentState::paid},
      {"overpaid", {12.0}, TicketPaymentState::paid},
  };
  for (const Case& c : cases) {
    Ticket ticket;
    ticket.lines.push_back(line(menuItem(10.0, 0.0), 1));
    for (double amount : c.payments) ticket.payments.push_back(payment(amount));
    EXPECT_EQ(ticketPaymentState(ticket), c.state) << c.what;
    // ticketIsPaid has to agree with the state in each row, so the two must keep using the same
    // limit.
    EXPECT_EQ(ticketIsPaid(ticket), c.state == TicketPaymentState::paid) << c.what;
  }
  // A total that is not a number is never paid.
  Ticket broken;
  // The NaN price spreads through subtotal, total and balance, and each ordered comparison with
  // NaN is false. The direction of the paid check therefore matters: asking whether too much is
  // left would answer no and report the ticket as paid.
  broken.lines.push_back(line(menuItem(std::nan(""), 0.0), 1));
  broken.payments.push_back(payment(1.0));
  EXPECT_EQ(ticketPaymentState(broken), TicketPaymentState::partial);
}

// Two versions of one order: the one held here and a later one from another installation.
TEST(Ticket, ALaterVersionBringsItsPaymentsStatusAndLines) {
  const auto tea = menuItem(2.0, 0.0);
  const auto paid = [](const char* id, double amount) {
    return std::make_shared<TicketPayment>(TicketPayment{.id = id, .amount = amount});
  };
  const auto lineOf = [&](const char* id, int quantity) {
    return std::make_shared<TicketLine>(TicketLine{.id = id, .item = tea, .quantity = quantity});
  };
  // Rows fill this in member order, so a version that leaves out the last value is not locked.
  struct Version {
    TicketStatus status = TicketStatus::open;
    std::vector<std::shared_ptr<TicketLine>> lines;
    std::vector<std::shared_ptr<TicketPayment>> payments;
    bool locked = false;
  };
  struct Case {
    const char* what;
    Version held;
    Version newer;
    TicketStatus status;
    std::vector<QString> payments;  // ids, in order
    std::vector<int> quantities;    // of the lines
    // The return value expected from the merge: whether the held ticket was altered.
    bool changed;
    // Whether `newer` is an earlier version after all: only what it settled is taken.
    bool earlier = false;
  };
  // Payments are joined by id with the held ones first: p1 and p2 give both, while p1 on each side
  // gives one. Lines are taken or kept as a whole: an open ticket with one l1 that meets two l1
  // and one l2 ends with quantities {2, 1}. A held ticket that is closed or locked keeps its own
  // lines but, if closed, still gains a payment it lacks. An earlier version can add a payment or
  // close the order, but leaves the lines alone.
  const std::vector<Case> cases = {
      {"paid and closed on the other side",
       {TicketStatus::open, {lineOf("l1", 1)}, {}},
       {TicketStatus::closed, {lineOf("l1", 1)}, {paid("p1", 2.0)}},
       TicketStatus::closed,
       {"p1"},
       {1},
       true},
      {"a payment on each side: both kept, ours first",
       {TicketStatus::open, {lineOf("l1", 2)}, {paid("p1", 1.0)}},
       {TicketStatus::open, {lineOf("l1", 2)}, {paid("p2", 3.0)}},
       TicketStatus::open,
       {"p1", "p2"},
       {2},
       true},
      {"the same payment on both sides counts once",
       {TicketStatus::open, {lineOf("l1", 1)}, {paid("p1", 2.0)}},
       {TicketStatus::closed, {lineOf("l1", 1)}, {paid("p1", 2.0)}},
       TicketStatus::closed,
       {"p1"},
       {1},
       true},
      {"an ended order stays ended and keeps its lines, but takes a payment it lacks",
       {TicketStatus::closed, {lineOf("l1", 1)}, {paid("p1", 2.0)}},
       {TicketStatus::open, {lineOf("l1", 3), lineOf("l2", 1)}, {paid("p2", 1.0)}},
       TicketStatus::closed,
       {"p1", "p2"},
       {1},
       true},
      {"cancelled on the other side",
       {TicketStatus::ready, {lineOf("l1", 1)}, {}},
       {TicketStatus::cancelled, {lineOf("l1", 1)}, {}},
       TicketStatus::cancelled,
       {},
       {1},
       true},
      {"lines changed while open",
       {TicketStatus::open, {lineOf("l1", 1)}, {}},
       {TicketStatus::ready, {lineOf("l1", 2), lineOf("l2", 1)}, {}},
       TicketStatus::ready,
       {},
       {2, 1},
       true},
      {"a locked invoice keeps its lines",
       {TicketStatus::open, {lineOf("l1", 1)}, {}, true},
       {TicketStatus::open, {lineOf("l1", 4)}, {}},
       TicketStatus::open,
       {},
       {1},
       false},
      {"invoiced on the other side: the invoice comes with its lines",
       {TicketStatus::open, {lineOf("l1", 1)}, {}},
       {TicketStatus::open, {lineOf("l1", 1), lineOf("l2", 1)}, {paid("p1", 2.0)}, true},
       TicketStatus::open,
       {"p1"},
       {1, 1},
       true},
      {"the same version changes nothing",
       {TicketStatus::ready, {lineOf("l1", 1)}, {paid("p1", 2.0)}},
       {TicketStatus::ready, {lineOf("l1", 1)}, {paid("p1", 2.0)}},
       TicketStatus::ready,
       {"p1"},
       {1},
       false},
      {"an earlier version brings its payment and its end, not its lines",
       {TicketStatus::open, {lineOf("l1", 1), lineOf("l2", 1)}, {}},
       {TicketStatus::closed, {lineOf("l1", 1)}, {paid("p1", 2.0)}},
       TicketStatus::closed,
       {"p1"},
       {1, 1},
       true,
       true},
      {"an earlier open version neither reopens nor changes the status",
       {TicketStatus::ready, {lineOf("l1", 1)}, {paid("p1", 2.0)}},
       {TicketStatus::open, {lineOf("l1", 5)}, {}},
       TicketStatus::ready,
       {"p1"},
       {1},
       false,
       true},
  };
  for (const Case& c : cases) {
    // Copying the vectors copies pointers, so these tickets share their line and payment records
    // with the row. Each row made its own records, so a merge that alters them does not disturb
    // another row.
    Ticket held;
    held.status = c.held.status;
    held.lines = c.held.lines;
    held.payments = c.held.payments;
    held.invoiceLocked = c.held.locked;
    Ticket newer;
    newer.status = c.newer.status;
    newer.lines = c.newer.lines;
    newer.payments = c.newer.payments;
    newer.invoiceLocked = c.newer.locked;
    // Only the newer side gets an invoice id when it is locked; the held ticket in the locked row
    // has none.
    if (c.newer.locked) newer.invoiceUuid = QStringLiteral("inv-1");
    // Both functions alter held in place, so the checks that follow look at the merged ticket. The
    // row decides which function runs, because the test does not rely on the tickets to tell which
    // version is older.
    EXPECT_EQ(c.earlier ? takeSettledTicketParts(held, newer) : takeLaterTicketVersion(held, newer),
              c.changed)
        << c.what;
    EXPECT_EQ(held.status, c.status) << c.what;
    std::vector<QString> payments;
    for (const auto& p : held.payments) payments.push_back(p->id);
    EXPECT_EQ(payments, c.payments) << c.what;
    std::vector<int> quantities;
    for (const auto& l : held.lines) quantities.push_back(l->quantity);
    EXPECT_EQ(quantities, c.quantities) << c.what;
    // The later version's records are copied, not shared: changing one side later leaves the
    // other as it is.
    for (const auto& p : held.payments) {
      // Compares addresses, not ids: the same payment may appear on both sides, but as two
      // separate objects.
      for (const auto& q : newer.payments) EXPECT_NE(p.get(), q.get()) << c.what;
    }
  }
}

TEST(Ticket, LinesFollowTheSharedMenuItem) {
  auto item = menuItem(2.0, 0.05);
  Ticket open;
  open.lines.push_back(line(item, 2));
  Ticket closed;
  closed.status = TicketStatus::closed;
  closed.lines.push_back(line(item, 1));

  // Changing the item after both lines exist moves both tickets: 2 × 3.0 = 6.0 and 1 × 3.0 = 3.0.
  // Closing a ticket does not freeze its price or tax rate.
  item->price = 3.0;
  item->taxRate = 0.1;
  EXPECT_EQ(open.subtotal(), 6.0);
  EXPECT_EQ(closed.subtotal(), 3.0);
  EXPECT_EQ(closed.tax(), 3.0 * 0.1);
}

TEST(Vehicle, ColorNames) {
  // The value is trimmed and matched without regard to case. A colour without a name comes back
  // trimmed and in upper case, so " #abc123 " gives "#ABC123", and a blank value gives an empty
  // name.
  const struct {
    QString hex;
    QString name;
  } cases[] = {
      {"  #ff0000 ", "Red"}, {"#FFFFFF", "White"},  {"#000000", "Black"},     {"#c0c0c0", "Silver"},
      {"#808080", "Gray"},   {"#0000ff", "Blue"},   {"#008000", "Green"},     {"#ffff00", "Yellow"},
      {"#a52a2a", "Brown"},  {"#ffa500", "Orange"}, {" #abc123 ", "#ABC123"}, {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vehicleColorName(c.hex), c.name) << c.hex.toStdString();
  }
}

TEST(Vehicle, Summary) {
  // The plate is read as a table number for quorvel and staffOrders when the colour is blank. With
  // a colour, the same quorvel ticket reads "Plate A12 - Red", and a ticket of type table says
  // "Plate" even without one. Plates are trimmed and put in upper case. The last row shows that a
  // table reference can hold while there is nothing to show, since its plate is blank.
  const struct {
    SaleType saleType;
    QString plate;
    QString color;
    bool tableReference;
    bool hasInfo;
    QString summary;
  } cases[] = {
      {SaleType::quorvel, "a12", "", true, true, "Table A12"},
      {SaleType::staffOrders, " a12 ", "  ", true, true, "Table A12"},
      {SaleType::driveThru, "a12", "#000000", false, true, "Plate A12 - Black"},
      {SaleType::quorvel, "a12", "#ff0000", false, true, "Plate A12 - Red"},
      {SaleType::table, "", "#000000", false, true, "Black"},
      {SaleType::table, "a12", "", false, true, "Plate A12"},
      {SaleType::quick, "", "", false, false, ""},
      {SaleType::quorvel, "  ", "", true, false, ""},
  };
  for (const auto& c : cases) {
    Ticket ticket;
    ticket.saleType = c.saleType;
    ticket.carPlate = c.plate;
    ticket.carColorHex = c.color;
    EXPECT_EQ(ticketUsesTableReference(ticket), c.tableReference) << c.summary.toStdString();
    EXPECT_EQ(ticketHasVehicleInfo(ticket), c.hasInfo) << c.summary.toStdString();
    EXPECT_EQ(ticketVehicleSummary(ticket), c.summary);
  }
}

}  // namespace
}  // namespace models
