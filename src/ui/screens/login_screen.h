#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace app {
class PosStoreScope;
}

namespace ui {

// 4 to 6 ASCII digits, not trimmed.
bool isValidPin(const QString& pin);

// What the counter shows while nobody is signed in: the PIN pad, or on a fresh installation
// (no users) the form that creates the first administrator. Both sign in through the store;
// signedIn() then tells the owner to show the counter.
class LoginScreen : public QWidget {
  Q_OBJECT

 public:
  explicit LoginScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

  // The digits typed so far (for the owner: the pad is cleared after a sign-in).
  const QString& typedPin() const { return pin_; }

 Q_SIGNALS:
  void signedIn();

 private:
  QWidget* buildPinPad();
  QWidget* buildFirstAdminSetup();
  void refresh();

  void append(const QString& digit);
  void clear();
  void login();
  void createFirstAdmin();
  void showPin();
  void setPinError(const QString& error);
  void setSetupError(const QString& error);

  app::PosStoreScope& scope_;
  QStackedWidget* faces_;
  QWidget* pinPad_;
  QWidget* setup_;

  // The PIN pad.
  QString pin_;
  QLabel* businessName_;
  QLineEdit* pinField_;
  QLabel* pinError_;

  // The first-admin form.
  QLineEdit* adminName_;
  QLineEdit* adminPin_;
  QLineEdit* adminPinConfirm_;
  QLabel* setupError_;
};

}  // namespace ui
