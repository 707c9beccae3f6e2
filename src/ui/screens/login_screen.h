#pragma once

#include <QFuture>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "cloud/restaurant_user_auth_service.h"
#include "cloud/task.h"

template <typename T>
class QFutureWatcher;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace app {
class PosStoreScope;
}

namespace store {
class InMemoryPosStore;
}

namespace ui {

// 4 to 6 ASCII digits, not trimmed.
bool isValidPin(const QString& pin);

class Spinner;

// What the counter shows while nobody is signed in: the PIN pad, or on a fresh installation
// (no users) the form that creates the first administrator. Both sign in through the store;
// signedIn() then tells the owner to show the counter.
//
// Before either, an installation on a restaurant's route whose device account the restaurant has
// not bound yet shows the restaurant cloud login: an owner or manager signs in once, which binds
// this installation (the app state finds out, and a progress page shows meanwhile). A bound one
// never asks again. The same face can also sign a restaurant user in with the session check of
// the restaurant's slug; the store's switch keeps that use off, and its tests ask for it.
class LoginScreen : public QWidget {
  Q_OBJECT

 public:
  enum class CloudLogin { asStoreSays, required };

  explicit LoginScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);
  LoginScreen(app::PosStoreScope& scope, CloudLogin cloudLogin, QWidget* parent = nullptr);
  ~LoginScreen() override;

  // The digits typed so far (for the owner: the pad is cleared after a sign-in).
  const QString& typedPin() const { return pin_; }

 Q_SIGNALS:
  void signedIn();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void focusFace();
  bool padKey(const QKeyEvent& event);
  QWidget* buildPinPad();
  QWidget* buildFirstAdminSetup();
  QWidget* buildCloudProgress();
  QWidget* buildRestaurantCloudLogin();
  void refresh();
  QWidget* localPinArea(const store::InMemoryPosStore& store);

  void append(const QString& digit);
  void clear();
  void login();
  void createFirstAdmin();
  void showPin();
  void setPinError(const QString& error);
  void setSetupError(const QString& error);

  // The restaurant cloud login.
  bool connectingDevice() const;
  void connectDevice();
  bool cloudLoginRequired() const;
  void sessionFutureFor(const QString& slug);
  bool sessionIsActive() const;
  void loginRestaurantCloud();
  static cloud::Task<void> runCloudLogin(QPointer<LoginScreen> screen, cloud::CloudContext context,
                                         store::InMemoryPosStore* store, QString email,
                                         QString password);
  void showCloudLoginState();

  app::PosStoreScope& scope_;
  CloudLogin cloudLogin_;
  QStackedWidget* faces_;
  QWidget* pinPad_;
  QWidget* setup_;
  QWidget* cloudProgress_;
  QWidget* cloudLoginFace_;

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

  // The restaurant cloud login.
  QLabel* cloudName_;
  QLineEdit* cloudEmail_;
  QLineEdit* cloudPassword_;
  QLabel* cloudLoginMessage_;
  QPushButton* cloudLoginButton_;
  Spinner* cloudLoginSpinner_;
  std::optional<QString> sessionSlug_;
  QFuture<std::optional<cloud::RestaurantUserSession>> sessionFuture_;
  QFutureWatcher<std::optional<cloud::RestaurantUserSession>>* sessionWatcher_;
  QString cloudMessage_;
  bool cloudLoginBusy_ = false;
};

}  // namespace ui
