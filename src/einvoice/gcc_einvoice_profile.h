#pragma once

#include <QString>

#include "core/json.h"
#include "models/enums.h"

namespace einvoice {

// What one tax authority expects of the restaurant's invoices. The rows are constants of the
// program: nothing stores, edits or fetches them.
struct GccEInvoiceProfileSpec {
  models::TaxAuthorityProfile authority;
  QString countryCode;
  QString xmlProfile;
  models::EInvoiceQrFormat qrFormat;
  models::EInvoiceSubmissionModel submissionModel;
  models::EInvoiceClearanceMode b2cClearanceMode;
  models::EInvoiceClearanceMode b2bClearanceMode;
  bool requiresHashChain;
  bool requiresReceiptQr;
  bool requiresProviderIntegration;

  // The 13 members "authority" .. "requiresProviderIntegration" with enumerations by value name
  // and their labels; no member is null.
  core::Json toJson() const;
};

// The row of a profile; every profile has one, and the same object is returned on every call.
const GccEInvoiceProfileSpec& gccEInvoiceProfileSpec(models::TaxAuthorityProfile profile);

QString taxAuthorityProfileLabel(models::TaxAuthorityProfile profile);
QString eInvoiceQrFormatLabel(models::EInvoiceQrFormat format);

}  // namespace einvoice
