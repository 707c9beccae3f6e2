/*
 * Builds fixed sales and checks the invoice payload made from them down to the last byte. Ticket,
 * settings, branch and location go into canonicalInvoicePayload, canonicalize turns the resulting
 * JSON into one text with sorted keys, and hashCanonicalPayload takes the SHA-256 of that text.
 * Two complete sales are held against texts and hashes worked out outside the program. The other
 * tests change one thing in a sale and look at the affected field, the sign of a zero or the hash.
 */
#include "einvoice/gcc_einvoice_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/json_text.h"
#include "einvoice/gcc_einvoice_service_internal.h"

namespace einvoice {
namespace {

using core::DateTime;
using models::BusinessLocation;
using models::MenuItem;
using models::PosSettings;
using models::RestaurantBranch;
using models::Ticket;
using models::TicketLine;
using models::TicketPayment;

// 2025-03-01T09:00:05.250Z and friends, as the local times the records hold.
DateTime at(std::int64_t micros) { return DateTime::fromMicrosecondsSinceEpoch(micros); }
// The payload writes times in UTC, so the expected texts hold in any zone of the machine. kPaidAt
// has microseconds and appears as .123456Z, while kIssuedAt ends on a whole millisecond and
// appears as .123Z.
const DateTime kOpenedAt = at(1740819605250000);
const DateTime kPaidAt = at(1740820530123456);
const DateTime kIssuedAt = at(1740820530123000);
// Goes into previousInvoiceHash unchanged, which ties an invoice to the one before it.
const QString kPreviousHash =
    QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// The tax rate is a fraction, so 0.15 means 15 percent.
std::shared_ptr<MenuItem> item(const char* id, const char* name, double price, double taxRate) {
  auto m = std::make_shared<MenuItem>();
  m->id = QString::fromUtf8(id);
  m->name = QString::fromUtf8(name);
  m->price = price;
  m->taxRate = taxRate;
  return m;
}

std::shared_ptr<TicketLine> line(const char* id, std::shared_ptr<MenuItem> menuItem, int quantity) {
  auto l = std::make_shared<TicketLine>();
  l->id = QString::fromUtf8(id);
  l->item = std::move(menuItem);
  l->quantity = quantity;
  return l;
}

// A Saudi sale with a modifier, a gifted, a returned and a free returned line, paid in cash.
struct SaudiSale {
  PosSettings settings;
  RestaurantBranch branch{{.id = QStringLiteral("branch-main")}};
  BusinessLocation location;
  Ticket ticket;

