/*
 * Runs the operator's side of a restaurant system: three sign-in forms (login, setup, password
 * reset) and a console that lists restaurants and creates new ones. Handlers change a few state
 * fields and call refresh, which picks the page and writes the state into the widgets. Cloud calls
 * answer through futures; the three forms share one busy flag and one message, so one call at a
 * time serves them all. The console opens only when the store holds a sign-in and the scope has
 * confirmed it in this run. Restaurant cards are kept by record id and updated in place.
 */
#include "ui/screens/super_admin_panel_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <optional>
#include <unordered_set>

#include "app/pos_store_scope.h"
#include "cloud/cloud_error.h"
#include "cloud/restaurant_cloud_identity_service.h"
#include "core/when_finished.h"
#include "store/pos_store.h"
#include "ui/screens/restaurant_card.h"
#include "ui/screens/super_admin_panel_screen_dialogs.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/centered_page.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/spinner.h"

namespace ui {

namespace {

using Records = std::vector<std::shared_ptr<const models::AdminRestaurantRecord>>;
using PanelView = SuperAdminPanelScreen::View;

constexpr QRgb kRegisteredGreen = 0xFF2E7D32;

using core::whenFinished;

// The answer of a sign-in call, or none when the call was dropped (its store was replaced).
std::optional<cloud::SuperAdminAuthResult> answerOf(QFuture<cloud::SuperAdminAuthResult> f) {
  // waitForFinished and result rethrow an exception stored in the future, so a call that threw
  // ends as none, just like a dropped one.
  try {
    f.waitForFinished();
    // Both checks must come before result(), which may not be asked of a future that holds no
    // result.
    if (f.isCanceled() || f.resultCount() == 0) return std::nullopt;
    // result() copies and leaves the answer in the shared state, so another copy of the same
    // future can be read again later, as createSuperAdmin does.
    return f.result();
  } catch (...) {
  }
  return std::nullopt;
}

// The password reset as a sign-in form's call: it answers no account, so an empty one.
QFuture<cloud::SuperAdminAuthResult> asFormAnswer(QFuture<core::Result<>> call) {
  // The conversion runs directly when the reset call finishes. If that call is cancelled or
  // throws, the continuation is skipped and the state passes on to the returned future, where
  // answerOf turns it into none.
  return call.then(QtFuture::Launch::Sync, [](const core::Result<>& sent) {
    // Only success or refusal counts for the reset form: its accepted handler ignores the account,
    // so the empty one must not be passed to signedIn.
    return sent ? cloud::SuperAdminAuthResult(cloud::SuperAdminAccount{})
                : cloud::SuperAdminAuthResult(sent.refusal());
  });
}

// Why a publish failed: "" when it succeeded; nullopt-like "dropped" is a failure without reason.
struct PublishOutcome {
  // The default is failure, so an outcome written as {} means not published and no reason given.
  bool published = false;
  QString reason;
};

// Turns the three ways a publish can end into plain data: success, dropped (no reason) and failed
// (with a sentence). The wait also rethrows a stored exception, which is how the catch blocks get
// to see it.
PublishOutcome outcomeOf(QFuture<void> f) {
  try {
    f.waitForFinished();
    if (f.isCanceled()) return {};
    return {true, {}};
  } catch (const cloud::CallOutdated&) {
    return {};  // the store was replaced meanwhile: dropped, without a reason
  } catch (...) {
    // current_exception has to be read inside the catch block; outside of it there is no exception
    // being handled.
    return {false, cloud::errorSentence(std::current_exception())};
  }
}

QString headerTitle(PanelView view) {
  // The switch has no default, so a compiler can warn when a view is added without a title. The
  // empty return below it covers values outside the enum.
  switch (view) {
    case PanelView::dashboard:
      return QStringLiteral("Dashboard");
    case PanelView::registered:
      return QStringLiteral("Registered Restaurants");
    case PanelView::quorvel:
      return QStringLiteral("Quorvel Restaurants");
  }
  return {};
}

QString listHeading(PanelView view) {
  return view == PanelView::quorvel ? QStringLiteral("Restaurants With Quorvel")
                                    : QStringLiteral("Registered Restaurants");
}

QString emptyListText(PanelView view) {
  switch (view) {
    case PanelView::dashboard:
      return QStringLiteral("No restaurant registrations yet.");
    case PanelView::registered:
      return QStringLiteral("No registered restaurants yet.");
    case PanelView::quorvel:
      return QStringLiteral("No restaurants with Quorvel enabled.");
  }
  return {};
}

// The key ties a navigation chip to its view. The chips are built with these keys and the
// selection handler finds the view by comparing them, so each view needs a key of its own.
QString viewKey(PanelView view) {
  switch (view) {
    case PanelView::dashboard:
      return QStringLiteral("navDashboard");
    case PanelView::registered:
      return QStringLiteral("navRegistered");
    case PanelView::quorvel:
      return QStringLiteral("navQuorvel");
  }
  return {};
}

// Filters for the Quorvel view and hands back the whole list for the others. The order of the
// records is kept, so the cards follow the store's order.
Records restaurantsForView(const Records& all, PanelView view) {
  if (view != PanelView::quorvel) return all;
  Records shown;
  for (const auto& r : all)
    if (r && r->quorvelEnabled) shown.push_back(r);
  return shown;
}

// A labelled field of a sign-in form.
QLineEdit* addField(QVBoxLayout* column, const QString& caption, const QString& name,
                    const QString& iconName = {}) {
  // The field starts without a parent. It gets one when its pair of label and field is added to
  // the column, which belongs to a card, so the column must already be installed on that card.
  auto* field = new QLineEdit;
  field->setObjectName(name);
  field->setAccessibleName(caption);
  if (!iconName.isEmpty())
    field->addAction(materialIcon(iconName, QColor(colors::onSurfaceVariant)),
                     QLineEdit::LeadingPosition);
  auto* label = makeLabel(caption, TextStyle::labelLarge, 0, QColor(colors::onSurfaceVariant));
  // With the buddy set, a mnemonic in the label would move the focus to the field.
  label->setBuddy(field);
  auto* pair = new QVBoxLayout;
  pair->setSpacing(4);
  pair->addWidget(label);
  pair->addWidget(field);
  column->addLayout(pair);
  return field;
}

// Input method hints steer on-screen keyboards and do not check the text: anything can still be
// typed or pasted here.
void emailKeyboard(QLineEdit* field) {
  field->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                             Qt::ImhNoPredictiveText);
}

// The echo mode hides the characters on screen; the hints ask the input method not to store or
// predict what is typed.
void obscured(QLineEdit* field) {
  field->setEchoMode(QLineEdit::Password);
  field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

// An English text that ends in punctuation ("Forgot password?", "Checking...") keeps it at its
// end in a right-to-left layout: an invisible left-to-right mark closes the text.
QString keepEnd(const QString& text) { return text + QChar(0x200E); }

// A form's main button with room for a small spinner at its start while it waits.
QPushButton* mainButton(const QString& text, const QString& icon, const QString& name,
                        Spinner** spinner) {
  auto* button = makeButton(text, ButtonKind::filled, icon);
  button->setObjectName(name);
  // A layout on the button itself holds the spinner. The stretch after it pushes the spinner to
  // the leading edge, which is the right one in a right-to-left layout.
  auto* row = new QHBoxLayout(button);
  row->setContentsMargins(12, 0, 12, 0);
  *spinner = new Spinner(18, button);
  (*spinner)->setColor(QColor(colors::onPrimary));
  (*spinner)->setObjectName(name + QStringLiteral("Spinner"));
  (*spinner)->hide();
  row->addWidget(*spinner, 0, Qt::AlignVCenter);
  row->addStretch(1);
  return button;
}

// Switches a main button between idle and waiting. The caller passes the text for the current
// state, and enabling or disabling the button is left to the caller too.
void setWaiting(QPushButton* button, Spinner* spinner, bool waiting, const QString& text,
                const QString& icon) {
  syncText(button, text);
  // The icon gives way while the spinner shows. An empty icon name also means no icon when idle,
  // which the reset form uses once its email is sent.
  button->setIcon(icon.isEmpty() || waiting ? QIcon() : materialIcon(icon, Qt::white));
  setShown(spinner, waiting);
}

// Returns the card and, through the second argument, the column to fill. The column is already
// installed on the card, so widgets added to it become the card's children.
QFrame* formCard(const QString& name, QVBoxLayout** column) {
  auto* card = makeCard();
  card->setObjectName(name);
  *column = new QVBoxLayout(card);
  (*column)->setContentsMargins(24, 24, 24, 24);
  (*column)->setSpacing(12);
  return card;
}

// The dashboard's tappable count of restaurants.
class MetricCard final : public QFrame {
 public:
  MetricCard(const QString& name, const QString& label, const QString& icon, QRgb color,
             std::function<void()> onTap, QWidget* parent)
      : QFrame(parent), onTap_(std::move(onTap)) {
    // The object names derive from the given name: "metricRegistered" gets a count label named
    // "metricRegisteredCount".
    setObjectName(name);
    markAsCard(this);
    setFixedWidth(250);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    column->addWidget(new IconView(icon, 30, QColor(color), this), 0, Qt::AlignLeading);
    // Starts at 0 until refreshConsole writes the number through count(); the card itself does not
    // read the store.
    count_ = makeLabel(QStringLiteral("0"), TextStyle::headlineSmall, 900,
                       QColor(colors::onSurface), this);
    count_->setObjectName(name + QStringLiteral("Count"));
    column->addWidget(count_);
    column->addWidget(
        makeLabel(label, TextStyle::bodyMedium, 700, QColor(colors::onSurface), this));
  }

  QLabel* count() const { return count_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The tap counts on release and only within the card, so pressing and then dragging off
    // cancels it. On a card 250 wide, a release at x = 260 does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
      onTap_();
    QFrame::mouseReleaseEvent(event);
  }

 private:
  // A plain callback in place of a signal, so the class needs no Q_OBJECT. It may be empty, which
  // the release handler checks.
  std::function<void()> onTap_;
  QLabel* count_;
};

}  // namespace

SuperAdminPanelScreen::SuperAdminPanelScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("superAdminPanelScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  // The login form must be built before the setup form, because buildSetupForm connects its
  // username and password fields to those of the login form.
  loginPage_ = buildLoginForm();
  setupPage_ = buildSetupForm();
  resetPage_ = buildResetForm();
  consolePage_ = buildConsolePage();
  for (QWidget* page : {loginPage_, setupPage_, resetPage_, consolePage_}) pages_->addWidget(page);
  layout->addWidget(pages_);
  // Both signals lead to refresh, since the choice of page depends on the store's sign-in as well
  // as on the operator's confirmation.
  connect(&scope_, &app::PosStoreScope::changed, this, &SuperAdminPanelScreen::refresh);
  connect(&scope_, &app::PosStoreScope::operatorConfirmationChanged, this,
          &SuperAdminPanelScreen::refresh);
  // Shows a page from the state at hand before the restore starts, whose answer may come much
  // later.
  refresh();
  // The restore runs once, with the counter of now: a logout meanwhile drops its answer.
  restoreStarted_ = true;
  restoreSession(sessionCounter_);
}

SuperAdminPanelScreen::~SuperAdminPanelScreen() = default;

// Builds a service for each call from the scope's cloud context of that moment, so a replaced
// context takes effect with the next call. The callers keep the returned future, not the service.
cloud::SuperAdminAuthService SuperAdminPanelScreen::service() const {
  return cloud::SuperAdminAuthService(scope_.cloudContext());
}

// ------------------------------------------------------------------------------------ forms

QWidget* SuperAdminPanelScreen::buildLoginForm() {
  QVBoxLayout* column = nullptr;
  auto* card = formCard(QStringLiteral("superAdminLogin"), &column);
  column->addWidget(new IconView(QStringLiteral("security"), 54, QColor(colors::primary)), 0,
                    Qt::AlignHCenter);
  column->addWidget(
      centred(makeLabel(QStringLiteral("Super Admin Login"), TextStyle::titleLarge, 900)));
  column->addWidget(
      centred(makeLabel(QStringLiteral("Use the owner/admin panel account, not the POS PIN."),
                        TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant))));
  loginUsername_ = addField(column, QStringLiteral("Username"), QStringLiteral("loginUsername"),
                            QStringLiteral("person"));
  emailKeyboard(loginUsername_);
  loginPassword_ = addField(column, QStringLiteral("Password"), QStringLiteral("loginPassword"));
  obscured(loginPassword_);
  // Starts empty and hidden; refreshForms shows it whenever message_ holds text.
  loginMessage_ = makeLabel(QString(), TextStyle::bodySmall, 0, QColor(colors::error), card);
  loginMessage_->setObjectName(QStringLiteral("loginMessage"));
  loginMessage_->hide();
  column->addWidget(loginMessage_);
  connect(loginPassword_, &QLineEdit::returnPressed, this, &SuperAdminPanelScreen::login);
  // Return in the username moves on instead of submitting. The tab focus reason makes the line
  // edit select its content, so typing replaces an old password.
  connect(loginUsername_, &QLineEdit::returnPressed, loginPassword_,
          [this] { loginPassword_->setFocus(Qt::TabFocusReason); });

