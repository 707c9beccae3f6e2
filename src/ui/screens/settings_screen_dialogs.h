#pragma once

// The dialogs of the general settings page: the delivery channel / API editor and the reset
// confirmation of the local database.
//
// Widgets of the API dialog ("apiDialog"): "apiName", "apiProvider", "apiStoreId",
// "apiMarkup", "apiLink", "apiKey" (masked), "apiActive", "apiMenuSync", "apiOrders",
// "apiCancel", "apiSave". Of the reset dialog ("resetDatabaseDialog"): "resetConfirmField",
// "resetCancel", "resetConfirm".

#include <QDialog>
#include <memory>

class QCheckBox;
class QLineEdit;

namespace models {
struct ApiIntegration;
}
namespace store {
class InMemoryPosStore;
}

namespace ui {

// Adds a record (no integration) or edits the given one; the store changes only on "Save".
class ApiIntegrationDialog : public QDialog {
  Q_OBJECT

 public:
  ApiIntegrationDialog(store::InMemoryPosStore& store,
                       std::shared_ptr<const models::ApiIntegration> integration,
                       QWidget* parent = nullptr);

 private:
  void save();
  // The store's change on "Save", in one transaction.
  void apply(const QString& name, double markup);

  store::InMemoryPosStore& store_;
  std::shared_ptr<const models::ApiIntegration> integration_;
  QLineEdit* name_;
  QLineEdit* provider_;
  QLineEdit* storeId_;
  QLineEdit* markup_;
  QLineEdit* link_;
  QLineEdit* key_;
  QCheckBox* active_;
  QCheckBox* menuSync_;
  QCheckBox* orders_;
};

// Accepted only once the operator typed RESET (any letter case, spaces around it allowed).
class ResetLocalDatabaseDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ResetLocalDatabaseDialog(QWidget* parent = nullptr);

 private:
  void confirm();

  QLineEdit* field_;
};

}  // namespace ui
