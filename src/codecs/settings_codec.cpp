/*
 * Turns the PosSettings record into a JSON object and back, with the receipt switches and the
 * print routes as nested objects. The reading functions are templates over the JSON type, and thin
 * overloads open them for core::Json and core::JsonView. Reading is lenient: a missing or
 * unreadable value falls back to a default instead of failing the load. A few values are changed
 * on the way: the two secrets pass through protectLocalSecret and unprotectLocalSecret, the
 * retired database mode becomes its successor, and the sync text is made to agree with the
 * database mode, which therefore has to be read first.
 */
#include "codecs/settings_codec.h"

#include <algorithm>
#include <array>
#include <utility>

#include "codecs/codec_support.h"
#include "codecs/secret_protection.h"
#include "core/enum_names.h"
#include "core/lenient.h"
#include "core/text.h"

namespace codecs {
namespace {

using core::Json;
using core::jsonText;
using core::lenient::asBool;
using core::lenient::asDouble;
using core::lenient::asInt;
using core::lenient::asNullableDate;
using core::lenient::asString;
using core::lenient::enumByName;
using core::lenient::field;
using models::DatabaseMode;
using models::PosSettings;
using models::PrintRoute;
using models::PrintTemplateSettings;
using models::SaleType;

// The sync text for a local-only database, whatever text was stored.
const QString kOfflineOnly = QStringLiteral("Offline only");
// Stands in for a blank sync text and for the two older wordings that normalizedSyncMode
// recognises.
const QString kHybridFirstOffline = QStringLiteral("Hybrid First Offline");

// Both the writer and the reader walk this table, so one entry adds a switch to both directions.
// The count must equal the number of entries: a larger one would leave entries with a null key and
// a null member pointer at the end, and a smaller one does not compile. The keys are the stored
// format, so renaming one makes the value in existing snapshots unfindable.
constexpr std::array<std::pair<const char*, bool PrintTemplateSettings::*>, 19> kTemplateSwitches{{
    {"showArabicLabels", &PrintTemplateSettings::showArabicLabels},
    {"showRestaurantName", &PrintTemplateSettings::showRestaurantName},
    {"showBranch", &PrintTemplateSettings::showBranch},
    {"showCashCounter", &PrintTemplateSettings::showCashCounter},
    {"showDateTime", &PrintTemplateSettings::showDateTime},
    {"showTaxNumber", &PrintTemplateSettings::showTaxNumber},
    {"showOrderNumber", &PrintTemplateSettings::showOrderNumber},
    {"showSalesType", &PrintTemplateSettings::showSalesType},
    {"showSource", &PrintTemplateSettings::showSource},
    {"showCustomerReference", &PrintTemplateSettings::showCustomerReference},
    {"showCarColor", &PrintTemplateSettings::showCarColor},
    {"showOpenedBy", &PrintTemplateSettings::showOpenedBy},
    {"showItems", &PrintTemplateSettings::showItems},
    {"showSubtotal", &PrintTemplateSettings::showSubtotal},
    {"showTax", &PrintTemplateSettings::showTax},
    {"showTotal", &PrintTemplateSettings::showTotal},
    {"showPaid", &PrintTemplateSettings::showPaid},
    {"showBalance", &PrintTemplateSettings::showBalance},
    {"showCashDetails", &PrintTemplateSettings::showCashDetails},
}};

// "firestoreOnline" is no longer offered: it is read and written as its successor.
template <typename J>
DatabaseMode databaseModeFromJson(const J& raw) {
  // A missing or unknown mode name falls back to localOnly, not to the default held by
  // PosSettings.
  const DatabaseMode mode = enumByName(raw, DatabaseMode::localOnly);
  return mode == DatabaseMode::firestoreOnline ? DatabaseMode::hybridOfflineFirst : mode;
}

// Writes one member per entry of the map, keyed by the name of the sale type. A sale type without
// an entry is left out of the JSON, and salePrintRoutesFromJson gives it a default when it reads
// the object again.
Json salePrintRoutesToJson(const models::SalePrintRoutes& routes) {
  Json out = Json::object();
  for (const auto& [saleType, route] : routes)
    out[core::toStd(core::enumName(saleType))] = enumJson(route);
  return out;
}

template <typename J>
models::SalePrintRoutes salePrintRoutesFromJson(const J& value) {
  const auto& object = mapView(value);
  // Taken from a fresh PosSettings so that the fallback routes are defined in one place, the
  // record itself.
  const models::SalePrintRoutes defaults = PosSettings{}.salePrintRoutes;
  models::SalePrintRoutes routes;
  // Goes over the sale types of the enum rather than over the stored members. The result therefore
  // has an entry for each sale type listed there, and stored keys that name no sale type are
  // ignored.
  for (const auto& [saleType, name] : core::EnumInfo<SaleType>::values) {
    const auto& raw = field(object, core::toStd(core::enumName(saleType)).c_str());
    std::optional<PrintRoute> route = core::enumFromName<PrintRoute>(asString(raw));
    // A missing or unknown route name takes the default route of that sale type, and
    // PrintRoute::both if the defaults have no entry for it either. One bad name does not affect
    // the other routes.
    if (!route) {
      const auto fallback = defaults.find(saleType);
      route = fallback != defaults.end() ? fallback->second : PrintRoute::both;
    }
    routes.insert_or_assign(saleType, *route);
  }
  return routes;
}

}  // namespace

template <typename J>
QString normalizedSyncMode(const J& raw, DatabaseMode databaseMode) {
  // The database mode wins over the stored text: with localOnly, a stored "Online" still gives
  // "Offline only".
  if (databaseMode == DatabaseMode::localOnly) return kOfflineOnly;
  // Trimmed before the tests below, so a text of spaces counts as blank and " Online " is
  // recognised.
  const QString text = core::trimText(asString(raw));
  if (text.isEmpty()) return kHybridFirstOffline;
  const QString lower = text.toLower();
  // The comparison ignores case, but any other text is returned trimmed with its own case. With a
  // hybrid mode, "ONLINE" becomes "Hybrid First Offline", while "Manual" stays "Manual".
  if (lower == u"online" || lower == u"offline first") return kHybridFirstOffline;
  return text;
}

// The template argument must be spelled out. A plain call would prefer this non-template overload
// over the template and call itself without end. The other pairs of overloads here follow the same
// pattern.
QString normalizedSyncMode(const core::Json& raw, DatabaseMode databaseMode) {
  return normalizedSyncMode<core::Json>(raw, databaseMode);
}

QString normalizedSyncMode(const core::JsonView& raw, DatabaseMode databaseMode) {
  return normalizedSyncMode<core::JsonView>(raw, databaseMode);
}

Json printTemplateSettingsToJson(const PrintTemplateSettings& printTemplate) {
  Json out = Json::object();
  // Inside this loop the name field is the member pointer from the table and hides the imported
  // function field().
  for (const auto& [key, field] : kTemplateSwitches) out[key] = printTemplate.*field;
  return out;
}

template <typename J>
PrintTemplateSettings printTemplateSettingsFromJson(const J& value) {
  const auto& object = mapView(value);
  PrintTemplateSettings printTemplate;
  for (const auto& [key, member] : kTemplateSwitches) {
    // A switch that is missing or unreadable counts as on. A snapshot from before a switch existed
    // therefore still prints that part of the receipt, and a value that is no object turns
    // everything on.
    printTemplate.*member = asBool(field(object, key), true);
  }
  return printTemplate;
}

PrintTemplateSettings printTemplateSettingsFromJson(const core::Json& value) {
  return printTemplateSettingsFromJson<core::Json>(value);
}

PrintTemplateSettings printTemplateSettingsFromJson(const core::JsonView& value) {
  return printTemplateSettingsFromJson<core::JsonView>(value);
}

Json settingsToJson(const PosSettings& s) {
  // The number equals the count of keys that are written unconditionally. The installationNumber
  // key, written only from 2 upwards, would be the sixtieth. Keep the number in step when a key is
  // added or removed.
  Json o = objectJson(59);
  put(o, "businessName", jsonText(s.businessName));
  put(o, "currency", jsonText(s.currency));
  put(o, "taxLabel", jsonText(s.taxLabel));
  put(o, "defaultTaxRate", s.defaultTaxRate);
  put(o, "taxAuthorityProfile", enumJson(s.taxAuthorityProfile));
  put(o, "sellerLegalNameArabic", jsonText(s.sellerLegalNameArabic));
  put(o, "sellerTaxRegistrationNumber", jsonText(s.sellerTaxRegistrationNumber));
  put(o, "sellerCommercialRegistrationNumber", jsonText(s.sellerCommercialRegistrationNumber));
  put(o, "eInvoiceProviderName", jsonText(s.eInvoiceProviderName));
  put(o, "eInvoiceProviderEndpoint", jsonText(s.eInvoiceProviderEndpoint));
  put(o, "eInvoiceProviderAccountId", jsonText(s.eInvoiceProviderAccountId));
  put(o, "eInvoiceEnvironment", jsonText(s.eInvoiceEnvironment));
  put(o, "eInvoiceSubmissionModel", enumJson(s.eInvoiceSubmissionModel));
  put(o, "eInvoiceAutoQueueEnabled", s.eInvoiceAutoQueueEnabled);
  put(o, "eInvoiceQrOnReceiptEnabled", s.eInvoiceQrOnReceiptEnabled);
  put(o, "nfcPaymentEnabled", s.nfcPaymentEnabled);
  put(o, "nfcProviderName", jsonText(s.nfcProviderName));
  put(o, "nfcMerchantId", jsonText(s.nfcMerchantId));
  put(o, "nfcTerminalId", jsonText(s.nfcTerminalId));
  put(o, "nfcSdkPackageId", jsonText(s.nfcSdkPackageId));
  put(o, "nfcEnvironment", jsonText(s.nfcEnvironment));
  put(o, "nfcCallbackUrl", jsonText(s.nfcCallbackUrl));
  put(o, "nfcCurrency", jsonText(s.nfcCurrency));
  put(o, "nfcTransactionTimeoutSeconds", s.nfcTransactionTimeoutSeconds);
  put(o, "nfcTapToPayEnabled", s.nfcTapToPayEnabled);
  put(o, "nfcRefundsEnabled", s.nfcRefundsEnabled);
  put(o, "nfcVoidEnabled", s.nfcVoidEnabled);
  put(o, "nfcPrintAfterApproval", s.nfcPrintAfterApproval);
  put(o, "receiptPrinter", jsonText(s.receiptPrinter));
  put(o, "kitchenPrinter", jsonText(s.kitchenPrinter));
  put(o, "receiptBackupPrinter", jsonText(s.receiptBackupPrinter));
  put(o, "kitchenBackupPrinter", jsonText(s.kitchenBackupPrinter));
  put(o, "printerFailoverEnabled", s.printerFailoverEnabled);
  put(o, "cashDrawerName", jsonText(s.cashDrawerName));
  put(o, "cashDrawerCommand", jsonText(s.cashDrawerCommand));
  put(o, "languageCode", jsonText(s.languageCode));
  put(o, "kitchenLanguageCode", jsonText(s.kitchenLanguageCode));
  put(o, "adminDomain", jsonText(s.adminDomain));
  put(o, "superAdminName", jsonText(s.superAdminName));
  put(o, "superAdminEmail", jsonText(s.superAdminEmail));
  // The purpose passed here has to be the one that settingsFromJson passes to unprotectLocalSecret
  // for the same key. Changing it on one side only would break the pairing for snapshots already
  // stored.
  o["superAdminPasswordHash"] = jsonText(protectLocalSecret(
      s.superAdminPasswordHash, QString::fromUtf16(kSuperAdminPasswordHashPurpose)));
  // Uses a purpose of its own, not that of the password hash, so the two calls cannot be swapped.
  o["customerMenuToken"] = jsonText(
      protectLocalSecret(s.customerMenuToken, QString::fromUtf16(kCustomerMenuTokenPurpose)));
  put(o, "quorvelTokenRotatedAt", nullableDateJson(s.quorvelTokenRotatedAt));
  put(o, "quorvelPortalConnected", s.quorvelPortalConnected);
  put(o, "whatsAppBusinessNumber", jsonText(s.whatsAppBusinessNumber));
  put(o, "whatsAppNotificationsEnabled", s.whatsAppNotificationsEnabled);
  put(o, "whatsAppAutoNotifyWhenReady", s.whatsAppAutoNotifyWhenReady);
  put(o, "whatsAppSendReceiptAfterPayment", s.whatsAppSendReceiptAfterPayment);
  put(o, "whatsAppReadyTemplatePreview", jsonText(s.whatsAppReadyTemplatePreview));
  put(o, "whatsAppReceiptTemplatePreview", jsonText(s.whatsAppReceiptTemplatePreview));
  put(o, "firebaseProjectId", jsonText(s.firebaseProjectId));
  put(o, "firestoreRestaurantPath", jsonText(s.firestoreRestaurantPath));
  // A record in memory can still hold the retired mode, since only reading JSON replaces it. The
  // mapping of databaseModeFromJson is therefore repeated on the way out.
  o["databaseMode"] =
      enumJson(s.databaseMode == DatabaseMode::firestoreOnline ? DatabaseMode::hybridOfflineFirst
                                                               : s.databaseMode);
  put(o, "backupStatus", jsonText(s.backupStatus));
  // Written as held. The text is brought into line with the database mode on reading, not here.
  put(o, "syncMode", jsonText(s.syncMode));
  put(o, "installedDeviceId", jsonText(s.installedDeviceId));
  // Written only where it changes something: the first installation's settings stay as they were.
  if (s.installationNumber >= 2) put(o, "installationNumber", s.installationNumber);
  put(o, "deviceLayoutMode", enumJson(s.deviceLayoutMode));
  put(o, "printTemplate", printTemplateSettingsToJson(s.printTemplate));
  put(o, "salePrintRoutes", salePrintRoutesToJson(s.salePrintRoutes));
  return o;
}

template <typename J>
PosSettings settingsFromJson(const J& object) {
  const auto& o = mapView(object);
  const PosSettings d;  // the record's own defaults, which the reader's defaults equal
  // Looks a key up and falls back when there is no usable text. The lambda refers to o instead of
  // copying it, so it must not outlive this call.
  const auto text = [&o](const char* key, const QString& fallback) {
    return asString(field(o, key), fallback);
  };
  const auto flag = [&o](const char* key, bool fallback) {
    return asBool(field(o, key), fallback);
  };

  PosSettings s;
  s.businessName = text("businessName", d.businessName);
  s.currency = text("currency", d.currency);
  s.taxLabel = text("taxLabel", d.taxLabel);
  s.defaultTaxRate = asDouble(field(o, "defaultTaxRate"), d.defaultTaxRate);
  // An enum name that this program does not know gives the default as well, so a snapshot with a
  // newer name still loads.
  s.taxAuthorityProfile = enumByName(field(o, "taxAuthorityProfile"), d.taxAuthorityProfile);
  s.sellerLegalNameArabic = text("sellerLegalNameArabic", d.sellerLegalNameArabic);
  s.sellerTaxRegistrationNumber =
      text("sellerTaxRegistrationNumber", d.sellerTaxRegistrationNumber);
  s.sellerCommercialRegistrationNumber =
      text("sellerCommercialRegistrationNumber", d.sellerCommercialRegistrationNumber);
  s.eInvoiceProviderName = text("eInvoiceProviderName", d.eInvoiceProviderName);
  s.eInvoiceProviderEndpoint = text("eInvoiceProviderEndpoint", d.eInvoiceProviderEndpoint);
  s.eInvoiceProviderAccountId = text("eInvoiceProviderAccountId", d.eInvoiceProviderAccountId);
  s.eInvoiceEnvironment = text("eInvoiceEnvironment", d.eInvoiceEnvironment);
  s.eInvoiceSubmissionModel =
      enumByName(field(o, "eInvoiceSubmissionModel"), d.eInvoiceSubmissionModel);
  s.eInvoiceAutoQueueEnabled = flag("eInvoiceAutoQueueEnabled", d.eInvoiceAutoQueueEnabled);
  s.eInvoiceQrOnReceiptEnabled = flag("eInvoiceQrOnReceiptEnabled", d.eInvoiceQrOnReceiptEnabled);
  s.nfcPaymentEnabled = flag("nfcPaymentEnabled", d.nfcPaymentEnabled);
  s.nfcProviderName = text("nfcProviderName", d.nfcProviderName);
  s.nfcMerchantId = text("nfcMerchantId", d.nfcMerchantId);
  s.nfcTerminalId = text("nfcTerminalId", d.nfcTerminalId);
  s.nfcSdkPackageId = text("nfcSdkPackageId", d.nfcSdkPackageId);
  s.nfcEnvironment = text("nfcEnvironment", d.nfcEnvironment);
  s.nfcCallbackUrl = text("nfcCallbackUrl", d.nfcCallbackUrl);
  s.nfcCurrency = text("nfcCurrency", d.nfcCurrency);
  s.nfcTransactionTimeoutSeconds =
      asInt(field(o, "nfcTransactionTimeoutSeconds"), d.nfcTransactionTimeoutSeconds);
  s.nfcTapToPayEnabled = flag("nfcTapToPayEnabled", d.nfcTapToPayEnabled);
  s.nfcRefundsEnabled = flag("nfcRefundsEnabled", d.nfcRefundsEnabled);
  s.nfcVoidEnabled = flag("nfcVoidEnabled", d.nfcVoidEnabled);
  s.nfcPrintAfterApproval = flag("nfcPrintAfterApproval", d.nfcPrintAfterApproval);
  s.receiptPrinter = text("receiptPrinter", d.receiptPrinter);
  s.kitchenPrinter = text("kitchenPrinter", d.kitchenPrinter);
  s.receiptBackupPrinter = text("receiptBackupPrinter", d.receiptBackupPrinter);
  s.kitchenBackupPrinter = text("kitchenBackupPrinter", d.kitchenBackupPrinter);
  s.printerFailoverEnabled = flag("printerFailoverEnabled", d.printerFailoverEnabled);
  s.cashDrawerName = text("cashDrawerName", d.cashDrawerName);
  s.cashDrawerCommand = text("cashDrawerCommand", d.cashDrawerCommand);
  s.languageCode = text("languageCode", d.languageCode);
  // Older snapshots had one language for everything.
  s.kitchenLanguageCode = text("kitchenLanguageCode", text("languageCode", d.kitchenLanguageCode));
  s.adminDomain = text("adminDomain", d.adminDomain);
  s.superAdminName = text("superAdminName", d.superAdminName);
  s.superAdminEmail = text("superAdminEmail", d.superAdminEmail);
  // A missing hash is handed on as an empty string and is not taken from the record's defaults as
  // the plain text fields are.
  s.superAdminPasswordHash =
      unprotectLocalSecret(text("superAdminPasswordHash", QString()),
                           QString::fromUtf16(kSuperAdminPasswordHashPurpose));
  // When the key is missing, the generic token goes through unprotectLocalSecret like a stored
  // one. That function therefore also receives a text that was not read from the snapshot.
  s.customerMenuToken = unprotectLocalSecret(
      text("customerMenuToken", QString::fromUtf16(models::kGenericCustomerMenuToken)),
      QString::fromUtf16(kCustomerMenuTokenPurpose));
  s.quorvelTokenRotatedAt = asNullableDate(field(o, "quorvelTokenRotatedAt"));
  s.quorvelPortalConnected = flag("quorvelPortalConnected", d.quorvelPortalConnected);
  s.whatsAppBusinessNumber = text("whatsAppBusinessNumber", d.whatsAppBusinessNumber);
  s.whatsAppNotificationsEnabled =
      flag("whatsAppNotificationsEnabled", d.whatsAppNotificationsEnabled);
  s.whatsAppAutoNotifyWhenReady =
      flag("whatsAppAutoNotifyWhenReady", d.whatsAppAutoNotifyWhenReady);
  s.whatsAppSendReceiptAfterPayment =
      flag("whatsAppSendReceiptAfterPayment", d.whatsAppSendReceiptAfterPayment);
  s.whatsAppReadyTemplatePreview =
      text("whatsAppReadyTemplatePreview", d.whatsAppReadyTemplatePreview);
  s.whatsAppReceiptTemplatePreview =
      text("whatsAppReceiptTemplatePreview", d.whatsAppReceiptTemplatePreview);
  s.firebaseProjectId = text("firebaseProjectId", d.firebaseProjectId);
  s.firestoreRestaurantPath = text("firestoreRestaurantPath", d.firestoreRestaurantPath);
  // Must be set before syncMode below, which is derived from it.
  s.databaseMode = databaseModeFromJson(field(o, "databaseMode"));
  s.backupStatus = text("backupStatus", d.backupStatus);
  // Uses the mode already converted, not the stored name. A stored "firestoreOnline" has become
  // hybridOfflineFirst by now, so a stored sync text "Online" reads as "Hybrid First Offline" and
  // not as "Offline only".
  s.syncMode = normalizedSyncMode(field(o, "syncMode"), s.databaseMode);
  s.installedDeviceId = text("installedDeviceId", d.installedDeviceId);
  // Negative numbers are raised to 0, and a missing key also reads as 0. As the writer leaves out
  // anything below 2, a held 1 comes back as 0 after a round trip, so code using this number has
  // to treat 0 and 1 alike.
  s.installationNumber = std::max(0, asInt(field(o, "installationNumber"), 0));
  s.deviceLayoutMode = enumByName(field(o, "deviceLayoutMode"), d.deviceLayoutMode);
  s.printTemplate = printTemplateSettingsFromJson(field(o, "printTemplate"));
  // Never leaves the map partly filled: a missing object gives the default routes, and an object
  // with one route gives that route plus the defaults for the rest.
  s.salePrintRoutes = salePrintRoutesFromJson(field(o, "salePrintRoutes"));
  return s;
}

PosSettings settingsFromJson(const core::Json& object) {
  return settingsFromJson<core::Json>(object);
}

PosSettings settingsFromJson(const core::JsonView& object) {
  return settingsFromJson<core::JsonView>(object);
}

}  // namespace codecs
