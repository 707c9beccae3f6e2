/*
 * Checks the exact text of receipts, kitchen tickets and the printer test page. The fixture holds
 * a seeded store and a sample ticket; a test changes either one, then renders again and compares
 * lines. Labelled receipt lines have three tab-separated cells: English label, value, Arabic
 * label. The full receipt serves as the baseline from which several tests derive their expected
 * text, so a change of wording there reaches all of them.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>

#include "print_test_support.h"
#include "support/store_internals.h"

namespace {

using models::PrintTemplateSettings;
using print_test::sampleTicket;
using print_test::seededStore;

// Both rules are 42 characters wide. They must be defined above the full receipt, which copies
// them while the globals of this file are initialised in order.
const QString kDashes(42, u'-');
const QString kEquals(42, u'=');

// The lines of a text; a text always ends with a line break, so the empty part after it is dropped.
QStringList linesOf(const QString& text) {
  // Without the final line break, the removal below would drop a real line instead of the empty
  // part. An ASSERT can't be used here, as it needs a function returning void.
  EXPECT_TRUE(text.endsWith(u'\n')) << text.toStdString();
  // Empty parts are kept, so the blank line after the receipt header stays in the list and
  // compares equal to a null QString.
  QStringList lines = text.split(u'\n');
  lines.removeLast();
  return lines;
}

// The receipt of the sample ticket with every switch on.
const QStringList kFullReceipt = {
    QStringLiteral("Restaurant Name\tQuorvel\tاسم المطعم"),
    QStringLiteral("Branch\tMain Branch\tالفرع"),
    QStringLiteral("Cash Counter #\t2\tرقم الكاشير"),
    QStringLiteral("Date and Time\t2024-03-05 14:07\tالتاريخ والوقت"),
    QStringLiteral("VAT No\tOM-555\tالرقم الضريبي"),
    QString(),
    QStringLiteral("Order #\t1001\tرقم الطلب"),
    QStringLiteral("Sales type\tQuick\tنوع البيع"),
    QStringLiteral("Opened by\tSara\tالمستخدم"),
    kDashes,
    QStringLiteral("2 x Burger\t5.000\t"),
    kDashes,
    QStringLiteral("Subtotal\t5.000\tالمجموع"),
    QStringLiteral("VAT\t0.250\tالضريبة"),
    QStringLiteral("Total\t5.250 OMR\tالإجمالي"),
    QStringLiteral("Paid\t5.250 OMR\tالمدفوع"),
    QStringLiteral("Balance\t0.000\tالمتبقي"),
    QStringLiteral("Cash received\t10.000\tالنقد المستلم"),
    QStringLiteral("Change due\t4.750\tالباقي"),
    kEquals,
};

// GoogleTest builds a new fixture for every test, so template edits, settings and ticket changes
// last for one test. Within a test they add up until they are overwritten.
class PrintTextsTest : public ::testing::Test {
 protected:
  // The tax number is stored with spaces around it while the expected receipt has it without, so
  // every full comparison also checks the trimming. The store member has to be set up before this
  // body runs, because the call writes to it.
  PrintTextsTest() : store(seededStore()), ticket(sampleTicket()) {
    setTaxNumber(QStringLiteral(" OM-555 "));
  }

  // Renders anew on each call, so a list kept from an earlier call does not show later changes to
  // the ticket or the settings.
  QStringList receipt() const { return linesOf(store::internals(*store)._receiptContent(*ticket)); }
  QStringList kitchen() const { return linesOf(store::internals(*store)._kitchenContent(*ticket)); }
  // The tax number of the store's first location, as its editor sets it.
  void setTaxNumber(const QString& taxNumber) {
    // Needs a store with at least one location, which the seeded one has; front() on an empty list
    // would be undefined.
    store->updateRecord(store->locations().front(),
                        [&](models::BusinessLocation& l) { l.taxNumber = taxNumber; });
  }
  // The print template, as the settings screen changes it.
  void editTemplate(const std::function<void(PrintTemplateSettings&)>& edit) {
    // The callback gets the current template by reference, so switches it leaves alone keep the
    // values of earlier edits.
    store->updateSettings([&](models::PosSettings& st) { edit(st.printTemplate); });
  }

  std::unique_ptr<store::InMemoryPosStore> store;
  // Handed straight to the content functions and not inserted into the store, so tests change it
  // directly, without updateRecord.
  std::shared_ptr<models::Ticket> ticket;
};

TEST_F(PrintTextsTest, ReceiptWithEverySwitchOn) {
  EXPECT_EQ(receipt(), kFullReceipt);
  for (const QString& line : receipt()) {
    if (line.contains(u'\t')) {
      // Two tabs make three cells. The item line has no Arabic label but still ends in a tab, so
      // it has the same count; rules and the blank line have none and are skipped.
      EXPECT_EQ(line.count(u'\t'), 2) << line.toStdString();
    }
  }
}

TEST_F(PrintTextsTest, EachSwitchRemovesItsOwnLines) {
  struct Case {
    // A pointer to member lets one loop switch off a different flag per case.
    bool PrintTemplateSettings::*flag;
    QStringList removed;
  };
  const Case cases[] = {
      {&PrintTemplateSettings::showRestaurantName, {kFullReceipt[0]}},
      {&PrintTemplateSettings::showBranch, {kFullReceipt[1]}},
      {&PrintTemplateSettings::showCashCounter, {kFullReceipt[2]}},
      {&PrintTemplateSettings::showDateTime, {kFullReceipt[3]}},
      {&PrintTemplateSettings::showTaxNumber, {kFullReceipt[4]}},
      {&PrintTemplateSettings::showOrderNumber, {kFullReceipt[6]}},
      {&PrintTemplateSettings::showSalesType, {kFullReceipt[7]}},
      {&PrintTemplateSettings::showOpenedBy, {kFullReceipt[8]}},
      {&PrintTemplateSettings::showItems, {kDashes, kFullReceipt[10]}},
      {&PrintTemplateSettings::showSubtotal, {kFullReceipt[12]}},
      {&PrintTemplateSettings::showTax, {kFullReceipt[13]}},
      {&PrintTemplateSettings::showTotal, {kFullReceipt[14]}},
      {&PrintTemplateSettings::showPaid, {kFullReceipt[15]}},
      {&PrintTemplateSettings::showBalance, {kFullReceipt[16]}},
      {&PrintTemplateSettings::showCashDetails, {kFullReceipt[17], kFullReceipt[18]}},
  };
  for (const Case& c : cases) {
    editTemplate([&](PrintTemplateSettings& show) {
      // Starting from default settings turns the previous case's flag back on, so just one switch
      // is off per round.
      show = PrintTemplateSettings{};
      show.*c.flag = false;
    });
    QStringList expected = kFullReceipt;
    // Removal goes by value and takes every equal line. That is why the items case names the
    // dashes once, yet loses both the rule above and the rule below the items.
    for (const QString& line : c.removed) expected.removeAll(line);
    EXPECT_EQ(receipt(), expected) << "without " << c.removed.first().toStdString();
  }
}

TEST_F(PrintTextsTest, ArabicLabelsOffLeaveTheSecondTab) {
  editTemplate([](PrintTemplateSettings& show) { show.showArabicLabels = false; });
  QStringList expected;
  for (const QString& line : kFullReceipt) {
    // The cut comes just after the second tab: "Branch", "Main Branch" and the Arabic label become
    // "Branch", "Main Branch" and an empty third cell. Rules and the blank line have no tabs and
    // pass through unchanged.
    expected << (line.count(u'\t') == 2 ? line.left(line.lastIndexOf(u'\t') + 1) : line);
  }
  EXPECT_EQ(receipt(), expected);
}

TEST_F(PrintTextsTest, NoHeaderMeansNoEmptyFirstLine) {
  editTemplate([](PrintTemplateSettings& show) {
    // All five header switches go off together. The blank line belongs to the header, so it must
    // vanish too and the order number comes first.
    show.showRestaurantName = show.showBranch = show.showCashCounter = show.showDateTime =
        show.showTaxNumber = false;
  });
  EXPECT_EQ(receipt().first(), QStringLiteral("Order #\t1001\tرقم الطلب"));
  // Only the tax number on: a header of one line and its empty line.
  editTemplate([](PrintTemplateSettings& show) { show.showTaxNumber = true; });
  EXPECT_EQ(receipt().mid(0, 3), (QStringList{kFullReceipt[4], QString(), kFullReceipt[6]}));
  // A blank tax number is no header line at all.
  setTaxNumber(QStringLiteral("  "));
  // The tax switch is still on here, but its line has nothing to print, so the header counts as
  // empty and its blank line goes as well.
  EXPECT_EQ(receipt().first(), kFullReceipt[6]);
}

TEST_F(PrintTextsTest, FallbackValues) {
  ticket->number = QString();
  // The counter number is looked up in steps: a blank one on the ticket gives way to the cashier
  // number of the user who opened it, here 7, and if that is blank too, a dash is printed.
  ticket->cashCounterNumber = QStringLiteral("  ");
  QStringList lines = receipt();
  EXPECT_TRUE(lines.contains(QStringLiteral("Order #\t-\tرقم الطلب")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Cash Counter #\t7\tرقم الكاشير")));
  // A changed copy takes the user's place on the ticket; the original user object stays as it was.
  auto nameless = std::make_shared<models::AppUser>(*ticket->openedBy);
  nameless->cashierNumber = QString();
  nameless->name = QStringLiteral(" ");
  ticket->openedBy = nameless;
  lines = receipt();
  EXPECT_TRUE(lines.contains(QStringLiteral("Cash Counter #\t-\tرقم الكاشير")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Opened by\t-\tالمستخدم")));
  // A ticket of a branch the store does not know prints the first branch.
  ticket->branchId = QStringLiteral("branch-gone");
  EXPECT_TRUE(receipt().contains(QStringLiteral("Branch\tMain Branch\tالفرع")));
}

TEST_F(PrintTextsTest, TaxNumberComesFromTheTicketsBranchLocation) {
  auto other = std::make_shared<models::BusinessLocation>();
  other->id = QStringLiteral("loc-2");
  other->branchId = QStringLiteral("branch-2");
  other->taxNumber = QStringLiteral("TN-2");
  // The copy keeps branch-2, so two locations now share one branch and the choice between them can
  // be tested.
  auto third = std::make_shared<models::BusinessLocation>(*other);
  third->id = QStringLiteral("loc-3");
  third->taxNumber = QStringLiteral("TN-3");
  auto in = store::internals(*store);
  // The order of these inserts matters: loc-2 goes in first and is therefore the branch's first
  // location in the last check.
  in.insert(other);
  in.insert(third);
  // The branch has to be known to the store, or the branch line would fall back to the first
  // branch instead of Harbour.
  in.insert(std::make_shared<models::RestaurantBranch>(models::RestaurantBranchFields{
      .id = QStringLiteral("branch-2"), .name = QStringLiteral("Harbour")}));

  ticket->branchId = QStringLiteral("branch-2");
  // The selected location wins when it belongs to the ticket's branch, so TN-3 is printed although
  // loc-2 comes earlier.
  in.setSelectedLocationId(QStringLiteral("loc-3"));
  EXPECT_TRUE(receipt().contains(QStringLiteral("VAT No\tTN-3\tالرقم الضريبي")));
  EXPECT_TRUE(receipt().contains(QStringLiteral("Branch\tHarbour\tالفرع")));
  // The selected location is of another branch: the branch's first location counts.
  in.setSelectedLocationId(QStringLiteral("loc1"));
  EXPECT_TRUE(receipt().contains(QStringLiteral("VAT No\tTN-2\tالرقم الضريبي")));
}

TEST_F(PrintTextsTest, ReturnedAndGiftedLines) {
  auto cake = std::make_shared<models::MenuItem>(models::MenuItemFields{
      .id = QStringLiteral("menu-2"), .name = QStringLiteral("Cake"), .price = 1.2});
  // A returned line keeps its quantity of 2 but gets the RETURN mark and a negative amount,
  // -5.000.
  models::changeable(ticket->lines.front()).returned = true;
  auto gift = std::make_shared<models::TicketLine>();
  gift->item = cake;
  gift->quantity = 1;
  // A gifted line prints 0.000 in spite of the item's price of 1.2, and its text carries no mark.
  gift->gifted = true;
  ticket->lines.push_back(gift);
  const QStringList lines = receipt();
  const qsizetype first = lines.indexOf(kDashes);
  // With no rule found, indexOf gives -1 and the slice below would say nothing useful, so the test
  // stops here.
  ASSERT_GE(first, 0);
  // Four lines from the first rule on: the opening rule, the two items in ticket order and the
  // closing rule.
  EXPECT_EQ(lines.mid(first, 4),
            (QStringList{kDashes, QStringLiteral("2 x RETURN Burger\t-5.000\t"),
                         QStringLiteral("1 x Cake\t0.000\t"), kDashes}));
}

TEST_F(PrintTextsTest, CashLinesOnlyWhenChangeIsDue) {
  struct Case {
    models::PaymentType type;
    double tendered;
    bool printed;
  };
  // The amount paid is 5.25, so the cash cases leave change of 0, about 0.001 and about 0.0025.
  // The 0.001 still counts as no change, while 0.0025 prints the lines. The card case has 4.75
  // left over but prints none, because the payment type decides first.
  const Case cases[] = {
      {models::PaymentType::cash, 5.25, false},
      {models::PaymentType::cash, 5.251, false},
      {models::PaymentType::cash, 5.2525, true},
      {models::PaymentType::card, 10, false},
  };
  for (const Case& c : cases) {
    auto& payment = models::changeable(ticket->payments.front());
    payment.type = c.type;
    payment.tenderedAmount = c.tendered;
    payment.changeDue = c.tendered - payment.amount;
    // Both lines have to appear exactly once for the pair to count as printed.
    const bool printed = receipt().filter(QStringLiteral("Cash received")).size() == 1 &&
                         receipt().filter(QStringLiteral("Change due")).size() == 1;
    EXPECT_EQ(printed, c.printed) << c.tendered;
  }
}

TEST_F(PrintTextsTest, ReferencesAndSources) {
  struct Case {
    models::SaleType saleType;
    // The plate field does double duty: drive-thru sales print it as the car plate, while the
    // first and the staff case print it as the table. The source likewise appears as staff name or
    // online source, depending on the sale type.
    QString plate, color, source;
    // The first two lists hold whole lines that must be present; the last holds fragments that
    // must appear in neither text.
    QStringList receiptHas, kitchenHas, neitherHas;
  };
  const Case cases[] = {
      {models::SaleType::quorvel,
       QStringLiteral("A12"),
       QString(),
       QString(),
       {QStringLiteral("Table\tA12\tالطاولة")},
       {QStringLiteral("Table\tA12\tالطاولة")},
       {QStringLiteral("Car color")}},
      {models::SaleType::driveThru,
       QStringLiteral("ABC 1"),
       QStringLiteral(" #ff0000 "),
       QString(),
       {QStringLiteral("Car plate\tABC 1\tرقم السيارة"),
        QStringLiteral("Car color\tRed\tلون السيارة")},
       {QStringLiteral("Car plate\tABC 1\tرقم السيارة"),
        QStringLiteral("Car color\tRed\tلون السيارة")},
       {}},
      {models::SaleType::staffOrders,
       QStringLiteral("T4"),
       QString(),
       QStringLiteral("Ali"),
       {QStringLiteral("Staff\tAli\tالموظف"), QStringLiteral("Table\tT4\tالطاولة")},
       {QStringLiteral("Staff\tAli\tالموظف")},
       {QStringLiteral("Online source")}},
      {models::SaleType::online,
       QString(),
       QString(),
       QStringLiteral("Talabat"),
       {QStringLiteral("Online source\tTalabat\tمصدر الطلب")},
       {},
       {QStringLiteral("Table\t"), QStringLiteral("Car plate")}},
  };
  for (const Case& c : cases) {
    // Each case sets all four fields, empty ones included, so nothing of the previous case is left
    // on the ticket. The colour " #ff0000 " is trimmed and printed by name, as Red.
    ticket->saleType = c.saleType;
    ticket->carPlate = c.plate;
    ticket->carColorHex = c.color;
    ticket->onlineSourceName = c.source;
    const QStringList r = receipt();
    const QStringList k = kitchen();
    const std::string name = models::saleTypeLabel(c.saleType).toStdString();
    for (const QString& line : c.receiptHas) EXPECT_TRUE(r.contains(line)) << name;
    for (const QString& line : c.kitchenHas) EXPECT_TRUE(k.contains(line)) << name;
    for (const QString& text : c.neitherHas) {
      // filter() matches part of a line, whereas contains() on a list, used above, needs the whole
      // line to be equal.
      EXPECT_TRUE(r.filter(text).isEmpty()) << name << " " << text.toStdString();
      EXPECT_TRUE(k.filter(text).isEmpty()) << name << " " << text.toStdString();
    }
  }
  // The online source is a receipt line only.
  EXPECT_TRUE(kitchen().filter(QStringLiteral("Talabat")).isEmpty());
}

TEST_F(PrintTextsTest, TaxQrBlock) {
  // The payload is set while the switch is still off, which shows that a payload alone does not
  // bring up the block. Its outer spaces are trimmed in print.
  ticket->invoiceQrPayload = QStringLiteral("  AQVRdW9ydmVs  ");
  EXPECT_EQ(receipt(), kFullReceipt);  // switched off by default
  store->updateSettings([&](models::PosSettings& st) { st.eInvoiceQrOnReceiptEnabled = true; });
  // The block sits at the very end, just before the closing rule, with a blank line of its own
  // ahead of it.
  const QStringList lines = receipt();
  EXPECT_EQ(
      lines.mid(lines.size() - 3),
      (QStringList{QString(), QStringLiteral("Tax QR\tAQVRdW9ydmVs\tرمز الفاتورة"), kEquals}));
  // With the switch on, a payload of spaces alone prints neither the block nor its blank line.
  ticket->invoiceQrPayload = QStringLiteral("   ");
  EXPECT_EQ(receipt(), kFullReceipt);
}

// A guest's plate or a note-like name must not make columns, lines or rules of its own.
TEST_F(PrintTextsTest, DataCannotForgeLayout) {
  ticket->saleType = models::SaleType::driveThru;
  // A tab, a carriage return and a line feed each become one space, so "\r\n" leaves two spaces in
  // the expected line below.
  ticket->carPlate = QStringLiteral("X1\tPaid\r\n==========");
  auto forged = std::make_shared<models::MenuItem>(*ticket->lines.front()->item);
  forged->name = QStringLiteral("Burger\n--------\tFree");
  models::changeable(ticket->lines.front()).item = forged;
  store->updateSettings(
      [&](models::PosSettings& st) { st.businessName = QStringLiteral("Quorvel\tCafe"); });
  const QStringList r = receipt();
  EXPECT_TRUE(r.contains(QStringLiteral("Car plate\tX1 Paid  ==========\tرقم السيارة")));
  EXPECT_TRUE(r.contains(QStringLiteral("2 x Burger -------- Free\t5.000\t")));
  EXPECT_TRUE(r.contains(QStringLiteral("Restaurant Name\tQuorvel Cafe\tاسم المطعم")));
  // The only full-width rule of equals signs is the receipt's own closing one; the run from the
  // plate stays inside its cell.
  EXPECT_EQ(r.count(kEquals), 1);
  EXPECT_TRUE(kitchen().contains(QStringLiteral("2 x Burger -------- Free")));
  // The test page puts the business name on its first line, so a tab in the name must become a
  // space there too.
  EXPECT_EQ(store::internals(*store)
                ._testPrintContent(store->now(), QStringLiteral("P\n1"), QStringLiteral("T"))
                .split(u'\n')
                .first(),
            QStringLiteral("Quorvel Cafe"));
  // The stored data itself is left as it was.
  EXPECT_EQ(ticket->carPlate, QStringLiteral("X1\tPaid\r\n=========="));
}

TEST_F(PrintTextsTest, KitchenTicket) {
  // The ticket has no plate, so a table sale prints no table reference line here.
  ticket->saleType = models::SaleType::table;
  // Differs from the receipt: items come without price or tabs, the total has no currency, a
  // single rule stands above the items and nothing closes the ticket.
  const QStringList expected = {
      QStringLiteral("Kitchen Order #\t1001\tطلب المطبخ"),
      QStringLiteral("Branch\tMain Branch\tالفرع"),
      QStringLiteral("Cash Counter #\t2\tرقم الكاشير"),
      QStringLiteral("Date and Time\t2024-03-05 14:07\tالتاريخ والوقت"),
      QStringLiteral("Sales type\tTable\tنوع البيع"),
      QStringLiteral("Opened by\tSara\tالمستخدم"),
      kDashes,
      QStringLiteral("2 x Burger"),
      QStringLiteral("Total\t5.250\tالإجمالي"),
  };
  EXPECT_EQ(kitchen(), expected);

  // Returned lines carry no flag in the kitchen; without the total the items end the ticket.
  models::changeable(ticket->lines.front()).returned = true;
  editTemplate([](PrintTemplateSettings& show) { show.showTotal = false; });
  EXPECT_EQ(kitchen().last(), QStringLiteral("2 x Burger"));
  editTemplate([](PrintTemplateSettings& show) { show.showItems = false; });
  // The total is still off from the edit before. Without items their rule goes too, which leaves
  // the line of the opening user as the last one.
  EXPECT_EQ(kitchen().last(), QStringLiteral("Opened by\tSara\tالمستخدم"));
}

TEST_F(PrintTextsTest, KitchenItemNamesFollowTheKitchenLanguage) {
  // The Arabic name is blank, so this item must print its main name, trimmed to "Water", in every
  // language tried below.
  auto water =
      std::make_shared<models::MenuItem>(models::MenuItemFields{.id = QStringLiteral("menu-3"),
                                                                .name = QStringLiteral(" Water "),
                                                                .nameAr = QStringLiteral("  ")});
  auto line = std::make_shared<models::TicketLine>();
  line->item = water;
  line->quantity = 3;
  ticket->lines.push_back(line);
  struct Case {
    QString code;
    QString burger;
  };
  // The code is trimmed, its case is ignored and a region suffix does not matter: " AR-om " works
  // like "ar". A code such as "fr" falls back to the main name.
  const Case cases[] = {
      {QStringLiteral("en"), QStringLiteral("2 x Burger")},
      {QStringLiteral(" AR-om "), QStringLiteral("2 x برجر")},
      {QStringLiteral("ar"), QStringLiteral("2 x برجر")},
      {QStringLiteral("fr"), QStringLiteral("2 x Burger")},
  };
  for (const Case& c : cases) {
    store->updateSettings([&](models::PosSettings& st) { st.kitchenLanguageCode = c.code; });
    const QStringList lines = kitchen();
    EXPECT_TRUE(lines.contains(c.burger)) << c.code.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("3 x Water"))) << c.code.toStdString();
  }
}

TEST_F(PrintTextsTest, TestPage) {
  store->updateSettings(
      [&](models::PosSettings& st) { st.businessName = QStringLiteral(" Quorvel Cafe "); });
  const core::DateTime time = core::DateTime::fromFields(2024, 3, 5, 9, 7, 5, 42);
  // The whole string is compared, not a list of lines, so the final line break counts too. The
  // business name keeps its outer spaces here, and the title is put in capitals.
  EXPECT_EQ(store::internals(*store)._testPrintContent(time, QStringLiteral("Front Counter"),
                                                       QStringLiteral("Receipt test print")),
            QStringLiteral(" Quorvel Cafe \n") + kDashes +
                QStringLiteral("\nRECEIPT TEST PRINT\nPrinter: Front Counter\n"
                               "Time: 2024-03-05 09:07:05\n") +
                kDashes + QStringLiteral("\nPrinter setup OK\n") + kDashes + u'\n');
  // Fractions of a second are not printed, however many there are.
  const QStringList withMicros = linesOf(store::internals(*store)._testPrintContent(
      time.addMicroseconds(598262), QStringLiteral("Kitchen"),
      QStringLiteral("Kitchen test print")));
  // Index 0 is the business name and 1 the rule, so the title is at 2, the printer at 3 and the
  // time at 4.
  EXPECT_EQ(withMicros[2], QStringLiteral("KITCHEN TEST PRINT"));
  EXPECT_EQ(withMicros[4], QStringLiteral("Time: 2024-03-05 09:07:05"));
}

// These helpers are called on the type itself, so no store or ticket is needed and the fixture is
// left out.
TEST(PrintHelpersTest, SeparatorsAndDates) {
  using S = store::PrintTexts;
  EXPECT_EQ(S::printSeparator(), kDashes);
  // Only the first character of the argument is repeated, so the plus sign has no effect; an empty
  // argument gives dashes, as the default does.
  EXPECT_EQ(S::printSeparator(QStringLiteral("=+")), kEquals);
  EXPECT_EQ(S::printSeparator(QString()), kDashes);
  // Month, day, hour and minute are padded to two digits, but the year is not: 987 stays three
  // digits long.
  EXPECT_EQ(S::printDateTime(core::DateTime::fromFields(987, 1, 2, 3, 4)),
            QStringLiteral("987-01-02 03:04"));
  // A UTC time prints in local time.
  const core::DateTime local = core::DateTime::fromFields(2024, 12, 31, 23, 59);
  // Starting from a local time and converting it to UTC makes the expected text the same in
  // whatever time zone the test runs.
  EXPECT_EQ(S::printDateTime(local.toUtc()), QStringLiteral("2024-12-31 23:59"));
  // A value made only of whitespace, tabs included, counts as blank and prints as a dash.
  EXPECT_EQ(S::printValue(QStringLiteral(" \t ")), QStringLiteral("-"));
}

}  // namespace
