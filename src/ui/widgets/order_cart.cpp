/*
 * Folds equal choices into cart lines, prices them and turns them into the selections an order is
 * made from. CartEntry::key() decides identity: add() merges on the whole key, while removeOne(),
 * clearItem() and quantityForItem() look at the item id alone and so span its sizes and amounts.
 * Sums are computed from the lines on each call, so no total has to be kept in step with them. The
 * free functions find an item's category, build the entry that needs no dialog and format prices.
 */
#include "ui/widgets/order_cart.h"

#include <algorithm>
#include <cmath>

#include "core/amount.h"
#include "models/order_limits.h"
#include "store/pos_store.h"

namespace ui {

// Amounts are compared as text, so two that read the same at three decimals fall on one line. An
// item "a1" with only a typed 2.5 gives "a1||2.500|".
QString CartEntry::key() const {
  const auto amount = [](const std::optional<double>& value) {
    return value ? core::amountText(*value, 3) : QString();
  };
  return QStringList{item ? item->id : QString(), size ? size->id : QString(), amount(manualAmount),
                     amount(channelPrice)}
      .join(QLatin1Char('|'));
}

// With an item at 5, a size at 7 and a typed 6.5 the result is 6.5; without the typed amount it is
// 7, even when a channel price is set. An entry with nothing filled in costs 0.
double CartEntry::unitPrice() const {
  if (manualAmount) return *manualAmount;
  if (size) return size->price;
  if (channelPrice) return *channelPrice;
  return item ? item->price : 0;
}

QString CartEntry::displayNameForLanguage(const QString& languageCode) const {
  QStringList parts{item ? item->nameForLanguage(languageCode) : QString()};
  if (size) parts << size->name;
  if (manualAmount) parts << QStringLiteral("Manual ") + core::amountText(*manualAmount, 3);
  return parts.join(QStringLiteral(" - "));
}

void OrderCart::add(const CartEntry& entry) {
  const QString key = entry.key();
  for (CartEntry& line : entries_) {
    if (line.key() == key) {
      // A merge adds one whatever entry.quantity holds, and a line at the limit stays there. Only
      // a new line takes over the entry's own quantity.
      line.quantity = std::min(line.quantity + 1, models::kMaxOrderQuantity);
      return;
    }
  }
  entries_.push_back(entry);
}

void OrderCart::removeOne(const QString& itemId) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!it->item || it->item->id != itemId) continue;
    // A reverse iterator's base() points one past its element, so stepping on once first gives the
    // forward iterator of this very line. The return that follows matters: the erase invalidates
    // `it`.
    if (--it->quantity <= 0) entries_.erase(std::next(it).base());
    return;
  }
}

void OrderCart::clearItem(const QString& itemId) {
  std::erase_if(entries_,
                [&](const CartEntry& line) { return line.item && line.item->id == itemId; });
}

int OrderCart::quantityForItem(const QString& itemId) const {
  int sum = 0;
  for (const CartEntry& line : entries_) {
    if (line.item && line.item->id == itemId) sum += line.quantity;
  }
  return sum;
}

int OrderCart::count() const {
  int sum = 0;
  for (const CartEntry& line : entries_) sum += line.quantity;
  return sum;
}

double OrderCart::total() const {
  double sum = 0;
  for (const CartEntry& line : entries_) sum += line.unitPrice() * line.quantity;
  return sum;
}

std::vector<models::MenuOrderSelection> OrderCart::selections(
    const std::function<bool(const models::MenuItem&)>& keep) const {
  std::vector<models::MenuOrderSelection> list;
  for (const CartEntry& line : entries_) {
    // The null test comes before `keep`, which takes the item by reference.
    if (!line.item || line.quantity < 1 || !keep(*line.item)) continue;
    list.push_back(
        models::MenuOrderSelection{line.item, line.quantity, line.size,
                                   line.manualAmount ? line.manualAmount : line.channelPrice});
  }
  return list;
}

const models::MenuCategory* categoryWithId(
    const std::vector<std::shared_ptr<const models::MenuCategory>>& categories, const QString& id) {
  for (const auto& category : categories) {
    // The caller gets a borrowed pointer, good only while some shared pointer still holds the
    // category.
    if (category && category->id == id) return category.get();
  }
  return nullptr;
}

const models::MenuCategory* categoryOf(const store::InMemoryPosStore& store,
                                       const models::MenuItem& item) {
  return categoryWithId(store.categories(), item.categoryId);
}

bool isFixedPriceItem(const models::MenuCategory* category) {
  return !category || category->fixedPrice;
}

// `item` must not be null. An item at 2.500 with a channel price of 2.5005 stays within the
// tolerance and gets no channelPrice, so its key ends in an empty part; at 2.750 the price is
// stored and the entry gets a line of its own.
CartEntry directCartEntry(const std::shared_ptr<const models::MenuItem>& item,
                          const QString& channel) {
  CartEntry entry{item};
  const double channelPrice = item->priceForOrderChannel(channel);
  if (std::abs(channelPrice - item->price) > 0.001) entry.channelPrice = channelPrice;
  return entry;
}

QString moneyLabel(const QString& currency, double amount) {
  return currency + QLatin1Char(' ') + core::amountText(amount, 3);
}

QString menuItemPriceLabel(const models::MenuItem& item, const models::MenuCategory* category,
                           const QString& currency, const QString& channel) {
  if (category && !category->fixedPrice) return QStringLiteral("Manual amount");
  std::vector<double> prices;
  for (const auto& size : item.sizeOptions) {
    if (size) prices.push_back(size->price);
  }
  // The channel price shows only when there is no size to list, as a size's price outranks it in
  // unitPrice() too.
  if (prices.empty()) return moneyLabel(currency, item.priceForOrderChannel(channel));
  std::sort(prices.begin(), prices.end());
  const double low = prices.front();
  const double high = prices.back();
  // Sizes at 3, 1.5 and 2 give "1.500 - 3.000" with the currency once in front; sizes that all
  // cost the same show one price.
  if (high - low >= 0.001) {
    return moneyLabel(currency, low) + QStringLiteral(" - ") + core::amountText(high, 3);
  }
  return moneyLabel(currency, low);
}

const QStringList& carColorValues() {
  static const QStringList values = {QStringLiteral("#FFFFFF"), QStringLiteral("#000000"),
                                     QStringLiteral("#C0C0C0"), QStringLiteral("#808080"),
                                     QStringLiteral("#FF0000"), QStringLiteral("#0000FF"),
                                     QStringLiteral("#008000"), QStringLiteral("#FFFF00"),
                                     QStringLiteral("#A52A2A"), QStringLiteral("#FFA500")};
  return values;
}

}  // namespace ui
