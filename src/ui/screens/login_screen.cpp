/*
 * Keeps four pages in one stacked widget and shows the one that fits the device connection, the
 * store and the cloud session. refresh() makes that choice and runs again when a watched record
 * kind, the connection or a pending session check changes, so the handlers change state and leave
 * the page to it. The pad collects digits in pin_ and the admin form checks its own fields; both
 * then ask the store and emit signedIn() on success. The cloud form either connects the device or
 * runs a login coroutine, and both paths report through cloudMessage_ and cloudLoginBusy_.
 */
#include "ui/screens/login_screen.h"

#include <QFutureWatcher>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "cloud/cloud_error.h"
#include "cloud/restaurant_cloud_identity_service.h"
#include "core/text.h"
#include "core/when_finished.h"
#include "store/pos_store.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/app_version_stamp.h"
#include "ui/widgets/centered_page.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/store_watch.h"

namespace ui {

namespace {

// One limit for three places that must agree: isValidPin(), the form's PIN fields and the digits
// append() accepts. If the pad took fewer digits than the form, an admin could choose a PIN that
// cannot be entered.
constexpr int kMaxPinLength = 6;

// A key of the pad: 1.7 times as wide as it is high, whatever width the pad gives it.
class PadKey final : public QPushButton {
 public:
  PadKey(const QString& text, ButtonKind kind, const QString& icon, QWidget* parent)
      : QPushButton(text, parent) {
    // A dynamic property is matched when the style is applied, so it is set here in the
    // constructor, before the key is first shown.
    setProperty("padKey", true);  // the theme's larger icons
    setButtonKind(this, kind, icon);
    setTextSize(this, 22);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag in the policy a layout would not ask for heightForWidth(), and the keys
    // would lose their shape as the pad widens.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::NoFocus);  // the pad is pressed, not typed into
  }

