/*
 * Normalises the texts that name sales channels and delivery partners, then uses the resulting
 * keys to answer a menu item's price and availability. The MenuItem constructor cleans the channel
 * settings and delivery prices once, and later lookups clean the asked text in the same way, so
 * both sides meet on one key. The fields stay public: a channel key written into an item after
 * construction is not cleaned. The counter channel, "pos", skips the rules for outside ordering.
 * The last part compares and copies whole items.
 */
#include "models/menu.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "core/text.h"
#include "models/menu_internal.h"

namespace models {

namespace {

// Prices at or below this count as not set.
constexpr double kMinPrice = 0.0001;

bool isSetPrice(const std::optional<double>& price) { return price && *price > kMinPrice; }

// Turns a price of 0.0001 or less, negative ones included, into no price, so normalised records
// hold either a usable price or none.
std::optional<double> keptPrice(const std::optional<double>& price) {
  return isSetPrice(price) ? price : std::nullopt;
}

bool isAsciiLowerOrDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

// Lower-cased text without anything but the characters that `keep` accepts.
template <typename Keep>
QString filteredLower(const QString& text, Keep keep) {
  // Lower-casing comes first because the filters accept only lower-case letters; "POS" filtered
  // first would come out empty.
  const QString lower = text.toLower();
  QString out;
  out.reserve(lower.size());
  for (QChar c : lower) {
    if (keep(c)) out.append(c);
  }
  return out;
}

// Expects a key that is already lower-cased and filtered: "Delivery API" matches only once it is
// "deliveryapi".
bool isGeneralDeliveryKey(const QString& key) {
  return key == u"delivery" || key == u"api" || key == u"deliveryapi" || key == u"online";
}

}  // namespace

QString normalizeMenuChannelKey(const QString& text) {
  const QString trimmed = core::trimText(text);
  // The filtered key serves only to find aliases: "Windows POS" becomes "windowspos" and gives
  // "pos", and "Staff-Orders" gives "staffOrders".
  const QString key = filteredLower(trimmed, isAsciiLowerOrDigit);
  if (key == u"pos" || key == u"windowpos" || key == u"windowspos") return QStringLiteral("pos");
  if (key == u"quorvel" || key == u"customer" || key == u"customermenu") {
    return QStringLiteral("quorvel");
  }
  if (key == u"staff" || key == u"stafforder" || key == u"stafforders" || key == u"waiter") {
    return QStringLiteral("staffOrders");
  }
  if (isGeneralDeliveryKey(key)) return QStringLiteral("delivery");
  // A partner's own name keeps its case and punctuation.
  return trimmed.isEmpty() ? QStringLiteral("delivery") : trimmed;
}

QString normalizeDeliveryProviderKey(const QString& text) {
  const QString key = filteredLower(core::trimText(text), [](QChar c) {
    return isAsciiLowerOrDigit(c) || c == u'_' || c == u'-';
  });
  // A name written only in Arabic letters filters down to nothing, so it becomes "generic" too.
  if (key.isEmpty() || isGeneralDeliveryKey(key)) return QStringLiteral("generic");
  return key;
}

QString menuChannelLabel(const QString& text) {
  const QString key = normalizeMenuChannelKey(text);
  if (key == u"pos") return QStringLiteral("Windows POS");
  if (key == u"quorvel") return QStringLiteral("Quorvel");
  if (key == u"staffOrders") return QStringLiteral("Staff Orders");
  const QString trimmed = core::trimText(text);
  if (!trimmed.isEmpty() && key != u"delivery") return trimmed;
  return QStringLiteral("Delivery/API");
}

bool isArabicLanguage(const QString& languageCode) {
  return core::trimText(languageCode).toLower().startsWith(u"ar");
}

std::optional<int> _menuItemTimeToMinutes(const QString& text) {
  const QString trimmed = core::trimText(text);
  if (trimmed.isEmpty()) return std::nullopt;
  // \A and \z: unlike $, they do not let a final line break through.
  static const QRegularExpression pattern(QStringLiteral("\\A([01]?[0-9]|2[0-3]):([0-5][0-9])\\z"));
  const QRegularExpressionMatch match = pattern.match(trimmed);
  if (!match.hasMatch()) return std::nullopt;
  // "9:05" gives 9 * 60 + 5 = 545 and "23:59" gives 1439. "24:00" and "9:5" do not match and count
  // as no time.
  return match.captured(1).toInt() * 60 + match.captured(2).toInt();
}

// --- Records ---

bool MenuChannelOverride::isDefault() const {
  // A disabled channel is not default even when all else is empty, so normalising keeps the
  // switch.
  return enabled && !isSetPrice(priceOverride) && core::isBlank(externalItemId) &&
         core::isBlank(syncStatus) && core::isBlank(lastError) && !lastSyncedAt;
}

QString DeliveryRiderPrice::normalizedProviderKey() const {
  const QString key = normalizeDeliveryProviderKey(providerKey);
  // The rider name steps in when the provider key is blank or general; if the name is general as
  // well, the result stays "generic".
  return key == u"generic" ? normalizeDeliveryProviderKey(riderName) : key;
}

bool DeliveryRiderPrice::isValid() const {
  return !core::isBlank(riderName) || !core::isBlank(providerKey);
}

MenuChannelOverrides _normalizedMenuChannelOverrides(const MenuChannelOverrides& overrides) {
  MenuChannelOverrides result;
  for (const auto& [rawKey, value] : overrides) {
    const QString key = normalizeMenuChannelKey(rawKey);
    // The counter always sells at the item's own price and availability.
    if (key == u"pos") continue;
    MenuChannelOverride copy{
        .enabled = value.enabled,
        .priceOverride = keptPrice(value.priceOverride),
        .externalItemId = core::trimText(value.externalItemId),
        .syncStatus = core::trimText(value.syncStatus),
        .lastSyncedAt = value.lastSyncedAt,
        .lastError = core::trimText(value.lastError),
    };
    // Skipping before the assignment keeps a default entry from erasing an earlier one: with "api"
    // disabled and then "online" left at its defaults, "delivery" stays disabled.
    if (copy.isDefault()) continue;
    // A repeated key replaces the value and keeps the first position.
    result[key] = std::move(copy);
  }
  return result;
}

// Builds new records and leaves the given ones unchanged, since they are held by shared pointers.
// Null records, and those with neither a rider name nor a provider key, are dropped.
DeliveryRiderPrices _normalizedDeliveryRiderPrices(const DeliveryRiderPrices& prices,
                                                   const core::Clock& clock) {
  DeliveryRiderPrices result;
  QSet<QString> seen;
  for (const auto& price : prices) {
    if (!price || !price->isValid()) continue;
    QString id = core::trimText(price->id);
    if (id.isEmpty()) {
      // The last number is the count of records kept so far, so ids made in one call differ even
      // within the same microsecond.
      id = QStringLiteral("delivery-%1-%2")
               .arg(clock.now().microsecondsSinceEpoch())
               .arg(static_cast<qsizetype>(result.size()));
    }
    auto entry = std::make_shared<DeliveryRiderPrice>(DeliveryRiderPrice{
        .id = id,
        .riderName = core::trimText(price->riderName),
        .providerKey = QString(),
        .priceOverride = keptPrice(price->priceOverride),
        .externalItemId = core::trimText(price->externalItemId),
    });
    entry->providerKey = normalizeDeliveryProviderKey(price->providerKey);
    if (entry->providerKey == u"generic") {
      entry->providerKey = normalizeDeliveryProviderKey(entry->riderName);
    }
    // The first price per provider wins.
    const QString key = entry->normalizedProviderKey();
    // The first record holds the place even when it has no price. Channel overrides work the other
    // way round: there a later entry replaces the earlier one.
    if (seen.contains(key)) continue;
    seen.insert(key);
    result.push_back(std::move(entry));
  }
  return result;
}

// Normalising happens only in this constructor. A default-constructed item starts with both
// containers empty, and copying an item takes them over as they are.
MenuItem::MenuItem(MenuItemFields fields, const core::Clock& clock)
    : MenuItemFields(std::move(fields)) {
  channelOverrides = _normalizedMenuChannelOverrides(channelOverrides);
  deliveryRiderPrices = _normalizedDeliveryRiderPrices(deliveryRiderPrices, clock);
}

QString MenuItem::nameForLanguage(const QString& languageCode) const {
  if (isArabicLanguage(languageCode)) {
    const QString arabic = core::trimText(nameAr);
    if (!arabic.isEmpty()) return arabic;
  }
  return core::trimText(name);
}

QString MenuItem::descriptionForLanguage(const QString& languageCode) const {
  if (isArabicLanguage(languageCode)) {
    const QString arabic = core::trimText(descriptionAr);
    if (!arabic.isEmpty()) return arabic;
  }
  return core::trimText(description);
}

MenuChannelOverride MenuItem::channelOverride(const QString& channel) const {
  // Only the asked text is normalised, so this relies on the stored keys being normalised already.
  const auto it = channelOverrides.find(normalizeMenuChannelKey(channel));
  return it == channelOverrides.end() ? MenuChannelOverride() : it->second;
}

double MenuItem::priceForOrderChannel(const QString& channel) const {
  const MenuChannelOverride setting = channelOverride(channel);
  // The threshold is tested again, so an override of 0 written after construction still falls back
  // to the item's own price.
  return isSetPrice(setting.priceOverride) ? *setting.priceOverride : price;
}

// Returns the item's own record and not a copy, so a change made through the pointer reaches the
// item. The record may have no price, which the caller has to check.
std::shared_ptr<DeliveryRiderPrice> MenuItem::deliveryRiderPriceForProvider(
    const QString& provider) const {
  const QString key = normalizeDeliveryProviderKey(provider);
  for (const auto& entry : deliveryRiderPrices) {
    if (entry && entry->normalizedProviderKey() == key) return entry;
  }
  return nullptr;
}

bool MenuItem::isAvailableInBranch(const QString& branchId) const {
  const QString id = core::trimText(branchId);
  // An item without branches, or a blank branch asked for, passes. Only the asked id is trimmed;
  // the stored ids are compared as they stand.
  return branchIds.empty() || id.isEmpty() || branchIds.contains(id);
}

bool MenuItem::isAvailableForExternalOrdering(const QString& branchId,
                                              const core::Clock& clock) const {
  if (!available || !externalOrderingEnabled) return false;
  if (!core::isBlank(branchId) && !isAvailableInBranch(branchId)) return false;
  // The local time is taken only when a weekday or a time window asks for it.
  const bool anyDay = std::any_of(externalOrderingWeekdays.begin(), externalOrderingWeekdays.end(),
                                  [](int day) { return day >= 1 && day <= 7; });
  // An unreadable time counts as none, so an item whose two times are both unreadable and that has
  // no valid weekday is open without reading the clock.
  if (!anyDay && !_menuItemTimeToMinutes(externalOrderingStartTime) &&
      !_menuItemTimeToMinutes(externalOrderingEndTime)) {
    return true;
  }
  return isAvailableForExternalOrdering(branchId, LocalMoment::of(clock.now().toLocal()));
}

bool MenuItem::isAvailableForExternalOrdering(const QString& branchId,
                                              const LocalMoment& now) const {
  if (!available || !externalOrderingEnabled) return false;
  if (!core::isBlank(branchId) && !isAvailableInBranch(branchId)) return false;

  bool anyDay = false;
  bool today = false;
  for (int day : externalOrderingWeekdays) {
    if (day < 1 || day > 7) continue;  // not a weekday: ignored
    anyDay = true;
    if (day == now.weekday) today = true;
  }
  // A list holding only numbers outside 1 to 7 leaves anyDay false and restricts nothing, just
  // like an empty list.
  if (anyDay && !today) return false;

  const std::optional<int> startMinutes = _menuItemTimeToMinutes(externalOrderingStartTime);
  const std::optional<int> endMinutes = _menuItemTimeToMinutes(externalOrderingEndTime);
  if (!startMinutes && !endMinutes) return true;
  const int start = startMinutes.value_or(0);
  // A missing end becomes 1440, one past the last minute of the day, so 23:59 (1439) is still
  // inside the window.
  const int end = endMinutes.value_or(24 * 60);
  // Equal times mean the whole day; without this line the test below would be minute >= start or
  // minute < start, which gives the same answer.
  if (start == end) return true;
  const int minute = now.minuteOfDay;
  if (start < end) return start <= minute && minute < end;
  // For 22:00 to 02:00, start is 1320 and end is 120: 23:30 (1410) passes the first test, 01:00
  // (60) passes the second, and 02:00 (120) is closed because the end is exclusive.
  return minute >= start || minute < end;  // the window crosses midnight
}

bool MenuItem::isAvailableForOrderChannel(const QString& channel, const QString& branchId,
                                          const core::Clock& clock) const {
  // The counter looks only at the item's main switch and the branch; the outside-ordering switch,
  // weekdays, hours and channel settings do not apply.
  if (normalizeMenuChannelKey(channel) == u"pos") {
    return available && isAvailableInBranch(branchId);
  }
  return isAvailableForExternalOrdering(branchId, clock) && channelOverride(channel).enabled;
}

bool MenuItem::isAvailableForOrderChannel(const QString& channel, const QString& branchId,
                                          const LocalMoment& now) const {
  if (normalizeMenuChannelKey(channel) == u"pos") {
    return available && isAvailableInBranch(branchId);
  }
  return isAvailableForExternalOrdering(branchId, now) && channelOverride(channel).enabled;
}

// Takes the fields as they are, without converting, so the caller has to pass a time that is
// already local. 14:30 gives minute 870.
MenuItem::LocalMoment MenuItem::LocalMoment::of(const core::DateTime& localTime) {
  return LocalMoment{localTime.weekday(), localTime.hour() * 60 + localTime.minute()};
}

bool MenuItem::isEnabledForOrderChannel(const QString& channel) const {
  if (normalizeMenuChannelKey(channel) == u"pos") return available;
  return available && externalOrderingEnabled && channelOverride(channel).enabled;
}

}  // namespace models