  loginButton_ = mainButton(QStringLiteral("Login"), QStringLiteral("login"),
                            QStringLiteral("loginButton"), &loginSpinner_);
  connect(loginButton_, &QPushButton::clicked, this, &SuperAdminPanelScreen::login);
  column->addWidget(loginButton_);
  forgotButton_ = makeButton(keepEnd(QStringLiteral("Forgot password?")), ButtonKind::text);
  forgotButton_->setObjectName(QStringLiteral("forgotPasswordButton"));
  connect(forgotButton_, &QPushButton::clicked, this, &SuperAdminPanelScreen::openReset);
  setupLink_ = makeButton(QStringLiteral("Create / reset Super Admin"), ButtonKind::text);
  setupLink_->setObjectName(QStringLiteral("openSetupButton"));
  connect(setupLink_, &QPushButton::clicked, this, &SuperAdminPanelScreen::openSetup);
  auto* links = new QWidget(card);
  auto* flow = new FlowLayout(links, 4);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->addWidget(forgotButton_);
  flow->addWidget(setupLink_);
  column->addWidget(links);
  return new CenteredPage(card, 420);
}

// Builds the form that creates the operator's account and links its username and password with
// those of the login form. Return submits from the confirmation field alone.
QWidget* SuperAdminPanelScreen::buildSetupForm() {
  QVBoxLayout* column = nullptr;
  auto* card = formCard(QStringLiteral("superAdminSetup"), &column);
  column->addWidget(
      new IconView(QStringLiteral("admin_panel_settings"), 54, QColor(colors::primary)), 0,
      Qt::AlignHCenter);
  column->addWidget(
      centred(makeLabel(QStringLiteral("Create Super Admin"), TextStyle::titleLarge, 900)));
  column->addWidget(centred(makeLabel(
      QStringLiteral("This resets the Admin Panel access and signs this browser in online."),
      TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant))));
  setupName_ = addField(column, QStringLiteral("Super Admin name"), QStringLiteral("setupName"));
  setupUsername_ = addField(column, QStringLiteral("Username"), QStringLiteral("setupUsername"));
  emailKeyboard(setupUsername_);
  setupPassword_ = addField(column, QStringLiteral("Password"), QStringLiteral("setupPassword"));
  obscured(setupPassword_);
  setupConfirm_ =
      addField(column, QStringLiteral("Confirm password"), QStringLiteral("setupConfirm"));
  obscured(setupConfirm_);
  connect(setupConfirm_, &QLineEdit::returnPressed, this, &SuperAdminPanelScreen::createSuperAdmin);
  setupMessage_ = makeLabel(QString(), TextStyle::bodyMedium, 0, QColor(colors::error), card);
  setupMessage_->setObjectName(QStringLiteral("setupMessage"));
  setupMessage_->hide();
  column->addWidget(setupMessage_);
  setupButton_ =
      mainButton(QStringLiteral("Create / Reset Super Admin"), QStringLiteral("verified_user"),
                 QStringLiteral("setupButton"), &setupSpinner_);
  connect(setupButton_, &QPushButton::clicked, this, &SuperAdminPanelScreen::createSuperAdmin);
  column->addWidget(setupButton_);
  setupBack_ = makeButton(QStringLiteral("Back to login"), ButtonKind::text);
  setupBack_->setObjectName(QStringLiteral("setupBackButton"));
  // The message is shared by the three forms, so it is cleared here; otherwise a setup error would
  // show up again on the login form.
  connect(setupBack_, &QPushButton::clicked, this, [this] {
    setupShown_ = false;
    message_.clear();
    refresh();
  });
  column->addWidget(setupBack_, 0, Qt::AlignHCenter);

  // The login and setup forms share one username and one password.
  for (auto [a, b] :
       {std::pair{loginUsername_, setupUsername_}, std::pair{loginPassword_, setupPassword_}}) {
    // textEdited fires for typing but not for setText or clear. That keeps the two directions from
    // calling each other in a loop, and it also means code that clears one field must clear its
    // twin as well.
    connect(a, &QLineEdit::textEdited, b, &QLineEdit::setText);
    connect(b, &QLineEdit::textEdited, a, &QLineEdit::setText);
  }
  return new CenteredPage(card, 460);
}

