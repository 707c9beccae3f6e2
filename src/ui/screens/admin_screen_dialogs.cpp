/*
 * Opens the dialogs for adding or editing a user and for resetting a PIN. The user dialog keeps
 * its choices in a UserForm shared by its handlers; the chips and the switch change that form, and
 * the store is written on submit. Submitting saves the user locally first and then, if both an
 * e-mail and a password were typed, asks the cloud for a staff login and links the result to the
 * user. The cloud reply comes later, so its handler holds the form by shared pointer and the
 * dialog by a guarded one.
 */
#include "ui/screens/admin_screen_dialogs.h"

#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "app/app_services.h"
#include "app/pos_store_scope.h"
#include "core/text.h"
#include "models/restaurant.h"
#include "store/pos_store.h"
#include "ui/screens/admin_screen.h"
#include "ui/screens/login_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/form_dialog.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/switch_tile.h"

namespace ui {

namespace {

// Used by both dialogs, so a refused PIN reads the same in each.
const QString kPinRuleError = QStringLiteral("PIN must be 4 to 6 digits.");

QStringList keyList(const models::KeySet& keys) {
  QStringList list;
  for (const QString& key : keys) list.append(key);
  return list;
}

// Compares object identity, not ids, so a different user object with the same id does not count.
bool containsUser(const store::InMemoryPosStore& store, const models::AppUser* user) {
  return std::any_of(store.users().begin(), store.users().end(),
                     [&](const auto& u) { return u.get() == user; });
}

// What the user dialog holds while it is open.
struct UserForm {
  // The user being edited; after a first save, that one.
  std::shared_ptr<const models::AppUser> user;
  // A working copy: clicks on the chips change this set, and the user keeps the old rights until
  // submit.
  models::KeySet rights;
  // While this is true an empty set is saved in place of branchIds, since an empty set stands for
  // all branches.
  bool allBranches = true;
  // Kept while all branches are allowed, so switching that on and off again brings the earlier
  // selection back.
  models::KeySet branchIds;
  // Set from the start of a save until it fails or the cloud step ends; a second submit in between
  // is ignored.
  bool saving = false;
};

}  // namespace

// A null user means a new one. scope is captured by reference in the handlers, so it must outlive
// the dialog.
FormDialog* openUserDialog(QWidget* parent, app::PosStoreScope& scope,
                           std::shared_ptr<const models::AppUser> user) {
  store::InMemoryPosStore& store = scope.store();
  const bool existing = user != nullptr;
  auto form = std::make_shared<UserForm>();
  form->user = user;
  if (existing) {
    form->rights = user->rights;
    form->allBranches = user->branchIds.empty();
    form->branchIds = user->branchIds;
  } else {
    // A new user starts with access to all branches, so this choice stays hidden until the switch
    // is turned off.
    form->branchIds.insert(store.activeBranch()->id);
  }

  auto* dialog =
      new FormDialog(existing ? QStringLiteral("Edit user") : QStringLiteral("Add user"), parent);
  dialog->setObjectName(QStringLiteral("userDialog"));
  QLineEdit* name = dialog->addTextField(QStringLiteral("Username"), QStringLiteral("username"),
                                         existing ? user->name : QString());
  QLineEdit* pin = dialog->addTextField(QStringLiteral("PIN"), QStringLiteral("pin"), QString(),
                                        existing ? QStringLiteral("Leave blank to keep current PIN")
                                                 : QStringLiteral("Used for login keypad"));
  pin->setEchoMode(QLineEdit::Password);
  pin->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText);
  QLineEdit* cashier =
      dialog->addTextField(QStringLiteral("Cash Counter #"), QStringLiteral("cashierNumber"),
                           existing ? user->cashierNumber : QString(),
                           QStringLiteral("Printed on receipts for this cashier"));
  QLineEdit* email = dialog->addTextField(
      QStringLiteral("Cloud staff email"), QStringLiteral("cloudEmail"),
      existing ? user->cloudEmail : QString(), QStringLiteral("Used for restaurant cloud login"));
  email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  QLineEdit* password = dialog->addTextField(
      QStringLiteral("Cloud password"), QStringLiteral("cloudPassword"), QString(),
      existing ? QStringLiteral("Leave blank to keep existing cloud login")
               : QStringLiteral("At least 8 characters"));
  password->setEchoMode(QLineEdit::Password);
  password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData);

  auto* all = new SwitchTile(QStringLiteral("Access all branches"),
                             QStringLiteral("Turn off to limit this user to selected branches."),
                             QStringLiteral("allBranches"), dialog);
  all->setChecked(form->allBranches);
  dialog->addWidget(all);
  auto* branches = new ChipGroup(ChipGroup::Selection::multiple, dialog);
  branches->setObjectName(QStringLiteral("branchChips"));
  std::vector<ChipGroup::Entry> branchEntries;
  // Only active branches get a chip. An id in the form that has no chip stays in the set and is
  // saved again with it.
  for (const auto& b : store.activeBranches()) branchEntries.push_back({b->id, b->name});
  branches->setChips(branchEntries);
  dialog->addWidget(branches);
  // Redraws the chips from the form, which is the one source for the selection, and hides them
  // while all branches are allowed.
  auto showBranches = [=] {
    branches->setSelectedKeys(keyList(form->branchIds));
    setShown(branches, !form->allBranches);
  };
  showBranches();

  dialog->addWidget(makeLabel(QStringLiteral("Rights"), TextStyle::titleSmall, 700,
                              QColor(colors::onSurface), dialog));
  auto* rights = new ChipGroup(ChipGroup::Selection::multiple, dialog);
  rights->setObjectName(QStringLiteral("rightChips"));
  rights->setChips(rightChipEntries());
  rights->setSelectedKeys(keyList(form->rights));
  dialog->addWidget(rights);

  QObject::connect(all, &SwitchTile::toggled, dialog, [=, &scope](bool on) {
    form->allBranches = on;
    // Limiting a user to no branch at all would be saved as an empty set and so mean all branches;
    // the active branch is put in to prevent that.
    if (!on && form->branchIds.empty()) form->branchIds.insert(scope.store().activeBranch()->id);
    showBranches();
  });
  // With {a, b} selected, a click on a leaves {b}; a further click on b changes nothing, because
  // an empty set would mean all branches.
  QObject::connect(branches, &ChipGroup::selectionChanged, dialog, [=](const QString& id) {
    if (!form->branchIds.contains(id)) {
      form->branchIds.insert(id);
    } else if (form->branchIds.size() > 1) {
      form->branchIds.erase(id);
    }
    // The last selected branch stays selected.
    showBranches();
  });
  QObject::connect(rights, &ChipGroup::selectionChanged, dialog, [=](const QString& key) {
    if (form->rights.contains(key)) {
      form->rights.erase(key);
    } else {
      form->rights.insert(key);
    }
    rights->setSelectedKeys(keyList(form->rights));
  });

  // Becomes null when the dialog is deleted, which can happen before the cloud reply arrives.
  QPointer<FormDialog> guard = dialog;
  // The form's flag is updated even when the dialog has gone; the button is touched only while it
  // exists.
  auto setSaving = [guard, form](bool saving) {
    form->saving = saving;
    if (!guard) return;
    guard->acceptButton()->setEnabled(!saving);
    syncText(guard->acceptButton(), saving ? QStringLiteral("Saving...") : QStringLiteral("Save"));
  };
  // Ends the saving state before showing the error, so the user can correct the input and submit
  // again.
  auto fail = [guard, setSaving](const QString& error) {
    setSaving(false);
    if (guard) guard->setError(error);
  };

  QObject::connect(dialog, &FormDialog::submitted, dialog, [=, &scope] {
    if (form->saving) return;
    const QString nameText = trimmed(name);
    const QString pinText = trimmed(pin);
    const QString cashierText = trimmed(cashier);
    const QString emailText = trimmed(email);
    const QString passwordText = trimmed(password);
    if (nameText.isEmpty()) return dialog->setError(QStringLiteral("Enter a username."));
    // Also true on a second attempt after the local save worked and the cloud step failed, so the
    // user is then updated and not added twice.
    const bool saved = form->user != nullptr;
    // A saved user may leave the PIN blank to keep the current one, but a typed PIN has to be
    // valid. A new user always needs a valid PIN, so blank is refused there.
    if (saved ? !pinText.isEmpty() && !isValidPin(pinText) : !isValidPin(pinText)) {
      return dialog->setError(kPinRuleError);
    }
    setSaving(true);
    dialog->setError(QString());

    // The cloud role follows from the rights: holding the admin right gives "manager", anything
    // else "staff". Access to all branches is written as an empty set.
    const store::InMemoryPosStore::UserDetails details{
        .name = nameText,
        .pin = pinText,
        .rights = form->rights,
        .cloudEmail = emailText,
        .cloudRole = form->rights.contains(QString::fromUtf16(models::kAdminRight))
                         ? QStringLiteral("manager")
                         : QStringLiteral("staff"),
        .cashierNumber = cashierText,
        .branchIds = form->allBranches ? models::KeySet{} : form->branchIds};
    store::InMemoryPosStore& current = scope.store();
    if (saved) {
      const auto updated = current.updateUser(form->user, details);
      // A user removed meanwhile has nothing left to save.
      if (updated.refusedFor(store::InMemoryPosStore::UserRefusal::kNotFound)) {
        return dialog->accept();
      }
      if (!updated) return fail(updated.sentence());
    } else {
      const auto added = current.addUser(details);
      // A result without a user counts as a failure too, and a fixed sentence stands in when the
      // store gave none.
      if (!added || !added.value()) {
        return fail(!added.sentence().isEmpty() ? added.sentence()
                                                : QStringLiteral("User could not be saved."));
      }
      // Remembered before the cloud step, which may still fail; the next submit then takes the
      // update path.
      form->user = added.value();
    }

    // A cloud login needs both values. With either one blank the local save is all there is to do,
    // and the dialog closes.
    if (emailText.isEmpty() || passwordText.isEmpty()) return dialog->accept();
    const auto record = current.currentAdminRestaurantRecord();
    // From here on a failure leaves the local save in place; just the cloud part is reported as
    // undone.
    if (!record) return fail(QStringLiteral("Restaurant cloud profile is not loaded."));
    const auto logins = scope.services().staffLogins;
    if (!logins) return fail(app::StaffLoginService::notConnectedMessage());
    // Holding the user keeps its address from being reused while the request runs, so the identity
    // test in the reply cannot match another object.
    const auto localUser = form->user;
    // Runs also when the dialog was closed meanwhile: the cloud identity is still stored.
    logins->createStaffLogin(emailText, passwordText, *record, *localUser)
        .then(&scope, [=, &scope](const app::StaffLoginResult& result) {
          if (!result.ok()) return fail(result.sentence());
          // Asked for again because the store may have been replaced since the request was sent.
          // If the user is no longer in it, linking is skipped and the dialog still closes.
          store::InMemoryPosStore& now = scope.store();
          if (containsUser(now, localUser.get())) {
            // Refused when the signed-in user may no longer change users: said in the dialog,
            // and (the store writes it) in the status line when the dialog has gone.
            const core::Result<> linked =
                now.updateUserCloudIdentity(localUser, emailText, result->sessionRole, result->uid);
            if (!linked) return fail(linked.sentence());
          }
          // Only the flag is reset, since the dialog is about to close and its button needs no new
          // text.
          form->saving = false;
          if (guard) guard->accept();
        });
  });
  dialog->openModal();
  return dialog;
}

