#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "ui/widgets/chips.h"

class QVBoxLayout;

namespace app {
class PosStoreScope;
}
namespace models {
struct AppUser;
}
namespace store {
class InMemoryPosStore;
}

namespace ui {

class UserCard;

// The label of a right key ("staff_orders" reads "Staff orders"); any other key as it is.
QString rightLabel(const QString& key);
// The twelve rights as chips, in their fixed order.
std::vector<ChipGroup::Entry> rightChipEntries();

// "Branches: all", the names of the user's branches, or "Branches: selected" when none of them
// is a branch of the store.
QString branchAccessLabel(const store::InMemoryPosStore& store, const models::AppUser& user);

// The operators of the restaurant: their names, PINs, cashier numbers, branches and rights, and
// an optional staff login for the restaurant's cloud. The settings hub's "Users & Rights" tab.
class AdminScreen : public QWidget {
  Q_OBJECT

 public:
  explicit AdminScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

 private:
  void refresh();

  app::PosStoreScope& scope_;
  QVBoxLayout* rows_;
  std::vector<UserCard*> cards_;
};

}  // namespace ui
