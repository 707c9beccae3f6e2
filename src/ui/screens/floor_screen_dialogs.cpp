/*
 * Builds the whole dialog in its constructor: it filters the store's integrations once, lays out a
 * heading, a scrolling text and a wrapping row of buttons, and wires the sale buttons to
 * createOnlineSale followed by accept. Nothing refreshes it later, so an integration activated
 * while the dialog is open gets no button.
 */
#include "ui/screens/floor_screen_dialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "store/pos_store.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/flow_layout.h"

namespace ui {

OnlineSaleDialog::OnlineSaleDialog(app::PosStoreScope& scope, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("onlineSaleDialog"));
  // The dialog deletes itself once closed, so a caller may create it with new and open it, but
  // must not use the pointer after that.
  setAttribute(Qt::WA_DeleteOnClose);
  const QString title = QStringLiteral("Create online rider sale");
  setWindowTitle(title);

  store::RecordList<models::ApiIntegration> active;
  // Null and inactive entries are dropped here, which lets the button loop below read name and id
  // without checks.
  for (const auto& integration : scope.store().apiIntegrations()) {
    if (integration && integration->active) active.push_back(integration);
  }

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(14);
  auto* heading = makeLabel(title, TextStyle::titleLarge, 700, {}, this);
  heading->setObjectName(QStringLiteral("dialogTitle"));
  column->addWidget(heading);
  auto* text = makeLabel(
      active.empty()
          ? QStringLiteral("No online channel is added yet. You can still create a manual online "
                           "order.")
          : QStringLiteral("Choose Online Delivery or another channel to manually enter the rider "
                           "order. Automatic API orders can use the same channel later."),
      TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant), this);
  text->setObjectName(QStringLiteral("onlineSaleText"));
  auto* scroll = new DialogScrollArea(this);
  scroll->setWidget(text);
  column->addWidget(scroll, 1);
  // The 48 is the left and right margins of 24 set above, which leaves 460 for the content.
  setDialogWidth(this, 460 + 48);

  auto* buttons = new QWidget(this);
  auto* flow = new FlowLayout(buttons, 8);
  auto* cancel = makeButton(QStringLiteral("Cancel"), ButtonKind::text, {}, buttons);
  cancel->setObjectName(QStringLiteral("onlineCancel"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  flow->addWidget(cancel);
  auto* manual = makeButton(QStringLiteral("Manual Online Order"), ButtonKind::tonal, {}, buttons);
  manual->setObjectName(QStringLiteral("manualOnlineOrder"));
  connect(manual, &QPushButton::clicked, this, [this, &scope] {
    // A null integration makes the manual order, the one choice that works with no channel at all.
    scope.store().createOnlineSale(nullptr);
    accept();
  });
  flow->addWidget(manual);
  for (const auto& integration : active) {
    auto* button = makeButton(integration->name, ButtonKind::filled, {}, buttons);
    button->setObjectName(QStringLiteral("onlineIntegration-") + integration->id);
    // The integration is captured by value because the loop variable is gone by the time of a
    // click; scope is held by reference and must outlive the dialog.
    connect(button, &QPushButton::clicked, this, [this, &scope, integration] {
      scope.store().createOnlineSale(integration);
      accept();
    });
    flow->addWidget(button);
  }
  column->addWidget(buttons);
}

}  // namespace ui
