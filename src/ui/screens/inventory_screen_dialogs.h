#pragma once

#include <memory>

#include "models/enums.h"

class QWidget;

namespace app {
class PosStoreScope;
}
namespace models {
struct InventoryItem;
}

namespace ui {

class FormDialog;

// A purchase, adjustment or waste of one stock item ("purchase - Flour"): quantity, unit cost
// (the last cost at first) and a note. One store call on Save; a refusal stays in the dialog.
FormDialog* openStockMovementDialog(QWidget* parent, app::PosStoreScope& scope,
                                    std::shared_ptr<const models::InventoryItem> item,
                                    models::StockMovementType type);

// A new stock item of the active branch: name, unit, on hand, reorder level and cost.
FormDialog* openAddStockItemDialog(QWidget* parent, app::PosStoreScope& scope);

}  // namespace ui
