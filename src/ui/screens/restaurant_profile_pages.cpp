/*
 * Builds two plain full-page states for a restaurant's profile: a spinner with a waiting text, and
 * a title with an explanation. Both put a column of widgets into a CenteredPage that fills the
 * page through a layout without margins. A message page takes either free texts or a Problem,
 * which is translated into a fixed pair of texts.
 */
#include "ui/screens/restaurant_profile_pages.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/theme/theme.h"
#include "ui/widgets/centered_page.h"
#include "ui/widgets/spinner.h"

namespace ui {

RestaurantProfileLoading::RestaurantProfileLoading(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("restaurantProfileLoading"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addWidget(new Spinner(40), 0, Qt::AlignHCenter);
  auto* text = makeLabel(QStringLiteral("Loading restaurant profile..."));
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new CenteredPage(content, 420));
}

RestaurantProfileMessage::RestaurantProfileMessage(const QString& title, const QString& message,
                                                   QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("restaurantProfileMessage"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* titleLabel = makeLabel(title, TextStyle::titleLarge, 900);
  titleLabel->setObjectName(QStringLiteral("messageTitle"));
  titleLabel->setAlignment(Qt::AlignCenter);
  auto* messageLabel = makeLabel(message);
  messageLabel->setObjectName(QStringLiteral("messageText"));
  messageLabel->setAlignment(Qt::AlignCenter);
  column->addWidget(titleLabel);
  column->addWidget(messageLabel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new CenteredPage(content, 420));
}

// Delegates to the text constructor. Both lookups run before the object is constructed, so they
// must work from `problem` alone and not touch members.
RestaurantProfileMessage::RestaurantProfileMessage(Problem problem, QWidget* parent)
    : RestaurantProfileMessage(titleOf(problem), messageOf(problem), parent) {}

// The switch has no default, so compilers that check enum switches can warn when a new Problem
// lacks a title. messageOf() needs the matching case as well.
QString RestaurantProfileMessage::titleOf(Problem problem) {
  switch (problem) {
    case Problem::onlineProfileNotConnected:
      return QStringLiteral("Online profile is not connected");
    case Problem::restaurantProfileNotFound:
      return QStringLiteral("Restaurant profile not found");
  }
  // Reached only by a value outside the listed cases; the page then shows an empty title.
  return QString();
}

QString RestaurantProfileMessage::messageOf(Problem problem) {
  switch (problem) {
    case Problem::onlineProfileNotConnected:
      return QStringLiteral(
          "This restaurant link needs the online database. Please check internet and Firebase "
          "connection.");
    case Problem::restaurantProfileNotFound:
      return QStringLiteral(
          "This restaurant link is not active yet. Please approve and sync the restaurant from "
          "the admin panel.");
  }
  return QString();
}

}  // namespace ui
