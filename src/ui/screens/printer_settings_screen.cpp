/*
 * Edits the printer part of the store's settings: the printers in use, their backups, the route of
 * each sale type and the fields on the receipt. The widgets hold no settings of their own: a
 * user's choice is written to the store, and the watch on settings and printers calls refresh(),
 * which copies the store's values back into the widgets. The build methods must run before the
 * first refresh(), since they create the widgets it fills. Apart from this, the screen asks the
 * computer for its printers and shows a notice when there are none or the question failed.
 * PrinterDialog adds a printer and hands its own answer to that question back to the screen.
 */
#include "ui/screens/printer_settings_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "core/enum_names.h"
#include "core/text.h"
#include "store/pos_store.h"
#include "ui/screens/settings_widgets.h"
#include "ui/theme/app_text.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/dialog_focus.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/store_watch.h"

namespace ui {

namespace {

using models::PrintRoute;
using models::PrintTemplateSettings;
using models::SaleType;

// Ties one switch to one setting: `flag` goes into the switch's object name, `label` is the text
// shown, and `member` points to the bool that is read and written.
struct PrintField {
  const char* flag;
  const char* label;
  bool PrintTemplateSettings::*member;
};

// The receipt's fields in the order of the card.
const std::vector<PrintField>& printFields() {
  // The position in this list is also the position in fields_: buildPrintFields() adds the
  // switches in this order and refresh() reads them back by index. A new field needs only a new
  // entry here.
  static const std::vector<PrintField> fields{
      {"showArabicLabels", "Arabic labels", &PrintTemplateSettings::showArabicLabels},
      {"showRestaurantName", "Restaurant name", &PrintTemplateSettings::showRestaurantName},
      {"showBranch", "Branch", &PrintTemplateSettings::showBranch},
      {"showCashCounter", "Cash counter number", &PrintTemplateSettings::showCashCounter},
      {"showDateTime", "Date and time", &PrintTemplateSettings::showDateTime},
      {"showTaxNumber", "Tax number", &PrintTemplateSettings::showTaxNumber},
      {"showOrderNumber", "Order number", &PrintTemplateSettings::showOrderNumber},
      {"showSalesType", "Sales type", &PrintTemplateSettings::showSalesType},
      {"showSource", "Online source / staff", &PrintTemplateSettings::showSource},
      {"showCustomerReference", "Car plate / table number",
       &PrintTemplateSettings::showCustomerReference},
      {"showCarColor", "Car color", &PrintTemplateSettings::showCarColor},
      {"showOpenedBy", "Opened by", &PrintTemplateSettings::showOpenedBy},
      {"showItems", "Items", &PrintTemplateSettings::showItems},
      {"showSubtotal", "Subtotal", &PrintTemplateSettings::showSubtotal},
      {"showTax", "VAT / tax", &PrintTemplateSettings::showTax},
      {"showTotal", "Total", &PrintTemplateSettings::showTotal},
      {"showPaid", "Paid", &PrintTemplateSettings::showPaid},
      {"showBalance", "Balance", &PrintTemplateSettings::showBalance},
      {"showCashDetails", "Cash received / change", &PrintTemplateSettings::showCashDetails},
  };
  return fields;
}

// buildRouting() makes one box per entry and refresh() finds it in routes_ by the same index, so
// both have to go through this one list.
const std::vector<SaleType> kSaleTypes{SaleType::table,       SaleType::quick,
                                       SaleType::online,      SaleType::quorvel,
                                       SaleType::staffOrders, SaleType::driveThru};

QString routeLabel(PrintRoute route) {
  switch (route) {
    case PrintRoute::kitchen:
      return QStringLiteral("Kitchen");
    case PrintRoute::reception:
      return QStringLiteral("Reception");
    case PrintRoute::both:
      return QStringLiteral("Both");
    case PrintRoute::none:
      // Leaves the switch for the return below, which also answers for a value outside the enum.
      break;
  }
  return QStringLiteral("None");
}

QComboBox* namedCombo(const char* name, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  // The width follows the minimum contents length, not the longest entry, so a long printer name
  // cannot widen the card.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(12);
  return box;
}

// Refills a printer dropdown (kept while the printers are the same) and shows `selected`.
void fillPrinterCombo(QComboBox* box, const store::InMemoryPosStore& store, bool withNone,
                      const QString& selected) {
  QStringList wanted;
  if (withNone) wanted.append(QStringLiteral("No backup"));
  for (const auto& printer : store.printers()) {
    wanted.append(printer->name + QStringLiteral(" - ") + printer->systemPrinterName);
  }
  // The texts on show are compared with those wanted. Each text holds both the printer's name and
  // its system name, so a change to either leads to a refill, while equal lists leave the entries
  // alone.
  QStringList have;
  for (int i = 0; i < box->count(); ++i) have.append(box->itemText(i));
  // Clearing, adding and selecting would all emit index changes; nobody should take them for a
  // choice by the user. The block lasts until the function returns.
  const QSignalBlocker quiet(box);
  if (have != wanted) {
    box->clear();
    if (withNone) box->addItem(QStringLiteral("No backup"), QString());
    for (const auto& printer : store.printers()) {
      // The system name travels as the entry's data. A printer "Front" with the system name
      // "POS-1" reads "Front - POS-1", and choosing it stores "POS-1".
      box->addItem(printer->name + QStringLiteral(" - ") + printer->systemPrinterName,
                   printer->systemPrinterName);
    }
  }
  int index = comboIndexOf(box, selected);
  // A backup that names no configured printer reads as none.
  if (index < 0 && withNone) index = 0;
  // For the boxes without a "No backup" entry the index may still be -1 here, which leaves the box
  // with nothing selected.
  if (box->currentIndex() != index) box->setCurrentIndex(index);
}

}  // namespace

// An error is reported ahead of an empty list, because a failed question says nothing about which
// printers there are. With no error and at least one printer the notice is left at its defaults.
// The screen and the dialog share these texts.
SystemPrintersNotice systemPrintersNotice(const QStringList& printers, const QString& error) {
  if (!error.isEmpty()) {
    return {QStringLiteral("The computer's printers could not be listed."), error};
  }
  if (printers.isEmpty()) {
    return {QStringLiteral("This computer has no printer."),
            QStringLiteral("Add one in the computer's printer settings: until then receipts and "
                           "test prints cannot print.")};
  }
  return {};
}

PrinterSettingsScreen::PrinterSettingsScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("printerSettingsScreen"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  page_ = new SettingsPage(this);
  root->addWidget(page_);
  buildPrinters(page_);
  buildRouting(page_);
  buildPrintFields(page_);
  // The settings (printers chosen, routes, fields, language) and the printers.
  watchStore(scope_, this, {store::RecordKind::settings, store::RecordKind::printer},
             [this] { refresh(); });
  refresh();
  // Comes after the build methods because the answer is written to systemNotice_, which
  // buildPrinters() creates.
  checkSystemPrinters();
}

void PrinterSettingsScreen::checkSystemPrinters() {
  const auto& printers = scope_.services().systemPrinters;
  if (!printers) return;  // nothing to ask: printer names are typed
  // The answer arrives through a callback, so nothing after this call may count on the notice
  // being up to date.
  printers->list(this, [this](const QStringList& names, const QString& error) {
    showSystemPrinters(names, error);
  });
}

// Reached from the screen's own question and from the dialog's signal, so the notice shows
// whichever answer came last.
void PrinterSettingsScreen::showSystemPrinters(const QStringList& printers, const QString& error) {
  const SystemPrintersNotice notice = systemPrintersNotice(printers, error);
  systemNotice_->setTexts(notice.headline, notice.detail);
  systemNotice_->setVisible(notice.shown());
}

void PrinterSettingsScreen::buildPrinters(SettingsPage* page) {
  auto* card = new SettingsCard(QStringLiteral("Printers"));
  auto* body = card->body();
  auto* header = new QHBoxLayout;
  header->addWidget(makeLabel(QStringLiteral("Add the printer name used inside Quorvel and the "
                                             "matching computer/system printer name.")),
                    1);
  auto* add = makeButton(QStringLiteral("Add Printer"), ButtonKind::tonal, QStringLiteral("add"));
  add->setObjectName(QStringLiteral("addPrinterButton"));
  connect(add, &QPushButton::clicked, this, &PrinterSettingsScreen::showPrinterDialog);
  header->addWidget(add, 0, Qt::AlignTop);
  body->addLayout(header);

  // Connects a box to the settings field that `field` points to, which lets four boxes share one
  // handler. Box and field are captured by value because the handler outlives this method.
  // QComboBox::activated fires only on a user's choice, so the selections made by refresh() are
  // not written back to the store.
  auto choose = [this](QComboBox* box, QString models::PosSettings::*field) {
    connect(box, &QComboBox::activated, this, [this, box, field](int index) {
      if (index < 0) return;
      // The entry's data, not its text: the settings hold the system name, and refresh() looks the
      // entry up by that same value.
      const QString value = box->itemData(index).toString();
      scope_.store().updateSettings([&](models::PosSettings& s) { s.*field = value; });
    });
  };
  receipt_ = namedCombo("receiptPrinterCombo", card);
  addLabelled(body, QStringLiteral("Receipt printer"), receipt_);
  choose(receipt_, &models::PosSettings::receiptPrinter);
  kitchen_ = namedCombo("kitchenPrinterCombo", card);
  addLabelled(body, QStringLiteral("Kitchen printer"), kitchen_);
  choose(kitchen_, &models::PosSettings::kitchenPrinter);

  // Switching failover off leaves the two backup printers below as they are; only this flag
  // changes.
  failover_ = new SwitchRow(
      QStringLiteral("Printer failover"),
      QStringLiteral("If the main printer fails, Quorvel retries once on the backup printer."),
      card);
  failover_->toggle()->setObjectName(QStringLiteral("printerFailoverSwitch"));
  connect(failover_->toggle(), &QCheckBox::toggled, this, [this](bool on) {
    scope_.store().updateSettings([on](models::PosSettings& s) { s.printerFailoverEnabled = on; });
  });
  body->addWidget(failover_);

  receiptBackup_ = namedCombo("receiptBackupCombo", card);
  addLabelled(body, QStringLiteral("Receipt backup printer"), receiptBackup_);
  choose(receiptBackup_, &models::PosSettings::receiptBackupPrinter);
  kitchenBackup_ = namedCombo("kitchenBackupCombo", card);
  addLabelled(body, QStringLiteral("Kitchen backup printer"), kitchenBackup_);
  choose(kitchenBackup_, &models::PosSettings::kitchenBackupPrinter);

  auto* tests = new QHBoxLayout;
  auto* testReceipt =
      makeButton(QStringLiteral("Test Receipt"), ButtonKind::outlined, QStringLiteral("receipt"));
  testReceipt->setObjectName(QStringLiteral("testReceiptButton"));
  // The message confirms only that the job was queued. The computer's printers are asked for again
  // because they may have changed since the screen was opened, and the notice can then explain why
  // no paper comes out.
  connect(testReceipt, &QPushButton::clicked, this, [this] {
    scope_.store().queueTestPrint(models::PrintJobType::receipt);
    showSnackBar(this, QStringLiteral("Receipt test queued."));
    checkSystemPrinters();
  });
  auto* testKitchen = makeButton(QStringLiteral("Test Kitchen"), ButtonKind::outlined,
                                 QStringLiteral("restaurant"));
  testKitchen->setObjectName(QStringLiteral("testKitchenButton"));
  connect(testKitchen, &QPushButton::clicked, this, [this] {
    scope_.store().queueTestPrint(models::PrintJobType::kitchen);
    showSnackBar(this, QStringLiteral("Kitchen test queued."));
    checkSystemPrinters();
  });
  tests->addWidget(testReceipt);
  tests->addWidget(testKitchen);
  tests->addStretch(1);
  body->addLayout(tests);

  // Starts empty and hidden; showSystemPrinters() fills and shows it when there is something to
  // report.
  systemNotice_ = new InfoRow(QStringLiteral("print_disabled"), QColor(colors::error), QString(),
                              QString(), card);
  systemNotice_->setObjectName(QStringLiteral("systemPrinterNotice"));
  systemNotice_->hide();
  body->addWidget(systemNotice_);

  // Stays empty here: refreshPrinterChoices() fills it and later replaces its rows.
  printerRows_ = new QVBoxLayout;
  printerRows_->setSpacing(4);
  body->addLayout(printerRows_);
  page->addCard(card);
}

// Makes one box per sale type, each with the same four routes. Label and enum name are kept apart,
// so the wording can change without affecting what is stored or looked up.
void PrinterSettingsScreen::buildRouting(SettingsPage* page) {
  auto* card = new SettingsCard(QStringLiteral("Default Printers by Sale Type"));
  for (const SaleType type : kSaleTypes) {
    auto* box = new QComboBox(card);
    box->setObjectName(QStringLiteral("route-") + core::enumName(type));
    for (const PrintRoute route :
         {PrintRoute::kitchen, PrintRoute::reception, PrintRoute::both, PrintRoute::none}) {
      box->addItem(routeLabel(route), core::enumName(route));
    }
    addLabelled(card->body(), models::saleTypeLabel(type) + QStringLiteral(" sales print to"), box);
    connect(box, &QComboBox::activated, this, [this, box, type](int index) {
      // Turns the entry's data back into the enum value. The result is optional, and a name that
      // matches no route changes nothing.
      const auto route = core::enumFromName<PrintRoute>(box->itemData(index).toString());
      if (route) scope_.store().updateSalePrintRoute(type, *route);
    });
    // Kept in the order of kSaleTypes, on which refresh() relies.
    routes_.push_back(box);
  }
  page->addCard(card);
}

void PrinterSettingsScreen::buildPrintFields(SettingsPage* page) {
  auto* card = new SettingsCard(QStringLiteral("Print Fields"));
  auto* showAll =
      makeButton(QStringLiteral("Show all"), ButtonKind::text, QStringLiteral("restart_alt"));
  showAll->setObjectName(QStringLiteral("showAllPrintFields"));
  connect(showAll, &QPushButton::clicked, this, [this] {
    scope_.store().updateSettings([](models::PosSettings& s) {
      // All the flags are set within one updateSettings() call, not one call per field. The dot
      // binds more tightly than .*, so the expression reads as (s.printTemplate).*(field.member).
      for (const PrintField& field : printFields()) s.printTemplate.*field.member = true;
    });
  });
  card->body()->addWidget(showAll, 0, Qt::AlignTrailing);
  // One switch per entry, named after its flag, such as "printField-showTax". Each handler changes
  // its own flag and leaves the rest of the template alone.
  for (const PrintField& field : printFields()) {
    auto* row = new SwitchRow(QString::fromLatin1(field.label), QString(), card);
    row->toggle()->setObjectName(QStringLiteral("printField-") + QString::fromLatin1(field.flag));
    // Copied so that the handler holds the member pointer itself and not a reference to the loop
    // variable.
    auto member = field.member;
    connect(row->toggle(), &QCheckBox::toggled, this, [this, member](bool on) {
      scope_.store().updateSettings([&](models::PosSettings& s) { s.printTemplate.*member = on; });
    });
    card->body()->addWidget(row);
    fields_.push_back(row);
  }
  page->addCard(card);
}

// Copies the store's state into all the widgets, whatever the change was. It runs after each
// change to settings or printers, including those made on this screen, so the parts that are
// costly to rebuild first check whether anything differs.
void PrinterSettingsScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  const models::PosSettings& s = store.settings();
  // Looked up on every refresh, since the language is one of the settings that can change.
  page_->setHeadline(AppText::of(store)(QStringLiteral("printer")));
  fillPrinterCombo(receipt_, store, false, s.receiptPrinter);
  fillPrinterCombo(kitchen_, store, false, s.kitchenPrinter);
  // The backups get the extra "No backup" entry; the two main printers do not, so theirs can show
  // no selection.
  fillPrinterCombo(receiptBackup_, store, true, s.receiptBackupPrinter);
  fillPrinterCombo(kitchenBackup_, store, true, s.kitchenBackupPrinter);
  failover_->setValue(s.printerFailoverEnabled);
  refreshPrinterChoices(store);
  for (std::size_t i = 0; i < kSaleTypes.size(); ++i) {
    const auto found = s.salePrintRoutes.find(kSaleTypes[i]);
    // A sale type without an entry in the settings is shown as "Both".
    const PrintRoute route = found == s.salePrintRoutes.end() ? PrintRoute::both : found->second;
    syncCombo(routes_[i], core::enumName(route));
  }
  // The same index is used for the switch and its description, which holds because both follow
  // printFields().
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    fields_[i]->setValue(s.printTemplate.*printFields()[i].member);
  }
}