QWidget* SuperAdminPanelScreen::buildResetForm() {
  QVBoxLayout* column = nullptr;
  auto* card = formCard(QStringLiteral("superAdminReset"), &column);
  column->addWidget(new IconView(QStringLiteral("email"), 54, QColor(colors::primary)), 0,
                    Qt::AlignHCenter);
  column->addWidget(
      centred(makeLabel(QStringLiteral("Reset Super Admin Password"), TextStyle::titleLarge, 900)));
  // Created without text: refreshForms fills in one of two sentences, depending on whether the
  // email has been sent.
  resetLine_ = centred(
      makeLabel(QString(), TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant), card));
  resetLine_->setObjectName(QStringLiteral("resetLine"));
  column->addWidget(resetLine_);
  resetUsername_ = addField(column, QStringLiteral("Username"), QStringLiteral("resetUsername"),
                            QStringLiteral("person"));
  emailKeyboard(resetUsername_);
  connect(resetUsername_, &QLineEdit::returnPressed, this, [this] {
    // requestResetEmail checks busy_ but not resetEmailSent_, so this test is what keeps Return
    // from sending a second email.
    if (!resetEmailSent_) requestResetEmail();
  });

  auto* sent = new QFrame(card);
  sent->setObjectName(QStringLiteral("resetSentBox"));
  sent->setStyleSheet(
      QStringLiteral("QFrame#resetSentBox { background: #DBE4FF; border-radius: 8px; }"));
  auto* sentRow = new QVBoxLayout(sent);
  sentRow->setContentsMargins(12, 10, 12, 10);
  sentRow->addWidget(makeLabel(QStringLiteral("Reset email sent. Open the email link to choose a "
                                              "new password, then return here and login."),
                               TextStyle::bodyMedium, 0, QColor(colors::onPrimaryContainer), sent));
  // Kept as a member so that refreshForms can show it in step with resetEmailSent_.
  resetSentBox_ = sent;
  sent->hide();
  column->addWidget(sent);

  resetMessage_ =
      centred(makeLabel(QString(), TextStyle::bodyMedium, 0, QColor(colors::error), card));
  resetMessage_->setObjectName(QStringLiteral("resetMessage"));
  resetMessage_->hide();
  column->addWidget(resetMessage_);
  resetButton_ = mainButton(QStringLiteral("Send Reset Email"), QStringLiteral("email"),
                            QStringLiteral("resetButton"), &resetSpinner_);
  connect(resetButton_, &QPushButton::clicked, this, &SuperAdminPanelScreen::requestResetEmail);
  column->addWidget(resetButton_);
  resetBack_ = makeButton(QStringLiteral("Back to login"), ButtonKind::text);
  resetBack_->setObjectName(QStringLiteral("resetBackButton"));
  // Going back also drops the "sent" state through clearResetFields, so the form starts again with
  // an empty username and an active button when it is next opened.
  connect(resetBack_, &QPushButton::clicked, this, [this] {
    resetShown_ = false;
    clearResetFields();
    message_.clear();
    refresh();
  });
  column->addWidget(resetBack_, 0, Qt::AlignHCenter);
  return new CenteredPage(card, 440);
}

