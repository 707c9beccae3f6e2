/*
 * Shows the counter: the login while nobody is signed in, else a bar, an order banner and either
 * the dashboard or one module screen. Store changes, resizes and clicks lead to refresh(), which
 * reads the store anew and brings the widgets in line with it. Clicks mostly change only selected_
 * or the store, and refresh() decides what may really be shown. The alert sound runs beside this
 * through timers and futures, whose callbacks check that the shell is still in front.
 */
#include "ui/pos_app.h"

#include <QBoxLayout>
#include <QFuture>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <functional>

#include "app/pos_store_scope.h"
#include "core/amount.h"
#include "models/restaurant.h"
#include "store/pos_store.h"
#include "ui/counter_modules.h"
#include "ui/screens/dashboard_screen.h"
#include "ui/screens/login_screen.h"
#include "ui/theme/app_text.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/store_watch.h"

namespace ui {
namespace {

constexpr QRgb kSyncGreen = 0xFF16A34A;
constexpr QRgb kSyncGrey = 0xFF94A3B8;

// A sound for a counter that has none: it never plays.
class SilentAlertSound final : public app::OrderAlertSound {
 public:
  bool unlocked() const override { return unlocked_; }
  QString lastError() const override { return QStringLiteral("No alert sound on this device."); }
  QFuture<void> play() override { return QtFuture::makeReadyFuture(); }
  QFuture<bool> unlock() override {
    unlocked_ = true;
    return QtFuture::makeReadyFuture(true);
  }

 private:
  bool unlocked_ = true;
};

QPushButton* iconButton(const QString& icon, const QString& tooltip, QWidget* parent) {
  auto* button = makeButton(QString(), ButtonKind::text, icon, parent);
  button->setToolTip(tooltip);
  button->setIconSize(QSize(22, 22));
  button->setFixedSize(40, 40);
  return button;
}

// Refreshes come with each resize and many store changes; an unchanged tip is left alone so they
// cause no needless change events.
void syncToolTip(QWidget* widget, const QString& tip) {
  if (widget->toolTip() != tip) widget->setToolTip(tip);
}

}  // namespace

// ------------------------------------------------------------------------------------ helpers

QString rightsSummary(const store::InMemoryPosStore& store) {
  const auto& user = store.currentUser();
  if (!user || user->rights.empty()) return QStringLiteral("No rights");
  // Tested before the count: a user with "admin" and three more rights reads "Admin rights", not
  // "4 rights".
  if (user->can(QString::fromUtf16(models::kAdminRight))) return QStringLiteral("Admin rights");
  return QString::number(user->rights.size()) + QStringLiteral(" rights");
}

// The branch is named only when there are at least two to tell apart: "Cafe - Kitchen" with one
// branch, "Cafe - Harbour - Kitchen" with two.
QString appTitle(const store::InMemoryPosStore& store, const QString& moduleTitle) {
  QStringList parts{store.settings().businessName};
  if (store.branches().size() >= 2) {
    const auto branch = store.activeBranch();
    parts << (branch ? branch->name : QString());
  }
  if (!moduleTitle.isEmpty()) parts << moduleTitle;
  return parts.join(QStringLiteral(" - "));
}

// A fixed layout mode wins over the window's size. In automatic mode the shorter side decides, so
// turning a device does not switch shells: 800 x 500 and 500 x 800 both give the phone shell, 600
// x 900 the wide one.
bool usePhoneShell(const store::InMemoryPosStore& store, QSize windowSize) {
  switch (store.settings().deviceLayoutMode) {
    case models::DeviceLayoutMode::phone:
      return true;
    case models::DeviceLayoutMode::tablet:
      return false;
    case models::DeviceLayoutMode::auto_:
      break;
  }
  return std::min(windowSize.width(), windowSize.height()) < 600;
}

// With two unseen orders the text describes the given alert and ends in "  |  2 new orders
// waiting"; with one that ending is left out. An alert without a ticket number is named by its
// ticket id.
QString incomingOrderBannerText(const models::IncomingOrderAlert& alert, int unseenCount,
                                const QString& currency) {
  QString text = QStringLiteral("New ") + alert.sourceLabel + QStringLiteral(" order ") +
                 (alert.ticketNumber.isEmpty() ? alert.ticketId : alert.ticketNumber) +
                 QStringLiteral(" - ") + QString::number(alert.itemCount) +
                 QStringLiteral(" item(s) - ") + currency + QLatin1Char(' ') +
                 core::amountText(alert.total);
  if (!alert.vehicleLabel.isEmpty()) text += QStringLiteral(" - ") + alert.vehicleLabel;
  if (unseenCount >= 2) {
    text += QStringLiteral("  |  ") + QString::number(unseenCount) +
            QStringLiteral(" new orders waiting");
  }
  return text;
}

QString syncStatusTooltip(const store::InMemoryPosStore& store) {
  QString tip = store.settings().backupStatus;
  if (store.lastSuccessfulSyncAt()) {
    // The time is shown in the local zone, with a blank in place of the ISO "T" between date and
    // time. Before the first successful sync the line is left out.
    tip += QStringLiteral("\nLast synced: ") +
           store.lastSuccessfulSyncAt()->toLocal().toIso8601().replace(QLatin1Char('T'),
                                                                       QLatin1Char(' '));
  }
  return tip;
}

// ------------------------------------------------------------------------------ the sync light

// A 9 px dot in the sync colour with a soft glow, pulsing while it is shown, and the label.
class OnlineSyncStatusLight final : public QWidget {
 public:
  explicit OnlineSyncStatusLight(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("syncStatusLight"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);
    dot_ = new Dot(this);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    label_ = makeLabel(QString(), TextStyle::labelLarge, 700, QColor(colors::onSurface), this);
    label_->setObjectName(QStringLiteral("syncStatusLabel"));
    label_->setWordWrap(false);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    pulse_ = new QVariantAnimation(this);
    pulse_->setDuration(1800);  // 900 ms up, 900 ms down
    pulse_->setKeyValueAt(0, 0.42);
    pulse_->setKeyValueAt(0.5, 1.0);
    pulse_->setKeyValueAt(1, 0.42);
    // Loops without end; only hideEvent() stops it.
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { dot_->setOpacity(v.toDouble()); });
  }

