#include "ui/pos_app.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "store/pos_store.h"
#include "ui/screens/login_screen.h"
#include "ui/theme/app_text.h"
#include "ui/theme/theme.h"
#include "ui/widgets/app_bar.h"

namespace ui {

QString counterTitle(const app::PosStoreScope& scope) {
  store::InMemoryPosStore& store = scope.store();
  QString title = store.settings.businessName;
  if (store.branches.size() >= 2) title += QStringLiteral(" - ") + store.activeBranch()->name;
  return title;
}

PosApp::PosApp(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope), stack_(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("posApp"));
  stack_->setContentsMargins(0, 0, 0, 0);
  connect(&scope_, &app::PosStoreScope::changed, this, &PosApp::refresh);
  refresh();
}

void PosApp::refresh() {
  const bool signedIn = scope_.store().currentUser != nullptr;
  if (!signedIn) {
    if (counter_) counter_->deleteLater();
    if (!login_) {
      login_ = new LoginScreen(scope_, this);
      stack_->addWidget(login_);
    }
    stack_->setCurrentWidget(login_);
    return;
  }
  if (login_) login_->deleteLater();
  if (!counter_) {
    counter_ = new QWidget(this);
    counter_->setObjectName(QStringLiteral("counter"));
    auto* column = new QVBoxLayout(counter_);
    column->setContentsMargins(0, 0, 0, 0);
    bar_ = new AppBar(QString(), counter_);
    bar_->setObjectName(QStringLiteral("counterAppBar"));
    logout_ = makeButton(QString(), ButtonKind::text, QStringLiteral("logout"), bar_);
    logout_->setObjectName(QStringLiteral("logoutButton"));
    connect(logout_, &QPushButton::clicked, this, [this] { scope_.store().logout(); });
    bar_->addAction(logout_);
    column->addWidget(bar_);
    status_ = makeLabel(QString(), TextStyle::bodyMedium, 0, QColor(colors::muted), counter_);
    status_->setObjectName(QStringLiteral("statusLine"));
    status_->setContentsMargins(16, 12, 16, 12);
    column->addWidget(status_);
    column->addStretch(1);
    stack_->addWidget(counter_);
  }
  bar_->setTitle(counterTitle(scope_));
  logout_->setText(AppText::of(scope_.store())(QStringLiteral("logout")));
  status_->setText(scope_.store().settings.backupStatus);
  stack_->setCurrentWidget(counter_);
}

}  // namespace ui