// ------------------------------------------------------------------------------ console page

QWidget* SuperAdminPanelScreen::buildConsolePage() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("adminConsolePage"));
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* bar = new AppBar(QStringLiteral("Admin Panel"), page);
  bar->setObjectName(QStringLiteral("adminPanelBar"));
  auto* logoutButton = makeButton(QString(), ButtonKind::text, QStringLiteral("logout"), bar);
  logoutButton->setObjectName(QStringLiteral("logoutButton"));
  logoutButton->setToolTip(QStringLiteral("Logout Super Admin"));
  logoutButton->setAccessibleName(QStringLiteral("Logout Super Admin"));
  connect(logoutButton, &QPushButton::clicked, this, &SuperAdminPanelScreen::logout);
  auto* posButton = makeButton(QString(), ButtonKind::text, QStringLiteral("point_of_sale"), bar);
  posButton->setObjectName(QStringLiteral("posButton"));
  posButton->setToolTip(QStringLiteral("POS"));
  posButton->setAccessibleName(QStringLiteral("POS"));
  connect(posButton, &QPushButton::clicked, this, &SuperAdminPanelScreen::posRequested);
  bar->addAction(logoutButton);
  bar->addAction(posButton);
  outer->addWidget(bar);

  auto* scroll = new QScrollArea(page);
  scroll->setObjectName(QStringLiteral("adminConsoleScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 24);
  column->setSpacing(16);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  headerTitle_ = makeLabel(QString(), TextStyle::headlineSmall, 900, QColor(colors::onSurface));
  headerTitle_->setObjectName(QStringLiteral("adminHeaderTitle"));
  header->addWidget(headerTitle_, 1);
  auto* create = makeButton(QStringLiteral("Create Restaurant"), ButtonKind::filled,
                            QStringLiteral("add_business"), body);
  create->setObjectName(QStringLiteral("createRestaurantButton"));
  connect(create, &QPushButton::clicked, this, [this] { showCreateRestaurantDialog(); });
  header->addWidget(create, 0, Qt::AlignVCenter);
  column->addLayout(header);

  navigation_ = new ChipGroup(ChipGroup::Selection::single, body);
  navigation_->setObjectName(QStringLiteral("adminNavigation"));
  navigation_->setChips(
      {{viewKey(View::dashboard), QStringLiteral("Dashboard"), QStringLiteral("dashboard")},
       {viewKey(View::registered), QStringLiteral("Registered"), QStringLiteral("store")},
       {viewKey(View::quorvel), QStringLiteral("Quorvel"), QStringLiteral("wifi_tethering")}});
  for (const QString& key : navigation_->keys()) navigation_->chip(key)->setIconSize(QSize(18, 18));
  // The handler walks the views to turn the key back into one. A key that matches none leaves
  // view_ as it is, and the chip of the current view is then selected again.
  connect(navigation_, &ChipGroup::selectionChanged, this, [this](const QString& key) {
    for (View v : {View::dashboard, View::registered, View::quorvel})
      if (viewKey(v) == key) setView(v);
    navigation_->setSelectedKey(viewKey(view_));  // a chip clicked again stays selected
  });
  column->addWidget(navigation_);

  metrics_ = new QWidget(body);
  metrics_->setObjectName(QStringLiteral("adminMetrics"));
  auto* metricFlow = new FlowLayout(metrics_, 12);
  metricFlow->setContentsMargins(0, 0, 0, 0);
  // Tapping a metric card sets the view just as its chip does; refreshConsole then moves the chip
  // selection along.
  auto* registered = new MetricCard(
      QStringLiteral("metricRegistered"), QStringLiteral("Registered Restaurants"),
      QStringLiteral("store"), kRegisteredGreen, [this] { setView(View::registered); }, metrics_);
  auto* quorvel = new MetricCard(
      QStringLiteral("metricQuorvel"), QStringLiteral("With Quorvel"),
      QStringLiteral("wifi_tethering"), colors::blue600, [this] { setView(View::quorvel); },
      metrics_);
  // Only the number labels are kept as members; the cards around them belong to metrics_.
  registeredCount_ = registered->count();
  quorvelCount_ = quorvel->count();
  metricFlow->addWidget(registered);
  metricFlow->addWidget(quorvel);
  column->addWidget(metrics_);

  listHeading_ = makeLabel(QString(), TextStyle::titleMedium, 700, QColor(colors::onSurface), body);
  listHeading_->setObjectName(QStringLiteral("listHeading"));
  column->addWidget(listHeading_);

  // Parent of the cards in cards_, including those hidden because the current view does not list
  // them.
  cardsHolder_ = new QWidget(body);
  cardsHolder_->setObjectName(QStringLiteral("restaurantCards"));
  cardsLayout_ = new QVBoxLayout(cardsHolder_);
  cardsLayout_->setContentsMargins(0, 0, 0, 0);
  cardsLayout_->setSpacing(12);
  column->addWidget(cardsHolder_);

  // Takes the place of the list when the view has no restaurants; its text depends on the view.
  auto* empty = makeCard(body);
  empty->setObjectName(QStringLiteral("emptyPanel"));
  auto* emptyColumn = new QVBoxLayout(empty);
  emptyColumn->setContentsMargins(16, 16, 16, 16);
  emptyText_ =
      makeLabel(QString(), TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant), empty);
  emptyText_->setObjectName(QStringLiteral("emptyText"));
  emptyColumn->addWidget(emptyText_);
  emptyPanel_ = empty;
  column->addWidget(empty);
  column->addStretch(1);

  scroll->setWidget(body);
  outer->addWidget(scroll, 1);
  return page;
}

