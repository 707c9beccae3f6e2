/*
 * Shows one ticket as a column of vehicle banner, scrolling WhatsApp tile and lines, note, and
 * payment footer, and turns presses into calls on the store. OrderPanel::showTicket pushes a
 * ticket into these widgets, which keep what is already shown where they can, so repeated calls do
 * not rebuild the lines or disturb typing. Presses go the other way through callbacks: a line view
 * or the footer calls back into the panel, which calls the store, in several cases through
 * runTicketOperation so that the result reaches showRefusal. The panel also watches its window's
 * width to choose between wide rows and compact cards, and since a line view has one form for
 * life, crossing that width replaces the views.
 */
#include "ui/screens/ticket_order_panel.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "core/amount.h"
#include "core/text.h"
#include "models/ticket.h"
#include "store/pos_store.h"
#include "ui/screens/ticket_editor_dialogs.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/dialog_focus.h"
#include "ui/widgets/expandable_tile.h"
#include "ui/widgets/fitted_text.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/status_badge.h"
#include "ui/widgets/vehicle_info.h"

namespace ui {

namespace {

using models::PaymentType;
using models::Ticket;
using models::TicketLine;

// Measured on the whole window, not on this panel: below 600 the lines are compact cards, from 600
// up they are wide rows.
constexpr int kWideWindow = 600;
// Measured on the footer itself: from 620 up the four payment buttons share one row, below that
// they stand two by two.
constexpr int kFooterOneRow = 620;
constexpr QRgb kNoteBackground = 0xFFFEF3C7;  // amber 100
constexpr QRgb kNoteText = 0xFF78350F;        // amber 900

// The quantity of a line in a tinted circle.
class QuantityBadge final : public QLabel {
 public:
  explicit QuantityBadge(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("lineQuantity"));
    setFixedSize(30, 30);
    setAlignment(Qt::AlignCenter | Qt::AlignAbsolute);
    setTextStyle(this, TextStyle::labelLarge, 800);
  }

 protected:
  // Paints the circle and the number itself and does not call QLabel's painting, so the text is
  // drawn once, in the primary colour, over the tint.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colors::primary, 0.12));
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(QColor(colors::primary));
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
};

// A round button with only an icon, drawn here so that no style sheet can square it.
class RoundIconButton final : public QAbstractButton {
 public:
  RoundIconButton(const QString& iconName, ButtonKind kind, int side, QWidget* parent)
      : QAbstractButton(parent), iconName_(iconName), kind_(kind) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button as the pointer enters and leaves; paintEvent reads underMouse()
    // and would otherwise keep showing the old state.
    setAttribute(Qt::WA_Hover);
    // Reachable with Tab, but a click does not take the focus away from a field such as the
    // WhatsApp number.
    setFocusPolicy(Qt::TabFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so a 1-wide outline centred on this edge stays inside the
    // widget: a 36 button draws its circle from 0.5 to 35.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = isEnabled();
    const bool hot = on && (underMouse() || isDown());
    QColor ink(colors::primary);
    switch (kind_) {
      case ButtonKind::filled:
        painter.setPen(Qt::NoPen);
        painter.setBrush(on ? QColor(hot ? 0xFF1D4ED8 : colors::primary)
                            : withOpacity(colors::onSurface, 0.12));
        painter.drawEllipse(box);
        ink = QColor(colors::onPrimary);
        break;
      case ButtonKind::outlined:
        painter.setPen(
            QPen(on ? QColor(colors::outline) : withOpacity(colors::onSurface, 0.12), 1));
        painter.setBrush(hot ? withOpacity(colors::primary, 0.08) : QColor(Qt::transparent));
        painter.drawEllipse(box);
        break;
      // Kinds other than filled and outlined, such as the text kind of the wide rows, show no
      // shape until hovered or pressed.
      default:
        painter.setPen(Qt::NoPen);
        painter.setBrush(hot ? withOpacity(colors::primary, 0.08) : QColor(Qt::transparent));
        painter.drawEllipse(box);
        break;
    }
    // Comes after the switch so that it overrides the ink chosen there: a disabled button gets the
    // same faded icon whatever its kind.
    if (!on) ink = withOpacity(colors::onSurface, 0.38);
    const int glyph = 20;
    // Centres the icon: a 36 button places the 20 glyph at 8, a 42 button at 11. The pixmap is
    // asked for at the screen's pixel ratio to stay sharp on scaled displays.
    painter.drawPixmap((width() - glyph) / 2, (height() - glyph) / 2,
                       materialPixmap(iconName_, glyph, ink, devicePixelRatioF()));
  }

 private:
  QString iconName_;
  ButtonKind kind_;
};

// The menu button of a line: "Gift item" and "Return / exchange item". Drawn as its icon alone
// (no menu arrow).
class LineMenuButton final : public QToolButton {
 public:
  explicit LineMenuButton(QWidget* parent) : QToolButton(parent) {
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // A press opens the menu at once; the button has no click action of its own.
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(this);
    gift = menu->addAction(QStringLiteral("Gift item"));
    gift->setObjectName(QStringLiteral("giftItem"));
    giveBack = menu->addAction(QStringLiteral("Return / exchange item"));
    giveBack->setObjectName(QStringLiteral("returnItem"));
    setMenu(menu);
  }

