#pragma once

// The back office's dialogs: a title, fields that scroll when the window is short, one error line
// in the error colour, and "Cancel" beside the main button at the end. The main button only
// announces submitted(); the owner checks the fields, calls the store and closes the dialog
// itself (accept()), or shows the refusal with setError() and leaves it open.
//
// Use:
//   auto* dialog = new ui::FormDialog("Add location", this);
//   dialog->setObjectName("locationDialog");
//   QLineEdit* name = dialog->addTextField("Location name", "locationName");
//   connect(dialog, &ui::FormDialog::submitted, dialog, [=] { ...; dialog->accept(); });
//   dialog->openModal();     // window-modal, does not block; deleted when closed
// Tests find the dialog as the parent's child by its name, and its buttons as "dialogSave" and
// "dialogCancel".

#include <QDialog>
#include <QLineEdit>

#include "core/text.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ui {

class FormDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FormDialog(const QString& title, QWidget* parent,
                      const QString& acceptText = QStringLiteral("Save"));

  QVBoxLayout* content() const { return content_; }
  void addWidget(QWidget* widget);
  // A labelled text field named `name`, with a helper text under it when one is given.
  QLineEdit* addTextField(const QString& label, const QString& name, const QString& text = {},
                          const QString& helper = {});
  QComboBox* addComboBox(const QString& label, const QString& name);
  // A helper text set later (it changes with the dialog's state).
  QLabel* helperOf(QLineEdit* field) const;

  // Shown under the fields while not empty.
  void setError(const QString& error);
  QString error() const;

  QPushButton* acceptButton() const { return accept_; }
  QPushButton* cancelButton() const { return cancel_; }
  QString title() const;

  // Opens it with the focus in its first field, so that what is typed at once lands there.
  void openModal();

 Q_SIGNALS:
  void submitted();

 private:
  QWidget* labelled(const QString& label, QWidget* field, const QString& helper);

  QLabel* title_;
  QScrollArea* scroll_;
  QVBoxLayout* content_;
  QLabel* error_;
  QPushButton* cancel_;
  QPushButton* accept_;
  QWidget* firstField_ = nullptr;
};

// What was typed into a field, without the spaces around it.
inline QString trimmed(const QLineEdit* field) { return core::trimText(field->text()); }

}  // namespace ui