// user must not be null: its name goes into the title at once. The handler keeps the user alive
// while the dialog is open.
FormDialog* openResetPinDialog(QWidget* parent, app::PosStoreScope& scope,
                               std::shared_ptr<const models::AppUser> user) {
  auto* dialog = new FormDialog(QStringLiteral("Reset PIN for ") + user->name, parent);
  dialog->setObjectName(QStringLiteral("resetPinDialog"));
  QLineEdit* pin = dialog->addTextField(QStringLiteral("New PIN"), QStringLiteral("newPin"));
  pin->setEchoMode(QLineEdit::Password);
  // Matches the upper limit in the PIN rule; the lower limit is left to the check on submit.
  pin->setMaxLength(6);
  pin->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText);
  QObject::connect(dialog, &FormDialog::submitted, dialog, [=, &scope] {
    const QString text = trimmed(pin);
    if (!isValidPin(text)) return dialog->setError(kPinRuleError);
    store::InMemoryPosStore& store = scope.store();
    const auto reset = store.resetUserPin(user, text);
    // A user removed meanwhile is no error here: there is no PIN left to reset, so the dialog
    // closes as it does after a success.
    if (!reset && !reset.refusedFor(store::InMemoryPosStore::UserRefusal::kNotFound)) {
      return dialog->setError(reset.sentence());
    }
    dialog->accept();
  });
  dialog->openModal();
  return dialog;
}

}  // namespace ui