// ------------------------------------------------------------------------------------ refresh

void SuperAdminPanelScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  // The stored flag opens the console only once this run has confirmed the operator.
  const bool console = store.superAdminSignedIn() && scope_.operatorConfirmed();
  // The order of these tests is a ranking: the console beats the setup form, which beats the reset
  // form, with login as the fallback. With both setupShown_ and resetShown_ set, the setup form
  // would appear.
  QWidget* page = console       ? consolePage_
                  : setupShown_ ? setupPage_
                  : resetShown_ ? resetPage_
                                : loginPage_;
  if (pages_->currentWidget() != page) pages_->setCurrentWidget(page);
  // The forms are updated even while the console covers them, so they already match the state when
  // a logout brings them back.
  refreshForms();
  if (console) refreshConsole();
}

// Writes busy_, message_ and resetEmailSent_ into all three forms at once, whichever is visible.
// Since nothing is kept per form, whoever switches forms has to clear the message first.
void SuperAdminPanelScreen::refreshForms() {
  syncText(loginMessage_, message_);
  setShown(loginMessage_, !message_.isEmpty());
  setWaiting(loginButton_, loginSpinner_, busy_,
             busy_ ? keepEnd(QStringLiteral("Checking...")) : QStringLiteral("Login"),
             QStringLiteral("login"));
  // While a call runs, the links to the other forms are blocked too, so its answer arrives on the
  // form that started it.
  loginButton_->setEnabled(!busy_);
  forgotButton_->setEnabled(!busy_);
  setupLink_->setEnabled(!busy_);

  syncText(setupMessage_, message_);
  setShown(setupMessage_, !message_.isEmpty());
  setWaiting(
      setupButton_, setupSpinner_, busy_,
      busy_ ? keepEnd(QStringLiteral("Creating...")) : QStringLiteral("Create / Reset Super Admin"),
      QStringLiteral("verified_user"));
  setupButton_->setEnabled(!busy_);
  setupBack_->setEnabled(!busy_);

  syncText(
      resetLine_,
      resetEmailSent_
          ? QStringLiteral("Check your email and open the reset link.")
          : QStringLiteral("Enter the Super Admin username to receive a password reset email."));
  // The username is locked after sending, so it still shows which account the email was asked for.
  // Going back to login resets it.
  resetUsername_->setEnabled(!resetEmailSent_ && !busy_);
  setShown(resetSentBox_, resetEmailSent_);
  syncText(resetMessage_, message_);
  setShown(resetMessage_, !message_.isEmpty());
  setWaiting(resetButton_, resetSpinner_, busy_,
             busy_             ? keepEnd(QStringLiteral("Checking..."))
             : resetEmailSent_ ? QStringLiteral("Email Sent")
                               : QStringLiteral("Send Reset Email"),
             resetEmailSent_ ? QString() : QStringLiteral("email"));
  resetButton_->setEnabled(!busy_ && !resetEmailSent_);
  resetBack_->setEnabled(!busy_);
}