  // Public so that the line view can connect to them; the actions belong to the menu, which is a
  // child of this button.
  QAction* gift;
  QAction* giveBack;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (underMouse() || isDown())) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(withOpacity(colors::primary, 0.08));
      painter.drawEllipse(QRectF(rect()));
    }
    const QColor ink =
        isEnabled() ? QColor(colors::onSurfaceVariant) : withOpacity(colors::onSurface, 0.38);
    const int glyph = 20;
    painter.drawPixmap(
        (width() - glyph) / 2, (height() - glyph) / 2,
        materialPixmap(QStringLiteral("more_vert"), glyph, ink, devicePixelRatioF()));
  }
};

// A payment action: an 18-point icon and a label that shrinks to fit, centred together in
// either direction (the style sheet would pull them apart in a wide right-to-left button).
class PaymentAction final : public QPushButton {
 public:
  // The text lives in a child label, so the button's own text stays empty. That is why the
  // accessible name is set by hand, and why the colours must be kept in step with the enabled
  // state by recolour().
  PaymentAction(const QString& label, ButtonKind kind, const QString& iconName, QWidget* parent)
      : QPushButton(parent), kind_(kind) {
    setButtonKind(this, kind);
    setAccessibleName(label);
    setMinimumHeight(40);
    // Ignoring the width hint lets the grid's stretch factors alone share out the width, so "Split
    // / Deposit" gets no wider a button than "Cash"; the label shrinks instead.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    icon_ = new IconView(iconName, 18, QColor(), this);
    label_ = new FitLabel(label, this);
    label_->setObjectName(QStringLiteral("actionLabel"));
    setTextStyle(label_, TextStyle::labelLarge, 600);
    label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The icon and label cover much of the button; without this they would be the target of
    // presses meant for it.
    for (QWidget* w : std::initializer_list<QWidget*>{icon_, label_}) {
      w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    row->addStretch(1);
    row->addWidget(icon_);
    row->addWidget(label_);
    row->addStretch(1);
    // Needed once here because the icon was created with an invalid colour and no enabled change
    // may follow.
    recolour();
  }

  QString label() const { return label_->text(); }

 protected:
  // The children have explicit colours, so the greyed look has to be set again whenever the button
  // is enabled or disabled, including through a parent.
  void changeEvent(QEvent* event) override {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) recolour();
  }

 private:
  void recolour() {
    const QColor ink = !isEnabled()                  ? withOpacity(colors::onSurface, 0.38)
                       : kind_ == ButtonKind::filled ? QColor(colors::onPrimary)
                                                     : QColor(colors::primary);
    icon_->setColor(ink);
    setTextColor(label_, ink);
  }

  ButtonKind kind_;
  IconView* icon_;
  FitLabel* label_;
};

QWidget* divider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  fillBackground(line, QColor(colors::cardBorder));
  return line;
}

}  // namespace

// ------------------------------------------------------------------------------- shared rules

QString lineDetailText(const TicketLine& line) {
  // Options are joined by commas first and then count as one part among the states: options
  // "Large" and "No ice" on a gifted line give "Large, No ice - Gift". Null options are skipped,
  // and a plain line gives an empty string, which hides the detail on a compact card.
  QStringList parts;
  QStringList options;
  for (const auto& option : line.modifiers) {
    if (option) options.append(option->name);
  }
  if (!options.isEmpty()) parts.append(options.join(QStringLiteral(", ")));
  if (line.sentToKitchen) parts.append(QStringLiteral("Sent to kitchen"));
  if (line.gifted) parts.append(QStringLiteral("Gift"));
  if (line.returned) parts.append(QStringLiteral("Return"));
  return parts.join(QStringLiteral(" - "));
}

// The switch has no default so that compilers can warn when a new status is not handled; a value
// outside the enum falls through to an empty label.
QString whatsAppStatusLabel(models::WhatsAppDeliveryStatus status) {
  using S = models::WhatsAppDeliveryStatus;
  switch (status) {
    case S::notRequested:
      return QStringLiteral("Not requested");
    case S::queued:
      return QStringLiteral("Queued");
    case S::waitingForConnection:
      return QStringLiteral("Waiting for connection");
    case S::sent:
      return QStringLiteral("Sent");
    case S::delivered:
      return QStringLiteral("Delivered");
    case S::read:
      return QStringLiteral("Read");
    case S::failed:
      return QStringLiteral("Failed");
  }
  return QString();
}

// Runs the operation synchronously and passes its result, with the widget it came from, to
// showRefusal, whose answer is returned. The callers here ignore the answer, since what the order
// shows is updated through showTicket.
bool runTicketOperation(QWidget* from, const std::function<core::Result<>()>& operation) {
  return showRefusal(from, operation());
}

// --------------------------------------------------------------------------------- line views

