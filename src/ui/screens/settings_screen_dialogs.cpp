/*
 * Builds and runs two modal dialogs: an editor for one delivery channel and a typed confirmation
 * for resetting the local database. The editor fills its fields once, from the given record or
 * from defaults for a new one, and keeps the edits in its widgets until Save. Then save() checks
 * the name and reads the markup, apply() writes the fields to the store inside one transaction,
 * and the dialog is accepted. The reset dialog touches no data itself: being accepted or rejected
 * is its whole result.
 */
#include "ui/screens/settings_screen_dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/amount.h"
#include "core/lenient.h"
#include "core/text.h"
#include "models/api_integration.h"
#include "store/pos_store.h"
#include "ui/screens/settings_widgets.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/snack_bar.h"

namespace ui {

namespace {

QLineEdit* field(const char* name, const QString& text, QWidget* parent) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

// Adds a labelled switch in its starting state and hands back only the check box, which save time
// reads. The row around it belongs to the layout's widget.
QCheckBox* switchOf(QVBoxLayout* layout, const char* name, const QString& title, bool on) {
  auto* row = new SwitchRow(title);
  row->toggle()->setObjectName(QString::fromLatin1(name));
  row->toggle()->setChecked(on);
  layout->addWidget(row);
  return row->toggle();
}

// The stretch in front pushes both buttons to the end of the row. The row has no parent until the
// caller adds it to a dialog's layout, which then adopts the row and its buttons.
QHBoxLayout* buttonRow(QPushButton* cancel, QPushButton* main) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(cancel);
  row->addWidget(main);
  return row;
}

}  // namespace

// A null integration means "add". The shared pointer is kept for the dialog's whole life, so the
// record being edited stays valid even if the store lets go of it meanwhile.
ApiIntegrationDialog::ApiIntegrationDialog(
    store::InMemoryPosStore& store, std::shared_ptr<const models::ApiIntegration> integration,
    QWidget* parent)
    : QDialog(parent), store_(store), integration_(std::move(integration)) {
  setObjectName(QStringLiteral("apiDialog"));
  setModal(true);
  const bool editing = integration_ != nullptr;
  setWindowTitle(editing ? QStringLiteral("Edit delivery channel / API")
                         : QStringLiteral("Add delivery channel / API"));
  setDialogWidth(this, 520);

  auto* outer = new QVBoxLayout(this);
  outer->addWidget(makeLabel(windowTitle(), TextStyle::titleLarge, 700));
  auto* scroll = new DialogScrollArea(this);
  auto* content = new QWidget;
  scroll->setWidget(content);
  auto* form = new QVBoxLayout(content);
  form->setContentsMargins(0, 0, 8, 0);
  outer->addWidget(scroll, 1);

  // A default record stands in when adding, so the fields below read from one place in both cases.
  // It lives only in this constructor, which is enough because the widgets take their own copies
  // of the text.
  const models::ApiIntegration none;
  const models::ApiIntegration& start = editing ? *integration_ : none;
  name_ = field("apiName", start.name, content);
  addLabelled(form, QStringLiteral("Channel name"), name_);
  provider_ =
      field("apiProvider", editing ? start.providerKey() : QStringLiteral("generic"), content);
  addLabelled(form, QStringLiteral("Provider key"), provider_,
              QStringLiteral("Example: talabat, tmdone, khidma, jahez"));
  storeId_ = field("apiStoreId", start.storeId, content);
  addLabelled(form, QStringLiteral("Provider store ID (optional)"), storeId_);
  // A markup of zero is shown as an empty field, with a tiny tolerance because it is a double.
  // Saving the empty field gives 0 again, so an untouched form does not change the value.
  markup_ = field("apiMarkup",
                  std::abs(start.priceMarkupPercent) < 1e-12
                      ? QString()
                      : core::amountText(start.priceMarkupPercent, 1),
                  content);
  markup_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  addLabelled(form, QStringLiteral("Delivery price markup %"), markup_,
              QStringLiteral("Example: 20 means delivery price is 20% more."));
  link_ = field("apiLink", start.apiLink, content);
  addLabelled(form, QStringLiteral("API link / endpoint (optional)"), link_);
  key_ = field("apiKey", start.apiKey, content);
  // A key is shown only as hidden characters and never offered to input helpers.
  key_->setEchoMode(QLineEdit::Password);
  key_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                            Qt::ImhNoAutoUppercase);
  addLabelled(form, QStringLiteral("API key / token (optional)"), key_);
  active_ = switchOf(form, "apiActive", QStringLiteral("Active"), start.active);
  menuSync_ = switchOf(form, "apiMenuSync", QStringLiteral("Sync menu to this channel"),
                       start.menuSyncEnabled);
  orders_ = switchOf(form, "apiOrders", QStringLiteral("Receive orders by webhook/API"),
                     start.orderWebhookEnabled);
  form->addStretch(1);

  auto* cancel = makeButton(QStringLiteral("Cancel"), ButtonKind::text);
  cancel->setObjectName(QStringLiteral("apiCancel"));
  auto* saveButton = makeButton(QStringLiteral("Save"), ButtonKind::filled);
  saveButton->setObjectName(QStringLiteral("apiSave"));
  saveButton->setDefault(true);
  // The buttons go into the outer column, not the scrolled form, so they stay in view when the
  // form is taller than the dialog.
  outer->addLayout(buttonRow(cancel, saveButton));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(saveButton, &QPushButton::clicked, this, &ApiIntegrationDialog::save);
}

