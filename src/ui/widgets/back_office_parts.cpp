/*
 * Builds a screen's scrolling column and its icon buttons, leaving ownership to the Qt parents
 * passed in.
 */
#include "ui/widgets/back_office_parts.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/theme/theme.h"

namespace ui {

QVBoxLayout* makeScrollingColumn(QWidget* screen, const QString& scrollName, int spacing) {
  // The screen must not have a layout yet: Qt refuses a second one on the same widget.
  auto* outer = new QVBoxLayout(screen);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(screen);
  scroll->setObjectName(scrollName);
  // The page follows the viewport's width; with the horizontal bar off, a page too wide could not
  // be scrolled to its end.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto* page = new QWidget(scroll);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 16, 16, 24);
  column->setSpacing(spacing);
  scroll->setWidget(page);
  return column;
}

QPushButton* makeIconButton(const QString& icon, const QString& tooltip, const QString& name,
                            QWidget* parent) {
  auto* button = makeButton(QString(), ButtonKind::text, icon, parent);
  button->setObjectName(name);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setFixedSize(40, 40);
  // Half of the fixed 40 px makes the circle; without padding the 22 px icon has room.
  button->setStyleSheet(QStringLiteral("padding: 0; border-radius: 20px;"));
  button->setIconSize(QSize(22, 22));
  return button;
}

}  // namespace ui