  SaudiSale() {
    // Many texts here and below have blanks around them on purpose: the expected text holds them
    // trimmed, which shows that the payload does the trimming and not the caller.
    settings.businessName = QStringLiteral("  Oasis Grill  ");
    settings.currency = QStringLiteral(" SAR ");
    settings.taxAuthorityProfile = models::TaxAuthorityProfile::saudiZatca;
    settings.sellerLegalNameArabic = QString::fromUtf8("مطعم الإعدادات");
    // Wins over the number of the branch, so the branch's own number does not appear in the
    // expected text.
    settings.sellerTaxRegistrationNumber = QStringLiteral(" 300000000000003 ");
    settings.eInvoiceProviderName = QStringLiteral(" Fatoora Direct ");
    settings.eInvoiceProviderEndpoint = QStringLiteral("https://sandbox.example/api/v1");
    settings.eInvoiceProviderAccountId = QStringLiteral("acct-9\t");
    settings.eInvoiceEnvironment = QStringLiteral(" sandbox ");

    branch.name = QStringLiteral(" Downtown ");
    branch.code = QStringLiteral(" DT1 ");
    // Blank counts as missing, so the seller's address is taken from the location: "12 Harbour
    // Rd".
    branch.address = QStringLiteral("   ");
    // For the Arabic name the branch comes before the settings, the other way round than for the
    // tax number.
    branch.legalNameArabic = QString::fromUtf8(" مطعم الواحة ");
    branch.taxRegistrationNumber = QStringLiteral("399999999900003");
    branch.commercialRegistrationNumber = QStringLiteral(" CR-77 ");

    location.id = QStringLiteral("loc-main");
    location.address = QStringLiteral(" 12 Harbour Rd ");
    location.taxNumber = QStringLiteral("LOC-TAX");
    location.branchId = QStringLiteral("branch-main");

    ticket.id = QStringLiteral("ticket-1");
    ticket.number = QStringLiteral("1042");
    ticket.openedAt = kOpenedAt;
    ticket.branchId = QStringLiteral("branch-main");
    ticket.saleType = models::SaleType::quick;
    ticket.portalClientIp = QStringLiteral(" 10.0.0.7 ");
    // With no customer on the ticket, the trimmed plate is what the payload gives as reference.
    // The colour below is written by its name, Red.
    ticket.carPlate = QStringLiteral(" ab 123 ");
    ticket.carColorHex = QStringLiteral("#ff0000");
    ticket.cashCounterNumber = QStringLiteral(" 2 ");
    ticket.status = models::TicketStatus::closed;
    ticket.note = QStringLiteral("  Extra \"spicy\"\nNo onions / less salt  ");
    // Subtotal 3.9 - 0.75 = 3.15, tax 0.585 - 0.1125 = 0.4725 and discount 0.5 give a total of
    // 3.1225. The text shows 0.473 and 3.123, each rounded from its own unrounded value.
    ticket.discount = 0.5;

    // The unit price includes the modifier: 1.2 + 0.1 = 1.3. Three of them make 3.9, with 0.585
    // tax and a line total of 4.485.
    auto shawarma = line("line-1", item("menu-1", "Shawarma", 1.2, 0.15), 3);
    shawarma->modifiers.push_back(std::make_shared<models::ModifierOption>(
        models::ModifierOption{QStringLiteral("mod-1"), QStringLiteral("Extra garlic"), 0.1}));
    // A gift keeps its unit price of 0.8 in the payload, but its subtotal, tax and total are 0.0.
    auto lemonade = line("line-2", item("menu-2", "Mint Lemonade", 0.8, 0.15), 2);
    lemonade->gifted = true;
    // A return counts negative: subtotal -0.75, tax -0.112 and total -0.863. The rounded parts add
    // up to -0.862, so the total cannot be worked out again from the written numbers.
    auto hummus = line("line-3", item("menu-3", "Hummus", 0.75, 0.15), 1);
    hummus->returned = true;
    // A return at price 0 gives -0.0, and the sign is part of the hashed text.
    auto water = line("line-4", item("menu-4", "Water", 0.0, 0.15), 2);
    water->returned = true;
    ticket.lines = {shawarma, lemonade, hummus, water};

    auto cash = std::make_shared<TicketPayment>();
    cash->id = QStringLiteral("pay-1");
    // The total is worked out from the lines and the discount, so the payment has to be made after
    // both are set.
    cash->amount = ticket.total();
    cash->paidAt = kPaidAt;
    cash->tenderedAmount = 10;
    // 10 - 3.1225 falls just below 6.8775 in binary and is written as 6.877.
    cash->changeDue = 10 - cash->amount;
    ticket.payments = {cash};
  }

