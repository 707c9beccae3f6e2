#pragma once

// The operator console behind the hidden console route: the operator of the service signs in
// with a cloud account (login, first setup, password reset) and keeps the directory of
// restaurants (dashboard, registered and phone-menu lists, create dialog, one card per record).
//
// The store's signed-in flag alone never opens the console: in each run the signed-in cloud
// account is checked against the operator document first (at start, or by the login), and the
// scope's operatorConfirmed() tells the app state that the directory's listeners may run.
//
// Use:
//   auto* console = new ui::SuperAdminPanelScreen(scope);
//   connect(console, &ui::SuperAdminPanelScreen::posRequested, ...);   // the "POS" button

#include <QFuture>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cloud/super_admin_auth_service.h"
#include "models/restaurant.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace app {
class PosStoreScope;
}

namespace ui {

class ChipGroup;
class CreateRestaurantDialog;
class RestaurantCard;
class Spinner;

class SuperAdminPanelScreen : public QWidget {
  Q_OBJECT

 public:
  enum class View { dashboard, registered, quorvel };

  explicit SuperAdminPanelScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);
  ~SuperAdminPanelScreen() override;

  View view() const { return view_; }
  void setView(View view);

  // Opens the create-restaurant dialog (the header's "Create Restaurant").
  CreateRestaurantDialog* showCreateRestaurantDialog();

 Q_SIGNALS:
  // "POS": the counter app (route "/").
  void posRequested();

 private:
  QWidget* buildLoginForm();
  QWidget* buildSetupForm();
  QWidget* buildResetForm();
  QWidget* buildConsolePage();

  void refresh();
  void refreshForms();
  void refreshConsole();
  void syncCards(const std::vector<std::shared_ptr<const models::AdminRestaurantRecord>>& all,
                 const std::vector<std::shared_ptr<const models::AdminRestaurantRecord>>& shown);

  cloud::SuperAdminAuthService service() const;
  void restoreSession(int sessionCounter);
  // Runs a sign-in form's call with the form busy meanwhile: a refusal shows its message (after
  // `refused`, when given), an accepted answer goes to `accepted`, a dropped one only refreshes.
  void runFormCall(QFuture<cloud::SuperAdminAuthResult> call,
                   std::function<void(const cloud::SuperAdminAuthResult&)> accepted,
                   std::function<void()> refused = {});
  void login();
  void requestResetEmail();
  void createSuperAdmin();
  void logout();
  void openSetup();
  void openReset();
  void clearResetFields();
  void signedIn(const cloud::SuperAdminAuthResult& result);
  void createRestaurant(CreateRestaurantDialog* dialog);

  app::PosStoreScope& scope_;
  View view_ = View::dashboard;

  // Form state: the field texts are the widgets' own; username and password are shared by the
  // login and setup forms.
  bool setupShown_ = false;
  bool resetShown_ = false;
  bool resetEmailSent_ = false;
  bool busy_ = false;
  bool restoreStarted_ = false;
  QMetaObject::Connection waitingForCloud_;  // the restore waits for the cloud link to answer
  bool creatingRestaurant_ = false;
  QString message_;
  int sessionCounter_ = 0;

  QStackedWidget* pages_ = nullptr;
  QWidget* loginPage_ = nullptr;
  QWidget* setupPage_ = nullptr;
  QWidget* resetPage_ = nullptr;
  QWidget* consolePage_ = nullptr;

  QLineEdit* loginUsername_ = nullptr;
  QLineEdit* loginPassword_ = nullptr;
  QLabel* loginMessage_ = nullptr;
  QPushButton* loginButton_ = nullptr;
  Spinner* loginSpinner_ = nullptr;
  QPushButton* forgotButton_ = nullptr;
  QPushButton* setupLink_ = nullptr;

  QLineEdit* setupName_ = nullptr;
  QLineEdit* setupUsername_ = nullptr;
  QLineEdit* setupPassword_ = nullptr;
  QLineEdit* setupConfirm_ = nullptr;
  QLabel* setupMessage_ = nullptr;
  QPushButton* setupButton_ = nullptr;
  Spinner* setupSpinner_ = nullptr;
  QPushButton* setupBack_ = nullptr;

  QLabel* resetLine_ = nullptr;
  QLineEdit* resetUsername_ = nullptr;
  QWidget* resetSentBox_ = nullptr;
  QLabel* resetMessage_ = nullptr;
  QPushButton* resetButton_ = nullptr;
  Spinner* resetSpinner_ = nullptr;
  QPushButton* resetBack_ = nullptr;

  QLabel* headerTitle_ = nullptr;
  ChipGroup* navigation_ = nullptr;
  QWidget* metrics_ = nullptr;
  QLabel* registeredCount_ = nullptr;
  QLabel* quorvelCount_ = nullptr;
  QLabel* listHeading_ = nullptr;
  QVBoxLayout* cardsLayout_ = nullptr;
  QWidget* cardsHolder_ = nullptr;
  QWidget* emptyPanel_ = nullptr;
  QLabel* emptyText_ = nullptr;
  std::unordered_map<QString, RestaurantCard*> cards_;
  std::vector<RestaurantCard*> shownCards_;
};

}  // namespace ui
