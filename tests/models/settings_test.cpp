/*
 * Checks the values a default-constructed PosSettings starts with, the currency filter, and the
 * lookups that turn tax enums into codes and labels. The tests build their own records or call
 * free functions, so they share no state and can run in any order. String results pass through
 * text() before they are compared with literals. Tests that walk a table stream the index, input
 * or enum name, so a failure points at its row.
 */
#include "models/settings.h"

#include <gtest/gtest.h>

#include "support/test_values.h"

namespace models {
namespace {

using test_values::text;

TEST(PosSettingsTest, FreshSettingsDefaults) {
  const PosSettings s;
  EXPECT_EQ(text(s.businessName), "Quorvel");
  EXPECT_EQ(text(s.currency), "OMR");
  // Tax rates are fractions, so 0.05 means 5 %. The comparison is exact, which works because the
  // default has to be the same double as this literal.
  EXPECT_EQ(s.defaultTaxRate, 0.05);
  EXPECT_EQ(s.taxAuthorityProfile, TaxAuthorityProfile::none);
  EXPECT_EQ(s.eInvoiceSubmissionModel, EInvoiceSubmissionModel::none);
  EXPECT_EQ(s.nfcTransactionTimeoutSeconds, 60);
  EXPECT_EQ(text(s.receiptPrinter), "Front Counter");
  EXPECT_EQ(text(s.kitchenPrinter), "Kitchen");
  EXPECT_TRUE(s.receiptBackupPrinter.isEmpty());
  EXPECT_TRUE(s.printerFailoverEnabled);
  EXPECT_EQ(text(s.customerMenuToken), "quorvel");
  EXPECT_FALSE(s.quorvelTokenRotatedAt.has_value());
  EXPECT_EQ(text(s.firestoreRestaurantPath), "restaurants/main");
  EXPECT_EQ(s.databaseMode, DatabaseMode::localOnly);
  EXPECT_EQ(text(s.backupStatus), "Offline only. Local database is used on this device.");
  EXPECT_EQ(text(s.syncMode), "Offline only");
  EXPECT_EQ(s.deviceLayoutMode, DeviceLayoutMode::auto_);
  EXPECT_EQ(text(s.whatsAppReadyTemplatePreview),
            "Hello, your order {order_number} from {business_name} is ready. "
            "{collection_reference}");
  // A site address: secure scheme and host, no path or trailing slash.
  EXPECT_TRUE(s.adminDomain.startsWith("https://"));
  EXPECT_FALSE(s.adminDomain.mid(8).contains('/'));

  const PrintTemplateSettings& t = s.printTemplate;
  // The flags are copied into one list, so a failure does not tell which of them is off. A new
  // flag that should start on has to be added here by hand.
  for (bool on :
       {t.showArabicLabels, t.showRestaurantName, t.showBranch, t.showCashCounter, t.showDateTime,
        t.showTaxNumber, t.showOrderNumber, t.showSalesType, t.showSource, t.showCustomerReference,
        t.showCarColor, t.showOpenedBy, t.showItems, t.showSubtotal, t.showTax, t.showTotal,
        t.showPaid, t.showBalance, t.showCashDetails}) {
    EXPECT_TRUE(on);
  }
}

TEST(PosSettingsTest, SalePrintRoutesStartInSaleTypeOrder) {
  const PosSettings s;
  // The rows stand in the order in which iterating salePrintRoutes yields them, so this checks the
  // order as well as the routes.
  const std::pair<SaleType, PrintRoute> expected[] = {
      {SaleType::table, PrintRoute::both},       {SaleType::quick, PrintRoute::reception},
      {SaleType::online, PrintRoute::both},      {SaleType::quorvel, PrintRoute::both},
      {SaleType::staffOrders, PrintRoute::both}, {SaleType::driveThru, PrintRoute::both},
  };
  // This has to stop the test on a mismatch: the loop below indexes expected[i] once per route and
  // would run past the array if there were more routes than rows.
  ASSERT_EQ(s.salePrintRoutes.size(), std::size(expected));
  size_t i = 0;
  for (const auto& [type, route] : s.salePrintRoutes) {
    EXPECT_EQ(type, expected[i].first) << i;
    EXPECT_EQ(route, expected[i].second) << i;
    ++i;
  }
  // Each record owns its routes.
  PosSettings other;
  other.salePrintRoutes[SaleType::quick] = PrintRoute::none;
  EXPECT_EQ(s.salePrintRoutes.at(SaleType::quick), PrintRoute::reception);
}

TEST(NormalizedGulfCurrencyTest, AcceptsGulfCodesOnly) {
  // Letter case is folded, but blanks are not trimmed: "sar" gives SAR, while " SAR" falls back to
  // OMR. Other codes, longer strings such as "SARR" and the empty string fall back to OMR too.
  const std::pair<const char*, const char*> cases[] = {
      {"OMR", "OMR"}, {"sar", "SAR"}, {"aEd", "AED"},  {"QAR", "QAR"},
      {"bhd", "BHD"}, {"KWD", "KWD"}, {" SAR", "OMR"}, {"SAR ", "OMR"},
      {"USD", "OMR"}, {"", "OMR"},    {"SARR", "OMR"},
  };
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(text(normalizedGulfCurrency(code)), expected) << '"' << code << '"';
  }
}

TEST(TaxLabelsTest, CountryCodesAndLabels) {
  // The table is written by hand and not derived from the enum, so a new profile is covered only
  // once it has a row here.
  const std::pair<TaxAuthorityProfile, const char*> countries[] = {
      {TaxAuthorityProfile::none, ""},      {TaxAuthorityProfile::omanFawtara, "OM"},
      {TaxAuthorityProfile::uaeEis, "AE"},  {TaxAuthorityProfile::saudiZatca, "SA"},
      {TaxAuthorityProfile::bahrain, "BH"}, {TaxAuthorityProfile::qatar, "QA"},
      {TaxAuthorityProfile::kuwait, "KW"},
  };
  for (const auto& [profile, code] : countries) {
    EXPECT_EQ(text(taxAuthorityCountryCode(profile)), code) << text(core::enumName(profile));
  }

  EXPECT_EQ(text(taxInvoiceKindLabel(TaxInvoiceKind::simplifiedB2c)), "Simplified B2C invoice");
  EXPECT_EQ(text(taxInvoiceKindLabel(TaxInvoiceKind::standardB2b)), "Standard B2B invoice");
  EXPECT_EQ(text(taxInvoiceKindLabel(TaxInvoiceKind::creditNote)), "Credit note");
  EXPECT_EQ(text(taxInvoiceKindLabel(TaxInvoiceKind::debitNote)), "Debit note");

  EXPECT_EQ(text(eInvoiceSubmissionModelLabel(EInvoiceSubmissionModel::none)),
            "No online tax submission");
  EXPECT_EQ(text(eInvoiceSubmissionModelLabel(EInvoiceSubmissionModel::directAuthorityApi)),
            "Direct authority API");
  EXPECT_EQ(text(eInvoiceSubmissionModelLabel(EInvoiceSubmissionModel::accreditedServiceProvider)),
            "Accredited service provider");
  EXPECT_EQ(text(eInvoiceSubmissionModelLabel(EInvoiceSubmissionModel::peppolFiveCorner)),
            "Peppol / five-corner model");
}

}  // namespace
}  // namespace models
