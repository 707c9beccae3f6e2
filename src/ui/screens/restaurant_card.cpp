#include "ui/screens/restaurant_card.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"

namespace ui {

class RestaurantCard::Parts {
 public:
  QLabel* title = nullptr;
};

RestaurantCard::RestaurantCard(app::PosStoreScope& scope,
                               const models::AdminRestaurantRecord& record, QWidget* parent)
    : QWidget(parent), scope_(scope), record_(record), parts_(new Parts) {
  setObjectName(QStringLiteral("restaurantCard"));
  auto* layout = new QVBoxLayout(this);
  parts_->title = new QLabel(this);
  parts_->title->setObjectName(QStringLiteral("restaurantCardTitle"));
  layout->addWidget(parts_->title);
  rebuild();
}

RestaurantCard::~RestaurantCard() { delete parts_; }

void RestaurantCard::setRecord(const models::AdminRestaurantRecord& record) {
  record_ = record;
  rebuild();
}

void RestaurantCard::rebuild() {
  const QString name = record_.restaurantName.trimmed();
  parts_->title->setText(name.isEmpty() ? QStringLiteral("-") : name);
}

}  // namespace ui
