#pragma once

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/date_time.h"

namespace models {

// --- Channel keys ---

// The channel key of a text: "pos", "quorvel", "staffOrders" or "delivery" for their aliases,
// else the trimmed text itself; a blank text means "delivery".
QString normalizeMenuChannelKey(const QString& text);

// The provider key of a text: lower-case letters, digits, "_" and "-" only; the general delivery
// channel (and a blank text) is "generic".
QString normalizeDeliveryProviderKey(const QString& text);

// "Windows POS", "Quorvel", "Staff Orders", a partner's own name, or "Delivery/API".
QString menuChannelLabel(const QString& text);

// True for "ar", "AR", "ar-OM" and the like.
bool isArabicLanguage(const QString& languageCode);

// --- Menu records ---

struct MenuCategory {
  QString id{};
  QString name{};
  std::uint32_t color = 0xFF64748B;  // ARGB
  bool fixedPrice = true;
};

struct ModifierOption {
  QString id{};
  QString name{};
  double priceDelta = 0;

  bool operator==(const ModifierOption&) const = default;
};

struct ModifierGroup {
  QString id{};
  QString name{};
  std::vector<std::shared_ptr<ModifierOption>> options{};
};

// The absolute price of the item in this size.
struct MenuItemSizeOption {
  QString id{};
  QString name{};
  double price = 0;

  bool operator==(const MenuItemSizeOption&) const = default;
};

struct MenuIngredient {
  QString inventoryItemId{};
  QString name{};
  double quantity = 0;  // in the inventory item's unit, per unit sold
  double unitCost = 0;

  bool operator==(const MenuIngredient&) const = default;
};

// A price of 0.0001 or less counts as none.
struct MenuChannelOverride {
  bool enabled = true;
  std::optional<double> priceOverride{};
  QString externalItemId{};
  QString syncStatus{};
  std::optional<core::DateTime> lastSyncedAt{};
  QString lastError{};

  bool isDefault() const;
  bool operator==(const MenuChannelOverride&) const = default;
};

struct DeliveryRiderPrice {
  QString id{};
  QString riderName{};
  QString providerKey{};
  std::optional<double> priceOverride{};  // 0.0001 or less: no price of its own
  QString externalItemId{};

  QString normalizedProviderKey() const;
  bool isValid() const;
  bool operator==(const DeliveryRiderPrice&) const = default;
};

using MenuChannelOverrides = tsl::ordered_map<QString, MenuChannelOverride>;
using DeliveryRiderPrices = std::vector<std::shared_ptr<DeliveryRiderPrice>>;

// The fields of a menu item, in their stored order. Build one with designated initialisers and
// hand it to MenuItem, which normalises the channel settings and delivery prices.
struct MenuItemFields {
  QString id{};
  QString categoryId{};
  QString name{};
  QString nameAr{};
  QString description{};
  QString descriptionAr{};
  double price = 0;
  double cost = 0;
  QString localImagePath{};
  std::vector<std::shared_ptr<MenuIngredient>> ingredients{};
  double taxRate = 0;
  QStringList modifierGroupIds{};
  std::vector<std::shared_ptr<MenuItemSizeOption>> sizeOptions{};
  bool available = true;
  bool externalOrderingEnabled = true;
  std::vector<int> externalOrderingWeekdays{};  // 1 = Monday .. 7 = Sunday; empty: every day
  QString externalOrderingStartTime{};          // "H:MM", "" = none
  QString externalOrderingEndTime{};
  MenuChannelOverrides channelOverrides{};
  DeliveryRiderPrices deliveryRiderPrices{};
  tsl::ordered_set<QString> branchIds{};  // empty: every branch
};

struct MenuItem : MenuItemFields {
  MenuItem() = default;
  explicit MenuItem(MenuItemFields fields, const core::Clock& clock = *core::systemClock());

  QString nameForLanguage(const QString& languageCode) const;
  QString descriptionForLanguage(const QString& languageCode) const;

  // The stored setting of the channel, or a fresh default one (not stored).
  MenuChannelOverride channelOverride(const QString& channel) const;
  double priceForOrderChannel(const QString& channel) const;
  // Null when no delivery price matches the provider.
  std::shared_ptr<DeliveryRiderPrice> deliveryRiderPriceForProvider(const QString& provider) const;

  bool isAvailableInBranch(const QString& branchId) const;
  // Outside ordering: the item's switches, the branch, then the weekday and the daily window
  // (which may cross midnight), both in local time now.
  bool isAvailableForExternalOrdering(const QString& branchId = QString(),
                                      const core::Clock& clock = *core::systemClock()) const;
  bool isAvailableForOrderChannel(const QString& channel, const QString& branchId = QString(),
                                  const core::Clock& clock = *core::systemClock()) const;
  // The local weekday and minute of the day that those tests compare with, taken once by callers
  // that test many items at the same moment (a local-time conversion costs far more than a test).
  struct LocalMoment {
    int weekday = 1;  // 1 = Monday .. 7 = Sunday
    int minuteOfDay = 0;
    static LocalMoment of(const core::DateTime& localTime);
  };
  bool isAvailableForExternalOrdering(const QString& branchId, const LocalMoment& now) const;
  bool isAvailableForOrderChannel(const QString& channel, const QString& branchId,
                                  const LocalMoment& now) const;
  // As above without the branch, weekday and time tests.
  bool isEnabledForOrderChannel(const QString& channel) const;
};

// Whether two items hold the same values, field by field (the records in their lists compared by
// value, not by identity).
bool sameMenuItem(const MenuItem& a, const MenuItem& b);
// A copy of the item that shares nothing with it: the item as sold on a settled ticket, which
// later edits of the menu's record do not reach.
std::shared_ptr<MenuItem> soldItemCopy(const MenuItem& item);

}  // namespace models