// Rewrites the console from the store's records and view_. It runs on each refresh while the
// console is open, so it must stay cheap and must not disturb what has not changed.
void SuperAdminPanelScreen::refreshConsole() {
  store::InMemoryPosStore& store = scope_.store();
  // The local list holds shared pointers, so the records stay alive until the cards have been
  // updated.
  const Records all = store.adminRestaurantRecords();
  syncText(headerTitle_, headerTitle(view_));
  // Needed when the view changed by another way than a chip, such as a metric card or a newly
  // created restaurant.
  if (navigation_->selectedKey() != viewKey(view_)) navigation_->setSelectedKey(viewKey(view_));

  const bool dashboard = view_ == View::dashboard;
  setShown(metrics_, dashboard);
  Records shown;
  if (dashboard) {
    syncText(registeredCount_, QString::number(all.size()));
    syncText(quorvelCount_, QString::number(store.adminQuorvelRestaurantCount()));
    syncText(listHeading_, QStringLiteral("Latest Restaurants"));
    // Takes the first four records, so "latest" relies on the store listing the newest first. The
    // minimum keeps the range inside the list: 7 records give 4 cards, 2 give 2.
    shown.assign(all.begin(), all.begin() + std::min<std::size_t>(4, all.size()));
  } else {
    shown = restaurantsForView(all, view_);
    // The number counts the entries of this view, as in "Registered Restaurants (7)".
    syncText(listHeading_, listHeading(view_) + QStringLiteral(" (") +
                               QString::number(shown.size()) + QStringLiteral(")"));
  }
  syncText(emptyText_, emptyListText(view_));
  setShown(emptyPanel_, shown.empty());
  // The full list decides which cards exist, the shorter one which of them are visible.
  syncCards(all, shown);
}

// Works in three steps: create or update a card for each listed record, drop the cards whose
// record is gone, then lay out the shown ones. Each id in shown must also be in all, because the
// cards are looked up without a fallback.
void SuperAdminPanelScreen::syncCards(const Records& all, const Records& shown) {
  // One card per record id for as long as the record is listed: a dialog opened from a card
  // outlives the notifications its own action causes.
  std::unordered_set<QString> listed;
  for (const auto& record : all) {
    // insert reports false for an id already seen, so the first record of a duplicated id wins and
    // the later ones are skipped, as are null entries.
    if (!record || !listed.insert(record->id).second) continue;
    auto found = cards_.find(record->id);
    if (found != cards_.end()) {
      // Hidden cards are updated as well, so a later change of view finds them current.
      found->second->setRecord(*record);
    } else {
      auto* card = new RestaurantCard(scope_, *record, cardsHolder_);
      // An explicit hide keeps the card from appearing together with its parent before the layout
      // step shows it.
      card->hide();
      cards_.emplace(record->id, card);
    }
  }
  std::vector<RestaurantCard*> next;
  std::unordered_set<QString> taken;
  // Collects the wanted cards in list order. A repeated id is taken once, since one widget cannot
  // stand in the layout twice.
  for (const auto& record : shown)
    if (record && taken.insert(record->id).second) next.push_back(cards_.at(record->id));
  for (auto it = cards_.begin(); it != cards_.end();) {
    if (listed.count(it->first)) {
      ++it;
      continue;
    }
    RestaurantCard* gone = it->second;
    cardsLayout_->removeWidget(gone);
    gone->hide();
    // The card has to leave this list before the comparison and the hiding loop below, which would
    // otherwise still hold a pointer to a widget about to be deleted.
    std::erase(shownCards_, gone);
    gone->deleteLater();  // it may be the sender of the change that removed it
    it = cards_.erase(it);
  }
  // Leaves the layout alone when the same cards stand in the same order. With A, B, C shown and
  // B's record gone, the list is already A, C by now and equals the new one.
  if (next == shownCards_) return;
  for (RestaurantCard* card : shownCards_) {
    cardsLayout_->removeWidget(card);
    card->hide();
  }
  // addWidget appends, so taking out all the cards first and adding them in this order gives the
  // new sequence, even if a card was only inserted at the front.
  for (RestaurantCard* card : next) {
    cardsLayout_->addWidget(card);
    card->show();
  }
  shownCards_ = std::move(next);
}

void SuperAdminPanelScreen::setView(View view) {
  view_ = view;
  refresh();
}