constexpr int kWideDetailLines = 12;

// One line of the order, as a wide row or, on narrow windows, as a compact card.
class OrderLineView : public QFrame {
 public:
  // All four must be set, because the click handlers call them without checking.
  struct Actions {
    std::function<void(int)> changeBy;  // quantity delta
    std::function<void()> remove;
    std::function<void()> gift;
    std::function<void()> giveBack;
  };

  // Creates the parts common to both forms, then lets one build method place them. The form and
  // line id are fixed from here on; the values shown arrive later through showLine, so a new view
  // is blank until that call.
  OrderLineView(bool compact, const QString& lineId, Actions actions, QWidget* parent)
      : QFrame(parent), compact_(compact), id_(lineId), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("line-") + lineId);
    badge_ = new QuantityBadge(this);
    name_ = new ElidedLabel(QString(), 2, this);
    name_->setObjectName(QStringLiteral("lineName"));
    setTextStyle(name_, TextStyle::bodyMedium, 700);
    // Two lines on a card; a wide row shows the whole detail ("Manual amount 4.250" was cut
    // beside the controls of a 420 px panel).
    detail_ = new ElidedLabel(QString(), compact ? 2 : kWideDetailLines, this);
    detail_->setObjectName(QStringLiteral("lineDetail"));
    setTextStyle(detail_, TextStyle::bodySmall, 0, QColor(colors::muted));
    subtotal_ = new FitLabel(QString(), this);
    subtotal_->setObjectName(QStringLiteral("lineSubtotal"));
    setTextStyle(subtotal_, TextStyle::bodyMedium, 800);
    menu_ = new LineMenuButton(this);
    menu_->setObjectName(QStringLiteral("line-menu-") + lineId);
    gift_ = menu_->gift;
    giveBack_ = menu_->giveBack;
    // Must come before the connections below: the build methods create the decrease, increase and
    // delete buttons, which are null until then.
    compact ? buildCompact() : buildWide();
    connect(decrease_, &QAbstractButton::clicked, this, [this] { actions_.changeBy(-1); });
    connect(increase_, &QAbstractButton::clicked, this, [this] { actions_.changeBy(1); });
    connect(delete_, &QAbstractButton::clicked, this, [this] { actions_.remove(); });
    connect(gift_, &QAction::triggered, this, [this] { actions_.gift(); });
    connect(giveBack_, &QAction::triggered, this, [this] { actions_.giveBack(); });
  }

  bool compact() const { return compact_; }
  const QString& lineId() const { return id_; }

  // Can be called repeatedly on the same view. It refreshes texts and enabled states and leaves
  // the layout and the connections alone.
  void showLine(const TicketLine& line, const QString& currency, const QString& language,
                bool editable) {
    syncText(badge_, QString::number(line.quantity));
    syncText(name_, line.item ? line.item->nameForLanguage(language) : QString());
    const QString detail = lineDetailText(line);
    syncText(detail_, detail);
    // A card drops an empty detail to save its height, while a wide row keeps the label in place
    // even when it is empty.
    setShown(detail_, !detail.isEmpty() || !compact_);
    const QString amount = core::amountText(line.subtotal());
    // A card carries the currency, as in "OMR 1.500"; a wide row has little room between its
    // buttons and shows just "1.500".
    syncText(subtotal_, compact_ ? currency + u' ' + amount : amount);
    // Disabling the menu button also keeps its gift and return actions out of reach, so a ticket
    // that is not editable can be read but not changed from here.
    for (QWidget* control : std::initializer_list<QWidget*>{decrease_, increase_, delete_, menu_}) {
      control->setEnabled(editable);
    }
  }

  // Matters to wide rows, which draw a separator below themselves unless they are last; a card
  // ignores it when painting. The early return avoids a repaint on each refresh.
  void setLast(bool last) {
    if (last_ == last) return;
    last_ = last;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (compact_) {
      // Drawn here rather than by the card style, which would square the round buttons inside.
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(QColor(colors::cardBorder), 1));
      painter.setBrush(QColor(colors::surface));
      painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
      return;
    }
    if (!last_) painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(colors::cardBorder));
  }

 private:
  void buildWide() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(8);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(name_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);

    auto* group = new QWidget(this);
    // The same fixed width in every row lines the controls up from line to line. Four 36 buttons
    // and four gaps of 4 use 160 of the 276, leaving 116 for the subtotal and the stretch before
    // it.
    group->setFixedWidth(276);
    auto* controls = new QHBoxLayout(group);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(4);
    decrease_ = new RoundIconButton(QStringLiteral("remove"), ButtonKind::text, 36, group);
    increase_ = new RoundIconButton(QStringLiteral("add"), ButtonKind::text, 36, group);
    delete_ = new RoundIconButton(QStringLiteral("delete"), ButtonKind::text, 36, group);
    setTextAlignment(subtotal_, Qt::AlignHCenter | Qt::AlignVCenter);
    controls->addStretch(1);
    controls->addWidget(decrease_);
    controls->addWidget(subtotal_, 2);
    controls->addWidget(increase_);
    controls->addWidget(delete_);
    controls->addWidget(menu_);
    row->addWidget(group, 0, Qt::AlignVCenter);
    nameButtons();
  }

  void buildCompact() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(badge_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(name_);
    texts->addWidget(detail_);
    top->addLayout(texts, 1);
    setTextAlignment(subtotal_, Qt::AlignTrailing | Qt::AlignVCenter);
    subtotal_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Room for currency and amount together, so that a long item name beside it cannot squeeze the
    // subtotal below 96.
    subtotal_->setMinimumWidth(96);
    top->addWidget(subtotal_, 0, Qt::AlignTop);
    column->addLayout(top);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    decrease_ = new RoundIconButton(QStringLiteral("remove"), ButtonKind::outlined, 42, this);
    decrease_->setToolTip(QStringLiteral("Decrease"));
    increase_ = new RoundIconButton(QStringLiteral("add"), ButtonKind::filled, 42, this);
    increase_->setToolTip(QStringLiteral("Increase"));
    delete_ = new RoundIconButton(QStringLiteral("delete"), ButtonKind::outlined, 42, this);
    menu_->setToolTip(QStringLiteral("More item options"));
    buttons->addWidget(decrease_);
    buttons->addWidget(increase_);
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    buttons->addWidget(menu_);
    column->addLayout(buttons);
    nameButtons();
  }

  // Called at the end of both build methods, once the buttons exist. The names end in the line id,
  // so the same button can be told apart between lines.
  void nameButtons() {
    decrease_->setObjectName(QStringLiteral("line-decrease-") + id_);
    increase_->setObjectName(QStringLiteral("line-increase-") + id_);
    delete_->setObjectName(QStringLiteral("line-delete-") + id_);
    delete_->setToolTip(QStringLiteral("Delete item"));
  }

  bool compact_;
  QString id_;
  Actions actions_;
  bool last_ = false;
  QLabel* badge_;
  ElidedLabel* name_;
  ElidedLabel* detail_;
  FitLabel* subtotal_;
  QAbstractButton* decrease_ = nullptr;
  QAbstractButton* increase_ = nullptr;
  QAbstractButton* delete_ = nullptr;
  LineMenuButton* menu_;
  QAction* gift_ = nullptr;
  QAction* giveBack_ = nullptr;
};

