/*
 * Builds the modal forms that add or edit a branch, a cash counter, a location and a table, and
 * reads a counter's drawer settings. The openers for branch, location and table take an optional
 * shared pointer to the model, and the counter's opener takes a name; null or empty means add,
 * anything else means edit. Each opener fills the fields, connects a handler to the form's
 * submitted signal, then opens the dialog and returns it. The handler reads the fields, asks the
 * scope for the store, writes to it and accepts the dialog. In the branch and counter forms a
 * refused write returns before accept, so the form stays open.
 */
#include "ui/screens/locations_screen_dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <limits>
#include <stdexcept>

#include "app/pos_store_scope.h"
#include "core/lenient.h"
#include "core/text.h"
#include "models/restaurant.h"
#include "store/pos_store.h"
#include "ui/widgets/form_dialog.h"
#include "ui/widgets/switch_tile.h"

namespace ui {

namespace {

// A typed seat count: a whole number, else one seat.
int typedSeats(const QLineEdit* field) {
  // Text that does not parse and numbers outside the range of int both end as 1, so the cast below
  // cannot change the value: "12" gives 12, while "abc" and 3000000000 give 1.
  const auto seats = core::lenient::parseIntText(trimmed(field));
  if (!seats || *seats < std::numeric_limits<int>::min() ||
      *seats > std::numeric_limits<int>::max()) {
    return 1;
  }
  return static_cast<int>(*seats);
}

}  // namespace

// Reads without changing the branch and returns a copy, so edits to the result reach the store
// only through a separate update call.
models::CashCounterSettings cashCounterSettingsOf(const models::RestaurantBranch& branch,
                                                  const QString& counter) {
  // A blank counter stands for the branch's active one, and the lookup uses the trimmed name: " 2
  // " finds the entry stored under "2".
  QString name = core::trimText(counter);
  if (name.isEmpty()) name = branch.activeCashCounter();
  const auto found = branch.cashCounterSettings.find(name);
  // An entry may be present yet hold a null pointer; it counts as missing and gets the defaults,
  // which carry the name that was looked up.
  if (found != branch.cashCounterSettings.end() && found->second) return *found->second;
  models::CashCounterSettings defaults;
  defaults.counter = name;
  return defaults;
}

// The handler's copy of the shared pointer keeps the edited branch alive while the form is open,
// and also decides at submit between update and add.
FormDialog* openBranchDialog(QWidget* parent, app::PosStoreScope& scope,
                             std::shared_ptr<const models::RestaurantBranch> branch) {
  auto* dialog =
      new FormDialog(branch ? QStringLiteral("Edit branch") : QStringLiteral("Add branch"), parent);
  dialog->setObjectName(QStringLiteral("branchDialog"));
  // Reads one text member of the branch, or gives an empty string in add mode. It captures by
  // reference, so it may only be used while this function runs, not in the submit handler.
  auto text = [&](QString models::RestaurantBranch::*field) {
    return branch ? (*branch).*field : QString();
  };
  QLineEdit* name = dialog->addTextField(QStringLiteral("Branch name"), QStringLiteral("name"),
                                         text(&models::RestaurantBranch::name));
  QLineEdit* code =
      dialog->addTextField(QStringLiteral("Branch code (optional)"), QStringLiteral("code"),
                           text(&models::RestaurantBranch::code));
  QLineEdit* address = dialog->addTextField(QStringLiteral("Address"), QStringLiteral("address"),
                                            text(&models::RestaurantBranch::address));
  QLineEdit* phone = dialog->addTextField(QStringLiteral("Phone"), QStringLiteral("phone"),
                                          text(&models::RestaurantBranch::phone));
  // Only a hint to the input method, such as an on-screen keyboard; the text is not validated by
  // it.
  phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  QLineEdit* legalArabic =
      dialog->addTextField(QStringLiteral("Arabic legal name"), QStringLiteral("legalNameArabic"),
                           text(&models::RestaurantBranch::legalNameArabic));
  legalArabic->setLayoutDirection(Qt::RightToLeft);
  // In a right-to-left field Qt mirrors AlignRight to the left edge; AlignAbsolute stops that and
  // keeps the text on the right.
  legalArabic->setAlignment(Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute);
  QLineEdit* tax = dialog->addTextField(QStringLiteral("VAT / tax registration number"),
                                        QStringLiteral("taxRegistrationNumber"),
                                        text(&models::RestaurantBranch::taxRegistrationNumber));
  QLineEdit* commercial =
      dialog->addTextField(QStringLiteral("Commercial registration number"),
                           QStringLiteral("commercialRegistrationNumber"),
                           text(&models::RestaurantBranch::commercialRegistrationNumber));

  // The scope is captured by reference and so must outlive the dialog. Passing the dialog as
  // context drops the connection when the dialog is destroyed.
  QObject::connect(dialog, &FormDialog::submitted, dialog, [=, &scope] {
    // Designated initializers must follow the order in which BranchDetails declares its members.
    const store::InMemoryPosStore::BranchDetails details{
        .name = trimmed(name),
        .code = trimmed(code),
        .address = trimmed(address),
        .phone = trimmed(phone),
        .legalNameArabic = trimmed(legalArabic),
        .taxRegistrationNumber = trimmed(tax),
        .commercialRegistrationNumber = trimmed(commercial)};
    // A branch without a name would be one nobody can tell apart, in lists and on receipts.
    if (details.name.isEmpty()) return dialog->setError(QStringLiteral("Branch name is required."));
    store::InMemoryPosStore& store = scope.store();
    if (branch) {
      // A refused update shows the store's own sentence, with a fixed text as fallback when that
      // sentence is empty.
      const core::Result<> updated = store.updateBranch(branch, details);
      if (!updated) {
        return dialog->setError(!updated.sentence().isEmpty()
                                    ? updated.sentence()
                                    : QStringLiteral("Branch name is required."));
      }
    } else {
      // Adding reports failure in two ways: an empty result leaves the form open with no message
      // set here, while an invalid argument is thrown and its text shown in the form.
      try {
        // None when refused (this copy of the program may not change the data; the window
        // says so).
        if (!store.addBranch(details)) return;
      } catch (const std::invalid_argument& error) {
        return dialog->setError(QString::fromUtf8(error.what()));
      }
    }
    dialog->accept();
  });
  dialog->openModal();
  return dialog;
}

// The handler holds its own copy of the counter's original name, because the field may be retyped
// and the store still needs the old name to find the entry.
FormDialog* openCashCounterDialog(QWidget* parent, app::PosStoreScope& scope,
                                  const QString& counter) {
  const bool existing = !counter.isEmpty();
  auto* dialog = new FormDialog(
      existing ? QStringLiteral("Edit cash counter") : QStringLiteral("Add cash counter"), parent);
  dialog->setObjectName(QStringLiteral("cashCounterDialog"));
  models::CashCounterSettings initial;
  // Editing needs an active branch, as the pointer is dereferenced unchecked. When adding, the
  // struct's own defaults fill the form.
  if (existing) initial = cashCounterSettingsOf(*scope.store().activeBranch(), counter);
  QLineEdit* name =
      dialog->addTextField(QStringLiteral("Cash Counter #"), QStringLiteral("counter"), counter,
                           QStringLiteral("Example: 1, 2, Drive Thru"));
  QLineEdit* drawerName = dialog->addTextField(
      QStringLiteral("Cash drawer name"), QStringLiteral("drawerName"), initial.drawerName,
      QStringLiteral("Example: Drawer 1 or Drive Thru Drawer"));
  QLineEdit* command = dialog->addTextField(
      QStringLiteral("Open drawer command"), QStringLiteral("drawerCommand"), initial.drawerCommand,
      QStringLiteral("Leave blank to use default drawer pulse."));
  auto* pulse = new SwitchTile(QStringLiteral("Enable drawer pulse"), QString(),
                               QStringLiteral("drawerPulse"), dialog);
  pulse->setChecked(initial.drawerPulseEnabled);
  dialog->addWidget(pulse);

  QObject::connect(dialog, &FormDialog::submitted, dialog, [=, &scope] {
    store::InMemoryPosStore& store = scope.store();
    const QString newName = trimmed(name);
    // The number and the drawer's settings are one change.
    auto tx = store.transaction();
    // Retyping "1" as "Drive Thru" calls updateCashCounter("1", "Drive Thru"); a new counter
    // passes only the new name.
    const core::Result<> saved =
        existing ? store.updateCashCounter(counter, newName) : store.addCashCounter(newName);
    if (!saved) {
      return dialog->setError(
          !saved.sentence().isEmpty()
              ? saved.sentence()
              : QStringLiteral("Enter a unique cash counter number for this branch."));
    }
    // Runs after the rename or add because the settings are addressed by the new name. The command
    // and drawer name are passed as typed, while the counter name was trimmed.
    const core::Result<> drawer = store.updateCashCounterSettings(
        newName, command->text(), drawerName->text(), pulse->isChecked());
    if (!drawer) {
      return dialog->setError(!drawer.sentence().isEmpty()
                                  ? drawer.sentence()
                                  : QStringLiteral("The cash drawer settings were not saved."));
    }
    dialog->accept();
  });
  dialog->openModal();
  return dialog;
}

FormDialog* openLocationDialog(QWidget* parent, app::PosStoreScope& scope,
                               std::shared_ptr<const models::BusinessLocation> location) {
  auto* dialog = new FormDialog(
      location ? QStringLiteral("Edit location") : QStringLiteral("Add location"), parent);
  dialog->setObjectName(QStringLiteral("locationDialog"));
  QLineEdit* name = dialog->addTextField(QStringLiteral("Location name"), QStringLiteral("name"),
                                         location ? location->name : QString());
  QLineEdit* address = dialog->addTextField(QStringLiteral("Address"), QStringLiteral("address"),
                                            location ? location->address : QString());
  QLineEdit* tax = dialog->addTextField(QStringLiteral("Tax number"), QStringLiteral("taxNumber"),
                                        location ? location->taxNumber : QString());
  // Trimmed texts go straight to the store and the form then closes; no field is checked in this
  // handler.
  QObject::connect(dialog, &FormDialog::submitted, dialog, [=, &scope] {
    store::InMemoryPosStore& store = scope.store();
    if (location) {
      store.updateLocation(location, trimmed(name), trimmed(address), trimmed(tax));
    } else {
      store.addLocation(trimmed(name), trimmed(address), trimmed(tax));
    }
    dialog->accept();
  });
  dialog->openModal();
  return dialog;
}

// The chosen location id lives in a shared string because two handlers need it: the combo box's
// writes it and the submit handler reads it. Needs an active branch, whose id filters the
// locations offered.
FormDialog* openTableDialog(QWidget* parent, app::PosStoreScope& scope,
                            std::shared_ptr<const models::DiningTable> table) {
  store::InMemoryPosStore& store = scope.store();
  auto* dialog =
      new FormDialog(table ? QStringLiteral("Rename table") : QStringLiteral("Add table"), parent);
  dialog->setObjectName(QStringLiteral("tableDialog"));
  // The chosen location; a new table of a branch without locations keeps the store's selection.
  auto chosen = std::make_shared<QString>(table ? table->locationId : store.selectedLocationId());
  QComboBox* location = dialog->addComboBox(QStringLiteral("Location"), QStringLiteral("location"));
  const QString branchId = store.activeBranch()->id;
  for (const auto& l : store.locations()) {
    if (l->branchId == branchId) location->addItem(l->name, l->id);
  }
  // Must come before the connection below. Adding the first item to an empty combo box already
  // selects it, and a connected handler would then overwrite the chosen id with the first
  // location's. If the id is not among the items, findData gives -1, the box shows no selection
  // and the chosen id stays.
  location->setCurrentIndex(location->findData(*chosen));
  QObject::connect(location, &QComboBox::currentIndexChanged, dialog,
                   [location, chosen](int index) {
                     // Index -1 has no item data and yields an empty string, so clearing the
                     // selection keeps the last chosen id.
                     const QString id = location->itemData(index).toString();
                     if (!id.isEmpty()) *chosen = id;
                   });
  QLineEdit* name = dialog->addTextField(QStringLiteral("Table name"), QStringLiteral("name"),
                                         table ? table->name : QString());
  QLineEdit* section = dialog->addTextField(QStringLiteral("Section"), QStringLiteral("section"),
                                            table ? table->section : QStringLiteral("Main Hall"));
  QLineEdit* seats =
      dialog->addTextField(QStringLiteral("Seats"), QStringLiteral("seats"),
                           table ? QString::number(table->seats) : QStringLiteral("4"));
  // The hint does not block other characters from a hardware keyboard, which is why typedSeats
  // still handles text that is not a number.
  seats->setInputMethodHints(Qt::ImhDigitsOnly);

  QObject::connect(dialog, &FormDialog::submitted, dialog, [=, &scope] {
    // Fetched again under another name: using the outer store reference here would make the [=]
    // capture copy the store object itself.
    store::InMemoryPosStore& current = scope.store();
    if (table) {
      // The two store calls take their arguments in different orders: the update has section
      // before seats and the location last, while the add starts with the location and ends with
      // the section.
      current.updateTable(table, trimmed(name), trimmed(section), typedSeats(seats), *chosen);
    } else {
      current.addTable(*chosen, trimmed(name), typedSeats(seats), trimmed(section));
    }
    dialog->accept();
  });
  dialog->openModal();
  return dialog;
}

}  // namespace ui
