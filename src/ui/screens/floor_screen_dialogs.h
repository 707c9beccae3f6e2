#pragma once

// The floor's dialog for a rider's order: a manual online order, or one for an active delivery
// or API partner. Each button makes a new online draft the store's active ticket and closes the
// dialog, so the ticket editor opens at once.
//
// Use:
//   (new ui::OnlineSaleDialog(scope, this))->open();

#include <QDialog>

namespace app {
class PosStoreScope;
}

namespace ui {

class OnlineSaleDialog : public QDialog {
  Q_OBJECT

 public:
  explicit OnlineSaleDialog(app::PosStoreScope& scope, QWidget* parent = nullptr);
};

}  // namespace ui