  bool hasHeightForWidth() const override { return true; }
  // A key 102 wide becomes 60 high, the same shape as sizeHint(). Below a width of 68 the floor of
  // 40 takes over: 56 / 1.7 is about 33, so a key at its minimum width stays 40 high and is less
  // flat than the others.
  int heightForWidth(int width) const override { return std::max(40, qRound(width / 1.7)); }
  QSize sizeHint() const override { return QSize(102, 60); }
  QSize minimumSizeHint() const override { return QSize(56, 40); }
};

// Makes a masked PIN field for the admin form. The input hints steer an on-screen keyboard but do
// not filter what a hardware keyboard types, so letters can still arrive here and
// createFirstAdmin() has to check the text itself.
QLineEdit* pinEntry(const QString& name, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  field->setEchoMode(QLineEdit::Password);
  field->setMaxLength(kMaxPinLength);
  field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  return field;
}

// Puts the caption and its field in a layout of their own, so that they sit 4 pixels apart while
// the form's column keeps its wider spacing between pairs. The buddy link ties the caption to its
// field for accessibility tools.
void addField(QVBoxLayout* column, const QString& caption, QLineEdit* field) {
  auto* label = makeLabel(caption, TextStyle::labelLarge, 0, QColor(colors::onSurfaceVariant));
  label->setBuddy(field);
  auto* pair = new QVBoxLayout;
  pair->setSpacing(4);
  pair->addWidget(label);
  pair->addWidget(field);
  column->addLayout(pair);
}

}  // namespace

// The comparison with '0' and '9' is deliberate: QChar::isDigit() would also accept digits of
// other scripts. The pad turns such digits into ASCII before it stores them, so a PIN saved in
// another script could not be matched from the pad. "1234" passes, "123" and "12a4" do not.
bool isValidPin(const QString& pin) {
  if (pin.size() < 4 || pin.size() > kMaxPinLength) return false;
  return std::all_of(pin.begin(), pin.end(),
                     [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

LoginScreen::LoginScreen(app::PosStoreScope& scope, QWidget* parent)
    : LoginScreen(scope, CloudLogin::asStoreSays, parent) {}

LoginScreen::LoginScreen(app::PosStoreScope& scope, CloudLogin cloudLogin, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      cloudLogin_(cloudLogin),
      sessionWatcher_(new QFutureWatcher<std::optional<cloud::RestaurantUserSession>>(this)) {
  setObjectName(QStringLiteral("loginScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The build functions fill the label and field pointers that refresh() and the show functions
  // use without a null check. All four must therefore have run before the first refresh() at the
  // end of this constructor.
  faces_ = new QStackedWidget(this);
  pinPad_ = buildPinPad();
  setup_ = buildFirstAdminSetup();
  cloudProgress_ = buildCloudProgress();
  cloudLoginFace_ = buildRestaurantCloudLogin();
  // The first page added to a stacked widget becomes its current one. If refresh() then also picks
  // the pad, it sees no change and sets no focus; showEvent() does that once the screen is
  // visible.
  faces_->addWidget(pinPad_);
  faces_->addWidget(setup_);
  faces_->addWidget(cloudProgress_);
  faces_->addWidget(cloudLoginFace_);
  layout->addWidget(faces_);
  // A session check ends outside any store change, so this signal is what takes the screen off the
  // progress page.
  connect(sessionWatcher_, &QFutureWatcherBase::finished, this, &LoginScreen::refresh);
  // The restaurant's name and cloud record, and whether it has users yet.
  watchStore(scope_, this,
             {store::RecordKind::settings, store::RecordKind::storeFields,
              store::RecordKind::adminRestaurant, store::RecordKind::user},
             [this] { refresh(); });
  connect(&scope_, &app::PosStoreScope::deviceConnectionChanged, this, &LoginScreen::refresh);
  refresh();
}

LoginScreen::~LoginScreen() = default;

QWidget* LoginScreen::buildPinPad() {
  auto* card = makeCard();
  card->setObjectName(QStringLiteral("pinPad"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);

  column->addWidget(new IconView(QStringLiteral("point_of_sale"), 54, QColor(colors::primary)), 0,
                    Qt::AlignHCenter);
  businessName_ = centred(makeLabel(QString(), TextStyle::titleLarge, 900));
  businessName_->setObjectName(QStringLiteral("businessName"));
  column->addWidget(businessName_);
  column->addWidget(centred(makeLabel(QStringLiteral("Enter operator PIN"))));

  // This field is a display and not an input. pin_ holds the digits, showPin() copies them here,
  // and the field takes neither focus, mouse nor typing, so the two cannot drift apart.
  pinField_ = new QLineEdit(card);
  pinField_->setObjectName(QStringLiteral("pinField"));
  pinField_->setEchoMode(QLineEdit::Password);
  pinField_->setReadOnly(true);
  pinField_->setAlignment(Qt::AlignCenter);
  pinField_->setFocusPolicy(Qt::NoFocus);
  pinField_->setContextMenuPolicy(Qt::NoContextMenu);
  pinField_->setAttribute(Qt::WA_TransparentForMouseEvents);  // nothing to select or copy
  setTextStyle(pinField_, TextStyle::headlineMedium, 700);
  column->addWidget(pinField_);
  pinError_ = makeLabel(QString(), TextStyle::bodySmall, 0, QColor(colors::error), card);
  pinError_->setObjectName(QStringLiteral("pinError"));
  // Its line is kept while it is hidden: the keys never move under a finger when it comes or goes.
  QSizePolicy errorPolicy = pinError_->sizePolicy();
  errorPolicy.setRetainSizeWhenHidden(true);
  pinError_->setSizePolicy(errorPolicy);
  // The label is still empty here, so the height of one text line is reserved explicitly;
  // retaining the size of an empty label alone would not promise room for the message.
  pinError_->setMinimumHeight(pinError_->fontMetrics().lineSpacing());
  pinError_->hide();
  column->addWidget(pinError_);

  // The keys keep a phone's keypad order in every language (1 2 3 on top, left to right, as
  // phones and calculators keep it in right-to-left languages too); only the texts around the
  // pad follow the reading direction.
  auto* keys = new QWidget(card);
  keys->setObjectName(QStringLiteral("pinKeys"));
  keys->setLayoutDirection(Qt::LeftToRight);
  auto* pad = new QGridLayout(keys);
  pad->setContentsMargins(0, 0, 0, 0);
  pad->setSpacing(8);
  for (int digit = 1; digit <= 9; ++digit) {
    const QString text = QString::number(digit);
    auto* key = new PadKey(text, ButtonKind::tonal, QString(), keys);
    key->setObjectName(QStringLiteral("pinKey") + text);
    connect(key, &QPushButton::clicked, this, [this, text] { append(text); });
    // Row and column both come from the digit less one: 5 gives 4 / 3 = 1 and 4 % 3 = 1, the
    // centre; 9 gives row 2, column 2. Row 3 is left for Backspace, 0 and sign-in.
    pad->addWidget(key, (digit - 1) / 3, (digit - 1) % 3);
  }
  auto* backspace = new PadKey(QString(), ButtonKind::outlined, QStringLiteral("backspace"), keys);
  backspace->setObjectName(QStringLiteral("pinBackspace"));
  backspace->setToolTip(QStringLiteral("Backspace"));
  backspace->setAccessibleName(QStringLiteral("Backspace"));
  connect(backspace, &QPushButton::clicked, this, &LoginScreen::clear);
  auto* zero = new PadKey(QStringLiteral("0"), ButtonKind::tonal, QString(), keys);
  zero->setObjectName(QStringLiteral("pinKey0"));
  connect(zero, &QPushButton::clicked, this, [this] { append(QStringLiteral("0")); });
  auto* signIn = new PadKey(QString(), ButtonKind::filled, QStringLiteral("login"), keys);
  signIn->setObjectName(QStringLiteral("pinSignIn"));
  signIn->setToolTip(QStringLiteral("Sign in"));
  signIn->setAccessibleName(QStringLiteral("Sign in"));
  connect(signIn, &QPushButton::clicked, this, &LoginScreen::login);
  pad->addWidget(backspace, 3, 0);
  pad->addWidget(zero, 3, 1);
  pad->addWidget(signIn, 3, 2);
  column->addWidget(keys);
  column->addWidget(new AppVersionStamp(card));
  auto* page = new CenteredPage(card, 420);
  // The page holds the keyboard focus while it is shown, so that digits, Backspace and Enter
  // typed on a keyboard reach the pad (padKey) as its keys do.
  page->setFocusPolicy(Qt::StrongFocus);
  // The filter sits on the page that is returned and stored as pinPad_, not on the card inside it.
  // eventFilter() compares against that same pointer, so the two have to stay the same widget.
  page->installEventFilter(this);
  return page;
}

// Builds the form whose Enter key walks from name to PIN to confirmation and then submits. Nothing
// is checked while typing; createFirstAdmin() validates all three fields when the form is sent.
QWidget* LoginScreen::buildFirstAdminSetup() {
  auto* card = makeCard();
  card->setObjectName(QStringLiteral("firstAdminSetup"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);

  column->addWidget(
      new IconView(QStringLiteral("admin_panel_settings"), 56, QColor(colors::primary)), 0,
      Qt::AlignHCenter);
  column->addWidget(
      centred(makeLabel(QStringLiteral("Create First Admin"), TextStyle::titleLarge, 900)));
  column->addWidget(centred(
      makeLabel(QStringLiteral("No built-in admin PIN is included. Create the first admin for this "
                               "installation."),
                TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant))));

  adminName_ = new QLineEdit(card);
  adminName_->setObjectName(QStringLiteral("adminName"));
  adminPin_ = pinEntry(QStringLiteral("adminPin"), card);
  adminPinConfirm_ = pinEntry(QStringLiteral("adminPinConfirm"), card);
  addField(column, QStringLiteral("Admin name"), adminName_);
  addField(column, QStringLiteral("Admin PIN"), adminPin_);
  addField(column, QStringLiteral("Confirm PIN"), adminPinConfirm_);
  // The name's keyboard action moves on to the PIN.
  connect(adminName_, &QLineEdit::returnPressed, adminPin_,
          [this] { adminPin_->setFocus(Qt::TabFocusReason); });
  connect(adminPin_, &QLineEdit::returnPressed, adminPinConfirm_,
          [this] { adminPinConfirm_->setFocus(Qt::TabFocusReason); });

  setupError_ = makeLabel(QString(), TextStyle::bodyMedium, 0, QColor(colors::error), card);
  setupError_->setObjectName(QStringLiteral("setupError"));
  // Unlike the pad's error line this one gives up its space while hidden, so the button below
  // moves down when a message appears.
  setupError_->hide();
  column->addWidget(setupError_);

  auto* create = makeButton(QStringLiteral("Create Admin"), ButtonKind::filled,
                            QStringLiteral("shield"), card);
  create->setObjectName(QStringLiteral("createAdmin"));
  connect(create, &QPushButton::clicked, this, &LoginScreen::createFirstAdmin);
  // Enter in the last field presses the form's button.
  connect(adminPinConfirm_, &QLineEdit::returnPressed, this, &LoginScreen::createFirstAdmin);
  column->addWidget(create);
  column->addWidget(new AppVersionStamp(card));
  return new CenteredPage(card, 460);
}

// The spinner page has no field or button, so nothing can be submitted while a check is running.
// The equal stretches above and below keep the spinner in the middle, and focusFace() finds no
// target here.
QWidget* LoginScreen::buildCloudProgress() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("cloudSessionProgress"));
  auto* column = new QVBoxLayout(page);
  column->addStretch(1);
  column->addWidget(new Spinner(36, page), 0, Qt::AlignCenter);
  column->addStretch(1);
  return page;
}

// Builds the one form that serves two kinds of sign-in. It does not know which is needed:
// loginRestaurantCloud() decides at the moment of submitting, from the device connection.
QWidget* LoginScreen::buildRestaurantCloudLogin() {
  auto* card = makeCard();
  card->setObjectName(QStringLiteral("restaurantCloudLogin"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);

  column->addWidget(new IconView(QStringLiteral("verified_user"), 54, QColor(colors::primary)), 0,
                    Qt::AlignHCenter);
  cloudName_ = centred(makeLabel(QString(), TextStyle::titleLarge, 900));
  cloudName_->setObjectName(QStringLiteral("cloudRestaurantName"));
  column->addWidget(cloudName_);
  column->addWidget(centred(makeLabel(QStringLiteral("Login with the restaurant cloud account."),
                                      TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant))));

  cloudEmail_ = new QLineEdit(card);
  cloudEmail_->setObjectName(QStringLiteral("cloudEmail"));
  cloudEmail_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  cloudPassword_ = new QLineEdit(card);
  cloudPassword_->setObjectName(QStringLiteral("cloudPassword"));
  cloudPassword_->setEchoMode(QLineEdit::Password);
  cloudPassword_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  addField(column, QStringLiteral("Restaurant email"), cloudEmail_);
  addField(column, QStringLiteral("Password"), cloudPassword_);
  connect(cloudEmail_, &QLineEdit::returnPressed, cloudPassword_,
          [this] { cloudPassword_->setFocus(Qt::TabFocusReason); });
  connect(cloudPassword_, &QLineEdit::returnPressed, this, &LoginScreen::loginRestaurantCloud);

  cloudLoginMessage_ = makeLabel(QString(), TextStyle::bodyMedium, 700, QColor(colors::error));
  cloudLoginMessage_->setObjectName(QStringLiteral("cloudLoginMessage"));
  cloudLoginMessage_->hide();
  column->addWidget(cloudLoginMessage_);

  cloudLoginButton_ = makeButton(QStringLiteral("Login Restaurant"), ButtonKind::filled,
                                 QStringLiteral("login"), card);
  cloudLoginButton_->setObjectName(QStringLiteral("loginRestaurant"));
  // While a login runs the button turns a small progress indicator before its text.
  auto* inside = new QHBoxLayout(cloudLoginButton_);
  inside->setContentsMargins(16, 0, 16, 0);
  cloudLoginSpinner_ = new Spinner(18, cloudLoginButton_);
  cloudLoginSpinner_->setObjectName(QStringLiteral("loginRestaurantProgress"));
  cloudLoginSpinner_->setColor(withOpacity(colors::onSurface, 0.38));
  cloudLoginSpinner_->hide();
  inside->addWidget(cloudLoginSpinner_, 0, Qt::AlignVCenter);
  inside->addStretch(1);
  connect(cloudLoginButton_, &QPushButton::clicked, this, &LoginScreen::loginRestaurantCloud);
  column->addWidget(cloudLoginButton_);
  column->addWidget(new AppVersionStamp(card));
  return new CenteredPage(card, 460);
}

// Chooses the page from the current state, with the device connection first, then the cloud
// session, then the local PIN area. It can run at any time and as often as needed: texts are
// synced in place, and a session check is started only for a slug that differs from the last one.
void LoginScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  syncText(businessName_, store.settings().businessName);
  QWidget* face = nullptr;
  if (connectingDevice()) {
    // The installation is not bound to its restaurant yet: an owner or manager signs in once.
    if (scope_.deviceConnection() == app::DeviceConnection::checking) {
      face = cloudProgress_;
    } else {
      const auto record = store.currentAdminRestaurantRecord();
      const QString name = record ? core::trimText(record->restaurantName) : QString();
      // The restaurant's name from the admin record wins. A missing record or a name of nothing
      // but spaces falls back to the business name in the settings.
      syncText(cloudName_, name.isEmpty() ? store.settings().businessName : name);
      face = cloudLoginFace_;
    }
  } else if (!cloudLoginRequired()) {
    face = localPinArea(store);
  } else {
    // This has to come before the future is read: it may replace sessionFuture_ with a new check
    // for another slug, and the old answer must not decide the page for that one.
    sessionFutureFor(store.currentRestaurantAuthSlug());
    if (!sessionFuture_.isFinished()) {
      face = cloudProgress_;
    } else if (sessionIsActive()) {
      face = localPinArea(store);
    } else {
      const auto record = store.currentAdminRestaurantRecord();
      const QString name = record ? core::trimText(record->restaurantName) : QString();
      syncText(cloudName_, name.isEmpty() ? store.settings().businessName : name);
      face = cloudLoginFace_;
    }
  }
  // Focus moves only when the page really changes. Otherwise a store change that arrives while
  // someone fills in a form would throw the cursor back to its first field.
  if (faces_->currentWidget() != face) {
    faces_->setCurrentWidget(face);
    focusFace();
  }
}

void LoginScreen::focusFace() {
  // Where typing begins: the pad itself, or the first field of a form.
  QWidget* face = faces_->currentWidget();
  QWidget* first = face == pinPad_           ? pinPad_
                   : face == setup_          ? static_cast<QWidget*>(adminName_)
                   : face == cloudLoginFace_ ? static_cast<QWidget*>(cloudEmail_)
                                             : nullptr;
  // A screen that is not visible gets no focus from here, which covers the refresh() in the
  // constructor. showEvent() calls this again when the screen appears.
  if (first && isVisible()) first->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  focusFace();
}

bool LoginScreen::eventFilter(QObject* watched, QEvent* event) {
  // Only keys typed at the pad itself: a key that a form's field left unused (Enter in "Confirm
  // PIN", which has just created the admin and shown the pad) must not sign in with an empty PIN.
  if (watched != pinPad_ || event->type() != QEvent::KeyPress) {
    return QWidget::eventFilter(watched, event);
  }
  // True swallows the key, false lets the page handle it as usual, so keys the pad has no use for,
  // such as Tab, keep their normal effect.
  return padKey(*static_cast<QKeyEvent*>(event));
}

bool LoginScreen::padKey(const QKeyEvent& event) {
  // A keyboard at the pad works as its keys: digits (of any script: an Arabic keyboard types
  // Arabic-Indic digits), Backspace and Enter.
  if (event.modifiers() & ~Qt::KeypadModifier) return false;
  const QString text = event.text();
  // The digit's value is used, not its character: U+0663 has the value 3 and is stored as "3".
  // This keeps pin_ in ASCII. The key code in the next branch serves events whose text is no
  // single digit.
  if (text.size() == 1 && text.front().isDigit() && text.front().digitValue() >= 0) {
    append(QString::number(text.front().digitValue()));
  } else if (event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9) {
    append(QString::number(event.key() - Qt::Key_0));
  } else if (event.key() == Qt::Key_Backspace) {
    clear();
  } else if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
    login();
  } else {
    return false;
  }
  return true;
}

// Asked again on each choice of page and not remembered, so the form gives way to the pad as soon
// as the store no longer needs a first admin.
QWidget* LoginScreen::localPinArea(const store::InMemoryPosStore& store) {
  return store.needsFirstAdminSetup() ? setup_ : pinPad_;
}

bool LoginScreen::connectingDevice() const {
  return scope_.deviceConnection() != app::DeviceConnection::notNeeded;
}

bool LoginScreen::cloudLoginRequired() const {
  // Either side is enough: the constructor's choice can demand the cloud login while the store
  // does not, but asStoreSays cannot switch off what the store requires.
  return cloudLogin_ == CloudLogin::required || scope_.store().requiresRestaurantCloudLogin();
}

// Starts a session check unless one for the same slug was already started or answered. Trimming
// and lower case make " Cafe " and "cafe" the same key, so a mere difference in writing causes no
// new check.
void LoginScreen::sessionFutureFor(const QString& slug) {
  const QString key = core::trimText(slug).toLower();
  // sessionSlug_ is optional so that "nothing asked yet" differs from an empty slug: the first
  // call goes through even when the key is empty. Without this return, the refresh() that follows
  // a finished check would start another one, without end.
  if (sessionSlug_ == key) return;
  sessionSlug_ = key;
  const cloud::RestaurantUserAuthService auth(scope_.cloudContext());
  sessionFuture_ = auth.currentSession(key);
  // The watcher follows one future at a time. Handing it the new one drops the old, so a late
  // answer for the former slug no longer triggers a refresh.
  sessionWatcher_->setFuture(sessionFuture_);
}

bool LoginScreen::sessionIsActive() const {
  if (!sessionFuture_.isFinished() || sessionFuture_.isCanceled()) return false;
  try {
    // A future can finish without a result, and reading one then is not allowed, so the count is
    // checked first. A stored exception is rethrown while reading and ends in the catch below.
    if (sessionFuture_.resultCount() == 0) return false;
    const std::optional<cloud::RestaurantUserSession> session = sessionFuture_.result();
    return session && session->active;
  } catch (...) {
    return false;  // a failed check asks for the login
  }
}

void LoginScreen::loginRestaurantCloud() {
  // The disabled button alone does not prevent a second attempt, because Enter in the password
  // field calls this directly.
  if (cloudLoginBusy_) return;
  if (connectingDevice()) {
    connectDevice();
    return;
  }
  // The arguments are taken now and by value: the coroutine goes on after this call has returned,
  // when the fields may have changed or the screen may be gone.
  runCloudLogin(QPointer<LoginScreen>(this), scope_.cloudContext(), &scope_.store(),
                cloudEmail_->text(), cloudPassword_->text());
}

// Logs in, loads the restaurant's identity and applies it to the store, in that order. It is
// static and holds the screen through a QPointer, since the screen can be destroyed at each
// co_await; after one, the pointer is tested before it is used. All outcomes meet at the end,
// where the busy state is lifted.
cloud::Task<void> LoginScreen::runCloudLogin(QPointer<LoginScreen> screen,
                                             cloud::CloudContext context,
                                             store::InMemoryPosStore* store, QString email,
                                             QString password) {
  screen->cloudLoginBusy_ = true;
  screen->cloudMessage_.clear();
  screen->showCloudLoginState();
  // The slug is read once, before the first wait, so that the login, the identity request and the
  // stored session key all speak of the same restaurant.
  const QString slug = store->currentRestaurantAuthSlug();
  QString message;
  bool accepted = false;
  try {
    const cloud::RestaurantUserAuthService auth(context);
    const cloud::RestaurantUserAuthResult result = co_await auth.login(email, password, slug);
    if (!result.ok()) {
      message = result.sentence();
    } else {
      const QString key = core::trimText(slug).toLower();
      const cloud::RestaurantCloudIdentityService identities(context);
      const std::optional<cloud::CloudRestaurantIdentity> identity =
          co_await identities.fetchRestaurantIdentity(key);
      if (!identity) {
        // The account was accepted but its restaurant could not be found. Signing out again avoids
        // leaving a cloud session behind while the screen reports a failure.
        co_await auth.signOut();
        message = QStringLiteral(
            "Restaurant profile could not be loaded after login. Check Firestore rules and "
            "approval.");
      } else {
        std::vector<core::Json> users;
        for (const auto& user : identity->posUsers) users.push_back(cloud::mapToJson(user));
        // The session first: applying the record notifies, and the screen then finds it.
        if (screen) {
          // With key and future set together, sessionFutureFor() takes this slug as answered and
          // starts no new check. The watcher is not told, as the future is already finished and
          // the refresh() below reads it directly.
          screen->sessionSlug_ = key;
          screen->sessionFuture_ =
              cloud::readyFuture(std::optional<cloud::RestaurantUserSession>(result.value()));
        }
        store->applyCloudRestaurantIdentity(
            std::make_shared<models::AdminRestaurantRecord>(identity->record), users);
        accepted = true;
      }
    }
  } catch (const cloud::CallOutdated&) {
    // The store was replaced meanwhile: nothing of this login is for the one shown now.
  } catch (...) {
    message = cloud::errorSentence(std::current_exception());
  }
  if (!screen) co_return;
  screen->cloudMessage_ = message;
  // The password is removed after a success. After a failure it stays in the field, so that a
  // mistyped email can be corrected without entering both again.
  if (accepted) screen->cloudPassword_->clear();
  screen->cloudLoginBusy_ = false;
  screen->showCloudLoginState();
  screen->refresh();
}

// Binds the device with the same fields and the same busy state as the other login. Which page
// follows is not decided by this result: refresh() reads the scope's device connection again.
void LoginScreen::connectDevice() {
  cloudLoginBusy_ = true;
  cloudMessage_.clear();
  showCloudLoginState();
  core::whenFinished(scope_.connectDevice(cloudEmail_->text(), cloudPassword_->text()), this,
                     [this](QFuture<core::Result<>> f) {
                       QString message;
                       try {
                         // An empty message stands for success here, and a future without a result
                         // gives one as well. Both clear the password and show no error line.
                         message = f.resultCount() > 0 ? f.result().sentence() : QString();
                       } catch (...) {
                         message = cloud::errorSentence(std::current_exception());
                       }
                       cloudMessage_ = message;
                       if (message.isEmpty()) cloudPassword_->clear();
                       cloudLoginBusy_ = false;
                       showCloudLoginState();
                       refresh();
                     });
}

// Draws the form's state from cloudMessage_ and cloudLoginBusy_ alone, so callers set those two
// first and then call this. The button's icon is taken away while busy, because the spinner takes
// over its role.
void LoginScreen::showCloudLoginState() {
  syncText(cloudLoginMessage_, cloudMessage_);
  setShown(cloudLoginMessage_, !cloudMessage_.isEmpty());
  cloudLoginButton_->setEnabled(!cloudLoginBusy_);
  setShown(cloudLoginSpinner_, cloudLoginBusy_);
  syncText(cloudLoginButton_,
           cloudLoginBusy_ ? QStringLiteral("Please wait...") : QStringLiteral("Login Restaurant"));
  cloudLoginButton_->setIcon(
      cloudLoginBusy_ ? QIcon() : materialIcon(QStringLiteral("login"), QColor(colors::onPrimary)));
}

void LoginScreen::append(const QString& digit) {
  // A digit beyond the sixth is dropped without a message. Even so the old error disappears, since
  // any key press counts as a new attempt.
  if (pin_.size() < kMaxPinLength) pin_.append(digit);
  setPinError(QString());
  showPin();
}

// Removes the last digit and not the whole PIN: "1234" becomes "123". On an empty pad it still
// takes away the error.
void LoginScreen::clear() {
  if (!pin_.isEmpty()) pin_.chop(1);
  setPinError(QString());
  showPin();
}

void LoginScreen::login() {
  // The PIN goes to the store as typed, even when it is short or empty; the store alone decides.
  // After a refusal pin_ is kept, so a wrong last digit can be corrected with Backspace.
  const core::Result<> attempt = scope_.store().login(pin_);
  if (attempt) {
    // A PIN must not wait in the pad for the next person after a sign-out.
    pin_.clear();
    showPin();
    setPinError(QString());
    // Emitted last, after pad and error are reset, so that whoever reacts to the signal finds
    // typedPin() empty.
    Q_EMIT signedIn();
    return;
  }
  // While wrong PINs keep the login locked the store says for how long.
  setPinError(attempt.refusedFor(store::InMemoryPosStore::UserRefusal::kLocked)
                  ? attempt.sentence()
                  : QStringLiteral("PIN not recognized"));
}

// Checks the name, then the PIN, then the confirmation, and stops at the first problem so that one
// message shows at a time. The store is asked after all three hold, and its refusal leaves the
// fields filled for another try.
void LoginScreen::createFirstAdmin() {
  const QString name = core::trimText(adminName_->text());
  const QString pin = core::trimText(adminPin_->text());
  const QString confirmation = core::trimText(adminPinConfirm_->text());
  if (name.isEmpty()) return setSetupError(QStringLiteral("Enter the admin name."));
  if (!isValidPin(pin)) return setSetupError(QStringLiteral("PIN must be 4 to 6 digits."));
  if (confirmation != pin) {
    return setSetupError(QStringLiteral("PIN confirmation does not match."));
  }
  if (!scope_.store().createFirstAdmin(name, pin)) {
    return setSetupError(QStringLiteral("Admin setup could not be completed."));
  }
  setSetupError(QString());
  // The form's widgets live on after the sign-in, so the name and both PINs are wiped before the
  // signal goes out.
  adminName_->clear();
  adminPin_->clear();
  adminPinConfirm_->clear();
  Q_EMIT signedIn();
}

void LoginScreen::showPin() {
  if (pinField_->text() != pin_) pinField_->setText(pin_);
}

void LoginScreen::setPinError(const QString& error) {
  syncText(pinError_, error);
  setShown(pinError_, !error.isEmpty());
  // A changed dynamic property does not restyle a widget by itself; unpolish and polish make the
  // style look at it again. The comparison saves that work on each digit typed, since append()
  // calls this every time.
  if (pinField_->property("error").toBool() != !error.isEmpty()) {
    pinField_->setProperty("error", !error.isEmpty());
    pinField_->style()->unpolish(pinField_);
    pinField_->style()->polish(pinField_);
  }
}

void LoginScreen::setSetupError(const QString& error) {
  syncText(setupError_, error);
  setShown(setupError_, !error.isEmpty());
}

}  // namespace ui
