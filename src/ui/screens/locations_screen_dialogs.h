#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace app {
class PosStoreScope;
}
namespace models {
struct BusinessLocation;
struct CashCounterSettings;
struct DiningTable;
struct RestaurantBranch;
}  // namespace models

namespace ui {

class FormDialog;

// The drawer settings stored for the branch's counter, or the defaults when none are (the
// branch's own lookup would store them).
models::CashCounterSettings cashCounterSettingsOf(const models::RestaurantBranch& branch,
                                                  const QString& counter);

// "Add branch" without a branch, "Edit branch" with one: the seven texts of a branch. A blank
// name is refused in the dialog.
FormDialog* openBranchDialog(QWidget* parent, app::PosStoreScope& scope,
                             std::shared_ptr<const models::RestaurantBranch> branch = nullptr);

// "Add cash counter" without a name, "Edit cash counter" with one: the counter of the active
// branch and its drawer settings.
FormDialog* openCashCounterDialog(QWidget* parent, app::PosStoreScope& scope,
                                  const QString& counter = QString());

// "Add location" / "Edit location".
FormDialog* openLocationDialog(QWidget* parent, app::PosStoreScope& scope,
                               std::shared_ptr<const models::BusinessLocation> location = nullptr);

// "Add table" / "Rename table": the location among the active branch's, name, section, seats.
FormDialog* openTableDialog(QWidget* parent, app::PosStoreScope& scope,
                            std::shared_ptr<const models::DiningTable> table = nullptr);

}  // namespace ui
