#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace app {
class PosStoreScope;
}

namespace ui {

class AppBar;

// The counter's root screen: the PIN login while nobody is signed in, else the counter. The
// counter is for now its app bar (title and Logout) above the status line.
class PosApp final : public QWidget {
  Q_OBJECT

 public:
  explicit PosApp(app::PosStoreScope& scope, QWidget* parent = nullptr);

 private:
  void refresh();

  app::PosStoreScope& scope_;
  QStackedLayout* stack_;
  QPointer<QWidget> login_;
  QPointer<QWidget> counter_;
  AppBar* bar_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* logout_ = nullptr;
};

// "Business name", then " - " and the active branch's name when the store has two or more
// branches.
QString counterTitle(const app::PosStoreScope& scope);

}  // namespace ui
