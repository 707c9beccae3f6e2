/*
 * Holds a fixed table of e-invoice requirements, one row per tax authority, and turns a row into
 * JSON. A lookup scans the table for the authority and hands out a reference to the shared row,
 * which the caller reads or serialises. The serialised form pairs enumeration names with display
 * labels, two of which come from the switches at the end.
 */
#include "einvoice/gcc_einvoice_profile.h"

#include <array>

#include "core/enum_names.h"

namespace einvoice {

using models::EInvoiceClearanceMode;
using models::EInvoiceQrFormat;
using models::EInvoiceSubmissionModel;
using models::TaxAuthorityProfile;

namespace {

// The rows are filled by position, so they follow the field order of GccEInvoiceProfileSpec. Of
// the two neighbouring clearance modes the first is b2c and the second b2b: the saudiZatca row
// reports b2c invoices within 24 hours and clears b2b ones in real time. The three flags that
// close a row are hash chain, receipt QR and provider integration. Swapping two fields of the same
// type in the struct would still compile and silently change their meaning here.
const std::array<GccEInvoiceProfileSpec, 7>& profileRows() {
  // In the declaration order of TaxAuthorityProfile, so a row is found by the value's position.
  static const std::array<GccEInvoiceProfileSpec, 7> rows{{
      {TaxAuthorityProfile::none, QString(), QStringLiteral("NONE"), EInvoiceQrFormat::none,
       EInvoiceSubmissionModel::none, EInvoiceClearanceMode::notRequired,
       EInvoiceClearanceMode::notRequired, false, false, false},
      {TaxAuthorityProfile::omanFawtara, QStringLiteral("OM"),
       QStringLiteral("OMAN_FAWTARA_PINT_OM"), EInvoiceQrFormat::omanFawtaraProviderQr,
       EInvoiceSubmissionModel::accreditedServiceProvider,
       EInvoiceClearanceMode::pendingAuthorityGuidance, EInvoiceClearanceMode::realtimeClearance,
       true, true, true},
      {TaxAuthorityProfile::uaeEis, QStringLiteral("AE"), QStringLiteral("UAE_EIS_PINT_AE"),
       EInvoiceQrFormat::uaeEisProviderQr, EInvoiceSubmissionModel::peppolFiveCorner,
       EInvoiceClearanceMode::pendingAuthorityGuidance, EInvoiceClearanceMode::realtimeClearance,
       true, true, true},
      {TaxAuthorityProfile::saudiZatca, QStringLiteral("SA"),
       QStringLiteral("ZATCA_FATOORA_UBL_2_1"), EInvoiceQrFormat::zatcaPhase2Tlv,
       EInvoiceSubmissionModel::directAuthorityApi,
       EInvoiceClearanceMode::offlineReportWithin24Hours, EInvoiceClearanceMode::realtimeClearance,
       true, true, true},
      {TaxAuthorityProfile::bahrain, QStringLiteral("BH"), QStringLiteral("GCC_UBL_2_1_READY"),
       EInvoiceQrFormat::gccBasicTlv, EInvoiceSubmissionModel::accreditedServiceProvider,
       EInvoiceClearanceMode::offlineReportWithin24Hours, EInvoiceClearanceMode::realtimeClearance,
       true, true, false},
      {TaxAuthorityProfile::qatar, QStringLiteral("QA"), QStringLiteral("GCC_UBL_2_1_READY"),
       EInvoiceQrFormat::gccBasicTlv, EInvoiceSubmissionModel::accreditedServiceProvider,
       EInvoiceClearanceMode::offlineReportWithin24Hours, EInvoiceClearanceMode::realtimeClearance,
       true, true, false},
      {TaxAuthorityProfile::kuwait, QStringLiteral("KW"), QStringLiteral("GCC_UBL_2_1_READY"),
       EInvoiceQrFormat::gccBasicTlv, EInvoiceSubmissionModel::accreditedServiceProvider,
       EInvoiceClearanceMode::offlineReportWithin24Hours, EInvoiceClearanceMode::realtimeClearance,
       true, true, false},
  }};
  // The table is built on the first call and lives until the program ends, so references to its
  // rows stay valid.
  return rows;
}

}  // namespace

// Matches on the authority field, not on the position in the table. A value that no row carries
// gets the first row, so the row for none has to stay in front.
const GccEInvoiceProfileSpec& gccEInvoiceProfileSpec(TaxAuthorityProfile profile) {
  const auto& rows = profileRows();
  for (const auto& row : rows) {
    if (row.authority == profile) return row;
  }
  return rows.front();
}

// Works on a copy of the values, so a caller may overwrite members of the result without touching
// the shared row.
core::Json GccEInvoiceProfileSpec::toJson() const {
  core::Json json = core::Json::object();
  json["authority"] = core::toStd(core::enumName(authority));
  json["label"] = core::toStd(taxAuthorityProfileLabel(authority));
  json["countryCode"] = core::toStd(countryCode);
  json["xmlProfile"] = core::toStd(xmlProfile);
  json["qrFormat"] = core::toStd(core::enumName(qrFormat));
  json["qrFormatLabel"] = core::toStd(eInvoiceQrFormatLabel(qrFormat));
  // This is the profile's own model. The invoice payload replaces it, together with its label, by
  // the effective model from the settings.
  json["submissionModel"] = core::toStd(core::enumName(submissionModel));
  json["submissionModelLabel"] = core::toStd(models::eInvoiceSubmissionModelLabel(submissionModel));
  json["b2cClearanceMode"] = core::toStd(core::enumName(b2cClearanceMode));
  json["b2bClearanceMode"] = core::toStd(core::enumName(b2bClearanceMode));
  json["requiresHashChain"] = requiresHashChain;
  json["requiresReceiptQr"] = requiresReceiptQr;
  json["requiresProviderIntegration"] = requiresProviderIntegration;
  return json;
}

// The switch has no default, which lets a compiler warn when a new enumerator has no label. A
// value outside the enumeration falls through to the null string.
QString taxAuthorityProfileLabel(TaxAuthorityProfile profile) {
  switch (profile) {
    case TaxAuthorityProfile::none:
      return QStringLiteral("Not selected");
    case TaxAuthorityProfile::omanFawtara:
      return QStringLiteral("Oman Fawtara");
    case TaxAuthorityProfile::uaeEis:
      return QStringLiteral("UAE EIS");
    case TaxAuthorityProfile::saudiZatca:
      return QStringLiteral("Saudi ZATCA");
    case TaxAuthorityProfile::bahrain:
      return QStringLiteral("Bahrain e-invoice");
    case TaxAuthorityProfile::qatar:
      return QStringLiteral("Qatar e-invoice");
    case TaxAuthorityProfile::kuwait:
      return QStringLiteral("Kuwait e-invoice");
  }
  return QString();
}

// As with the profile labels, an unknown value ends in the null string instead of a guess.
QString eInvoiceQrFormatLabel(EInvoiceQrFormat format) {
  switch (format) {
    case EInvoiceQrFormat::none:
      return QStringLiteral("No tax QR");
    case EInvoiceQrFormat::gccBasicTlv:
      return QStringLiteral("GCC TLV QR placeholder");
    case EInvoiceQrFormat::zatcaPhase2Tlv:
      return QStringLiteral("Saudi ZATCA Phase 2 TLV QR");
    case EInvoiceQrFormat::uaeEisProviderQr:
      return QStringLiteral("UAE EIS provider QR");
    case EInvoiceQrFormat::omanFawtaraProviderQr:
      return QStringLiteral("Oman Fawtara provider QR");
  }
  return QString();
}

}  // namespace einvoice