// --------------------------------------------------------------------------------- sign-in

void SuperAdminPanelScreen::restoreSession(int sessionCounter) {
  // Without the cloud link there is nothing to ask, so the check is put off until the link reports
  // in. The login form says so only if a stored sign-in is waiting.
  if (!scope_.cloudContext().firebaseAvailable()) {
    // The cloud link has not answered yet: a kept sign-in is checked once it does, not refused.
    if (scope_.store().superAdminSignedIn() && !scope_.operatorConfirmed())
      message_ = QStringLiteral("Firebase is not connected yet.");
    // The kept connection doubles as the sign that a wait is already set up, so a repeated call
    // does not add a second one.
    if (!waitingForCloud_) {
      waitingForCloud_ = connect(&scope_, &app::PosStoreScope::cloudLinkChanged, this, [this] {
        if (!scope_.cloudContext().firebaseAvailable()) return;
        // The wait ends before the retry, because restoreSession may find the link gone again and
        // then has to be able to set up a new one.
        QObject::disconnect(waitingForCloud_);
        waitingForCloud_ = {};
        message_.clear();
        // Uses the counter of this moment: no check was under way during the wait, so there is no
        // older answer to drop.
        restoreSession(sessionCounter_);
      });
    }
    refresh();
    return;
  }
  // A stored sign-in waits for the check; until then the login form shows it is checking.
  const bool holdsLogin = scope_.store().superAdminSignedIn() && !scope_.operatorConfirmed();
  // Without a stored sign-in the check runs silently and the login form stays usable.
  if (holdsLogin) {
    busy_ = true;
    refresh();
  }
  whenFinished(service().currentSession(), this,
               [this, sessionCounter, holdsLogin](QFuture<cloud::SuperAdminAuthResult> f) {
                 // Released before the counter is compared, so a dropped answer cannot leave the
                 // forms waiting.
                 if (holdsLogin) busy_ = false;
                 const auto result = answerOf(f);
                 // Either a logout raised the counter since the call began, or the call brought no
                 // answer. In both cases the stored sign-in is left as it is and the page is just
                 // redrawn.
                 if (sessionCounter != sessionCounter_ || !result) {
                   refresh();
                   return;
                 }
                 store::InMemoryPosStore& store = scope_.store();
                 // A valid cloud session signs the operator in even if the store held no sign-in.
                 if (result->ok()) {
                   message_.clear();
                   signedIn(*result);
                 } else if (store.superAdminSignedIn()) {
                   // The cloud refused the stored sign-in. The confirmation and the message are
                   // set before the store is signed out, so a refresh caused by the store already
                   // shows the login form with the reason.
                   scope_.setOperatorConfirmed(false);
                   message_ = result->sentence();
                   store.setSuperAdminOnlineSignedIn(false);
                 } else if (result->refusedFor(cloud::SuperAdminRefusal::kUnverified)) {
                   // With no stored sign-in, a refusal is expected and stays silent, except for an
                   // unverified account, where the operator needs to know why.
                   message_ = result->sentence();
                 }
                 refresh();
               });
}

// Confirms first and then writes the profile, so a refresh set off by the store already finds the
// operator confirmed.
void SuperAdminPanelScreen::signedIn(const cloud::SuperAdminAuthResult& result) {
  scope_.setOperatorConfirmed(true);
  scope_.store().applyOnlineSuperAdminProfile(result->email, result->name);
}

// Common course of the three form calls: mark busy, wait, then run one handler. A refusal sets the
// message before refused runs, and a dropped call runs neither handler and just frees the form.
// Callers test busy_ before they start the call.
void SuperAdminPanelScreen::runFormCall(
    QFuture<cloud::SuperAdminAuthResult> call,
    std::function<void(const cloud::SuperAdminAuthResult&)> accepted,
    std::function<void()> refused) {
  busy_ = true;
  message_.clear();
  refresh();
  whenFinished(call, this, [this, accepted, refused](QFuture<cloud::SuperAdminAuthResult> f) {
    busy_ = false;
    const auto result = answerOf(f);
    if (result && !result->ok()) {
      message_ = result->sentence();
      if (refused) refused();
    }
    if (result && result->ok()) {
      // Cleared before the handler, which may set a message of its own, as the reset form does.
      message_.clear();
      accepted(*result);
      // Leaves without a refresh, so each accepted handler has to call refresh itself.
      return;
    }
    refresh();
  });
}

void SuperAdminPanelScreen::login() {
  if (busy_) return;
  runFormCall(
      service().login(loginUsername_->text(), loginPassword_->text()),
      [this](const cloud::SuperAdminAuthResult& result) {
        resetShown_ = false;
        clearResetFields();
        setupShown_ = false;
        // Both twins are cleared by hand, because clear() does not trigger the link between the
        // login and setup fields.
        for (QLineEdit* field : {loginUsername_, setupUsername_, loginPassword_, setupPassword_})
          field->clear();
        refresh();
        // Comes after the refresh; the switch to the console follows from the scope's signals,
        // which the constructor connected to refresh.
        signedIn(result);
      });
}

void SuperAdminPanelScreen::requestResetEmail() {
  if (busy_) return;
  runFormCall(asFormAnswer(service().sendPasswordResetEmail(resetUsername_->text())),
              [this](const cloud::SuperAdminAuthResult&) {
                // Set here because runFormCall has just emptied the message; it shows together
                // with the "sent" box after the refresh.
                message_ = cloud::SuperAdminAuthService::passwordResetSentMessage();
                resetEmailSent_ = true;
                refresh();
              });
}