  // The sequence, the uuid, the issue time and the previous hash are all handed in, so the same
  // sale gives the same payload each time.
  core::Json payload(int sequence = 2, const QString& uuid = QStringLiteral(
                                           "3b241101-e2bb-4255-8caf-4136c566a962")) const {
    return gccEInvoiceService().canonicalInvoicePayload(ticket, settings, &branch, &location,
                                                        sequence, uuid, kIssuedAt, kPreviousHash);
  }
};

// Written out by hand from the format; the hash was taken outside the program with
// printf '%s' '<text>' | sha256sum.
const char kSaudiSaleText[] =
    R"({"customerReference":{"buyerAddress":"","buyerName":"","buyerTaxRegistrationNumber":"",)"
    R"("customerId":"","onlineSourceName":"","portalClientIp":"10.0.0.7","portalClientMac":"",)"
    R"("reference":"ab 123","vehicleColor":"Red"},)"
    R"("invoice":{"creditNoteForInvoiceUuid":"","creditNoteForOrderNumber":"","currency":"SAR",)"
    R"("issuedAt":"2025-03-01T09:15:30.123Z","kind":"simplifiedB2c",)"
    R"("kindLabel":"Simplified B2C invoice","openedAt":"2025-03-01T09:00:05.250Z",)"
    R"("orderNumber":"1042",)"
    R"("previousInvoiceHash":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
    R"("qrPayloadStatus":"pending_provider_generator","saleType":"quick","sequence":2,)"
    R"("status":"closed","uuid":"3b241101-e2bb-4255-8caf-4136c566a962",)"
    R"("xmlPayloadStatus":"pending_provider_generator"},)"
    R"("lines":[)"
    R"({"gifted":false,"itemId":"menu-1","lineId":"line-1","lineTotal":4.485,)"
    R"("modifiers":[{"id":"mod-1","name":"Extra garlic","priceDelta":0.1}],"name":"Shawarma",)"
    R"("quantity":3,"returned":false,"subtotal":3.9,"tax":0.585,"taxRate":0.15,"unitPrice":1.3},)"
    R"({"gifted":true,"itemId":"menu-2","lineId":"line-2","lineTotal":0.0,"modifiers":[],)"
    R"("name":"Mint Lemonade","quantity":2,"returned":false,"subtotal":0.0,"tax":0.0,)"
    R"("taxRate":0.15,"unitPrice":0.8},)"
    R"({"gifted":false,"itemId":"menu-3","lineId":"line-3","lineTotal":-0.863,"modifiers":[],)"
    R"("name":"Hummus","quantity":1,"returned":true,"subtotal":-0.75,"tax":-0.112,)"
    R"("taxRate":0.15,"unitPrice":0.75},)"
    R"({"gifted":false,"itemId":"menu-4","lineId":"line-4","lineTotal":-0.0,"modifiers":[],)"
    R"("name":"Water","quantity":2,"returned":true,"subtotal":-0.0,"tax":-0.0,"taxRate":0.15,)"
    R"("unitPrice":0.0}],)"
    R"("note":"Extra \"spicy\"\nNo onions / less salt",)"
    R"("payments":[{"amount":3.123,"changeDue":6.877,"id":"pay-1",)"
    R"("paidAt":"2025-03-01T09:15:30.123456Z","tenderedAmount":10.0,"type":"cash"}],)"
    R"("profile":{"authority":"saudiZatca","b2bClearanceMode":"realtimeClearance",)"
    R"("b2cClearanceMode":"offlineReportWithin24Hours","countryCode":"SA",)"
    R"("environment":"sandbox","label":"Saudi ZATCA","providerAccountId":"acct-9",)"
    R"("providerEndpoint":"https://sandbox.example/api/v1","providerName":"Fatoora Direct",)"
    R"("qrFormat":"zatcaPhase2Tlv","qrFormatLabel":"Saudi ZATCA Phase 2 TLV QR",)"
    R"("requiresHashChain":true,"requiresProviderIntegration":true,"requiresReceiptQr":true,)"
    R"("submissionModel":"directAuthorityApi","submissionModelLabel":"Direct authority API",)"
    R"("xmlProfile":"ZATCA_FATOORA_UBL_2_1"},)"
    R"("schemaVersion":1,)"
    R"("seller":{"branchAddress":"12 Harbour Rd","branchCode":"DT1","branchId":"branch-main",)"
    R"("branchName":"Downtown","cashCounterNumber":"2","commercialRegistrationNumber":"CR-77",)"
    R"("nameAr":"مطعم الواحة","nameEn":"Oasis Grill","vatOrTaxNumber":"300000000000003"},)"
    R"("totals":{"balance":0.0,"discount":0.5,"paid":3.123,"serviceCharge":0.0,"subtotal":3.15,)"
    R"("tax":0.473,"total":3.123}})";
// Belongs to the bytes of the text above as UTF-8. After any change to that text the hash must be
// taken anew outside the program; copying the program's own result would prove nothing.
const char kSaudiSaleHash[] = "41eb571ad1a9d667eeb07005882fc3aea1a80b7b4cfab1a69830c405a329f9f2";

// A standard invoice of a store without branch or location, unpaid, under no tax profile but with
// a submission model chosen in the settings.
struct UnpaidSaleWithoutBranch {
  PosSettings settings;
  Ticket ticket;

