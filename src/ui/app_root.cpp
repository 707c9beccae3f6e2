#include "ui/app_root.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "ui/pos_app.h"
#include "ui/screens/app_update_screen.h"
#include "ui/screens/customer_display_screen.h"
#include "ui/screens/legal_page_screen.h"
#include "ui/screens/quorvel_portal_screen.h"
#include "ui/screens/restaurant_profile_pages.h"
#include "ui/screens/super_admin_panel_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/external_link.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/store_watch.h"
#include "ui/widgets/wrapping_text.h"

namespace ui {

bool opensMaximised(QSize preferred, const QRect& available) {
  return preferred.width() > available.width() || preferred.height() > available.height();
}

QRect mainWindowGeometry(QSize preferred, const QRect& available) {
  if (opensMaximised(preferred, available)) return available;
  QRect geometry(QPoint(0, 0), preferred);
  geometry.moveCenter(available.center());
  return geometry;
}

void showMainWindow(QWidget& window, QSize preferred) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    window.resize(preferred);
    window.show();
    return;
  }
  const QRect available = screen->availableGeometry();
  // The geometry is set before a maximised show too: without a window manager nothing else
  // would make the window fit the screen.
  window.setGeometry(mainWindowGeometry(preferred, available));
  if (opensMaximised(preferred, available)) {
    window.showMaximized();
  } else {
    window.show();
  }
}

namespace {

using app::RouteGuard;
using app::RouteScreen;

// The page shown while the store loads: a centred progress indicator, and under it what the load
// waits for when it waits for something, whole at every width.
QWidget* makeLoadingPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("appLoadingPage"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  auto* spinner = new Spinner(36, page);
  auto* message = makeLabel(QString(), TextStyle::bodyLarge);
  message->setObjectName(QStringLiteral("appLoadingMessage"));
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignCenter);
  message->hide();
  column->addStretch(1);
  column->addWidget(spinner, 0, Qt::AlignCenter);
  column->addSpacing(16);
  // Across the whole row, its lines centred: a layout gives a wrapped text the height of its
  // lines at the row's width, so a text placed narrower than the row would be cut.
  column->addWidget(message);
  column->addStretch(1);
  return page;
}

// A strip over the page, named `name` (its text `name` + "Text"), with a "Dismiss" button
// (`name` + "Dismiss") when `dismiss` is given.
QFrame* makeNotice(QWidget* parent, const QString& name, WrappingText** text,
                   QPushButton** dismiss) {
  auto* notice = new QFrame(parent);
  notice->setObjectName(name);
  notice->setStyleSheet(QStringLiteral("QFrame#%1 { background: #FEF3C7; border-bottom: "
                                       "1px solid #F59E0B; }")
                            .arg(name));
  auto* row = new QHBoxLayout(notice);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(12);
  // The paths it names have no blanks to break at: it wraps anywhere, so it fits a phone.
  *text = new WrappingText(notice);
  (*text)->setObjectName(name + QStringLiteral("Text"));
  row->addWidget(*text, 1);
  if (dismiss) {
    *dismiss = makeButton(QStringLiteral("Dismiss"), ButtonKind::text);
    (*dismiss)->setObjectName(name + QStringLiteral("Dismiss"));
    row->addWidget(*dismiss, 0, Qt::AlignTop);
  }
  notice->hide();
  return notice;
}

}  // namespace

AppRoot::AppRoot(app::AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("appRoot"));
  setWindowTitle(QStringLiteral("Quorvel"));
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // Over the first screen after a start that could not read all the data: what happened and
  // where the data was kept, until it is dismissed.
  notice_ = makeNotice(this, QStringLiteral("startupNotice"), &noticeText_, &noticeDismiss_);
  layout_->addWidget(notice_);
  WrappingText* followerText = nullptr;
  followerNotice_ = makeNotice(this, QStringLiteral("followerNotice"), &followerText, nullptr);
  followerText->setValue(app::kFollowerNotice);
  layout_->addWidget(followerNotice_);
  connect(noticeDismiss_, &QPushButton::clicked, this, [this] { state_.dismissStartupNotice(); });
  connect(&state_, &app::AppState::rebuildRequested, this, &AppRoot::rebuild);
  rebuild();
}

// Without the root the pages are shown at their own text size.
AppRoot::~AppRoot() { setTextScale(1.0); }

void AppRoot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followTextScale();
}

void AppRoot::openRoute(const QString& name) {
  requestedRoute_ = name;
  rebuild();
}

QString AppRoot::shownRoute() const { return shownKey_ ? shownKey_->route : QString(); }

AppRoot::PageKey AppRoot::currentKey() const {
  PageKey key;
  if (!state_.store()) return key;  // loading
  if (state_.updateRequired()) {
    key.kind = PageKind::updateRequired;
    return key;
  }
  key.route = state_.routes().effectiveBrowserRouteName(requestedRoute_);
  key.screen = state_.routes().screenForRouteName(key.route);
  const bool legal = key.screen == RouteScreen::legalTerms ||
                     key.screen == RouteScreen::legalPrivacy ||
                     key.screen == RouteScreen::legalRefundPolicy;
  if ((key.screen == RouteScreen::superAdminPanel && consoleLeft_) || (legal && legalLeft_)) {
    key.route = QStringLiteral("/");
    key.screen = RouteScreen::posApp;
  }
  key.guard = state_.routeGuard();
  key.kind = key.guard == RouteGuard::screen ? PageKind::screen : PageKind::guard;
  return key;
}

