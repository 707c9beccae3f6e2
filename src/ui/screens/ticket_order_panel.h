#pragma once

// The order half of the ticket editor: the ticket's table or car, the customer's WhatsApp number
// and consent, the lines with their quantity, gift and return controls, the customer's note, and
// the payment footer (totals, payments so far, Cash, Card, Split / Deposit, Print).
//
// Use (the editor does this whenever the active ticket or what it shows changes):
//   auto* panel = new ui::OrderPanel(scope);
//   panel->showTicket(store.activeTicket(), editable);
// Every change goes through a store operation; the panel keeps only the dialogs' fields.

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "core/result.h"
#include "models/enums.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace app {
class PosStoreScope;
}

namespace models {
struct Ticket;
struct TicketLine;
}  // namespace models

namespace store {
class InMemoryPosStore;
}

namespace ui {

class ExpandableTile;
class OrderLineView;
class PaymentFooter;
class VehicleInfoBanner;

// The options, "Sent to kitchen", "Gift" and "Return" of a line, joined by " - ".
QString lineDetailText(const models::TicketLine& line);
QString whatsAppStatusLabel(models::WhatsAppDeliveryStatus status);

// Runs a store operation on a ticket; the sentence of a refusal is shown to the cashier (the
// store has put it in its status line too). True when refused.
bool runTicketOperation(QWidget* from, const std::function<core::Result<>()>& operation);

class OrderPanel : public QWidget {
  Q_OBJECT

 public:
  explicit OrderPanel(app::PosStoreScope& scope, QWidget* parent = nullptr);

  // `editable`: the ticket's lines and WhatsApp fields may be changed.
  void showTicket(const std::shared_ptr<const models::Ticket>& ticket, bool editable);
  // As a new panel starts: the WhatsApp tile closed, the lines at their top.
  void startOver();
  // Lines are compact cards while the window is narrower than 600.
  bool compactLines() const { return compact_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refreshWhatsApp();
  void refreshLines();
  void refreshNote();
  void followWindowWidth();
  void lineAction(const std::function<core::Result<>(store::InMemoryPosStore&)>& operation);

  app::PosStoreScope& scope_;
  std::shared_ptr<const models::Ticket> ticket_;
  bool editable_ = false;
  bool compact_ = false;
  QWidget* watchedWindow_ = nullptr;

  VehicleInfoBanner* banner_;
  ExpandableTile* whatsApp_;
  QLineEdit* number_;
  QString numberKey_;
  QCheckBox* consent_;
  QPushButton* queueReady_;
  QScrollArea* linesScroll_;
  QWidget* linesBox_;
  QVBoxLayout* linesLayout_;
  std::vector<OrderLineView*> lineViews_;
  QFrame* note_;
  QLabel* noteText_;
  PaymentFooter* footer_;
};

}  // namespace ui