// ----------------------------------------------------------------------------- payment footer

namespace {

// A label over an amount with its currency, one line that shrinks to fit.
class PaymentMetric : public QWidget {
 public:
  // The name is also the prefix for the children: "metricTotal" holds "metricTotalLabel" and
  // "metricTotalValue".
  PaymentMetric(const QString& name, bool highlight, QWidget* parent)
      : QWidget(parent), highlight_(highlight) {
    setObjectName(name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(2);
    label_ = new FitLabel(QString(), this);
    label_->setObjectName(name + QStringLiteral("Label"));
    setTextStyle(label_, TextStyle::labelSmall, 700);
    setTextColor(label_, QColor(colors::onSurfaceVariant));
    value_ = new FitLabel(QString(), this);
    value_->setObjectName(name + QStringLiteral("Value"));
    setTextStyle(value_, TextStyle::titleSmall, 800);
    column->addWidget(label_);
    column->addWidget(value_);
  }

  // The label is passed with each amount because the third metric changes its meaning between
  // "Balance" and "Change".
  void showAmount(const QString& label, double value, const QString& currency) {
    syncText(label_, label);
    syncText(value_, currency + u' ' + core::amountText(value));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (highlight_) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(withOpacity(colors::primary, 0.10));
    } else {
      painter.setPen(QPen(QColor(colors::cardBorder), 1));
      painter.setBrush(QColor(colors::surface));
    }
    painter.drawRoundedRect(box, 8, 8);
  }

 private:
  bool highlight_;
  FitLabel* label_;
  FitLabel* value_;
};

}  // namespace