// Rebuilds the list of printers only when an id, a name or a system name has changed, or a printer
// was added, removed or moved. Other settings changes come through here too and leave the rows and
// their buttons in place.
void PrinterSettingsScreen::refreshPrinterChoices(store::InMemoryPosStore& store) {
  QStringList signature;
  for (const auto& printer : store.printers()) {
    // The separators keep neighbouring values apart: without them "ab" followed by "c" would give
    // the same signature as "a" followed by "bc".
    signature.append(printer->id + QChar(u'\x1f') + printer->name + QChar(u'\x1f') +
                     printer->systemPrinterName);
  }
  // The closing character makes the signature non-empty even when there are no printers.
  const QString joined = signature.join(QChar(u'\x1e')) + QChar(u'\x1d');
  if (joined == printersSignature_) return;
  printersSignature_ = joined;
  for (QWidget* row : printerRowWidgets_) {
    printerRows_->removeWidget(row);
    // A click on a row's own remove button can lead back here while that click is still being
    // handled, so a plain delete could destroy the button that is emitting.
    retireWidget(row);
  }
  printerRowWidgets_.clear();
  // The last printer cannot be removed. Adding or removing one changes the signature, so all rows
  // are rebuilt and their buttons get the new state.
  const bool removable = store.printers().size() > 1;
  for (const auto& printer : store.printers()) {
    auto* row = new InfoRow(QStringLiteral("print"), QColor(colors::slate600), printer->name,
                            QStringLiteral("Computer printer: ") + printer->systemPrinterName);
    row->setObjectName(QStringLiteral("printerRow-") + printer->id);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("removePrinter-") + printer->id);
    remove->setIcon(materialIcon(QStringLiteral("delete"), QColor(colors::red700)));
    remove->setToolTip(QStringLiteral("Remove printer"));
    remove->setAccessibleName(QStringLiteral("Remove printer"));
    remove->setEnabled(removable);
    // The button keeps the id, not the printer. On a click the printer is looked up in the store
    // that is current then, and if the id is no longer there nothing happens.
    const QString id = printer->id;
    connect(remove, &QToolButton::clicked, this, [this, id] {
      store::InMemoryPosStore& current = scope_.store();
      for (const auto& p : current.printers()) {
        if (p->id == id) {
          current.removePrinter(p);
          // Leaves the loop at once, because the removal may change the very list being walked.
          return;
        }
      }
    });
    row->addTrailing(remove);
    printerRows_->addWidget(row);
    printerRowWidgets_.push_back(row);
  }
}

