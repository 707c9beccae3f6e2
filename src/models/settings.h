#pragma once

#include <tsl/ordered_map.h>

#include <QString>
#include <optional>

#include "core/date_time.h"
#include "models/enums.h"

namespace models {

struct AppPrinter {
  QString id{};
  QString name{};
  QString systemPrinterName{};  // the Windows printer that jobs go to
  QString branchId{};
};

// The blocks of the receipt text, each on or off.
struct PrintTemplateSettings {
  bool showArabicLabels = true;
  bool showRestaurantName = true;
  bool showBranch = true;
  bool showCashCounter = true;
  bool showDateTime = true;
  bool showTaxNumber = true;
  bool showOrderNumber = true;
  bool showSalesType = true;
  bool showSource = true;
  bool showCustomerReference = true;
  bool showCarColor = true;
  bool showOpenedBy = true;
  bool showItems = true;
  bool showSubtotal = true;
  bool showTax = true;
  bool showTotal = true;
  bool showPaid = true;
  bool showBalance = true;
  bool showCashDetails = true;
};

using SalePrintRoutes = tsl::ordered_map<SaleType, PrintRoute>;

// What new settings print for each sale type: quick sales a receipt only, the others both.
SalePrintRoutes defaultSalePrintRoutes();

// The service's public site: the root of phone-menu links when there is no LAN address.
inline constexpr char16_t kDefaultAdminDomain[] = u"https://quorvel.app";

// The placeholder phone-menu token that means none has been issued yet.
inline constexpr char16_t kGenericCustomerMenuToken[] = u"quorvel";

// Every setting of the restaurant; it travels inside the store snapshot.
struct PosSettings {
  QString businessName = QStringLiteral("Quorvel");
  QString currency = QStringLiteral("OMR");
  QString taxLabel = QStringLiteral("VAT");
  double defaultTaxRate = 0.05;  // a fraction
  TaxAuthorityProfile taxAuthorityProfile = TaxAuthorityProfile::none;
  QString sellerLegalNameArabic{};
  QString sellerTaxRegistrationNumber{};
  QString sellerCommercialRegistrationNumber{};
  QString eInvoiceProviderName{};
  QString eInvoiceProviderEndpoint{};
  QString eInvoiceProviderAccountId{};
  QString eInvoiceEnvironment = QStringLiteral("sandbox");
  // none: the tax profile's own model is used
  EInvoiceSubmissionModel eInvoiceSubmissionModel = EInvoiceSubmissionModel::none;
  bool eInvoiceAutoQueueEnabled = true;
  bool eInvoiceQrOnReceiptEnabled = false;
  bool nfcPaymentEnabled = false;
  QString nfcProviderName{};
  QString nfcMerchantId{};
  QString nfcTerminalId{};
  QString nfcSdkPackageId{};
  QString nfcEnvironment = QStringLiteral("sandbox");
  QString nfcCallbackUrl{};
  QString nfcCurrency = QStringLiteral("OMR");
  int nfcTransactionTimeoutSeconds = 60;
  bool nfcTapToPayEnabled = true;
  bool nfcRefundsEnabled = true;
  bool nfcVoidEnabled = true;
  bool nfcPrintAfterApproval = true;
  QString receiptPrinter = QStringLiteral("Front Counter");
  QString kitchenPrinter = QStringLiteral("Kitchen");
  QString receiptBackupPrinter{};  // "" = none
  QString kitchenBackupPrinter{};
  bool printerFailoverEnabled = true;
  // Kept for the snapshot; the drawers in use are those of each cash counter.
  QString cashDrawerName = QStringLiteral("Main Cash Drawer");
  QString cashDrawerCommand = QStringLiteral("ESC/POS pulse");
  QString languageCode = QStringLiteral("en");
  QString kitchenLanguageCode = QStringLiteral("en");
  QString adminDomain = QString::fromUtf16(kDefaultAdminDomain);
  QString superAdminName{};
  QString superAdminEmail{};
  QString superAdminPasswordHash{};                                           // secret
  QString customerMenuToken = QString::fromUtf16(kGenericCustomerMenuToken);  // secret
  std::optional<core::DateTime> quorvelTokenRotatedAt{};
  bool quorvelPortalConnected = false;
  QString whatsAppBusinessNumber{};
  bool whatsAppNotificationsEnabled = false;
  bool whatsAppAutoNotifyWhenReady = true;
  bool whatsAppSendReceiptAfterPayment = false;
  QString whatsAppReadyTemplatePreview = QStringLiteral(
      "Hello, your order {order_number} from {business_name} is ready. {collection_reference}");
  QString whatsAppReceiptTemplatePreview =
      QStringLiteral("Thank you for your order {order_number}. Your receipt is attached.");
  QString firebaseProjectId{};  // blank: no cloud
  QString firestoreRestaurantPath = QStringLiteral("restaurants/main");
  DatabaseMode databaseMode = DatabaseMode::localOnly;
  // The status line: the store's last one-sentence message.
  QString backupStatus = QStringLiteral("Offline only. Local database is used on this device.");
  QString syncMode = QStringLiteral("Offline only");
  QString installedDeviceId{};
  // This installation's place among the restaurant's installations, as the cloud gave it out (0:
  // none given yet). The second and later ones number their orders and chain their invoices
  // apart from the first (InMemoryPosStore, EInvoiceChain); the first, and a restaurant with a
  // single installation, keep the plain numbers and the one chain per branch.
  int installationNumber = 0;
  DeviceLayoutMode deviceLayoutMode = DeviceLayoutMode::auto_;
  PrintTemplateSettings printTemplate{};
  SalePrintRoutes salePrintRoutes = defaultSalePrintRoutes();
};

// The code upper-cased when it is one of the Gulf currencies, else "OMR". Not trimmed.
QString normalizedGulfCurrency(const QString& code);

}  // namespace models
