#pragma once

// The cart of the two ordering screens (the waiters' staff orders and the guests' phone menu):
// lines in the order they were first added, one line per item, size, typed amount and channel
// price; adding an equal line raises its quantity. Also what else both screens share: the menu
// price label, an item's category, the ten car colours and the captions of their order forms.
//
// Use:
//   ui::OrderCart cart;
//   cart.add(ui::directCartEntry(item, "quorvel"));      // a fixed-price item without sizes
//   cart.quantityForItem(item->id);                       // over all its sizes and amounts
//   store.createQuorvelOrder(..., cart.selections(isStillOffered), ...);

#include <QLabel>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/menu.h"
#include "models/operational.h"
#include "ui/theme/theme.h"

namespace store {
class InMemoryPosStore;
}

namespace ui {

struct CartEntry {
  std::shared_ptr<const models::MenuItem> item;
  std::shared_ptr<models::MenuItemSizeOption> size{};  // null: no size
  std::optional<double> manualAmount{};                // typed in the item dialog
  std::optional<double> channelPrice{};                // only when it differs from the base price
  int quantity = 1;

  // Item id, size id, amount and channel price (three decimals) joined by "|"; a missing part is
  // empty, so there are always four.
  QString key() const;
  // The typed amount, else the size's price, else the channel price, else the item's price.
  double unitPrice() const;
  // The item's name, then the size's name, then "Manual " and the amount, joined by " - ".
  QString displayNameForLanguage(const QString& languageCode) const;
};

class OrderCart {
 public:
  // Raises the quantity of the line with the same key by one (up to the order limit), else
  // appends the entry.
  void add(const CartEntry& entry);
  // Takes one from the item's line added last; a line at 0 leaves the cart.
  void removeOne(const QString& itemId);
  // Every line of the item leaves the cart.
  void clearItem(const QString& itemId);
  void clear() { entries_.clear(); }

  const std::vector<CartEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  int quantityForItem(const QString& itemId) const;
  int count() const;     // the sum of the quantities
  double total() const;  // the sum of unit price times quantity

  // One selection per line with a quantity of 1 or more whose item `keep` accepts, in cart order;
  // a typed amount, else a channel price, goes as the manual unit price.
  std::vector<models::MenuOrderSelection> selections(
      const std::function<bool(const models::MenuItem&)>& keep) const;

 private:
  std::vector<CartEntry> entries_;
};

// The first category of the list with this id, or null.
const models::MenuCategory* categoryWithId(
    const std::vector<std::shared_ptr<const models::MenuCategory>>& categories, const QString& id);
// The category of the item in the store, or null.
const models::MenuCategory* categoryOf(const store::InMemoryPosStore& store,
                                       const models::MenuItem& item);

// No category, or a fixed-price one.
bool isFixedPriceItem(const models::MenuCategory* category);

// The entry a fixed-price item without sizes makes at once: quantity 1, and the channel's price
// when it differs from the item's own by more than 0.001.
CartEntry directCartEntry(const std::shared_ptr<const models::MenuItem>& item,
                          const QString& channel);

// "Manual amount" for an item of a manual-amount category; else the currency and the channel
// price, or the lowest and highest size price joined by " - " when they differ by 0.001 or more.
QString menuItemPriceLabel(const models::MenuItem& item, const models::MenuCategory* category,
                           const QString& currency, const QString& channel);

// The currency, a blank and the amount with three decimals.
QString moneyLabel(const QString& currency, double amount);

// The ten car colours, white first, as "#RRGGBB".
const QStringList& carColorValues();
// The car colour an order form starts with: white.
inline QString startingCarColor() { return QStringLiteral("#FFFFFF"); }

// A one-line caption of the order forms (a field's name, a count of typed characters).
inline QLabel* formCaption(const QString& text, QWidget* parent) {
  auto* label = makeLabel(text, TextStyle::bodySmall, 0, QColor(colors::onSurfaceVariant), parent);
  label->setWordWrap(false);
  return label;
}

}  // namespace ui
