/*
 * Checks how the settings record is read from JSON and written back. Reading is lenient: a missing
 * key, a wrong type or an unknown name gives a default, so a damaged snapshot still yields usable
 * settings. Writing is strict: key order, number and date forms and the protected form of secrets
 * are pinned. Several tests read, write and read again, because some values are normalised on the
 * way, such as the database mode, the sync mode and the installation number.
 */
#include "codecs/settings_codec.h"

#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "codecs/secret_protection.h"
#include "core/json_text.h"

using core::Json;
using models::DatabaseMode;
using models::PosSettings;
using models::PrintRoute;
using models::SaleType;
using namespace codecs;

namespace {

using codecs::testing::j;

// Lists the keys in the order the object yields them. The position checks below rely on the JSON
// type keeping insertion order; a type that sorts its keys would fail them.
QStringList keysOf(const Json& object) {
  QStringList keys;
  for (const auto& [key, value] : object.items()) keys.append(core::fromStd(key));
  return keys;
}

}  // namespace

TEST(SettingsCodec, EmptyOrNonObjectReadsDefaults) {
  // An array, null and a number stand for documents of the wrong shape: they read like an empty
  // object and do not throw.
  for (const char* text : {"{}", "[]", "null", "7"}) {
    SCOPED_TRACE(text);
    const PosSettings s = settingsFromJson(j(text));
    EXPECT_EQ(s.businessName, u"Quorvel");
    EXPECT_EQ(s.currency, u"OMR");
    EXPECT_EQ(s.taxLabel, u"VAT");
    EXPECT_DOUBLE_EQ(s.defaultTaxRate, 0.05);
    EXPECT_EQ(s.databaseMode, DatabaseMode::localOnly);
    EXPECT_EQ(s.syncMode, u"Offline only");
    EXPECT_EQ(s.backupStatus, u"Offline only. Local database is used on this device.");
    EXPECT_EQ(s.receiptPrinter, u"Front Counter");
    EXPECT_EQ(s.kitchenPrinter, u"Kitchen");
    EXPECT_EQ(s.customerMenuToken, u"quorvel");
    EXPECT_EQ(s.superAdminPasswordHash, u"");
    EXPECT_EQ(s.adminDomain, u"https://quorvel.app");
    EXPECT_EQ(s.nfcTransactionTimeoutSeconds, 60);
    EXPECT_FALSE(s.quorvelTokenRotatedAt.has_value());
    EXPECT_TRUE(s.printTemplate.showArabicLabels && s.printTemplate.showCashDetails);
    EXPECT_EQ(s.salePrintRoutes, models::defaultSalePrintRoutes());
    // Every default equals the record's own: the empty settings write as a fresh record does.
    EXPECT_EQ(core::compactJson(settingsToJson(s)), core::compactJson(settingsToJson({})));
  }
}

