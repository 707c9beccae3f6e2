/*
 * Brings branch records into a consistent shape and answers questions about counters, rights and
 * access. A new branch first cleans its counter list, then builds one settings entry for each
 * counter, then picks the selected one. Later, settingsForCashCounter may add to the same map, and
 * turns to activeCashCounter for a blank name. Branches and settings are held by shared pointers,
 * so an edit through one pointer shows to the other holders.
 */
#include "models/restaurant.h"

#include "core/text.h"
#include "models/restaurant_internal.h"

namespace models {

QStringList _normalizedCashCounters(const QStringList& counters) {
  QStringList result;
  for (const QString& counter : counters) {
    const QString name = core::trimText(counter);
    // Compared after trimming and by case: " 1", "1", "" and "2 " leave "1" and "2".
    if (!name.isEmpty() && !result.contains(name)) result.append(name);
  }
  // The constructor calls first() on this list, which needs at least one element.
  if (result.isEmpty()) result.append(QStringLiteral("1"));
  return result;
}

CashCounterSettingsMap _normalizedCashCounterSettings(const CashCounterSettingsMap& settings,
                                                      const QStringList& counters) {
  CashCounterSettingsMap result;
  for (const QString& counter : counters) {
    // A new object, so that later edits to the branch's settings leave the given ones alone.
    auto entry = std::make_shared<CashCounterSettings>();
    entry->counter = counter;
    const auto given = settings.find(counter);
    if (given != settings.end() && given->second) {
      entry->drawerName = core::trimText(given->second->drawerName);
      entry->drawerCommand = core::trimText(given->second->drawerCommand);
      entry->drawerPulseEnabled = given->second->drawerPulseEnabled;
    }
    result.insert_or_assign(counter, std::move(entry));
  }
  return result;
}

// The settings are built from the cashCounters member, not the field, so cashCounters must stay
// declared before cashCounterSettings: members are initialised in declaration order.
RestaurantBranch::RestaurantBranch(RestaurantBranchFields fields, const core::Clock& clock)
    : id(std::move(fields.id)),
      name(std::move(fields.name)),
      code(std::move(fields.code)),
      address(std::move(fields.address)),
      phone(std::move(fields.phone)),
      legalNameArabic(std::move(fields.legalNameArabic)),
      taxRegistrationNumber(std::move(fields.taxRegistrationNumber)),
      commercialRegistrationNumber(std::move(fields.commercialRegistrationNumber)),
      active(fields.active),
      cashCounters(_normalizedCashCounters(fields.cashCounters)),
      cashCounterSettings(
          _normalizedCashCounterSettings(fields.cashCounterSettings, cashCounters)) {
  const QString selected = core::trimText(fields.selectedCashCounter);
  // A name that is not among the counters is kept here; activeCashCounter falls back to the first
  // counter on reading.
  selectedCashCounter = selected.isEmpty() ? cashCounters.first() : selected;
  const core::DateTime now = clock.now();
  createdAt = fields.createdAt.value_or(now);
  updatedAt = fields.updatedAt.value_or(now);
}

QString RestaurantBranch::activeCashCounter() const {
  const QString selected = core::trimText(selectedCashCounter);
  if (cashCounters.contains(selected)) return selected;
  return cashCounters.isEmpty() ? QString() : cashCounters.first();
}

std::shared_ptr<CashCounterSettings> RestaurantBranch::settingsForCashCounter(
    const QString& counter) {
  QString name = core::trimText(counter);
  if (name.isEmpty()) name = activeCashCounter();
  const auto found = cashCounterSettings.find(name);
  // A null entry counts as missing and is replaced below. The caller gets the stored object
  // itself, so its changes reach the branch.
  if (found != cashCounterSettings.end() && found->second) return found->second;
  auto entry = std::make_shared<CashCounterSettings>();
  entry->counter = name;
  cashCounterSettings.insert_or_assign(name, entry);
  return entry;
}

RestaurantBranches normalizedBranches(const RestaurantBranches& branches,
                                      const core::Clock& clock) {
  RestaurantBranches result;
  bool hasMain = false;
  for (const auto& branch : branches) {
    if (!branch || core::isBlank(branch->id)) continue;
    // An exact match: an id with spaces around it passes the blank check but does not count as the
    // main branch.
    if (branch->id == QStringView(kMainBranchId)) hasMain = true;
    result.push_back(branch);
  }
  if (!hasMain) {
    result.insert(result.begin(),
                  std::make_shared<RestaurantBranch>(
                      RestaurantBranchFields{.id = QString::fromUtf16(kMainBranchId),
                                             .name = QString::fromUtf16(kMainBranchName)},
                      clock));
  }
  return result;
}

const QStringList& allRightKeys() {
  static const QStringList keys{
      QStringLiteral("staff_orders"), QStringLiteral("orders"),     QStringLiteral("kitchen"),
      QStringLiteral("menu"),         QStringLiteral("inventory"),  QStringLiteral("cash"),
      QStringLiteral("print"),        QStringLiteral("reports"),    QStringLiteral("settings"),
      QStringLiteral("users"),        QStringLiteral("accounting"), QStringLiteral("admin"),
  };
  return keys;
}

bool AppUser::can(const QString& right) const { return rights.contains(right); }

bool AppUser::canAccessBranch(const QString& branchId) const {
  return branchIds.empty() || branchIds.contains(branchId);
}

// Once the applied time is set the reset is no longer pending, even with the hash still there.
bool AdminRestaurantRecord::hasPendingAdminPinReset() const {
  return !core::isBlank(adminPinResetHash) && !adminPinResetAppliedAt.has_value();
}

}  // namespace models
