/*
 * Shows the tax and e-invoicing settings and writes each edit straight to the store, with no save
 * step. The constructor builds the rows and connects their handlers, and every handler changes one
 * setting through updateSettings(). In the other direction a store watcher calls refresh(), which
 * brings the widgets back in line with the settings and recounts the prepared receipts. Both
 * directions meet in the same widgets, so the handlers and refresh() must not undo or echo each
 * other's work. The branch shown last is remembered to tell a branch switch from other changes of
 * the store's fields.
 */
#include "ui/screens/tax_einvoicing_settings_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "core/enum_names.h"
#include "core/text.h"
#include "einvoice/gcc_einvoice_profile.h"
#include "store/pos_store.h"
#include "ui/screens/settings_widgets.h"
#include "ui/theme/theme.h"
#include "ui/widgets/books_views.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/store_watch.h"

namespace ui {

namespace {

using models::TaxAuthorityProfile;

// The order here is the order in the combo box. Nothing stores the position, so entries can be
// moved freely, but a profile missing from the list can't be chosen.
const std::vector<TaxAuthorityProfile> kProfiles{
    TaxAuthorityProfile::none,       TaxAuthorityProfile::omanFawtara, TaxAuthorityProfile::uaeEis,
    TaxAuthorityProfile::saudiZatca, TaxAuthorityProfile::bahrain,     TaxAuthorityProfile::qatar,
    TaxAuthorityProfile::kuwait};

}  // namespace

TaxEInvoicingSettingsScreen::TaxEInvoicingSettingsScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("taxEInvoicingSettingsScreen"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  auto* page = new SettingsPage(this);
  page->setHeadline(QStringLiteral("Tax & E-Invoicing"));
  root->addWidget(page);
  auto* card = new SettingsCard(QStringLiteral("Tax & E-Invoicing"));
  auto* body = card->body();
  // Serves only the starting texts during construction; the handlers below use their own s, the
  // one updateSettings() hands them to change.
  const models::PosSettings& s = scope_.store().settings();

  profile_ = new QComboBox(card);
  profile_->setObjectName(QStringLiteral("taxProfileCombo"));
  for (const TaxAuthorityProfile p : kProfiles) {
    // The enum name travels as item data: the handler below turns it back into a profile, and
    // refresh() finds the current entry by it, so labels can be reworded without touching stored
    // values.
    profile_->addItem(einvoice::taxAuthorityProfileLabel(p), core::enumName(p));
  }
  addLabelled(body, QStringLiteral("Country tax profile"), profile_);
  // The activated signal comes from a user's choice only, so selecting an entry from refresh()
  // doesn't write the setting again.
  connect(profile_, &QComboBox::activated, this, [this](int index) {
    const auto chosen =
        core::enumFromName<TaxAuthorityProfile>(profile_->itemData(index).toString());
    // A name that matches no profile leaves the setting as it was.
    if (!chosen) return;
    scope_.store().updateSettings([&](models::PosSettings& s) { s.taxAuthorityProfile = *chosen; });
  });
  profileRow_ = new InfoRow(QStringLiteral("receipt_long"), QColor(colors::primary), QString(),
                            QString(), card);
  profileRow_->setObjectName(QStringLiteral("taxProfileRow"));
  body->addWidget(profileRow_);

  // The identifiers store their trimmed text on every change; what was typed stays shown.
  auto text = [&](const char* name, const QString& label, const QString& start,
                  QString models::PosSettings::*field) {
    auto* edit = new QLineEdit(start, card);
    edit->setObjectName(QString::fromLatin1(name));
    addLabelled(body, label, edit);
    // The handler outlives this helper, so it captures the member pointer by value. textEdited
    // stays silent when code sets the text, which keeps refresh() from triggering a store update.
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& typed) {
      const QString value = core::trimText(typed);
      scope_.store().updateSettings([&](models::PosSettings& s) { s.*field = value; });
    });
    return edit;
  };
  legalName_ = text("sellerLegalNameArabic", QStringLiteral("Arabic legal name"),
                    s.sellerLegalNameArabic, &models::PosSettings::sellerLegalNameArabic);
  legalName_->setLayoutDirection(Qt::RightToLeft);
  // In a right-to-left widget Qt mirrors AlignRight to the left edge; AlignAbsolute switches that
  // off and keeps the text on the right.
  legalName_->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
  taxNumber_ =
      text("sellerTaxRegistrationNumber", QStringLiteral("VAT / tax registration number"),
           s.sellerTaxRegistrationNumber, &models::PosSettings::sellerTaxRegistrationNumber);
  commercialNumber_ =
      text("sellerCommercialRegistrationNumber", QStringLiteral("Commercial registration number"),
           s.sellerCommercialRegistrationNumber,
           &models::PosSettings::sellerCommercialRegistrationNumber);

  autoQueue_ = new SwitchRow(QStringLiteral("Prepare finalized receipts"),
                             QStringLiteral("Creates local UUID, invoice hash, previous-invoice "
                                            "hash, QR format, and XML/provider placeholders for "
                                            "paid receipts."),
                             card);
  autoQueue_->toggle()->setObjectName(QStringLiteral("eInvoiceAutoQueue"));
  // Unlike textEdited, toggled also reports changes made by code, but a change coming from
  // refresh() would carry the value the settings already hold.
  connect(autoQueue_->toggle(), &QCheckBox::toggled, this, [this](bool on) {
    scope_.store().updateSettings(
        [on](models::PosSettings& s) { s.eInvoiceAutoQueueEnabled = on; });
  });
  body->addWidget(autoQueue_);
  qr_ = new SwitchRow(QStringLiteral("Print tax QR"),
                      QStringLiteral("Receipt prints the tax QR after the country connector or "
                                     "provider returns a real QR payload."),
                      card);
  qr_->toggle()->setObjectName(QStringLiteral("eInvoiceQrOnReceipt"));
  connect(qr_->toggle(), &QCheckBox::toggled, this, [this](bool on) {
    scope_.store().updateSettings(
        [on](models::PosSettings& s) { s.eInvoiceQrOnReceiptEnabled = on; });
  });
  body->addWidget(qr_);
  prepared_ =
      new InfoRow(QStringLiteral("verified_user"), QColor(0xFF16A34A), QString(), QString(), card);
  prepared_->setObjectName(QStringLiteral("preparedReceiptsRow"));
  body->addWidget(prepared_);
  page->addCard(card);

  using store::RecordKind;
  // The settings, and the count of the active branch's receipts prepared for the e-invoice: of
  // the tickets only those prepared, of the store's own fields only the choice of branch.
  auto* watcher = watchCountedTickets(
      scope_, this, {RecordKind::settings, RecordKind::branch, RecordKind::storeFields},
      [](const models::Ticket& ticket) { return !core::isBlank(ticket.invoiceUuid); }, false,
      [this] {
        refresh();
        // Recorded along with each refresh, so that the filter below compares against the branch
        // whose count is on screen.
        shownBranchId_ = scope_.store().selectedBranchId();
      });
  // With branch A shown and still selected, a change to some other store field is skipped; once B
  // is selected the ids differ and the screen refreshes.
  watcher->watchOnly(RecordKind::storeFields, [this](const QString&) {
    return scope_.store().selectedBranchId() != shownBranchId_;
  });
  // The first fill runs outside the watcher's callback, so the branch is recorded here too. Left
  // empty, it would make the first unrelated field change look like a branch switch.
  shownBranchId_ = scope_.store().selectedBranchId();
  refresh();
}

void TaxEInvoicingSettingsScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  const models::PosSettings& s = store.settings();
  syncCombo(profile_, core::enumName(s.taxAuthorityProfile));
  const auto& profile = einvoice::gccEInvoiceProfileSpec(s.taxAuthorityProfile);
  profileRow_->setTexts(profile.xmlProfile,
                        einvoice::eInvoiceQrFormatLabel(profile.qrFormat) + QStringLiteral(" - ") +
                            models::eInvoiceSubmissionModelLabel(profile.submissionModel));
  // The setting holds trimmed text while the field may hold more: after typing "AB " the setting
  // is "AB". Since each keystroke changes the settings and can lead back here, a plain setText()
  // would swallow the space before the next word is typed.
  syncTrimmedEdit(legalName_, s.sellerLegalNameArabic);
  syncTrimmedEdit(taxNumber_, s.sellerTaxRegistrationNumber);
  syncTrimmedEdit(commercialNumber_, s.sellerCommercialRegistrationNumber);
  autoQueue_->setValue(s.eInvoiceAutoQueueEnabled);
  qr_->setValue(s.eInvoiceQrOnReceiptEnabled);
  // Asked from the store each time rather than kept here. The watcher's ticket test has to cover
  // every ticket counted here, or the number goes stale until another watched change.
  const auto count = store.eInvoiceReadyTicketCount();
  prepared_->setTexts(QString::number(count) + QStringLiteral(" prepared receipt(s)"), QString());
}

}  // namespace ui