  // What is not set here shows the defaults of the records in the expected text, such as the
  // currency OMR, the environment sandbox and the sale type table.
  UnpaidSaleWithoutBranch() {
    settings.sellerLegalNameArabic = QString::fromUtf8(" شركة الواحة للمطاعم ");
    settings.sellerCommercialRegistrationNumber = QStringLiteral("CR-1");
    // The settings' model is used even though the profile is none; the other profile members keep
    // the values of the empty row.
    settings.eInvoiceSubmissionModel = models::EInvoiceSubmissionModel::accreditedServiceProvider;

    ticket.id = QStringLiteral("ticket-7");
    ticket.number = QStringLiteral("7");
    // One microsecond past the full second, written as .000001Z.
    ticket.openedAt = at(1738367999000001);
    // Ids are copied as they are, blanks included, here and for the customer. The names and notes
    // around them are trimmed.
    ticket.branchId = QStringLiteral(" branch-x");
    ticket.customerId = QStringLiteral(" cust-1 ");
    ticket.onlineSourceName = QStringLiteral(" Talabat ");
    // This colour is written as its code in capitals, #00FF7F, and not as a name like the red of
    // the first sale.
    ticket.carColorHex = QStringLiteral(" #00ff7f ");
    ticket.taxInvoiceKind = models::TaxInvoiceKind::standardB2b;
    ticket.creditNoteForOrderNumber = QStringLiteral(" 41 ");
    ticket.status = models::TicketStatus::closed;
    ticket.note = QString::fromUtf16(u"Tab\there\u0001end");
    ticket.serviceCharge = 0.1;
    // 4 x 0.25 = 1.0, plus 5 percent tax and the service charge of 0.1, gives 1.15. Nothing is
    // paid, so the balance is 1.15 too.
    ticket.lines = {line("line-9", item("menu-9", "Karak Tea", 0.25, 0.05), 4)};
  }

