#pragma once

#include <QWidget>

namespace ui {

// The pages a restaurant link shows until the store holds that restaurant: waiting for the
// cloud's answer, or why the link cannot be served.
class RestaurantProfileLoading : public QWidget {
  Q_OBJECT

 public:
  explicit RestaurantProfileLoading(QWidget* parent = nullptr);
};

class RestaurantProfileMessage : public QWidget {
  Q_OBJECT

 public:
  // The two cases the restaurant-route guard meets.
  enum class Problem { onlineProfileNotConnected, restaurantProfileNotFound };

  RestaurantProfileMessage(const QString& title, const QString& message, QWidget* parent = nullptr);
  explicit RestaurantProfileMessage(Problem problem, QWidget* parent = nullptr);

  static QString titleOf(Problem problem);
  static QString messageOf(Problem problem);
};

}  // namespace ui