class PaymentFooter : public QWidget {
 public:
  // Knows nothing of the store: a press is reported to act as the button's index, 0 to 3, which
  // matches the Action values.
  PaymentFooter(std::function<void(int)> act, QWidget* parent)
      : QWidget(parent), act_(std::move(act)) {
    setObjectName(QStringLiteral("paymentFooter"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(8);
    total_ = new PaymentMetric(QStringLiteral("metricTotal"), false, this);
    paid_ = new PaymentMetric(QStringLiteral("metricPaid"), false, this);
    third_ = new PaymentMetric(QStringLiteral("metricDue"), true, this);
    metrics->addWidget(total_, 1);
    metrics->addWidget(paid_, 1);
    metrics->addWidget(third_, 1);
    column->addLayout(metrics);

    payments_ = new QScrollArea(this);
    payments_->setObjectName(QStringLiteral("paymentChips"));
    // A fixed height keeps many payments from growing the footer; the chips scroll sideways
    // instead.
    payments_->setFixedHeight(32);
    payments_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    payments_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    payments_->setWidgetResizable(true);
    chipsBox_ = new QWidget(payments_);
    chipsRow_ = new QHBoxLayout(chipsBox_);
    chipsRow_->setContentsMargins(0, 0, 0, 0);
    chipsRow_->setSpacing(6);
    // Keeps the chips together at the leading side. It must remain the row's last item, since
    // showTicket clears and inserts in front of it.
    chipsRow_->addStretch(1);
    payments_->setWidget(chipsBox_);
    column->addWidget(payments_);

    buttons_ = new QGridLayout;
    buttons_->setSpacing(8);
    // The order must match the Action enum: the index here becomes both the number given to act_
    // and the position in actions_.
    const struct {
      const char* name;
      const char* label;
      const char* icon;
      ButtonKind kind;
    } actions[] = {
        {"payCash", "Cash", "payments", ButtonKind::filled},
        {"payCard", "Card", "credit_card", ButtonKind::filled},
        {"paySplit", "Split / Deposit", "call_split", ButtonKind::outlined},
        {"printReceipt", "Print", "print", ButtonKind::outlined},
    };
    for (int i = 0; i < 4; ++i) {
      auto* button = new PaymentAction(QString::fromLatin1(actions[i].label), actions[i].kind,
                                       QString::fromLatin1(actions[i].icon), this);
      button->setObjectName(QString::fromLatin1(actions[i].name));
      connect(button, &QPushButton::clicked, this, [this, i] { act_(i); });
      actions_[i] = button;
    }
    column->addLayout(buttons_);
    // Puts the buttons into the grid right away, so they have places before the first resize
    // event.
    arrange();
  }

  // Used as array indexes and as the values passed to act_, so the numbers have to follow the
  // order of the button table in the constructor.
  enum Action { cash = 0, card = 1, split = 2, print = 3 };

  // Recomputes the footer from the ticket alone. With a total of 5.000 and 2.000 paid, the third
  // metric reads "Balance" 3.000 and the paying buttons are enabled.
  void showTicket(const Ticket& ticket, const QString& currency) {
    const double total = ticket.total();
    const double paid = ticket.paid();
    total_->showAmount(QStringLiteral("Total"), total, currency);
    paid_->showAmount(QStringLiteral("Paid"), paid, currency);
    // Null when nothing has been paid; the stored payment may be null too, so the check below
    // covers both.
    const auto& last = ticket.payments.empty() ? nullptr : ticket.payments.back();
    // Amounts are doubles, so a tiny residue such as 0.1 + 0.2 - 0.3 must not count as money; the
    // open balance below uses the same 0.001 limit. When the latest payment has change due, that
    // replaces the balance, because it is what the cashier has to hand back.
    if (last && last->changeDue > 0.001) {
      third_->showAmount(QStringLiteral("Change"), last->changeDue, currency);
    } else {
      third_->showAmount(QStringLiteral("Balance"), total - paid, currency);
    }

    QStringList chips;
    for (const auto& payment : ticket.payments) {
      if (payment) {
        chips.append(models::paymentTypeLabel(payment->type) + u' ' +
                     core::amountText(payment->amount));
      }
    }
    setShown(payments_, !chips.isEmpty());
    // The chips are rebuilt only if a text differs, which spares the widgets on refreshes that
    // leave the payments alone.
    if (chips != chipTexts_) {
      chipTexts_ = chips;
      // Takes items from the front until one is left, the stretch.
      while (chipsRow_->count() > 1) {
        QLayoutItem* item = chipsRow_->takeAt(0);
        // takeAt hands over the layout item but not its widget, so both are released separately.
        // The chip itself goes once control is back in the event loop.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
      }
      for (qsizetype i = 0; i < chips.size(); ++i) {
        auto* chip = new StatusBadge(chips[i], QColor(colors::primary), chipsBox_);
        chip->setObjectName(QStringLiteral("paymentChip-") + QString::number(i));
        // Position i lies in front of the stretch, so the chips keep the order of the payments.
        chipsRow_->insertWidget(static_cast<int>(i), chip);
      }
    }

    // Paying needs an open balance; a cancelled ticket takes no money.
    const bool payable = ticket.status != models::TicketStatus::cancelled && total - paid > 0.001;
    actions_[cash]->setEnabled(payable);
    actions_[card]->setEnabled(payable);
    actions_[split]->setEnabled(payable);
    // Printing does not depend on a balance: a paid or cancelled ticket can still have its receipt
    // printed.
    actions_[print]->setEnabled(true);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    arrange();
  }

 private:
  // Runs on every resize but acts just when the width crosses 620; arranged_ lets the first call
  // through whatever the value of oneRow_.
  void arrange() {
    const bool oneRow = width() >= kFooterOneRow;
    if (arranged_ && oneRow == oneRow_) return;
    arranged_ = true;
    oneRow_ = oneRow;
    // Each button leaves its old cell before it is added again, otherwise the grid would hold two
    // entries for it. On the first pass there is nothing to remove, which is harmless.
    for (QPushButton* b : actions_) buttons_->removeWidget(b);
    for (int i = 0; i < 4; ++i) {
      if (oneRow) {
        buttons_->addWidget(actions_[i], 0, i);
      } else {
        // Buttons 0 to 3 go to row and column (0,0), (0,1), (1,0) and (1,1): cash and card above
        // split and print.
        buttons_->addWidget(actions_[i], i / 2, i % 2);
      }
    }
    // Resets columns 2 and 3 to no stretch in the two-row form; a stretch left from the one-row
    // form would reserve width for empty columns.
    for (int c = 0; c < 4; ++c) buttons_->setColumnStretch(c, oneRow || c < 2 ? 1 : 0);
  }

  std::function<void(int)> act_;
  PaymentMetric* total_;
  PaymentMetric* paid_;
  PaymentMetric* third_;
  QScrollArea* payments_;
  QWidget* chipsBox_;
  QHBoxLayout* chipsRow_;
  QStringList chipTexts_;
  QGridLayout* buttons_;
  QPushButton* actions_[4] = {};
  bool arranged_ = false;
  bool oneRow_ = false;
};

// -------------------------------------------------------------------------------- order panel

OrderPanel::OrderPanel(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("orderPanel"));
  fillBackground(this, QColor(colors::surface));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Starts from an empty ticket because none is known yet; showTicket supplies the real one.
  banner_ = new VehicleInfoBanner(Ticket{}, this);
  banner_->setObjectName(QStringLiteral("vehicleBanner"));
  column->addWidget(banner_);

  // WhatsApp number and consent.
  whatsApp_ =
      new ExpandableTile(QStringLiteral("Customer WhatsApp"),
                         QStringLiteral("Optional order updates"), QStringLiteral("chat"), this);
  whatsApp_->setObjectName(QStringLiteral("whatsAppPanel"));
  auto* body = whatsApp_->bodyLayout();
  body->addWidget(makeLabel(QStringLiteral("WhatsApp number"), TextStyle::labelMedium, 600,
                            QColor(colors::onSurfaceVariant)));
  number_ = new QLineEdit(whatsApp_->body());
  number_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  number_->addAction(materialIcon(QStringLiteral("phone"), QColor(colors::onSurfaceVariant)),
                     QLineEdit::LeadingPosition);
  // Return is what submits the number; text typed without it stays in the field. The consent
  // already stored is passed along unchanged.
  connect(number_, &QLineEdit::returnPressed, this, [this] {
    if (!ticket_) return;
    scope_.store().updateTicketWhatsApp(ticket_, ticket_->whatsAppConsent, number_->text());
  });
  body->addWidget(number_);
  consent_ =
      new QCheckBox(QStringLiteral("Customer agreed to WhatsApp updates"), whatsApp_->body());
  consent_->setObjectName(QStringLiteral("whatsAppConsent"));
  // clicked is emitted for the user's action and not for setChecked, so refreshWhatsApp can set
  // the box without writing back to the store.
  connect(consent_, &QCheckBox::clicked, this, [this](bool checked) {
    if (!ticket_) return;
    // The stored number, not the text still being typed: consent needs a submitted number.
    scope_.store().updateTicketWhatsApp(ticket_, checked, ticket_->whatsAppNumber);
    // The box has already flipped by itself; this puts it back to the stored consent if the store
    // did not take the change.
    refreshWhatsApp();
  });
  body->addWidget(consent_);
  queueReady_ = makeButton(QStringLiteral("Queue ready update"), ButtonKind::text,
                           QStringLiteral("send"), whatsApp_->body());
  queueReady_->setObjectName(QStringLiteral("queueReadyUpdate"));
  connect(queueReady_, &QPushButton::clicked, this, [this] {
    if (ticket_) scope_.store().queueWhatsAppReadyNotification(ticket_);
  });
  body->addWidget(queueReady_, 0, Qt::AlignTrailing);

  // The tile scrolls with the lines: opened on a phone, it would not fit above them.
  linesScroll_ = new QScrollArea(this);
  linesScroll_->setObjectName(QStringLiteral("orderLines"));
  linesScroll_->setWidgetResizable(true);
  // The content is resized to the viewport's width, so long names are elided within the line
  // rather than scrolled sideways.
  linesScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* scrolled = new QWidget(linesScroll_);
  auto* scrolledColumn = new QVBoxLayout(scrolled);
  scrolledColumn->setContentsMargins(0, 0, 0, 0);
  scrolledColumn->setSpacing(0);
  auto* tileBox = new QWidget(scrolled);
  auto* tileMargins = new QVBoxLayout(tileBox);
  tileMargins->setContentsMargins(12, 12, 12, 8);
  tileMargins->addWidget(whatsApp_);
  scrolledColumn->addWidget(tileBox);

  // Lines.
  linesBox_ = new QWidget(scrolled);
  linesLayout_ = new QVBoxLayout(linesBox_);
  linesLayout_->setContentsMargins(0, 0, 0, 0);
  linesLayout_->setSpacing(0);
  // Takes the height left over, so that a short order stays at the top instead of spreading its
  // lines out.
  linesLayout_->addStretch(1);
  scrolledColumn->addWidget(linesBox_, 1);
  linesScroll_->setWidget(scrolled);
  // The scroll area alone has a stretch factor: it gives up or gains height while the banner, note
  // and footer keep theirs.
  column->addWidget(linesScroll_, 1);

  // The customer's own note.
  note_ = new QFrame(this);
  note_->setObjectName(QStringLiteral("orderNote"));
  fillBackground(note_, QColor(kNoteBackground));
  auto* noteRow = new QHBoxLayout(note_);
  noteRow->setContentsMargins(12, 8, 12, 8);
  noteRow->setSpacing(8);
  noteRow->addWidget(new IconView(QStringLiteral("sticky_note_2"), 20, QColor(kNoteText), note_), 0,
                     Qt::AlignTop);
  noteText_ = new ElidedLabel(QString(), 2, note_);
  noteText_->setObjectName(QStringLiteral("orderNoteText"));
  setTextStyle(noteText_, TextStyle::bodyMedium, 700, QColor(kNoteText));
  noteRow->addWidget(noteText_, 1);
  note_->hide();
  column->addWidget(note_);

  column->addWidget(divider(this));
  // Receives the index of the pressed button. Without a ticket the press does nothing.
  footer_ = new PaymentFooter(
      [this](int action) {
        if (!ticket_) return;
        store::InMemoryPosStore& store = scope_.store();
        switch (action) {
          // Both open the same dialog; the flag tells it whether cash was pressed.
          case PaymentFooter::cash:
          case PaymentFooter::split: {
            auto* dialog = new PaymentDialog(scope_, action == PaymentFooter::cash, this);
            openInFirstField(dialog, dialog->startField());
            return;
          }
          case PaymentFooter::card: {
            // A shared copy keeps this ticket alive through the call, even if showTicket replaces
            // ticket_ meanwhile. The charge is the whole open balance: 5.000 with 2.000 paid puts
            // 3.000 on the card.
            const auto ticket = ticket_;
            runTicketOperation(this, [&store, ticket] {
              return store.addPayment(PaymentType::card, ticket->total() - ticket->paid());
            });
            return;
          }
          case PaymentFooter::print:
            store.queueReceiptPrint(*ticket_);
            return;
        }
      },
      this);
  column->addWidget(footer_);
}

// The entry point for each change of the order, whether another ticket or the same one altered.
// The ticket and the editable flag are stored first because the refresh methods read them from the
// members.
void OrderPanel::showTicket(const std::shared_ptr<const Ticket>& ticket, bool editable) {
  ticket_ = ticket;
  editable_ = editable;
  // A null ticket leaves the old contents on the widgets. The WhatsApp and footer handlers test
  // ticket_ for this, and the refresh methods must not be called without one.
  if (!ticket_) return;
  banner_->setTicket(*ticket_);
  refreshWhatsApp();
  refreshLines();
  refreshNote();
  footer_->showTicket(*ticket_, scope_.store().settings().currency);
}

void OrderPanel::startOver() {
  whatsApp_->setExpanded(false);
  // Forgetting the key makes the next refreshWhatsApp fill the field from the stored number, even
  // for the same ticket, which drops text typed but not submitted.
  numberKey_.clear();
  linesScroll_->verticalScrollBar()->setValue(0);
}

// Needs a ticket, as it dereferences ticket_ unchecked. It updates the tile's subtitle, the number
// field, the consent box and the button for the ready update.
void OrderPanel::refreshWhatsApp() {
  const Ticket& ticket = *ticket_;
  // Trimmed for the emptiness test, so a number made of spaces counts as none; the subtitle shows
  // the number as stored, for example "12345 - Queued".
  const QString number = core::trimText(ticket.whatsAppNumber);
  // A ready ticket reports on its ready message; in any other status the subtitle follows the
  // receipt message.
  const auto status = ticket.status == models::TicketStatus::ready
                          ? ticket.readyNotificationStatus
                          : ticket.receiptNotificationStatus;
  whatsApp_->setSubtitle(number.isEmpty() ? QStringLiteral("Optional order updates")
                                          : ticket.whatsAppNumber + QStringLiteral(" - ") +
                                                whatsAppStatusLabel(status));
  // A new ticket or a newly stored number starts the field again from the stored number.
  const QString key = QStringLiteral("whatsapp-") + ticket.id + u'-' + ticket.whatsAppNumber;
  // While ticket and stored number stay the same, so does the key, and a refresh caused by
  // something else leaves a half-typed number alone.
  if (key != numberKey_) {
    numberKey_ = key;
    number_->setObjectName(key);
    number_->setText(ticket.whatsAppNumber);
  }
  number_->setEnabled(editable_);
  consent_->setChecked(ticket.whatsAppConsent);
  consent_->setEnabled(editable_);
  // The button needs all three: a ready order, the customer's consent and notifications switched
  // on in the settings.
  setShown(queueReady_, ticket.status == models::TicketStatus::ready && ticket.whatsAppConsent &&
                            scope_.store().settings().whatsAppNotificationsEnabled);
}

// Supplies the store to a line's operation and sends the result through runTicketOperation, with
// this panel rather than the line view as the origin, since the view may go as a result of the
// operation.
void OrderPanel::lineAction(
    const std::function<core::Result<>(store::InMemoryPosStore&)>& operation) {
  store::InMemoryPosStore& store = scope_.store();
  runTicketOperation(this, [&] { return operation(store); });
}

// Brings the line views into step with the ticket. Views are reused by line id, which keeps their
// widgets steady while quantities change, and are created for new lines; the finished list then
// goes to the layout in ticket order. Needs a ticket.
void OrderPanel::refreshLines() {
  const store::InMemoryPosStore& store = scope_.store();
  const QString& currency = store.settings().currency;
  const QString& language = store.settings().languageCode;

  std::vector<OrderLineView*> next;
  for (const auto& line : ticket_->lines) {
    if (!line) continue;
    // The form must match too: after compact_ flips, no old view qualifies and every line gets a
    // new one.
    auto found = std::find_if(lineViews_.begin(), lineViews_.end(), [&](OrderLineView* v) {
      return v->lineId() == line->id && v->compact() == compact_;
    });
    OrderLineView* view = found != lineViews_.end() ? *found : nullptr;
    if (!view) {
      // The line is held by the view's actions, so they act on this line whatever is shown.
      std::weak_ptr<TicketLine> held = line;
      // Wraps an operation on a line into one on the store. The weak pointer means the view does
      // not keep a line alive that the order has dropped; a press after that does nothing.
      auto act = [this, held](std::function<core::Result<>(store::InMemoryPosStore&,
                                                           const std::shared_ptr<TicketLine>&)>
                                  operation) {
        // The locked pointer lives until the operation returns, so the line outlasts the call even
        // if the store removes it from the ticket.
        if (auto l = held.lock()) lineAction([&](auto& s) { return operation(s, l); });
      };
      // Given in the order of the struct's fields. Delete uses the same store call as the minus
      // button, with the full quantity as the delta: a line of 3 is changed by -3.
      OrderLineView::Actions actions{
          [act](int delta) {
            act([delta](auto& s, const auto& l) { return s.changeQuantity(l, delta); });
          },
          [act] { act([](auto& s, const auto& l) { return s.changeQuantity(l, -l->quantity); }); },
          [act] { act([](auto& s, const auto& l) { return s.toggleGift(l); }); },
          [act] { act([](auto& s, const auto& l) { return s.toggleReturn(l); }); },
      };
      view = new OrderLineView(compact_, line->id, std::move(actions), linesBox_);
    }
    view->showLine(*line, currency, language, editable_);
    next.push_back(view);
  }
  // Set again for every view, because a reused row may have gained or lost the last place when
  // lines were added or removed.
  for (std::size_t i = 0; i < next.size(); ++i) next[i]->setLast(i + 1 == next.size());
  // Receives both the previous views and the new list, so it can tell which ones are no longer
  // wanted.
  syncLayoutWidgets(linesLayout_, lineViews_, std::move(next));
  // Cards stand apart, with a gap of 8 and margins of 12 at the sides. Wide rows touch each other
  // and the panel's edges, divided by the separators they paint.
  linesLayout_->setSpacing(compact_ ? 8 : 0);
  const int side = compact_ ? 12 : 0;
  linesLayout_->setContentsMargins(side, compact_ ? 4 : 0, side, compact_ ? 8 : 0);
}

void OrderPanel::refreshNote() {
  const QString note = models::customerOrderNote(*ticket_);
  // The label comes first as the counter reads (in Arabic at the right, by the icon), and the
  // guest's words follow in their own direction.
  syncText(noteText_, note.isEmpty()
                          ? QString()
                          : inParagraphDirection(labelledValue(QStringLiteral("Order note:"), note),
                                                 noteText_->layoutDirection()));
  // An order without a note gives the whole amber strip's height back to the lines.
  setShown(note_, !note.isEmpty());
}

void OrderPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The panel may be built before it sits in its final window, or be moved to another one, so the
  // window is looked up on each show and the filter moved when it differs.
  if (window() != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  // Resizes that happened before the filter was in place were missed, so the width is checked here
  // as well.
  followWindowWidth();
}

void OrderPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The note's label goes to the other side.
  if (event->type() == QEvent::LayoutDirectionChange && ticket_) refreshNote();
}

// Listens for the window's resizes because the panel's own width does not tell the form: beside
// the menu it can be narrow in a wide window. The event is passed on, not consumed.
bool OrderPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) followWindowWidth();
  return QWidget::eventFilter(watched, event);
}

// At 599 the lines are cards, at 600 wide rows. The early return matters because this runs on each
// resize step, while a change of form rebuilds every line view.
void OrderPanel::followWindowWidth() {
  const bool compact = window()->width() < kWideWindow;
  if (compact == compact_) return;
  compact_ = compact;
  // Without a ticket the new form is just remembered, and the next showTicket builds the lines in
  // it.
  if (ticket_) refreshLines();
}

}  // namespace ui
