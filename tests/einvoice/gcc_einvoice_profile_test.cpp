/*
 * Checks the fixed table that gives each tax authority its e-invoice rules, and the labels and
 * JSON made from it. The rows are read through gccEInvoiceProfileSpec, first for what they have in
 * common, then for the values of single authorities. Authorities with equal rules are compared
 * with one another through their JSON. The JSON itself is compared as text, so the order of its
 * members counts as well.
 */
#include "einvoice/gcc_einvoice_profile.h"

#include <gtest/gtest.h>

#include "core/json_text.h"

namespace einvoice {
namespace {

using models::EInvoiceClearanceMode;
using models::EInvoiceQrFormat;
using models::EInvoiceSubmissionModel;
using models::TaxAuthorityProfile;

// Kept by hand: a new enum value is not covered by the loop below until it is added here.
const TaxAuthorityProfile kAllProfiles[] = {
    TaxAuthorityProfile::none,       TaxAuthorityProfile::omanFawtara, TaxAuthorityProfile::uaeEis,
    TaxAuthorityProfile::saudiZatca, TaxAuthorityProfile::bahrain,     TaxAuthorityProfile::qatar,
    TaxAuthorityProfile::kuwait};

// The lookup must return the same object on each call, not a copy, so that a caller may keep the
// reference. The country code is also held against the one in models, because the two are separate
// sources for one fact. Each authority but none asks for real-time clearance between businesses, a
// hash chain and a receipt QR.
TEST(GccEInvoiceProfile, EveryProfileHasItsOwnStableRow) {
  for (TaxAuthorityProfile profile : kAllProfiles) {
    const GccEInvoiceProfileSpec& row = gccEInvoiceProfileSpec(profile);
    EXPECT_EQ(row.authority, profile);
    EXPECT_EQ(&row, &gccEInvoiceProfileSpec(profile));
    EXPECT_EQ(row.countryCode, models::taxAuthorityCountryCode(profile));
    if (profile != TaxAuthorityProfile::none) {
      EXPECT_EQ(row.b2bClearanceMode, EInvoiceClearanceMode::realtimeClearance);
      EXPECT_TRUE(row.requiresHashChain);
      EXPECT_TRUE(row.requiresReceiptQr);
    }
  }
}

// Only the b2c mode is in the table, since the test above fixes the b2b mode for all authorities.
// Qatar and Kuwait have no row here; they are checked against Bahrain below.
TEST(GccEInvoiceProfile, RowsOfTheAuthorities) {
  struct Case {
    TaxAuthorityProfile profile;
    const char* xmlProfile;
    EInvoiceQrFormat qr;
    EInvoiceSubmissionModel model;
    EInvoiceClearanceMode b2c;
    bool provider;
  };
  const Case cases[] = {
      {TaxAuthorityProfile::omanFawtara, "OMAN_FAWTARA_PINT_OM",
       EInvoiceQrFormat::omanFawtaraProviderQr, EInvoiceSubmissionModel::accreditedServiceProvider,
       EInvoiceClearanceMode::pendingAuthorityGuidance, true},
      {TaxAuthorityProfile::uaeEis, "UAE_EIS_PINT_AE", EInvoiceQrFormat::uaeEisProviderQr,
       EInvoiceSubmissionModel::peppolFiveCorner, EInvoiceClearanceMode::pendingAuthorityGuidance,
       true},
      {TaxAuthorityProfile::saudiZatca, "ZATCA_FATOORA_UBL_2_1", EInvoiceQrFormat::zatcaPhase2Tlv,
       EInvoiceSubmissionModel::directAuthorityApi,
       EInvoiceClearanceMode::offlineReportWithin24Hours, true},
      {TaxAuthorityProfile::bahrain, "GCC_UBL_2_1_READY", EInvoiceQrFormat::gccBasicTlv,
       EInvoiceSubmissionModel::accreditedServiceProvider,
       EInvoiceClearanceMode::offlineReportWithin24Hours, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(core::enumName(c.profile).toStdString());
    const GccEInvoiceProfileSpec& row = gccEInvoiceProfileSpec(c.profile);
    // The spec holds a QString and the table plain ASCII, hence the conversion.
    EXPECT_EQ(row.xmlProfile, QString::fromLatin1(c.xmlProfile));
    EXPECT_EQ(row.qrFormat, c.qr);
    EXPECT_EQ(row.submissionModel, c.model);
    EXPECT_EQ(row.b2cClearanceMode, c.b2c);
    EXPECT_EQ(row.requiresProviderIntegration, c.provider);
  }

  // Bahrain, Qatar and Kuwait share one row apart from who they are.
  const auto& bahrain = gccEInvoiceProfileSpec(TaxAuthorityProfile::bahrain);
  for (TaxAuthorityProfile other : {TaxAuthorityProfile::qatar, TaxAuthorityProfile::kuwait}) {
    // Both copies are made anew in each round, because the erasing below changes them.
    core::Json a = bahrain.toJson();
    core::Json b = gccEInvoiceProfileSpec(other).toJson();
    // The three members that name the authority must differ, and are then taken out. What is left
    // is compared whole, so a member added to the JSON later is covered without a change here.
    for (const char* key : {"authority", "label", "countryCode"}) {
      EXPECT_NE(a[key], b[key]);
      a.erase(key);
      b.erase(key);
    }
    EXPECT_EQ(a, b);
  }
}

// The members come in the order in which toJson adds them, from authority to
// requiresProviderIntegration, and not sorted. The canonical invoice text sorts the same members
// by name, so the two forms cannot stand in for each other.
TEST(GccEInvoiceProfile, JsonOfTheEmptyProfileInItsOwnOrder) {
  EXPECT_EQ(
      core::compactJson(gccEInvoiceProfileSpec(TaxAuthorityProfile::none).toJson()),
      QStringLiteral(
          R"({"authority":"none","label":"Not selected","countryCode":"","xmlProfile":"NONE",)"
          R"("qrFormat":"none","qrFormatLabel":"No tax QR","submissionModel":"none",)"
          R"("submissionModelLabel":"No online tax submission","b2cClearanceMode":"notRequired",)"
          R"("b2bClearanceMode":"notRequired","requiresHashChain":false,)"
          R"("requiresReceiptQr":false,"requiresProviderIntegration":false})"));
  EXPECT_EQ(core::compactJson(gccEInvoiceProfileSpec(TaxAuthorityProfile::uaeEis).toJson()),
            QStringLiteral(
                R"({"authority":"uaeEis","label":"UAE EIS","countryCode":"AE",)"
                R"("xmlProfile":"UAE_EIS_PINT_AE","qrFormat":"uaeEisProviderQr",)"
                R"("qrFormatLabel":"UAE EIS provider QR","submissionModel":"peppolFiveCorner",)"
                R"("submissionModelLabel":"Peppol / five-corner model",)"
                R"("b2cClearanceMode":"pendingAuthorityGuidance",)"
                R"("b2bClearanceMode":"realtimeClearance","requiresHashChain":true,)"
                R"("requiresReceiptQr":true,"requiresProviderIntegration":true})"));
}

// These words are more than display text: the labels of the profile, the QR format and the
// submission model are written into the invoice payload. A new wording therefore changes the hash
// of invoices built after it.
TEST(GccEInvoiceProfile, Labels) {
  EXPECT_EQ(taxAuthorityProfileLabel(TaxAuthorityProfile::omanFawtara), "Oman Fawtara");
  EXPECT_EQ(taxAuthorityProfileLabel(TaxAuthorityProfile::saudiZatca), "Saudi ZATCA");
  EXPECT_EQ(taxAuthorityProfileLabel(TaxAuthorityProfile::qatar), "Qatar e-invoice");
  EXPECT_EQ(taxAuthorityProfileLabel(TaxAuthorityProfile::kuwait), "Kuwait e-invoice");
  EXPECT_EQ(eInvoiceQrFormatLabel(EInvoiceQrFormat::gccBasicTlv), "GCC TLV QR placeholder");
  EXPECT_EQ(eInvoiceQrFormatLabel(EInvoiceQrFormat::zatcaPhase2Tlv), "Saudi ZATCA Phase 2 TLV QR");
  EXPECT_EQ(eInvoiceQrFormatLabel(EInvoiceQrFormat::omanFawtaraProviderQr),
            "Oman Fawtara provider QR");
}

}  // namespace
}  // namespace einvoice
