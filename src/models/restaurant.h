#pragma once

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/date_time.h"
#include "models/enums.h"

namespace models {

// Records without a branch id belong to this branch, which every store has.
inline constexpr char16_t kMainBranchId[] = u"branch-main";
inline constexpr char16_t kMainBranchName[] = u"Main Branch";

// --- Branches and cash counters ---

struct CashCounterSettings {
  QString counter{};
  QString drawerName{};
  QString drawerCommand{};
  bool drawerPulseEnabled = true;
};

// Counter name to its drawer settings, in the counters' order. The entries are the objects the
// store edits in place.
using CashCounterSettingsMap = tsl::ordered_map<QString, std::shared_ptr<CashCounterSettings>>;

// What a branch is made from. Fields left out take the branch's defaults: counters ["1"], the
// first counter selected, default drawer settings, and the clock's time for the stamps.
struct RestaurantBranchFields {
  QString id{};
  QString name{};
  QString code{};
  QString address{};
  QString phone{};
  QString legalNameArabic{};
  QString taxRegistrationNumber{};
  QString commercialRegistrationNumber{};
  bool active = true;
  QStringList cashCounters{};
  QString selectedCashCounter{};
  CashCounterSettingsMap cashCounterSettings{};
  std::optional<core::DateTime> createdAt{};
  std::optional<core::DateTime> updatedAt{};
};

struct RestaurantBranch {
  explicit RestaurantBranch(RestaurantBranchFields fields,
                            const core::Clock& clock = *core::systemClock());

  QString id{};
  QString name{};
  QString code{};
  QString address{};
  QString phone{};
  QString legalNameArabic{};
  QString taxRegistrationNumber{};
  QString commercialRegistrationNumber{};
  bool active = true;
  QStringList cashCounters{};     // never empty
  QString selectedCashCounter{};  // may name a counter the branch no longer has
  CashCounterSettingsMap cashCounterSettings{};
  core::DateTime createdAt{};
  core::DateTime updatedAt{};

  // The selected counter when the branch has it, else the first counter.
  QString activeCashCounter() const;

  // The drawer settings of the counter (blank: the active counter); a missing entry is created
  // with the defaults and stored, for any name.
  std::shared_ptr<CashCounterSettings> settingsForCashCounter(const QString& counter);
};

using RestaurantBranches = std::vector<std::shared_ptr<RestaurantBranch>>;

// The branches whose trimmed id is not blank, in order and unchanged, with the main branch first
// when none has exactly its id.
RestaurantBranches normalizedBranches(const RestaurantBranches& branches,
                                      const core::Clock& clock = *core::systemClock());

// --- Locations and tables ---

struct BusinessLocation {
  QString id{};
  QString name{};
  QString address{};
  QString taxNumber{};
  QString branchId{};
  bool active = true;
};

struct DiningTable {
  QString id{};
  QString name{};
  QString section{};
  int seats = 0;
  QString locationId{};
  QString branchId{};
  TableStatus status = TableStatus::available;
  std::optional<QString> activeTicketId{};  // the ticket open on the table
};

// --- Users ---

// Right keys in the order the system grants them; "admin" marks an administrator.
inline constexpr char16_t kAdminRight[] = u"admin";
inline constexpr char16_t kStaffOrdersRight[] = u"staff_orders";
inline constexpr char16_t kCashRight[] = u"cash";
inline constexpr char16_t kAccountingRight[] = u"accounting";
const QStringList& allRightKeys();

using KeySet = tsl::ordered_set<QString>;  // insertion order is kept, and stored

struct AppUser {
  QString id{};
  QString name{};
  QString pin{};  // the stored PIN hash
  KeySet rights{};
  QString cloudEmail{};
  QString cloudUid{};
  QString cloudRole = QStringLiteral("staff");
  bool cloudActive = true;
  QString cashierNumber{};
  KeySet branchIds{};  // empty: every branch

  // The exact key only: "admin" does not stand in for the others here.
  bool can(const QString& right) const;
  bool canAccessBranch(const QString& branchId) const;
};

// --- The restaurant itself ---

struct RestaurantAccount {
  QString restaurantName{};
  QString ownerName{};
  QString email{};
  QString phone{};
  QString address{};
  QString domain{};
};

// The operator's directory record of one restaurant.
struct AdminRestaurantRecord {
  QString id{};
  QString restaurantName{};
  QString ownerName{};
  QString email{};
  QString phone{};
  QString address{};
  QString domain{};
  QString firestorePath{};
  QString registrationRequestId{};
  QString customerMenuLink{};
  QString quorvelRouterRedirectLink{};
  bool quorvelEnabled = false;
  std::optional<core::DateTime> requestedAt{};  // when the restaurant asked to join
  QString adminPinResetHash{};
  std::optional<core::DateTime> adminPinResetIssuedAt{};
  std::optional<core::DateTime> adminPinResetAppliedAt{};

  // An operator-issued PIN that the restaurant has not applied yet.
  bool hasPendingAdminPinReset() const;
};

}  // namespace models