  void set(const QString& label, const QColor& color, const QString& tooltip) {
    syncText(label_, label);
    dot_->setColor(color);
    syncToolTip(this, tooltip);
  }
  bool pulsing() const { return pulse_->state() == QAbstractAnimation::Running; }

 protected:
  // The animation is tied to visibility, so a light that nobody sees causes no repaints behind the
  // login or another page.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    pulse_->start();
  }
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    pulse_->stop();
  }

 private:
  class Dot final : public QWidget {
   public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(19, 19); }
    void setColor(const QColor& color) {
      // The refresh sets the colour each time; an unchanged one needs no repaint of its own.
      if (color_ == color) return;
      color_ = color;
      update();
    }
    void setOpacity(double opacity) {
      opacity_ = opacity;
      update();
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      // Applies to the glow and the dot alike, so both pulse together.
      p.setOpacity(opacity_);
      p.setPen(Qt::NoPen);
      const QPointF centre = QRectF(rect()).center();
      QRadialGradient glow(centre, width() / 2.0);
      // The glow's radius is 19 / 2 = 9.5, so its full strength ends at 0.4 * 9.5 = 3.8, under the
      // solid dot of radius 4.5. What shows around the dot is only the fading part, which reaches
      // nothing at the widget's edge.
      glow.setColorAt(0.4, withOpacity(color_, 0.45));
      glow.setColorAt(1.0, withOpacity(color_, 0.0));
      p.setBrush(glow);
      p.drawEllipse(rect());
      p.setBrush(color_);
      p.drawEllipse(centre, 4.5, 4.5);
    }

   private:
    QColor color_ = QColor(kSyncGrey);
    double opacity_ = 1.0;
  };

  Dot* dot_;
  QLabel* label_;
  QVariantAnimation* pulse_;
};

// ---------------------------------------------------------------------- the incoming-order banner

