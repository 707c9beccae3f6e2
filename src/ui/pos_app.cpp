#include "ui/pos_app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "store/pos_store.h"

namespace ui {
namespace {

// Stands in for the PIN login until it is merged.
QWidget* makeLoginScreen(app::PosStoreScope&, QWidget* parent) {
  auto* login = new QLabel(QStringLiteral("Enter operator PIN"), parent);
  login->setObjectName(QStringLiteral("loginScreen"));
  return login;
}

}  // namespace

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
      login_ = makeLoginScreen(scope_, this);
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
    auto* bar = new QWidget(counter_);
    bar->setObjectName(QStringLiteral("counterAppBar"));
    auto* row = new QHBoxLayout(bar);
    title_ = new QLabel(bar);
    title_->setObjectName(QStringLiteral("appTitle"));
    logout_ = new QPushButton(bar);
    logout_->setObjectName(QStringLiteral("logoutButton"));
    connect(logout_, &QPushButton::clicked, this, [this] { scope_.store().logout(); });
    row->addWidget(title_, 1);
    row->addWidget(logout_);
    column->addWidget(bar);
    status_ = new QLabel(counter_);
    status_->setObjectName(QStringLiteral("statusLine"));
    status_->setWordWrap(true);
    column->addWidget(status_);
    column->addStretch(1);
    stack_->addWidget(counter_);
  }
  title_->setText(counterTitle(scope_));
  logout_->setText(QStringLiteral("Logout"));
  status_->setText(scope_.store().settings.backupStatus);
  stack_->setCurrentWidget(counter_);
}

}  // namespace ui
