#pragma once

// The item dialog of the ordering screens: the size of an item that has sizes, and the amount of
// an item of a manual-amount category. Its answer is the cart entry to add.
//
// Use:
//   if (auto entry = ui::MenuItemDialog::entryFor(this, item, category, currency, language,
//                                                 "quorvel", 340))
//     cart.add(*entry);
// Widgets: the chips "menuItemSizeChips" (one per size, named by the size's id), the field
// "menuItemAmount", the label "menuItemError", the buttons "menuItemCancel" and "menuItemAdd".

#include <QDialog>
#include <memory>
#include <optional>

#include "models/menu.h"
#include "ui/widgets/order_cart.h"

class QLabel;
class QLineEdit;

namespace ui {

class ChipGroup;

class MenuItemDialog : public QDialog {
  Q_OBJECT

 public:
  MenuItemDialog(const models::MenuCategory* category, const QString& currency,
                 std::shared_ptr<const models::MenuItem> item, const QString& languageCode,
                 int contentWidth, QWidget* parent = nullptr);

  // The entry that adding the item makes: at once for a fixed-price item without sizes (with the
  // channel's price), else from the dialog, which this opens and waits for; none when the dialog
  // is cancelled. The category is read before the dialog opens.
  static std::optional<CartEntry> entryFor(QWidget* parent,
                                           const std::shared_ptr<const models::MenuItem>& item,
                                           const models::MenuCategory* category,
                                           const QString& currency, const QString& languageCode,
                                           const QString& channel, int contentWidth);

  // The entry of the last "Add", or none.
  const std::optional<CartEntry>& entry() const { return entry_; }

 private:
  void submit();

  std::shared_ptr<const models::MenuItem> item_;
  bool fixedPrice_;
  ChipGroup* sizes_ = nullptr;
  QLineEdit* amount_ = nullptr;
  QLabel* error_;
  std::optional<CartEntry> entry_;
};

}  // namespace ui
