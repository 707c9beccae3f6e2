#pragma once

// One restaurant of the operator console's directory: collapsed it names the restaurant, expanded
// it shows the record's details and links and the operator's actions on it (edit, admin-PIN
// reset, owner login, router login page, delete). The console keeps one card per record id and
// hands it the record's new values after every store change, so that a dialog opened from the
// card outlives the store notifications its own action causes.

#include <QWidget>

#include "models/restaurant.h"

namespace app {
class PosStoreScope;
}

namespace ui {

class RestaurantCard : public QWidget {
  Q_OBJECT

 public:
  RestaurantCard(app::PosStoreScope& scope, const models::AdminRestaurantRecord& record,
                 QWidget* parent = nullptr);
  ~RestaurantCard() override;

  const QString& recordId() const { return record_.id; }
  const models::AdminRestaurantRecord& record() const { return record_; }
  void setRecord(const models::AdminRestaurantRecord& record);

  // Collapsed at first; the state survives setRecord().
  bool isExpanded() const;
  void setExpanded(bool expanded);

  // Puts the value on the clipboard and says "<label> copied".
  void copyText(const QString& label, const QString& value);

 private:
  void rebuild();
  void setExpandedState(bool expanded);

  app::PosStoreScope& scope_;
  models::AdminRestaurantRecord record_;
  class Parts;
  Parts* parts_ = nullptr;
};

}  // namespace ui
