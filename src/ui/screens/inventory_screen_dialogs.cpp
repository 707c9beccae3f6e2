/*
 * Opens the two modal forms that write stock to the store: one records a movement of an existing
 * item, the other adds a new item. Both build their fields first and do nothing to the store until
 * the form reports a submit. The handler then fetches the store from the scope, turns the typed
 * text into numbers and makes one store call. A refusal is shown in the form, which stays open for
 * another try, and success closes it. The scope is held by reference, so it must outlive an open
 * dialog.
 */
#include "ui/screens/inventory_screen_dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

#include "app/pos_store_scope.h"
#include "core/lenient.h"
#include "core/text.h"
#include "store/pos_store.h"
#include "ui/screens/inventory_screen.h"
#include "ui/widgets/form_dialog.h"

namespace ui {

namespace {

// A typed number: the trimmed text when it reads as one, else the fallback.
double typedNumber(const QLineEdit* field, double fallback) {
  // An unreadable text is not reported to the user: the store receives the fallback instead, for
  // example 0 for a quantity typed as "abc".
  return core::lenient::parseDoubleText(core::trimText(field->text())).value_or(fallback);
}

// The input method hint only suggests a numeric on-screen keyboard. It does not stop letters from
// a hardware keyboard or a paste, so the text still has to go through typedNumber.
QLineEdit* numberField(FormDialog* dialog, const QString& label, const QString& name,
                       const QString& text = {}) {
  QLineEdit* field = dialog->addTextField(label, name, text);
  field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  return field;
}

// Compares shared pointers, so it asks for this very object: another item with the same name and
// values does not count as held.
bool holds(const store::InMemoryPosStore& store,
           const std::shared_ptr<const models::InventoryItem>& item) {
  return std::find(store.inventory().begin(), store.inventory().end(), item) !=
         store.inventory().end();
}

}  // namespace

// The item must not be null, because its name and last cost are read right away. The submit
// handler keeps its own shared pointer, so the item stays alive even if the store lets go of it
// while the dialog is open.
FormDialog* openStockMovementDialog(QWidget* parent, app::PosStoreScope& scope,
                                    std::shared_ptr<const models::InventoryItem> item,
                                    models::StockMovementType type) {
  const QString title = core::enumName(type) + QStringLiteral(" - ") + item->name;
  auto* dialog = new FormDialog(title, parent);
  dialog->setObjectName(QStringLiteral("stockMovementDialog"));
  QLineEdit* quantity = numberField(dialog, QStringLiteral("Quantity"), QStringLiteral("quantity"));
  // Starts with the last cost, so 2.5 appears as "2.500" and is read back as 2.5. The fallback to
  // lastCost at submit matters when the field is cleared or unreadable.
  QLineEdit* cost = numberField(dialog, QStringLiteral("Cost"), QStringLiteral("cost"),
                                fixedNumberText(item->lastCost, 3));
  QLineEdit* note = dialog->addTextField(type == models::StockMovementType::waste
                                             ? QStringLiteral("Waste reason")
                                             : QStringLiteral("Supplier / note"),
                                         QStringLiteral("note"));

  // The dialog is also the connection's context, so the handler cannot run after the dialog is
  // gone and its captured field pointers stay valid.
  QObject::connect(dialog, &FormDialog::submitted, dialog, [=, &scope] {
    store::InMemoryPosStore& store = scope.store();
    // The store was replaced while the dialog was open: the item is gone with it.
    if (!holds(store, item)) return dialog->reject();
    const auto result =
        store.addStockMovement(item, core::trimText(note->text()), type, typedNumber(quantity, 0),
                               typedNumber(cost, item->lastCost));
    // Returning before accept keeps the typed values in place, so the user can correct them and
    // submit again.
    if (!result) return dialog->setError(result.sentence());
    dialog->accept();
  });
  dialog->openModal();
  return dialog;
}

FormDialog* openAddStockItemDialog(QWidget* parent, app::PosStoreScope& scope) {
  auto* dialog = new FormDialog(QStringLiteral("Add stock item"), parent);
  dialog->setObjectName(QStringLiteral("addStockItemDialog"));
  QLineEdit* name = dialog->addTextField(QStringLiteral("Item name"), QStringLiteral("itemName"));
  QComboBox* unit = dialog->addComboBox(QStringLiteral("Unit"), QStringLiteral("unit"));
  // The enum value travels as item data, so the submit handler gets the unit back without relying
  // on the row's position or its wording.
  for (const auto& [value, valueName] : core::EnumInfo<models::InventoryUnit>::values) {
    unit->addItem(core::enumName(value), static_cast<int>(value));
  }
  unit->setCurrentIndex(0);  // each
  QLineEdit* onHand = numberField(dialog, QStringLiteral("On hand"), QStringLiteral("onHand"));
  QLineEdit* reorderAt =
      numberField(dialog, QStringLiteral("Reorder at"), QStringLiteral("reorderAt"));
  QLineEdit* cost = numberField(dialog, QStringLiteral("Cost"), QStringLiteral("cost"));

  // There is no earlier item to check here, so a store replaced in the meantime is no obstacle:
  // the new item goes to whichever store the scope holds at submit.
  QObject::connect(dialog, &FormDialog::submitted, dialog, [=, &scope] {
    store::InMemoryPosStore& store = scope.store();
    const auto chosen = static_cast<models::InventoryUnit>(unit->currentData().toInt());
    const auto item =
        store.addInventoryItem(core::trimText(name->text()), chosen, typedNumber(onHand, 0),
                               typedNumber(reorderAt, 0), typedNumber(cost, 0));
    // The store's sentence can be empty, and the general text then makes sure the user still sees
    // why the dialog stays open.
    if (!item) {
      return dialog->setError(!item.sentence().isEmpty()
                                  ? item.sentence()
                                  : QStringLiteral("Stock item could not be saved."));
    }
    dialog->accept();
  });
  dialog->openModal();
  return dialog;
}

}  // namespace ui