void AppRoot::rebuild() {
  if (!followingScope_ && state_.scope()) {
    followingScope_ = true;
    // The language and layout mode of the settings, and the restaurant the store holds (the
    // account and its directory record), which a restaurant link's guard waits for.
    watchStore(*state_.scope(), this,
               {store::RecordKind::settings, store::RecordKind::storeFields,
                store::RecordKind::adminRestaurant},
               [this] {
                 followLanguage();
                 followTextScale();
                 // The guard of a restaurant link can open once the store holds that restaurant.
                 if (shownKey_ && currentKey() != *shownKey_) {
                   rebuild();
                 } else if (shownKey_ && shownKey_->kind != PageKind::loading) {
                   maybeShowUpdatePrompt();  // one that could not be shown before
                 }
               });
    connect(state_.scope(), &app::PosStoreScope::changeRefused, this, &AppRoot::showRefusedChange);
  }
  followLanguage();
  followTextScale();
  const PageKey key = currentKey();
  if (!shownKey_ || key != *shownKey_ || !page_) {
    if (page_) {
      layout_->removeWidget(page_);
      page_->deleteLater();
    }
    page_ = makePage(key);
    layout_->addWidget(page_);
    shownKey_ = key;
  }
  if (auto* message = page_->findChild<QLabel*>(QStringLiteral("appLoadingMessage"))) {
    message->setText(state_.loadingMessage());
    message->setVisible(!state_.loadingMessage().isEmpty());
  }
  noticeText_->setValue(state_.startupNotice());
  notice_->setVisible(!state_.startupNotice().isEmpty() && key.kind != PageKind::loading);
  // The customer display faces the guests: what it shows is right, and it changes nothing.
  followerNotice_->setVisible(state_.followsAnotherWriter() && key.kind != PageKind::loading &&
                              key.screen != RouteScreen::customerDisplay);
  if (key.kind == PageKind::screen || key.kind == PageKind::guard) maybeShowUpdatePrompt();
}

void AppRoot::followLanguage() {
  // Before a store exists the pages are English.
  applyInterfaceLanguage(state_.store() ? state_.store()->settings().languageCode
                                        : QStringLiteral("en"));
}

void AppRoot::followTextScale() {
  // The layout mode caps the text size of every page; the phone sizes need the room.
  const auto mode = state_.store() ? state_.store()->settings().deviceLayoutMode
                                   : models::DeviceLayoutMode::auto_;
  setTextScale(effectiveTextScale(mode, window()->size()));
}

QWidget* AppRoot::makePage(const PageKey& key) {
  switch (key.kind) {
    case PageKind::loading:
      return makeLoadingPage(this);
    case PageKind::updateRequired: {
      auto* page = new AppUpdateRequiredScreen(*state_.appUpdateInfo(), this);
      connect(page, &AppUpdateRequiredScreen::downloadRequested, this,
              [this] { state_.openUpdateDownload(); });
      return page;
    }
    case PageKind::guard:
      switch (key.guard) {
        case RouteGuard::onlineProfileNotConnected:
          return new RestaurantProfileMessage(
              RestaurantProfileMessage::Problem::onlineProfileNotConnected, this);
        case RouteGuard::profileNotFound:
          return new RestaurantProfileMessage(
              RestaurantProfileMessage::Problem::restaurantProfileNotFound, this);
        case RouteGuard::loadingProfile:
        case RouteGuard::screen:
          return new RestaurantProfileLoading(this);
      }
      break;
    case PageKind::screen:
      break;
  }
  switch (key.screen) {
    case RouteScreen::legalTerms:
    case RouteScreen::legalPrivacy:
    case RouteScreen::legalRefundPolicy: {
      const LegalDocument document = key.screen == RouteScreen::legalTerms ? LegalDocument::terms
                                     : key.screen == RouteScreen::legalPrivacy
                                         ? LegalDocument::privacy
                                         : LegalDocument::refundPolicy;
      auto* page = new LegalPageScreen(document, state_.routes().launch().fullText(), this);
      // As for the console: the launch address keeps naming the legal page, so "Home" is
      // remembered here, or it would show the page again.
      connect(page, &LegalPageScreen::homeRequested, this, [this] {
        legalLeft_ = true;
        openRoute(QStringLiteral("/"));
      });
      return page;
    }
    case RouteScreen::customerDisplay:
      return new CustomerDisplayScreen(*state_.scope(), this);
    case RouteScreen::quorvelPortal:
      // The phone menu reads the restaurant and the router's values from the launch address.
      return new QuorvelPortalScreen(*state_.scope(), state_.routes().launch().fullText(), this);
    case RouteScreen::superAdminPanel: {
      auto* console = new SuperAdminPanelScreen(*state_.scope(), this);
      // The launch address keeps naming the console, so leaving it is remembered here.
      connect(console, &SuperAdminPanelScreen::posRequested, this, [this] {
        consoleLeft_ = true;
        openRoute(QStringLiteral("/"));
      });
      return console;
    }
    case RouteScreen::posApp:
      break;
  }
  return new PosApp(*state_.scope(), this);
}

void AppRoot::showRefusedChange(const QString& sentence) {
  // After the operation has returned: the screen that tried it has done what it does with the
  // refusal by then (a dialog that closes, its own word of it, which this one replaces).
  QTimer::singleShot(0, this, [this, sentence] {
    QWidget* front = QApplication::activeModalWidget();
    showSnackBar(front && front->window() != window() ? front : this, sentence);
  });
}

void AppRoot::maybeShowUpdatePrompt() {
  if (!state_.takeOptionalUpdatePrompt()) return;
  // After the current frame, over the page just built; a root not shown yet tries again at a
  // later rebuild.
  QTimer::singleShot(0, this, [this] {
    if (!isVisible() || !state_.appUpdateInfo()) {
      state_.giveBackOptionalUpdatePrompt();
      return;
    }
    showUpdateAvailableDialog(this, *state_.appUpdateInfo(), state_.services());
  });
}

}  // namespace ui