// Bold text of at most two lines, cut with an ellipsis; the whole text is its "fullText".
class TwoLineLabel final : public QLabel {
 public:
  explicit TwoLineLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextStyle(this, TextStyle::bodyMedium, 700, QColor(colors::onSurface));
    // The label takes the width the row has left; a long order text cannot widen the banner.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setProperty("qvElides", true);  // two lines, then an ellipsis
  }
  void setFullText(const QString& text) {
    // Refreshes often bring the same text, and measuring it again would be wasted. A change of
    // width goes through resizeEvent() instead.
    if (text == full_ && !text.isEmpty()) return;
    full_ = text;
    setProperty("fullText", full_);
    elide();
  }
  QSize minimumSizeHint() const override { return QSize(0, fontMetrics().lineSpacing()); }
  // Measured from the whole text, not the cut one, so that eliding does not shrink the hint it is
  // laid out by.
  QSize sizeHint() const override {
    return QSize(fontMetrics().horizontalAdvance(full_), fontMetrics().lineSpacing());
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    elide();
  }

 private:
  void elide() {
    const QFontMetrics metrics(font());
    // Before the first layout the width can be zero; with a floor of 40 the measuring still has
    // room to wrap in.
    const int width = std::max(40, contentsRect().width());
    // The extra half line leaves room for rounding without letting a third line in: at a spacing
    // of 20 the limit is 50, so two lines (40) fit and three (60) do not.
    const int limit = 2 * metrics.lineSpacing() + metrics.lineSpacing() / 2;  // two lines
    auto fits = [&](const QString& t) {
      return metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, t).height() <=
             limit;
    };
    QString shown = full_;
    if (!fits(full_)) {
      // The longest start that fits with the ellipsis.
      qsizetype low = 0;
      qsizetype high = full_.size();
      // Halves the range while `low` stays a length known to fit, or zero, and `high` the longest
      // still possible. `mid` is rounded up: with low 4 and high 5 it becomes 5, so either branch
      // narrows the range, while rounding down would give 4 and could loop forever. If nothing
      // fits, the ellipsis stands alone.
      while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (fits(full_.left(mid).trimmed() + QChar(0x2026))) {
          low = mid;
        } else {
          high = mid - 1;
        }
      }
      shown = full_.left(low).trimmed() + QChar(0x2026);
    }
    // Setting the text can cause a new layout and with it another resizeEvent(). Skipping an equal
    // text lets that cycle come to rest.
    if (text() != shown) setText(shown);
    // The tip carries the whole text only when something was cut off.
    syncToolTip(this, shown == full_ ? QString() : full_);
  }

  QString full_;
};

class IncomingOrderBanner final : public QFrame {
 public:
  // The banner knows neither store nor shell: its two buttons only run the callbacks, which may
  // lead to a refresh that hides it.
  IncomingOrderBanner(std::function<void()> openKitchen, std::function<void()> clear,
                      QWidget* parent)
      : QFrame(parent) {
    setObjectName(QStringLiteral("incomingOrderBanner"));
    setAutoFillBackground(true);
    fillBackground(this, withOpacity(colors::primary, 0.10).toRgb());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(12);
    row->addWidget(
        new IconView(QStringLiteral("notifications_active"), 24, QColor(colors::primary), this), 0,
        Qt::AlignVCenter);
    text_ = new TwoLineLabel(this);
    text_->setObjectName(QStringLiteral("bannerText"));
    row->addWidget(text_, 1);
    auto* kitchen =
        makeButton(QStringLiteral("Kitchen"), ButtonKind::text, QStringLiteral("restaurant"), this);
    kitchen->setObjectName(QStringLiteral("bannerKitchen"));
    connect(kitchen, &QPushButton::clicked, this, std::move(openKitchen));
    row->addWidget(kitchen, 0, Qt::AlignVCenter);
    auto* close = iconButton(QStringLiteral("close"), QStringLiteral("Clear alert"), this);
    close->setObjectName(QStringLiteral("bannerClear"));
    connect(close, &QPushButton::clicked, this, std::move(clear));
    row->addWidget(close, 0, Qt::AlignVCenter);
  }

  void set(const QString& text) { text_->setFullText(text); }

 private:
  TwoLineLabel* text_;
};

// ----------------------------------------------------------------------------------- the shell

