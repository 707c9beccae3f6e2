#pragma once

// The operator console's create-restaurant dialog: the restaurant's identity, checked for the
// five required details before the console asks the store to build the record. The console
// keeps the dialog open while the new record is published, then closes it.
//
// Fields are named "createRestaurantName", "createOwnerName", "createEmail", "createPhone",
// "createAddress" and "createDomain"; the buttons "dialogSave" ("Create") and "dialogCancel".

#include <QString>

#include "ui/widgets/form_dialog.h"

class QLineEdit;
class QPlainTextEdit;

namespace ui {

class CreateRestaurantDialog : public FormDialog {
  Q_OBJECT

 public:
  struct Details {
    QString restaurantName;
    QString ownerName;
    QString email;
    QString phone;
    QString address;
    QString domain;
  };

  explicit CreateRestaurantDialog(QWidget* parent = nullptr);

  // The raw texts of the six fields.
  Details details() const;
  void openModal();

 Q_SIGNALS:
  // "Create" with every required detail filled in.
  void createRequested();

 private:
  void create();

  QLineEdit* restaurantName_;
  QLineEdit* ownerName_;
  QLineEdit* email_;
  QLineEdit* phone_;
  QPlainTextEdit* address_;
  QLineEdit* domain_;
};

}  // namespace ui