TEST(SettingsCodec, DatabaseModeAndSyncMode) {
  // The sync mode depends on the database mode. In local mode it is fixed to "Offline only",
  // whatever was stored. In hybrid mode a text of its own is kept after trimming, as with "Cloud
  // relay", while "ONLINE", "Offline First", blanks and non-texts give way to the standard hybrid
  // label. Mode names match by exact case, so "HybridOfflineFirst" falls back to local.
  struct Case {
    const char* json;
    DatabaseMode mode;
    const char* syncMode;
    const char* writtenMode;
  } cases[] = {
      {R"({"databaseMode":"firestoreOnline"})", DatabaseMode::hybridOfflineFirst,
       "Hybrid First Offline", "hybridOfflineFirst"},
      {R"({"databaseMode":"hybridOfflineFirst","syncMode":"ONLINE"})",
       DatabaseMode::hybridOfflineFirst, "Hybrid First Offline", "hybridOfflineFirst"},
      {R"({"databaseMode":"hybridOfflineFirst","syncMode":"Offline First"})",
       DatabaseMode::hybridOfflineFirst, "Hybrid First Offline", "hybridOfflineFirst"},
      {R"({"databaseMode":"hybridOfflineFirst","syncMode":"  Cloud relay \t"})",
       DatabaseMode::hybridOfflineFirst, "Cloud relay", "hybridOfflineFirst"},
      {R"({"databaseMode":"hybridOfflineFirst","syncMode":"   "})",
       DatabaseMode::hybridOfflineFirst, "Hybrid First Offline", "hybridOfflineFirst"},
      {R"({"databaseMode":"hybridOfflineFirst","syncMode":5})", DatabaseMode::hybridOfflineFirst,
       "Hybrid First Offline", "hybridOfflineFirst"},
      {R"({"syncMode":"Hybrid First Offline"})", DatabaseMode::localOnly, "Offline only",
       "localOnly"},
      {R"({"databaseMode":"HybridOfflineFirst","syncMode":"x"})", DatabaseMode::localOnly,
       "Offline only", "localOnly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const PosSettings s = settingsFromJson(j(c.json));
    EXPECT_EQ(s.databaseMode, c.mode);
    EXPECT_EQ(s.syncMode, QString::fromUtf8(c.syncMode));
    EXPECT_EQ(settingsToJson(s)["databaseMode"], c.writtenMode);
  }
  // This record is filled in code and never passed through the reader, so the writer has to turn
  // the online mode into the hybrid one by itself.
  PosSettings online;
  online.databaseMode = DatabaseMode::firestoreOnline;
  EXPECT_EQ(settingsToJson(online)["databaseMode"], "hybridOfflineFirst");
}

TEST(SettingsCodec, FieldFallbacks) {
  // The kitchen language follows the main language when it has no value of its own. It takes the
  // value after fallback: a languageCode of 3 reads as "en", and the kitchen then gets "en" as
  // well.
  PosSettings s = settingsFromJson(j(R"({"languageCode":"ar"})"));
  EXPECT_EQ(s.languageCode, u"ar");
  EXPECT_EQ(s.kitchenLanguageCode, u"ar");
  s = settingsFromJson(j(R"({"languageCode":"ar","kitchenLanguageCode":"en"})"));
  EXPECT_EQ(s.kitchenLanguageCode, u"en");
  s = settingsFromJson(j(R"({"languageCode":3})"));
  EXPECT_EQ(s.languageCode, u"en");
  EXPECT_EQ(s.kitchenLanguageCode, u"en");

  EXPECT_EQ(
      settingsFromJson(j(R"({"nfcTransactionTimeoutSeconds":"90"})")).nfcTransactionTimeoutSeconds,
      90);
  // A fractional number is cut, not rounded: 12.9 gives 12.
  EXPECT_EQ(
      settingsFromJson(j(R"({"nfcTransactionTimeoutSeconds":12.9})")).nfcTransactionTimeoutSeconds,
      12);

  // Wrong types take the defaults; texts are not trimmed; a currency is taken as written.
  s = settingsFromJson(j(R"({"businessName":true,"currency":" usd","defaultTaxRate":"0.15",
      "printerFailoverEnabled":"false","taxAuthorityProfile":"OmanFawtara",
      "deviceLayoutMode":"tablet","customerMenuToken":12,"quorvelTokenRotatedAt":"soon"})"));
  EXPECT_EQ(s.businessName, u"Quorvel");
  EXPECT_EQ(s.currency, u" usd");
  // Numbers are the exception to the rule above: a text that holds a number is accepted, so "0.15"
  // reads as 0.15.
  EXPECT_DOUBLE_EQ(s.defaultTaxRate, 0.15);
  // Booleans get no such conversion. The text "false" counts as a wrong type, and the default,
  // true, stays.
  EXPECT_TRUE(s.printerFailoverEnabled);
  EXPECT_EQ(s.taxAuthorityProfile, models::TaxAuthorityProfile::none);
  EXPECT_EQ(s.deviceLayoutMode, models::DeviceLayoutMode::tablet);
  EXPECT_EQ(s.customerMenuToken, u"quorvel");
  EXPECT_FALSE(s.quorvelTokenRotatedAt.has_value());
}

TEST(SettingsCodec, PrintRoutesAndTemplate) {
  // Each route tests one rule: "none" and "kitchen" are taken, "Kitchen" fails on its case and 7
  // on its type, and both fall back to "both". The key "waiter" is ignored, although a ticket's
  // sale type accepts that word as an alias for staff orders.
  const PosSettings s = settingsFromJson(j(R"({
      "salePrintRoutes": {"driveThru":"none","quick":"kitchen","table":"Kitchen","online":7,
                          "waiter":"kitchen"},
      "printTemplate": {"showTax":false,"showPaid":"false","showBalance":0}})"));
  const models::SalePrintRoutes expected{
      {SaleType::table, PrintRoute::both},       {SaleType::quick, PrintRoute::kitchen},
      {SaleType::online, PrintRoute::both},      {SaleType::quorvel, PrintRoute::both},
      {SaleType::staffOrders, PrintRoute::both}, {SaleType::driveThru, PrintRoute::none},
  };
  EXPECT_EQ(s.salePrintRoutes, expected);  // all six, in declaration order
  EXPECT_EQ(core::compactJson(settingsToJson(s)["salePrintRoutes"]),
            uR"({"table":"both","quick":"kitchen","online":"both","quorvel":"both",)"
            uR"("staffOrders":"both","driveThru":"none"})");
  EXPECT_FALSE(s.printTemplate.showTax);
  // Neither the text "false" nor the number 0 is a JSON false, so these two flags keep their
  // default of true.
  EXPECT_TRUE(s.printTemplate.showPaid);
  EXPECT_TRUE(s.printTemplate.showBalance);
  EXPECT_TRUE(printTemplateSettingsFromJson(j("[false]")).showTax);
  // Pins the order of the written keys; a new template flag has to be added here at its place.
  EXPECT_EQ(keysOf(printTemplateSettingsToJson({})),
            QStringList({"showArabicLabels", "showRestaurantName", "showBranch", "showCashCounter",
                         "showDateTime", "showTaxNumber", "showOrderNumber", "showSalesType",
                         "showSource", "showCustomerReference", "showCarColor", "showOpenedBy",
                         "showItems", "showSubtotal", "showTax", "showTotal", "showPaid",
                         "showBalance", "showCashDetails"}));
}

TEST(SettingsCodec, SecretsAreWrittenProtectedAndReadBack) {
  PosSettings s;
  // The blanks are there on purpose: protecting trims the value, so it reads back below as
  // "op-hash-123".
  s.superAdminPasswordHash = QStringLiteral("  op-hash-123 ");
  s.customerMenuToken = QStringLiteral("tok-abc");
  const Json written = settingsToJson(s);
  const QString hash = core::fromStd(written["superAdminPasswordHash"].get<std::string>());
  const QString token = core::fromStd(written["customerMenuToken"].get<std::string>());
  EXPECT_TRUE(hash.startsWith(u"protected-v1:super-admin-password-hash:"));
  EXPECT_TRUE(token.startsWith(u"protected-v1:customer-menu-token:"));
  // The plain value must not appear anywhere in the written text, not only in its own field.
  EXPECT_FALSE(core::compactJson(written).contains(u"op-hash-123"));
  const PosSettings read = settingsFromJson(written);
  EXPECT_EQ(read.superAdminPasswordHash, u"op-hash-123");
  EXPECT_EQ(read.customerMenuToken, u"tok-abc");

  // Plain values of older snapshots read as they are and are protected by the next write.
  const PosSettings plain = settingsFromJson(j(R"({"customerMenuToken":"old-token"})"));
  EXPECT_EQ(plain.customerMenuToken, u"old-token");
  EXPECT_EQ(settingsToJson(plain)["customerMenuToken"],
            core::toStd(protectLocalSecret(QStringLiteral("old-token"),
                                           QString::fromUtf16(kCustomerMenuTokenPurpose))));
  // A blank secret stays blank.
  EXPECT_EQ(settingsToJson(PosSettings{})["superAdminPasswordHash"], "");
}

TEST(SettingsCodec, WritesEveryKeyInOrderWithExactValueForms) {
  PosSettings s;
  // A whole number in a double field must still be written with a decimal part, as 1.0, while the
  // integer timeout is written as 60.
  s.defaultTaxRate = 1;
  s.quorvelTokenRotatedAt = core::DateTime::fromFields(2025, 3, 7, 14, 5, 9, 120, 345);
  const Json o = settingsToJson(s);
  const QStringList keys = keysOf(o);
  // An always-written key added to the settings changes this count and may shift the zero-based
  // positions below. The installation number is not counted, since it is left out while it is 0.
  // An unset date is counted: its key is written with null.
  ASSERT_EQ(keys.size(), 59);
  EXPECT_EQ(keys.first(), u"businessName");
  EXPECT_EQ(keys.indexOf(u"superAdminPasswordHash"), 40);
  EXPECT_EQ(keys.indexOf(u"databaseMode"), 52);
  EXPECT_EQ(keys.last(), u"salePrintRoutes");
  const QString text = core::compactJson(o);
  EXPECT_TRUE(text.contains(uR"("defaultTaxRate":1.0,)"));
  EXPECT_TRUE(text.contains(uR"("nfcTransactionTimeoutSeconds":60,)"));
  // 120 milliseconds and 345 microseconds join into the six digits .120345.
  EXPECT_TRUE(text.contains(uR"("quorvelTokenRotatedAt":"2025-03-07T14:05:09.120345",)"));
  EXPECT_TRUE(text.contains(uR"("deviceLayoutMode":"auto",)"));
  EXPECT_TRUE(settingsToJson(PosSettings{})["quorvelTokenRotatedAt"].is_null());

  // The installation's place is written only from the second installation on (the first keeps
  // its settings as they were), right after the installation's id, and read back.
  for (const int number : {0, 1, 2, 7}) {
    // The same record is reused for each number, so nothing else differs between the written
    // texts. Number 1 is not written and therefore reads back as 0, so callers cannot tell a
    // stored 1 from no number.
    s.installationNumber = number;
    const Json written = settingsToJson(s);
    const QStringList names = keysOf(written);
    EXPECT_EQ(names.contains(u"installationNumber"), number >= 2) << number;
    if (number >= 2) {
      EXPECT_EQ(names.indexOf(u"installationNumber"), names.indexOf(u"installedDeviceId") + 1);
    }
    EXPECT_EQ(settingsFromJson(written).installationNumber, number >= 2 ? number : 0) << number;
  }
  // A negative number is treated as absent.
  EXPECT_EQ(settingsFromJson(j(R"({"installationNumber":-3})")).installationNumber, 0);
}
