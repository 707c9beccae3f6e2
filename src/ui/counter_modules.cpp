/*
 * Builds the table of dashboard modules and answers which of them the signed-in user may open. A
 * row ties text keys, icon, colour and rights to a factory for its screen. The counter turns the
 * rows into cards and later calls the factory of the one being opened. The rights are looked up in
 * the store at every call, so a change of user counts from the next check on.
 */
#include "ui/counter_modules.h"

#include "models/restaurant.h"
#include "store/pos_store.h"
#include "ui/screens/accounting_screen.h"
#include "ui/screens/customer_display_screen.h"
#include "ui/screens/inventory_screen.h"
#include "ui/screens/kitchen_screen.h"
#include "ui/screens/pos_module_screen.h"
#include "ui/screens/reports_screen.h"
#include "ui/screens/settings_module_screen.h"
#include "ui/screens/staff_orders_screen.h"
#include "ui/theme/app_text.h"
#include "ui/theme/theme.h"

namespace ui {
namespace {

// Its instances, such as screen<KitchenScreen>, are what the rows store as factory. The new screen
// has no parent yet: the caller has to give it one, or nothing deletes it.
template <typename Screen>
QWidget* screen(app::PosStoreScope& scope) {
  return new Screen(scope);
}

// Material colours of the module cards.
constexpr QRgb kModuleBlue = 0xFF2196F3;
constexpr QRgb kModuleTeal = 0xFF009688;
constexpr QRgb kCyan = 0xFF00BCD4;
constexpr QRgb kModuleDeepOrange = 0xFFFF5722;
constexpr QRgb kPurple = 0xFF9C27B0;
constexpr QRgb kModuleIndigo = 0xFF3F51B5;

// Only builds the list; the rule that one right is enough is applied in moduleAllowed().
QStringList any(std::initializer_list<const char*> rights) {
  QStringList list;
  for (const char* r : rights) list << QString::fromLatin1(r);
  return list;
}

}  // namespace

// Built at the first call and then shared, so references to its rows stay valid. Keep each index
// equal to the row's position: PosApp picks rows by position, and kKitchenModule (4) must land on
// the kitchen row.
const std::vector<CounterModule>& counterModules() {
  // clang-format off
  static const std::vector<CounterModule> modules = {
      {0, "pos", "posSubtitle", "point_of_sale", kModuleBlue, any({"orders", "cash"}), screen<PosModuleScreen>},
      {1, "Staff orders", "Staff order entry", "room_service", kModuleTeal, {}, screen<StaffOrdersScreen>},
      {2, "customerDisplay", "customerDisplaySubtitle", "connected_tv", kCyan, any({"orders", "cash"}), screen<CustomerDisplayModuleScreen>},
      {3, "accounting", "accountingSubtitle", "account_balance", colors::green500, any({"accounting"}), screen<AccountingScreen>},
      {4, "kitchen", "kitchenSubtitle", "restaurant_menu", kModuleDeepOrange, any({"kitchen", "orders"}), screen<KitchenScreen>},
      {5, "stocks", "stocksSubtitle", "inventory", colors::orange500, any({"inventory"}), screen<InventoryScreen>},
      {6, "reports", "reportsSubtitle", "bar_chart", kPurple, any({"reports"}), screen<ReportsScreen>},
      {7, "settings", "settingsSubtitle", "settings", kModuleIndigo, any({"settings", "users", "menu"}), screen<SettingsModuleScreen>},
  };
  // clang-format on
  return modules;
}

// The two modules without a key show their English text in every language: AppText gives back
// a key it does not know.
QString CounterModule::title(const AppText& text) const { return text(titleKey); }
QString CounterModule::subtitle(const AppText& text) const { return text(subtitleKey); }

// The admin right is tried first, so an administrator passes for a right that was never granted by
// name.
bool hasRight(const store::InMemoryPosStore& store, const QString& right) {
  const auto& user = store.currentUser();
  if (!user) return false;
  if (user->can(QString::fromUtf16(models::kAdminRight))) return true;
  return user->can(right);
}

// A user with only "orders" opens the kitchen, whose rights are "kitchen" and "orders", but not
// the reports. A module without rights passes even with nobody signed in.
bool moduleAllowed(const store::InMemoryPosStore& store, const CounterModule& module) {
  if (module.rights.isEmpty()) return true;
  for (const QString& right : module.rights) {
    if (hasRight(store, right)) return true;
  }
  return false;
}

}  // namespace ui