void PrinterSettingsScreen::showPrinterDialog() {
  // Window-modal without blocking, as the back office's other dialogs.
  auto* dialog = new PrinterDialog(scope_.store(), scope_, this);
  // Each click on "Add Printer" makes a new dialog, which deletes itself when it closes, so no
  // pointer to it is kept.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The dialog asks for the computer's printers itself; passing its answer on brings the screen's
  // notice up to date without a second question.
  connect(dialog, &PrinterDialog::systemPrintersListed, this,
          &PrinterSettingsScreen::showSystemPrinters);
  openInFirstField(dialog);
}

// The scope is used only here, to reach the printer service; saving goes through store_, which
// must outlive the dialog.
PrinterDialog::PrinterDialog(store::InMemoryPosStore& store, app::PosStoreScope& scope,
                             QWidget* parent)
    : QDialog(parent), store_(store) {
  setObjectName(QStringLiteral("printerDialog"));
  setModal(true);
  setWindowTitle(QStringLiteral("Add printer"));
  auto* column = new QVBoxLayout(this);
  column->addWidget(makeLabel(windowTitle(), TextStyle::titleLarge, 700));
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("printerNameField"));
  addLabelled(column, QStringLiteral("Printer name"), name_);
  // Editable: the computer's printers are offered, and any other name can be typed.
  system_ = new QComboBox(this);
  system_->setObjectName(QStringLiteral("systemPrinterField"));
  system_->setEditable(true);
  // Without this, pressing Enter would add the typed text to the list of the computer's printers.
  system_->setInsertPolicy(QComboBox::NoInsert);
  system_->lineEdit()->setObjectName(QStringLiteral("systemPrinterEdit"));
  addLabelled(column, QStringLiteral("Computer printer name"), system_);
  systemHint_ = makeLabel(QString(), TextStyle::bodySmall, 0, QColor(colors::error), this);
  systemHint_->setObjectName(QStringLiteral("systemPrinterHint"));
  systemHint_->hide();
  column->addWidget(systemHint_);
  if (const auto& printers = scope.services().systemPrinters) {
    printers->list(this, [this](const QStringList& names, const QString& error) {
      // The names may arrive after typing has begun. Adding entries to an empty combo box selects
      // the first one and overwrites the edit text, so the text is saved before and put back
      // after. If nothing was typed, the field stays empty and no printer is chosen for the user.
      const QString typed = system_->currentText();
      system_->addItems(names);
      system_->setEditText(typed);
      const SystemPrintersNotice notice = systemPrintersNotice(names, error);
      systemHint_->setText(notice.sentence());
      systemHint_->setVisible(notice.shown());
      Q_EMIT systemPrintersListed(names, error);
    });
  }
  // Hidden until save() finds a field empty.
  error_ = makeLabel(QString(), TextStyle::bodySmall, 0, QColor(colors::error), this);
  error_->setObjectName(QStringLiteral("printerDialogError"));
  error_->hide();
  column->addWidget(error_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = makeButton(QStringLiteral("Cancel"), ButtonKind::text);
  cancel->setObjectName(QStringLiteral("printerDialogCancel"));
  auto* saveButton = makeButton(QStringLiteral("Save"), ButtonKind::filled);
  saveButton->setObjectName(QStringLiteral("printerDialogSave"));
  // Enter in a field saves; left to itself the dialog would make the first button after the
  // focused field, "Cancel", the one Enter presses.
  cancel->setAutoDefault(false);
  saveButton->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(saveButton);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(saveButton, &QPushButton::clicked, this, &PrinterDialog::save);
  setDialogWidth(this, 420);
}

// Both names are trimmed first, so a field with only spaces counts as empty and stray spaces never
// reach the store. On a missing name the dialog stays open with what was typed.
void PrinterDialog::save() {
  const QString name = core::trimText(name_->text());
  const QString system = core::trimText(system_->currentText());
  if (name.isEmpty() || system.isEmpty()) {
    error_->setText(QStringLiteral("Enter the printer name and the computer printer name."));
    error_->show();
    return;
  }
  // The printer is added before accept(), so the store already has it when the dialog reports
  // success.
  store_.addPrinter(name, system);
  accept();
}

}  // namespace ui