PosApp::PosApp(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope), stack_(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("posApp"));
  stack_->setContentsMargins(0, 0, 0, 0);
  shell_ = buildShell();
  pages_ = new PageStack(shell_, this);
  stack_->addWidget(pages_);
  using store::RecordKind;
  // The signed-in user and their modules, the counter's texts and layout, the branch, the
  // incoming-order alerts and the sync light (with its tooltip, the status line).
  watchStore(scope_, this,
             {RecordKind::storeFields, RecordKind::user, RecordKind::settings, RecordKind::branch,
              RecordKind::orderAlert, RecordKind::statusLine},
             [this] { refresh(); });
  // Wherever staff are, they hear of a print that came out elsewhere or not at all.
  connect(&scope_, &app::PosStoreScope::printReported, this,
          [this](const QString& sentence) { showSnackBar(this, sentence); });
  // The first fill, last because it uses the page stack and all the widgets of the shell.
  refresh();
}

// Done by hand because QWidget deletes its children only after this class's members are gone, and
// the sound is one of them.
PosApp::~PosApp() {
  // The module screens go before the sound and the page stack they may use.
  delete content_;
}

// Runs once, from the constructor; afterwards refresh() only updates what is made here. The shell
// is returned without a parent and becomes the root of the page stack, to which popToRoot()
// returns at logout.
QWidget* PosApp::buildShell() {
  auto* shell = new QWidget();
  shell->setObjectName(QStringLiteral("counter"));
  auto* column = new QVBoxLayout(shell);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  bar_ = new AppBar(QString(), shell);
  bar_->setObjectName(QStringLiteral("counterAppBar"));
  back_ = iconButton(QStringLiteral("arrow_back"), QStringLiteral("Dashboard"), bar_);
  back_->setObjectName(QStringLiteral("moduleBack"));
  // Only the selection is dropped here; the refresh finds no module to show, removes the screen
  // and brings the dashboard back.
  connect(back_, &QPushButton::clicked, this, [this] {
    selected_.reset();
    refresh();
  });
  bar_->addLeading(back_);

  syncLight_ = new OnlineSyncStatusLight(bar_);
  bar_->addAction(syncLight_);
  soundTest_ = iconButton(QStringLiteral("volume_up"), QStringLiteral("Test alert sound"), bar_);
  soundTest_->setObjectName(QStringLiteral("soundTestButton"));
  connect(soundTest_, &QPushButton::clicked, this, &PosApp::enableAlertSound);
  bar_->addAction(soundTest_);
  soundBusyView_ = new Spinner(18, bar_);
  soundBusyView_->setObjectName(QStringLiteral("soundTestBusy"));
  soundBusyView_->hide();
  bar_->addAction(soundBusyView_);
  newOrders_ = makeButton(QString(), ButtonKind::text, QStringLiteral("notifications"), bar_);
  newOrders_->setObjectName(QStringLiteral("newOrdersButton"));
  newOrders_->setMinimumWidth(40);
  connect(newOrders_, &QPushButton::clicked, this, &PosApp::openKitchenForAlerts);
  bar_->addAction(newOrders_);
  user_ = makeLabel(QString(), TextStyle::titleSmall, 700, QColor(colors::onSurface), bar_);
  user_->setObjectName(QStringLiteral("userRightsLabel"));
  user_->setWordWrap(false);
  user_->setAlignment(Qt::AlignCenter);
  user_->setContentsMargins(12, 0, 12, 0);
  // The wide shell's texts never hold a window wider than a phone: there the phone shell
  // takes over.
  user_->setMinimumWidth(1);
  bar_->addAction(user_);
  logout_ = iconButton(QStringLiteral("logout"), QString(), bar_);
  logout_->setObjectName(QStringLiteral("logoutButton"));
  // No refresh() is called here: the switch to the login relies on the store watch set up in the
  // constructor.
  connect(logout_, &QPushButton::clicked, this, [this] { scope_.store().logout(); });
  bar_->addAction(logout_);
  column->addWidget(bar_);

  banner_ = new IncomingOrderBanner([this] { openKitchenForAlerts(); },
                                    [this] { scope_.store().markOrderAlertsSeen(); }, shell);
  banner_->hide();
  column->addWidget(banner_);

  auto* body = new QWidget(shell);
  body->setObjectName(QStringLiteral("counterBody"));
  body_ = new QStackedLayout(body);
  body_->setContentsMargins(0, 0, 0, 0);
  dashboard_ = new DashboardScreen(body);
  connect(dashboard_, &DashboardScreen::openRequested, this, &PosApp::openModule);
  body_->addWidget(dashboard_);
  column->addWidget(body, 1);
  return shell;
}

