#pragma once

#include <memory>

class QWidget;

namespace app {
class PosStoreScope;
}
namespace models {
struct AppUser;
}

namespace ui {

class FormDialog;

// "Add user" without a user, "Edit user" with one: name, PIN, cashier number, cloud e-mail and
// password, branches and rights. The local user is saved first; a staff cloud login is then
// created when both e-mail and password are given. A failed cloud login leaves the dialog open
// on the user already saved, so that saving again edits that user.
FormDialog* openUserDialog(QWidget* parent, app::PosStoreScope& scope,
                           std::shared_ptr<const models::AppUser> user = nullptr);

// "Reset PIN for <name>": a new PIN of 4 to 6 digits.
FormDialog* openResetPinDialog(QWidget* parent, app::PosStoreScope& scope,
                               std::shared_ptr<const models::AppUser> user);

}  // namespace ui