// Runs instead of a direct accept(), so that a missing name keeps the dialog open with everything
// typed still in it. A markup that is not a finite number counts as 0 and does not stop the save:
// "20" gives 20, an empty field gives 0.
void ApiIntegrationDialog::save() {
  const std::optional<double> parsed = core::lenient::parseDoubleText(markup_->text());
  const double markup = parsed && std::isfinite(*parsed) ? *parsed : 0;
  const QString name = core::trimText(name_->text());
  if (name.isEmpty()) {
    showSnackBar(this, QStringLiteral("Enter a delivery channel name."));
    return;
  }
  apply(name, markup);
  accept();
}

void ApiIntegrationDialog::apply(const QString& name, double markup) {
  store::InMemoryPosStore& store = store_;
  // A new channel is added and given its details in one change.
  auto tx = store.transaction();
  // The transaction object above is not used by name again; it has to live until the function
  // returns so that both the add and the update fall inside it.
  std::shared_ptr<const models::ApiIntegration> target = integration_;
  if (!target) {
    const std::size_t before = store.apiIntegrations().size();
    store.addApiIntegration(name, core::trimText(link_->text()), core::trimText(key_->text()));
    // A list that has not grown means no channel was added. Going on would take the last existing
    // channel as the target and overwrite it, or read the back of an empty list.
    if (store.apiIntegrations().size() <= before) return;
    // The add passes only name, link and key, so the new record is picked up here, as the last in
    // the list, to receive the remaining fields through the same update as an edit.
    target = store.apiIntegrations().back();
  }
  store.updateApiIntegration(target, {
                                         .name = name,
                                         .apiLink = core::trimText(link_->text()),
                                         .apiKey = core::trimText(key_->text()),
                                         .active = active_->isChecked(),
                                         .provider = core::trimText(provider_->text()),
                                         .storeId = core::trimText(storeId_->text()),
                                         .menuSyncEnabled = menuSync_->isChecked(),
                                         .orderWebhookEnabled = orders_->isChecked(),
                                         .priceMarkupPercent = markup,
                                     });
}

ResetLocalDatabaseDialog::ResetLocalDatabaseDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("resetDatabaseDialog"));
  setModal(true);
  setWindowTitle(QStringLiteral("Reset local database"));
  auto* column = new QVBoxLayout(this);
  column->addWidget(makeLabel(windowTitle(), TextStyle::titleLarge, 700));
  column->addWidget(
      makeLabel(QStringLiteral("This clears the local database on this device. "
                               "Online data in Firestore is not deleted.")));
  field_ = field("resetConfirmField", QString(), this);
  addLabelled(column, QStringLiteral("Type RESET"), field_);
  auto* cancel = makeButton(QStringLiteral("Cancel"), ButtonKind::text);
  cancel->setObjectName(QStringLiteral("resetCancel"));
  auto* reset = makeButton(QStringLiteral("Reset"), ButtonKind::filled);
  reset->setObjectName(QStringLiteral("resetConfirm"));
  column->addLayout(buttonRow(cancel, reset));
  // Enter in the field is Reset (it was Cancel, the first button, which closed the dialog).
  cancel->setAutoDefault(false);
  reset->setDefault(true);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(reset, &QPushButton::clicked, this, &ResetLocalDatabaseDialog::confirm);
  setDialogWidth(this, 420);
}

// Spaces and letter case are evened out before comparing: " reset " is trimmed to "reset", becomes
// "RESET" and is accepted. Other text leaves the dialog open with a hint.
void ResetLocalDatabaseDialog::confirm() {
  if (core::trimText(field_->text()).toUpper() == QLatin1String("RESET")) {
    accept();
    return;
  }
  showSnackBar(this, QStringLiteral("Type RESET to confirm."));
}

}  // namespace ui