// The choice between phone and wide shell depends on the window's size. With nobody signed in
// there is no shell to adapt.
void PosApp::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (scope_.store().currentUser()) refresh();
}

// Asked by callbacks that run later than the click or alert that started them: by then the user
// may have logged out or the window been hidden.
bool PosApp::shellShown() const {
  return scope_.store().currentUser() && stack_->currentWidget() == pages_ && isVisible();
}

// Safe to repeat, since unchanged parts are left as they are. The order matters: the cards are
// made before the selection is checked against them, and phoneShell_ is set before refreshBar()
// reads it.
void PosApp::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  if (!store.currentUser()) {
    // Nothing of the last user's work stays behind the login: no page, no module.
    pages_->popToRoot();
    showContent(std::nullopt);
    // Made at the first need and kept, so a later logout shows the same login widget again.
    if (!login_) {
      login_ = new LoginScreen(scope_, this);
      stack_->addWidget(login_);
    }
    stack_->setCurrentWidget(login_);
    return;
  }
  stack_->setCurrentWidget(pages_);

  const AppText text = AppText::of(store);
  const auto& modules = counterModules();
  // One card per table row in the same order, so an index into the modules is also an index into
  // the cards.
  std::vector<DashboardModule> cards;
  cards.reserve(modules.size());
  for (const CounterModule& m : modules) {
    cards.push_back({m.title(text), m.subtitle(text), m.icon, QColor(m.color),
                     moduleAllowed(store, m), m.available()});
  }

  handleLatestOrderAlert();
  phoneShell_ = usePhoneShell(store, window() ? window()->size() : size());

  // selected_ is what was asked for, `shown` what may be shown. If the user loses the right to the
  // open module, `shown` stays empty and the dashboard takes its place, without selected_ being
  // changed.
  std::optional<int> shown;
  if (selected_ && *selected_ >= 0 && *selected_ < static_cast<int>(modules.size()) &&
      cards[*selected_].enabled && cards[*selected_].available) {
    shown = selected_;
  }
  showContent(shown);
  // Fed only while it is in front; returning from a module passes here again and brings its cards
  // up to date.
  if (!shown) dashboard_->setModules(cards, store.settings().deviceLayoutMode);

  setShown(back_, shown.has_value());
  bar_->setTitle(appTitle(store, shown ? cards[*shown].title : QString()));
  refreshBar(store);

  const auto alert = store.latestOrderAlert();
  const int unseen = store.activeBranchUnreadOrderAlertCount();
  // The unseen count is that of the active branch, and the text needs an alert to describe, so
  // both must be there.
  const bool banner = unseen >= 1 && alert;
  if (banner) banner_->set(incomingOrderBannerText(*alert, unseen, store.settings().currency));
  setShown(banner_, banner);
}

// Call it only with a user signed in: the name below is read without a check. It uses the
// phoneShell_ of the last refresh() and does not work it out again, so the sound test can update
// the bar alone.
void PosApp::refreshBar(const store::InMemoryPosStore& store) {
  const bool green = store.syncStatusColor() == store::SyncStatusColor::green;
  syncLight_->set(store.syncStatusLabel(), QColor(green ? kSyncGreen : kSyncGrey),
                  syncStatusTooltip(store));

  // The phone shows a small progress indicator in place of the button while the test runs.
  setShown(soundTest_, !(phoneShell_ && soundBusy_));
  setShown(soundBusyView_, phoneShell_ && soundBusy_);

  const int unseen = store.activeBranchUnreadOrderAlertCount();
  const QString count = QString::number(unseen) + QStringLiteral(" new orders");
  setShown(newOrders_, unseen > 0);
  // "2 new orders", not "new orders 2", in Arabic.
  syncText(newOrders_, phoneShell_ ? QString() : laidOutByContent(count));
  syncToolTip(newOrders_, phoneShell_ ? count : QString());

  setShown(user_, !phoneShell_);
  syncText(user_, store.currentUser()->name + QStringLiteral(" - ") + rightsSummary(store));
  syncToolTip(logout_, AppText::of(store)(QStringLiteral("logout")));
}

