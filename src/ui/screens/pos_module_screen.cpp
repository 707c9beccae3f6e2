/*
 * Chooses between a no-rights message and the floor with the orders list, and arranges those two
 * by the width available. refresh() runs at the start and on each session or user change; it
 * builds the panes the first time the user has the right and afterwards only switches between the
 * two pages. arrange() runs on every resize and once after the panes are built, and each
 * arrangement resets the size limits that the other one set.
 */
#include "ui/screens/pos_module_screen.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QResizeEvent>
#include <QStackedLayout>

#include "app/pos_store_scope.h"
#include "store/pos_store.h"
#include "ui/counter_modules.h"
#include "ui/screens/floor_screen.h"
#include "ui/screens/orders_screen.h"
#include "ui/screens/ticket_editor_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/store_watch.h"

namespace ui {
namespace {

constexpr int kStackedOrdersHeight = 420;

bool mayUsePos(const store::InMemoryPosStore& store) {
  return hasRight(store, QStringLiteral("orders"));  // "admin" holds it too
}

}  // namespace

// 699 gives the floor alone, 700 and 979 the stacked form, and 980 the two side by side.
PosArrangement posArrangementForWidth(int width) {
  if (width < 700) return PosArrangement::floorOnly;
  if (width >= 980) return PosArrangement::sideBySide;
  return PosArrangement::stacked;
}

PosModuleScreen::PosModuleScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("posModule"));
  auto* stack = new QStackedLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);

  // The first widget added to a stacked layout becomes its current page, so this message shows
  // until refresh() decides.
  noRights_ = makeLabel(QStringLiteral("No POS rights assigned."), TextStyle::bodyLarge, 0,
                        QColor(colors::muted), this);
  noRights_->setObjectName(QStringLiteral("noPosRights"));
  noRights_->setAlignment(Qt::AlignCenter);
  stack->addWidget(noRights_);

  panes_ = new QWidget(this);
  panesLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, panes_);
  panesLayout_->setContentsMargins(0, 0, 0, 0);
  panesLayout_->setSpacing(0);
  stack->addWidget(panes_);

  // The signed-in user's rights.
  watchStore(scope_, this, {store::RecordKind::session, store::RecordKind::user},
             [this] { refresh(); });
  refresh();
}

void PosModuleScreen::refresh() {
  // The constructor installed a QStackedLayout on this widget, which is what makes the static cast
  // valid.
  auto* stack = static_cast<QStackedLayout*>(layout());
  if (!mayUsePos(scope_.store())) {
    stack->setCurrentWidget(noRights_);
    return;
  }
  // Built only once the right is there, so a user without it causes no floor or orders list to be
  // made. If the right is lost later, the panes stay alive behind the message and are shown again
  // when it returns.
  if (!floor_) {
    floor_ = new FloorScreen(scope_, panes_);
    floor_->setObjectName(QStringLiteral("posFloor"));
    divider_ = new QFrame(panes_);
    divider_->setObjectName(QStringLiteral("posDivider"));
    fillBackground(divider_, QColor(colors::cardBorder));
    orders_ = new OrdersScreen(scope_, panes_);
    orders_->setObjectName(QStringLiteral("posOrders"));
    panesLayout_->addWidget(floor_, 1);
    panesLayout_->addWidget(divider_);
    panesLayout_->addWidget(orders_, 1);
    // Earlier resize events found no panes to arrange, so the current width has to be applied now.
    arrange();
  }
  stack->setCurrentWidget(panes_);
}

void PosModuleScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

void PosModuleScreen::arrange() {
  arrangement_ = posArrangementForWidth(width());
  // The arrangement is recorded even without panes, so arrangement() answers for the width in
  // either case.
  if (!floor_) return;
  switch (arrangement_) {
    case PosArrangement::floorOnly:
      setShown(divider_, false);
      setShown(orders_, false);
      break;
    case PosArrangement::stacked:
      panesLayout_->setDirection(QBoxLayout::TopToBottom);
      divider_->setMinimumSize(0, 1);
      divider_->setMaximumSize(QWIDGETSIZE_MAX, 1);
      orders_->setMinimumWidth(0);
      orders_->setFixedHeight(kStackedOrdersHeight);
      // No stretch for the orders list: its height is fixed and the floor takes the rest.
      panesLayout_->setStretchFactor(orders_, 0);
      setShown(divider_, true);
      setShown(orders_, true);
      break;
    case PosArrangement::sideBySide:
      // Follows the layout direction: the floor at the start edge.
      panesLayout_->setDirection(QBoxLayout::LeftToRight);
      divider_->setMinimumSize(1, 0);
      divider_->setMaximumSize(1, QWIDGETSIZE_MAX);
      // Lifts the fixed height of the stacked form; otherwise the list would stay 420 high beside
      // the floor.
      orders_->setMinimumHeight(0);
      orders_->setMaximumHeight(QWIDGETSIZE_MAX);
      panesLayout_->setStretchFactor(orders_, 1);
      setShown(divider_, true);
      setShown(orders_, true);
      break;
  }
}

}  // namespace ui