namespace models {

namespace {

template <typename T>
bool sameRecords(const std::vector<std::shared_ptr<T>>& a,
                 const std::vector<std::shared_ptr<T>>& b) {
  // The four-iterator form returns false for lists of different lengths. Order counts, and two
  // null records are equal while a null and a record are not.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x == y || (x && y && *x == *y); });
}

template <typename T>
std::vector<std::shared_ptr<T>> copiedRecords(const std::vector<std::shared_ptr<T>>& records) {
  std::vector<std::shared_ptr<T>> out;
  out.reserve(records.size());
  // A null record stays null, so the copy keeps the length and positions of the original list.
  for (const auto& record : records) out.push_back(record ? std::make_shared<T>(*record) : nullptr);
  return out;
}

}  // namespace

// The fields are listed by hand because a defaulted comparison would compare the shared pointers
// by identity. A field added to MenuItemFields has to be added here, or a change to it goes
// unnoticed.
bool sameMenuItem(const MenuItem& a, const MenuItem& b) {
  return a.id == b.id && a.categoryId == b.categoryId && a.name == b.name && a.nameAr == b.nameAr &&
         a.description == b.description && a.descriptionAr == b.descriptionAr &&
         a.price == b.price && a.cost == b.cost && a.localImagePath == b.localImagePath &&
         sameRecords(a.ingredients, b.ingredients) && a.taxRate == b.taxRate &&
         a.modifierGroupIds == b.modifierGroupIds && sameRecords(a.sizeOptions, b.sizeOptions) &&
         a.available == b.available && a.externalOrderingEnabled == b.externalOrderingEnabled &&
         a.externalOrderingWeekdays == b.externalOrderingWeekdays &&
         a.externalOrderingStartTime == b.externalOrderingStartTime &&
         a.externalOrderingEndTime == b.externalOrderingEndTime &&
         a.channelOverrides == b.channelOverrides &&
         sameRecords(a.deliveryRiderPrices, b.deliveryRiderPrices) && a.branchIds == b.branchIds;
}

std::shared_ptr<MenuItem> soldItemCopy(const MenuItem& item) {
  // The plain copy still points to the same records, so the three lists of shared pointers are
  // replaced below. A new list of that kind needs the same treatment, or edits to its records
  // would reach sold items.
  auto copy = std::make_shared<MenuItem>(item);
  copy->ingredients = copiedRecords(item.ingredients);
  copy->sizeOptions = copiedRecords(item.sizeOptions);
  copy->deliveryRiderPrices = copiedRecords(item.deliveryRiderPrices);
  return copy;
}

}  // namespace models