// Swaps the widget under the bar. shownModule_ names the module that content_ belongs to, and both
// change together here. The caller passes only modules that are allowed and have a factory.
void PosApp::showContent(std::optional<int> module) {
  // The same module keeps its screen, so a store change or resize does not throw away what was
  // typed there. If the screen has gone by other means, it is made anew.
  if (module == shownModule_ && (content_ || !module)) {
    body_->setCurrentWidget(module && content_ ? content_.data() : dashboard_);
    return;
  }
  if (content_) {
    // Later, not now: the change that closes a module may come from a button inside it.
    body_->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
    content_ = nullptr;
  }
  shownModule_.reset();
  if (module) {
    const CounterModule& m = counterModules().at(static_cast<std::size_t>(*module));
    content_ = m.factory(scope_);
    // The factory returns a screen without a parent; from here on the body owns it.
    content_->setParent(body_->parentWidget());
    body_->addWidget(content_);
    body_->setCurrentWidget(content_);
    // Set last, so that a factory that throws does not leave a module marked as shown.
    shownModule_ = module;
  } else {
    body_->setCurrentWidget(dashboard_);
  }
}

// Tells the user why a module stays closed, which refresh() would not: it falls back to the
// dashboard without a word. Rights come before availability, so a user without them hears of the
// rights. An index outside the table is ignored.
void PosApp::openModule(int index) {
  const auto& modules = counterModules();
  if (index < 0 || index >= static_cast<int>(modules.size())) return;
  const CounterModule& m = modules[static_cast<std::size_t>(index)];
  if (!moduleAllowed(scope_.store(), m)) {
    showSnackBar(this, QStringLiteral("This user does not have rights for that module."));
    return;
  }
  if (!m.available()) {
    showSnackBar(this, QStringLiteral("Not available yet"));
    return;
  }
  selected_ = index;
  refresh();
}

// Used by the banner and by the bar's button. No rights are checked here: for a user who may not
// open the kitchen, refresh() shows the dashboard instead, and the alerts are marked as seen all
// the same.
void PosApp::openKitchenForAlerts() {
  // Chosen before the alerts are marked, so a refresh set off by that change already shows the
  // kitchen.
  selected_ = kKitchenModule;
  scope_.store().markOrderAlertsSeen();  // notifies: the shell is built again
  refresh();
}

void PosApp::handleLatestOrderAlert() {
  const auto alert = scope_.store().latestOrderAlert();
  if (!alert || soundedAlertId_ == alert->id) return;
  // Noted at once, not when the sound plays: refreshes that come before the timer fires then find
  // the same id and start no second one.
  soundedAlertId_ = alert->id;
  // After this frame, and only if that alert is still the newest unseen one: alerts that
  // arrive together sound once, one cleared at once does not sound.
  QTimer::singleShot(0, this, [this, id = alert->id] {
    if (!shellShown()) return;
    const auto latest = scope_.store().latestOrderAlert();
    // If alerts A and B arrive before the event loop runs, A's timer finds B as the latest and
    // stays silent, and only B's timer plays.
    if (!latest || latest->id != id) return;
    alertSound().play();
  });
}

void PosApp::enableAlertSound() {
  // One test at a time. The wide shell keeps its button visible during the test, so a second click
  // can arrive here.
  if (soundBusy_) return;
  soundBusy_ = true;
  refreshBar(scope_.store());
  // With this object as the context the continuation runs in its thread, and is dropped if the
  // counter is destroyed first.
  alertSound().unlock().then(this, [this](bool) {
    // Cleared before the check below: after a logout during the test the flag would otherwise stay
    // set and block later tests.
    soundBusy_ = false;
    if (!shellShown()) return;
    refreshBar(scope_.store());
    showSnackBar(this, QStringLiteral("Alert sound enabled."));
  });
}

// Made at the first use and kept until the counter goes. Where the services offer no factory, or
// it returns nothing, the silent sound steps in, so callers can use the reference without a check.
app::OrderAlertSound& PosApp::alertSound() {
  if (!sound_) {
    const auto& make = scope_.services().createOrderAlertSound;
    if (make) sound_ = make();
    if (!sound_) sound_ = std::make_unique<SilentAlertSound>();
  }
  return *sound_;
}

}  // namespace ui