  // Null for branch and location is allowed: the branch id then comes from the ticket and the
  // branch name is "Main Branch".
  core::Json payload() const {
    return gccEInvoiceService().canonicalInvoicePayload(
        ticket, settings, nullptr, nullptr, 1,
        QStringLiteral("00000000-0000-4000-8000-000000000000"), at(1738368000000250),
        QString(64, QLatin1Char('0')));
  }
};

const char kUnpaidSaleText[] =
    R"({"customerReference":{"buyerAddress":"","buyerName":"","buyerTaxRegistrationNumber":"",)"
    R"("customerId":" cust-1 ","onlineSourceName":"Talabat","portalClientIp":"",)"
    R"("portalClientMac":"","reference":"","vehicleColor":"#00FF7F"},)"
    R"("invoice":{"creditNoteForInvoiceUuid":"","creditNoteForOrderNumber":"41","currency":"OMR",)"
    R"("issuedAt":"2025-02-01T00:00:00.000250Z","kind":"standardB2b",)"
    R"("kindLabel":"Standard B2B invoice","openedAt":"2025-01-31T23:59:59.000001Z",)"
    R"("orderNumber":"7",)"
    R"("previousInvoiceHash":"0000000000000000000000000000000000000000000000000000000000000000",)"
    R"("qrPayloadStatus":"pending_provider_generator","saleType":"table","sequence":1,)"
    R"("status":"closed","uuid":"00000000-0000-4000-8000-000000000000",)"
    R"("xmlPayloadStatus":"pending_provider_generator"},)"
    R"("lines":[{"gifted":false,"itemId":"menu-9","lineId":"line-9","lineTotal":1.05,)"
    R"("modifiers":[],"name":"Karak Tea","quantity":4,"returned":false,"subtotal":1.0,)"
    R"("tax":0.05,"taxRate":0.05,"unitPrice":0.25}],)"
    R"("note":"Tab\there\u0001end",)"
    R"("payments":[],)"
    R"("profile":{"authority":"none","b2bClearanceMode":"notRequired",)"
    R"("b2cClearanceMode":"notRequired","countryCode":"","environment":"sandbox",)"
    R"("label":"Not selected","providerAccountId":"","providerEndpoint":"","providerName":"",)"
    R"("qrFormat":"none","qrFormatLabel":"No tax QR","requiresHashChain":false,)"
    R"("requiresProviderIntegration":false,"requiresReceiptQr":false,)"
    R"("submissionModel":"accreditedServiceProvider",)"
    R"("submissionModelLabel":"Accredited service provider","xmlProfile":"NONE"},)"
    R"("schemaVersion":1,)"
    R"("seller":{"branchAddress":"","branchCode":"","branchId":" branch-x",)"
    R"("branchName":"Main Branch","cashCounterNumber":"","commercialRegistrationNumber":"CR-1",)"
    R"("nameAr":"شركة الواحة للمطاعم","nameEn":"Quorvel","vatOrTaxNumber":""},)"
    R"("totals":{"balance":1.15,"discount":0.0,"paid":0.0,"serviceCharge":0.1,"subtotal":1.0,)"
    R"("tax":0.05,"total":1.15}})";
// Tied to the text above in the same way as the hash of the first sale.
const char kUnpaidSaleHash[] = "1912d9054d085a8a1d7de39723cc3b7606b514b5ef79971ddfb00b33fa19c3a2";

// The text is compared before the hash, because a differing hash alone does not show which field
// moved. The payload is built anew for each comparison, so it must also come out equal twice.
TEST(GccEInvoicePayload, CanonicalTextAndHashOfFixedSales) {
  const SaudiSale saudi;
  EXPECT_EQ(canonicalize(saudi.payload()), QString::fromUtf8(kSaudiSaleText));
  EXPECT_EQ(gccEInvoiceService().hashCanonicalPayload(saudi.payload()),
            QString::fromLatin1(kSaudiSaleHash));

  const UnpaidSaleWithoutBranch unpaid;
  EXPECT_EQ(canonicalize(unpaid.payload()), QString::fromUtf8(kUnpaidSaleText));
  EXPECT_EQ(gccEInvoiceService().hashCanonicalPayload(unpaid.payload()),
            QString::fromLatin1(kUnpaidSaleHash));
}

// Multiplying by 1000 and rounding would be wrong for 6.8774999999999995: the product becomes
// exactly 6877.5 and would go up to 6.878. Unlike core::amountText, which writes "0.000" for
// -0.0004, this rounding keeps the minus sign.
TEST(GccEInvoicePayload, Round3RoundsTheExactValueAndKeepsTheSign) {
  struct Case {
    double in;
    const char* text;
  };
  const Case cases[] = {
      {0.0625, "0.063"},  // an exact half goes away from zero
      {-0.0625, "-0.063"},
      {6.8774999999999995, "6.877"},  // just below the half, though x * 1000 rounds to .5
      {1.0005, "1.0"},                // 1.000499999... in binary
      {2.675, "2.675"},
      {1500, "1500.0"},
      {-0.0004, "-0.0"},  // a tiny negative value keeps its sign
      {0.0004, "0.0"},
      {-0.0, "-0.0"},
      {1e21, "1e+21"},
  };
  for (const Case& c : cases) {
    // Compared as text, since 0.0 and -0.0 are equal as numbers.
    EXPECT_EQ(core::doubleText(_round3(c.in)), c.text) << c.in;
  }
}

// A blank source counts as missing and the next one is asked. The tax number goes from settings to
// branch to location, the registration number from settings to branch, the address from branch to
// location and the Arabic name from branch to settings.
TEST(GccEInvoicePayload, SellerFallbacks) {
  struct Case {
    const char* name;
    // Alters a finished SaudiSale just before its payload is built.
    std::function<void(SaudiSale&)> change;
    const char* field;
    const char* expected;
  };
  const Case cases[] = {
      {"blank branch name", [](SaudiSale& s) { s.branch.name = QStringLiteral("  "); },
       "branchName", "Main Branch"},
      {"branch address wins",
       [](SaudiSale& s) { s.branch.address = QStringLiteral(" 1 Branch St "); }, "branchAddress",
       "1 Branch St"},
      {"settings tax number wins", [](SaudiSale&) {}, "vatOrTaxNumber", "300000000000003"},
      {"branch tax number next",
       [](SaudiSale& s) { s.settings.sellerTaxRegistrationNumber = QStringLiteral(" "); },
       "vatOrTaxNumber", "399999999900003"},
      {"location tax number last",
       [](SaudiSale& s) {
         // Both numbers that come earlier must be taken away before the one of the location is
         // reached.
         s.settings.sellerTaxRegistrationNumber.clear();
         s.branch.taxRegistrationNumber = QStringLiteral(" ");
       },
       "vatOrTaxNumber", "LOC-TAX"},
      {"settings registration wins",
       [](SaudiSale& s) { s.settings.sellerCommercialRegistrationNumber = QStringLiteral("CR-S"); },
       "commercialRegistrationNumber", "CR-S"},
      {"settings Arabic name without a branch one",
       [](SaudiSale& s) { s.branch.legalNameArabic = QStringLiteral(" "); }, "nameAr",
       "مطعم الإعدادات"},
  };
  for (const Case& c : cases) {
    // A new sale for each case, so that no change carries over into the next.
    SaudiSale sale;
    c.change(sale);
    EXPECT_EQ(sale.payload()["seller"][c.field], c.expected) << c.name;
  }

  // Without a branch or a location, the settings' numbers or nothing.
  SaudiSale bare;
  // The sale still owns a branch and a location, but null is passed for both, so nothing of theirs
  // may appear. With the settings' number cleared as well, no tax number is left and the field is
  // an empty text, not absent.
  bare.settings.sellerTaxRegistrationNumber.clear();
  const core::Json seller = gccEInvoiceService().canonicalInvoicePayload(
      bare.ticket, bare.settings, nullptr, nullptr, 1, {}, kIssuedAt, {})["seller"];
  EXPECT_EQ(seller["branchName"], "Main Branch");
  EXPECT_EQ(seller["branchCode"], "");
  EXPECT_EQ(seller["branchAddress"], "");
  EXPECT_EQ(seller["vatOrTaxNumber"], "");
  EXPECT_EQ(seller["commercialRegistrationNumber"], "");
  EXPECT_EQ(seller["nameAr"], "مطعم الإعدادات");
}

// Only the model and its label give way to the settings; the QR format stays that of the Saudi
// profile. effectiveEInvoiceSubmissionModel has to name the same model as the payload.
TEST(GccEInvoicePayload, SubmissionModelOfTheSettingsReplacesTheProfiles) {
  SaudiSale sale;
  sale.settings.eInvoiceSubmissionModel = models::EInvoiceSubmissionModel::peppolFiveCorner;
  const core::Json profile = sale.payload()["profile"];
  EXPECT_EQ(profile["submissionModel"], "peppolFiveCorner");
  EXPECT_EQ(profile["submissionModelLabel"], "Peppol / five-corner model");
  EXPECT_EQ(profile["qrFormat"], "zatcaPhase2Tlv");
  EXPECT_EQ(effectiveEInvoiceSubmissionModel(sale.settings),
            models::EInvoiceSubmissionModel::peppolFiveCorner);
}

TEST(GccEInvoicePayload, FinalPaymentJustAboveTheTotalWritesANegativeZeroBalance) {
  Ticket ticket;
  ticket.lines = {line("line-1", item("menu-1", "Tea", 0.3, 0), 1)};
  // Two payments are needed: 0.1 + 0.2 is 0.30000000000000004 in binary, a little more than the
  // price of 0.3. A single payment of 0.3 would leave a plain zero.
  for (double amount : {0.1, 0.2}) {
    auto payment = std::make_shared<TicketPayment>();
    payment->amount = amount;
    ticket.payments.push_back(payment);
  }
  // Without a balance below zero the text check would not test the sign at all, so this is made
  // certain first.
  ASSERT_LT(ticket.balance(), 0);
  const QString text = canonicalize(gccEInvoiceService().canonicalInvoicePayload(
      ticket, PosSettings(), nullptr, nullptr, 1, {}, kIssuedAt, {})["totals"]);
  EXPECT_EQ(text, QStringLiteral(R"({"balance":-0.0,"discount":0.0,"paid":0.3,)"
                                 R"("serviceCharge":0.0,"subtotal":0.3,"tax":0.0,"total":0.3})"));
}

// The gift wins over the return: the amounts are 0.0, not the -0.0 that the returned free water of
// the Saudi sale has. Both flags are still written as true.
TEST(GccEInvoicePayload, AGiftedLineThatIsAlsoReturnedIsFreeWithoutASign) {
  Ticket ticket;
  auto both = line("line-1", item("menu-1", "Tea", 0.4, 0.05), 2);
  both->gifted = true;
  both->returned = true;
  ticket.lines = {both};
  const core::Json json = gccEInvoiceService().canonicalInvoicePayload(
      ticket, PosSettings(), nullptr, nullptr, 1, {}, kIssuedAt, {})["lines"][0];
  EXPECT_EQ(canonicalize(json),
            QStringLiteral(R"({"gifted":true,"itemId":"menu-1","lineId":"line-1","lineTotal":0.0,)"
                           R"("modifiers":[],"name":"Tea","quantity":2,"returned":true,)"
                           R"("subtotal":0.0,"tax":0.0,"taxRate":0.05,"unitPrice":0.4})"));
}

TEST(GccEInvoicePayload, HashFollowsEveryValueButNotTrimmedWhitespace) {
  const SaudiSale base;
  const QString baseHash = gccEInvoiceService().hashCanonicalPayload(base.payload());
  // A second sale built from nothing must give the same hash, so no clock, random number or
  // address in memory may enter the payload.
  EXPECT_EQ(gccEInvoiceService().hashCanonicalPayload(SaudiSale().payload()), baseHash);

  struct Case {
    const char* name;
    std::function<void(SaudiSale&)> change;
    // True if the payload must get another hash than the unchanged sale.
    bool changesHash;
  };
  // The hash sees only what the canonical text shows. A discount of 0.501 instead of 0.5 is a
  // visible thousandth, while 10.0004 tendered is written as 10.0 like before. The change due was
  // stored when the sale was built, so it does not move with the tendered amount.
  const Case cases[] = {
      {"one character of the note", [](SaudiSale& s) { s.ticket.note += QLatin1Char('!'); }, true},
      {"one thousandth of the discount", [](SaudiSale& s) { s.ticket.discount = 0.501; }, true},
      {"a line turned gifted",
       [](SaudiSale& s) { models::changeable(s.ticket.lines[0]).gifted = true; }, true},
      {"whitespace around the note",
       [](SaudiSale& s) {
         s.ticket.note = QStringLiteral("\t") + s.ticket.note + QStringLiteral(" ");
       },
       false},
      {"whitespace around the business name",
       [](SaudiSale& s) { s.settings.businessName = QStringLiteral("Oasis Grill\n"); }, false},
      {"a tendered amount that rounds to the same thousandth",
       [](SaudiSale& s) { models::changeable(s.ticket.payments[0]).tenderedAmount = 10.0004; },
       false},
  };
  for (const Case& c : cases) {
    // Built anew, because the changes reach into the line and payment records that the sale points
    // to.
    SaudiSale sale;
    c.change(sale);
    EXPECT_EQ(gccEInvoiceService().hashCanonicalPayload(sale.payload()) != baseHash, c.changesHash)
        << c.name;
  }
}

TEST(GccEInvoicePayload, HashIsTheDigestOfTheCanonicalTextAsUtf8) {
  // The keys come in the wrong order and the Arabic letters as escapes. The canonical text has "a"
  // before "b" and the letters themselves, and the whole number 1 stays "1" without ".0". The
  // digest is taken over the UTF-8 bytes, so other software can repeat it from the text alone.
  const core::Json value = core::Json::parse(R"({"b":"\u0645\u0637\u0639\u0645","a":[1,2.5]})");
  EXPECT_EQ(canonicalize(value), QString::fromUtf8(R"({"a":[1,2.5],"b":"مطعم"})"));
  // printf '%s' '{"a":[1,2.5],"b":"مطعم"}' | sha256sum
  EXPECT_EQ(gccEInvoiceService().hashCanonicalPayload(value),
            "9a9d42b77946a2c4aaa5afe10106d43e0ef7fbe425216ea56b3e35515f1cd711");
}

}  // namespace
}  // namespace einvoice