void SuperAdminPanelScreen::createSuperAdmin() {
  if (busy_) return;
  // The future is kept because the refused handler gets no argument: it reads the same answer
  // again from its own copy.
  const QFuture<cloud::SuperAdminAuthResult> call = service().createAccount(
      setupName_->text(), setupUsername_->text(), setupPassword_->text(), setupConfirm_->text());
  runFormCall(
      call,
      [this](const cloud::SuperAdminAuthResult& result) {
        setupShown_ = false;
        for (QLineEdit* field :
             {loginUsername_, setupUsername_, loginPassword_, setupPassword_, setupConfirm_})
          field->clear();
        refresh();
        signedIn(result);
      },
      [this, call] {
        // An operator exists already: the login form shows why.
        const auto result = answerOf(call);
        // For this refusal alone the form changes. The message is already set and shared, so it
        // appears on the login form after the refresh; other refusals stay on the setup form.
        if (result && result->refusedFor(cloud::SuperAdminRefusal::kOperatorExists))
          setupShown_ = false;
      });
}

void SuperAdminPanelScreen::logout() {
  // The restore compares this counter with the one it started with. If it began with 0 and finds
  // 1, its answer is ignored and cannot sign the operator in again.
  ++sessionCounter_;  // a restore still under way is dropped
  scope_.setOperatorConfirmed(false);
  setupShown_ = false;
  resetShown_ = false;
  // A restore may still be waiting; without this reset the login form would stay blocked until it
  // answered.
  busy_ = false;
  message_.clear();
  clearResetFields();
  // The screen's own state is reset before the store is told, so a refresh that this call sets off
  // already draws a fresh login form.
  scope_.store().setSuperAdminOnlineSignedIn(false);
  refresh();
  // The store is signed out already; a failed cloud sign-out changes nothing here.
  service().signOut();
}

void SuperAdminPanelScreen::openSetup() {
  // The fields are linked, so a username or password typed at login would otherwise already stand
  // in the setup form.
  for (QLineEdit* field : {loginUsername_, setupUsername_, loginPassword_, setupPassword_})
    field->clear();
  setupShown_ = true;
  resetShown_ = false;
  clearResetFields();
  message_.clear();
  refresh();
}

void SuperAdminPanelScreen::openReset() {
  clearResetFields();
  resetShown_ = true;
  // Must be off, because refresh prefers the setup form when both flags are set.
  setupShown_ = false;
  message_.clear();
  refresh();
}

// Resets the username and the sent flag together: the flag alone would leave the form locked, as
// refreshForms disables the field and the button while it is set.
void SuperAdminPanelScreen::clearResetFields() {
  resetUsername_->clear();
  resetEmailSent_ = false;
}

// ----------------------------------------------------------------------- create a restaurant

CreateRestaurantDialog* SuperAdminPanelScreen::showCreateRestaurantDialog() {
  auto* dialog = new CreateRestaurantDialog(this);
  // The captured pointer is valid whenever this runs, since the dialog itself is the sender of the
  // signal.
  connect(dialog, &CreateRestaurantDialog::createRequested, this,
          [this, dialog] { createRestaurant(dialog); });
  dialog->openModal();
  return dialog;
}

void SuperAdminPanelScreen::createRestaurant(CreateRestaurantDialog* dialog) {
  // A second "Create" while the first record is being published would add it twice.
  if (creatingRestaurant_) return;
  store::InMemoryPosStore& store = scope_.store();
  // The sign-in can end while the dialog is open, so it is checked again at the moment of
  // creating; the dialog is then closed without a new record.
  if (!store.superAdminSignedIn() || !scope_.operatorConfirmed()) {
    dialog->reject();
    return;
  }
  const CreateRestaurantDialog::Details d = dialog->details();
  const auto record = store.createAdminRestaurantFromPanel(d.restaurantName, d.ownerName, d.email,
                                                           d.phone, d.address, d.domain);
  // None when refused (this copy of the program may not change the data; the window says so):
  // nothing was created, and the dialog stays.
  if (!record) return;
  const QString name = record->restaurantName;
  // The dialog may be closed and destroyed while the publish runs; the guarded pointer then turns
  // null and finish skips it.
  QPointer<CreateRestaurantDialog> open(dialog);
  // Shared ending for a failed publish as well as a successful one, because the record exists
  // locally by now. It frees the flag, closes the dialog, shows the registered list and reports
  // the outcome.
  auto finish = [this, open, name](PublishOutcome outcome) {
    creatingRestaurant_ = false;
    if (open) open->accept();
    setView(View::registered);
    QString text;
    if (outcome.published) {
      text = name + QStringLiteral(" created online.");
    } else {
      text = name + QStringLiteral(" was created locally, but cloud publishing failed");
      QString reason = outcome.reason;
      const int at = reason.indexOf(QStringLiteral("Bad state: "));
      // The 11 characters are the length of "Bad state: ", so "Bad state: no answer" is reported
      // as "no answer".
      if (at >= 0) reason.remove(at, 11);
      text += reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason;
    }
    showSnackBar(this, text);
  };
  const cloud::CloudContext context = scope_.cloudContext();
  if (!context.firebaseAvailable()) {
    // Offline there is nothing to wait for: the empty outcome gives the sentence "was created
    // locally, but cloud publishing failed" with a full stop and no reason.
    finish({});
    return;
  }
  // Set after the early returns, so the flag is raised only when a publish follows whose end will
  // lower it again.
  creatingRestaurant_ = true;
  const cloud::RestaurantCloudIdentityService publisher(context);
  whenFinished(publisher.saveRestaurantRecord(*record), this,
               [finish](QFuture<void> f) { finish(outcomeOf(f)); });
}

}  // namespace ui
