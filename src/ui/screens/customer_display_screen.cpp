/*
 * Shows the guest the counter's active ticket, or a welcome page when there is none. Two
 * independent paths drive the screen. A change in the store leads to refresh(), which reads
 * everything anew, fills the header, lines and totals and then picks one of two stacked faces. A
 * change of width across the compact limit leads to applySizes(), which touches only fonts,
 * margins and fixed sizes. The same screen is embedded in the module page and can also be opened
 * as a window of its own; each instance watches the store for itself.
 */
#include "ui/screens/customer_display_screen.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "core/amount.h"
#include "core/text.h"
#include "models/ticket.h"
#include "store/pos_store.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/store_watch.h"

namespace ui {

namespace {

constexpr QRgb kNavy = 0xFF0B1F3F;
constexpr QRgb kDarkBlue = 0xFF1E3A8A;
constexpr QRgb kLightBlue = 0xFFDBEAFE;
constexpr QRgb kPanelBlue = 0xFFEFF6FF;
constexpr QRgb kPanelBorder = 0xFF60A5FA;
constexpr QRgb kLightGreen = 0xFFDCFCE7;
constexpr QRgb kBannerGreen = 0xFF22C55E;
constexpr QRgb kDarkGreen = 0xFF166534;
// Width of the screen widget: 719 is compact, 720 is not.
constexpr int kCompactBelow = 720;

QColor white(double opacity) { return withOpacity(QColor(Qt::white), opacity); }

QString money(const QString& currency, double amount) {
  return currency + QLatin1Char(' ') + core::amountText(amount);
}

void setSizedText(QLabel* label, int pixelSize, int weight, const QColor& color) {
  setTextSize(label, pixelSize, weight, color);
}

// A label that wraps up to a number of lines and cuts the last one with an ellipsis; its text
// starts at the leading edge, or ends at the trailing one.
class ClampedLabel : public QLabel {
 public:
  enum class Edge { start, end };
  ClampedLabel(int maxLines, Edge edge, QWidget* parent)
      : QLabel(parent), maxLines_(maxLines), edge_(edge) {
    // Plain text to match paintEvent(), which draws the characters of text() as they stand, so a
    // "<" in a name is shown and not read as markup.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }

  bool hasHeightForWidth() const override { return true; }
  // Measuring and painting both go through laidOut(), so the height a layout reserves is the
  // height of the lines drawn at that width.
  int heightForWidth(int width) const override { return laidOut(width).height; }
  QSize sizeHint() const override {
    // The two spare pixels keep rounding from wrapping the text at its own preferred width.
    const int natural = QFontMetrics(font()).horizontalAdvance(text()) + 2;
    return QSize(natural, laidOut(natural).height);
  }
  // A minimum width of 0 lets a crowded row squeeze the label; the text is then cut with an
  // ellipsis instead of widening the window.
  QSize minimumSizeHint() const override { return QSize(0, QFontMetrics(font()).height()); }

 protected:
  // Takes the place of QLabel's painting altogether, so the label's own alignment has no effect;
  // only edge_ and the layout direction decide the side.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const Layout layout = laidOut(width());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The side flips when exactly one of the two holds. Left to right, start is left and end is
    // right; right to left, start is right and end is left.
    const bool alignRight = (edge_ == Edge::end) != rtl;
    int y = 0;
    for (const QString& line : layout.lines) {
      const int lineHeight = QFontMetrics(font()).height();
      // The side has already been worked out for right-to-left, and AlignAbsolute keeps the
      // painter from mirroring it a second time.
      const Qt::Alignment align = (alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
      painter.drawText(QRect(0, y, width(), lineHeight), align | Qt::AlignVCenter, line);
      y += lineHeight;
    }
  }

 private:
  struct Layout {
    QStringList lines;
    int height = 0;
  };

  // Breaks the text into lines for a width, keeps at most maxLines_ of them and reports their
  // joint height. Nothing is cached, so a change of text, font or width needs no invalidation
  // here.
  Layout laidOut(int width) const {
    Layout result;
    const QFontMetrics metrics(font());
    const QString content = text();
    // Empty text takes no height at all, so an unset name leaves no gap. Without a usable width
    // the text counts as one unbroken line.
    if (content.isEmpty() || width <= 0) {
      result.height = content.isEmpty() ? 0 : metrics.height();
      if (!content.isEmpty()) result.lines.append(content);
      return result;
    }
    QTextLayout layout(content, font());
    QTextOption option;
    // Prefers word boundaries but breaks inside a word that is wider than the line, so a long name
    // without spaces still wraps.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> spans;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width has to be set before the line's start and length are read, as it decides how
      // much text the line takes.
      line.setLineWidth(width);
      spans.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    const int shown = std::min<int>(maxLines_, static_cast<int>(spans.size()));
    for (int i = 0; i < shown; ++i) {
      const bool last = i == shown - 1;
      // The last line shown takes all the remaining text, not just its own span, so that the
      // ellipsis appears when something is left over. With a limit of 2 and lines starting at 0,
      // 12 and 25, the first gets 12 characters and the second everything from 12 on, cut to the
      // width.
      QString line =
          last ? content.mid(spans[i].first) : content.mid(spans[i].first, spans[i].second);
      // The space at a line break is trimmed, as it would push text that ends at the right edge
      // inwards. Text that fits is returned by elidedText() unchanged.
      line = last ? metrics.elidedText(line.trimmed(), Qt::ElideRight, width) : line.trimmed();
      result.lines.append(line);
    }
    // Must use the same line height as paintEvent(), which moves down by one font height per line.
    result.height = shown * metrics.height();
    return result;
  }

  int maxLines_;
  Edge edge_;
};

}  // namespace

// --------------------------------------------------------------------------------- header

// The blue broadcast sign on a white square, the business and branch names, and the title at
// the end.
class CustomerDisplayScreen::Header : public QWidget {
 public:
  // `titleName` is the object name of the title, which tells the headers of the two faces apart.
  // No text sizes are set here: the screen has to call applySizes() before the header is shown.
  Header(const char* titleName, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* logo = new QFrame(this);
    logo->setObjectName(QStringLiteral("displayLogo"));
    logo->setFixedSize(54, 54);
    // The selector names the logo, so the white rounded background stays off the widgets inside
    // it.
    logo->setStyleSheet(
        QStringLiteral("QFrame#displayLogo { background: white; border-radius: 12px; }"));
    auto* logoLayout = new QVBoxLayout(logo);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    logoLayout->addWidget(
        new IconView(QStringLiteral("podcasts"), 30, QColor(colors::primary), logo), 0,
        Qt::AlignCenter);
    row->addWidget(logo, 0, Qt::AlignVCenter);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    business_ = new ClampedLabel(1, ClampedLabel::Edge::start, this);
    business_->setObjectName(QStringLiteral("displayBusinessName"));
    branch_ = new ClampedLabel(1, ClampedLabel::Edge::start, this);
    branch_->setObjectName(QStringLiteral("displayBranchName"));
    names->addWidget(business_);
    names->addWidget(branch_);
    // The names take the free width, while the title beside them gets only what it asks for, up to
    // the maximum set in applySizes().
    row->addLayout(names, 1);
    row->setAlignment(names, Qt::AlignVCenter);

    title_ = new ClampedLabel(2, ClampedLabel::Edge::end, this);
    title_->setObjectName(QString::fromLatin1(titleName));
    row->addWidget(title_, 0, Qt::AlignVCenter);
  }

  void set(const QString& business, const QString& branch, const QString& title) {
    syncText(business_, business);
    syncText(branch_, branch);
    syncText(title_, title);
  }

  void applySizes(bool compact) {
    setSizedText(business_, compact ? 18 : 24, 700, white(1));
    setSizedText(branch_, compact ? 13 : 16, 400, white(0.72));
    setSizedText(title_, compact ? 20 : 28, 800, white(1));
    // The title keeps to its share of the row, so the names never vanish.
    title_->setMaximumWidth(compact ? 200 : 420);
  }

 private:
  ClampedLabel* business_;
  ClampedLabel* branch_;
  ClampedLabel* title_;
};

// ------------------------------------------------------------------------------- line rows

// One ticket line: the quantity on a light-blue square, the item's name with its options, and
// the line total.
class CustomerDisplayScreen::LineRow : public QFrame {
 public:
  // Builds the empty row only. Margins, fonts and the size of the quantity square come from
  // applySizes(), which syncLines() calls right after creating a row.
  explicit LineRow(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("orderLine"));
    setStyleSheet(QStringLiteral("QFrame#orderLine { background: white; border-radius: 12px; }"));
    auto* row = new QHBoxLayout(this);
    row_ = row;
    quantity_ = new QLabel(this);
    quantity_->setObjectName(QStringLiteral("lineQuantity"));
    quantity_->setAlignment(Qt::AlignCenter | Qt::AlignAbsolute);
    quantity_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; }")
            .arg(QColor(kLightBlue).name(), QColor(kDarkBlue).name()));
    row->addWidget(quantity_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = new ClampedLabel(2, ClampedLabel::Edge::start, this);
    name_->setObjectName(QStringLiteral("lineName"));
    modifiers_ = new ClampedLabel(1, ClampedLabel::Edge::start, this);
    modifiers_->setObjectName(QStringLiteral("lineModifiers"));
    texts->addWidget(name_);
    texts->addWidget(modifiers_);
    row->addLayout(texts, 1);
    row->setAlignment(texts, Qt::AlignVCenter);

    total_ = new QLabel(this);
    total_->setObjectName(QStringLiteral("lineTotal"));
    total_->setTextFormat(Qt::PlainText);
    row->addWidget(total_, 0, Qt::AlignVCenter);
  }

  void set(const models::TicketLine& line, const QString& currency, const QString& language) {
    syncText(quantity_, QString::number(line.quantity));
    // A line without an item keeps its row and shows an empty name, so row and line indexes stay
    // matched.
    syncText(name_, line.item ? line.item->nameForLanguage(language) : QString());
    QStringList options;
    for (const auto& option : line.modifiers) {
      // Null options are skipped, so a line holding nothing but nulls counts as one without
      // options and hides that label too.
      if (option) options.append(option->name);
    }
    syncText(modifiers_, options.join(QStringLiteral(", ")));
    // Hidden rather than left blank, so that the name alone is centred against the quantity.
    setShown(modifiers_, !options.isEmpty());
    syncText(total_, money(currency, line.subtotal()));
  }

  void applySizes(bool compact) {
    const int side = compact ? 42 : 52;
    quantity_->setFixedSize(side, side);
    // No colour is passed, because the style sheet set in the constructor gives this label its
    // colour.
    setTextSize(quantity_, compact ? 20 : 24, 900);
    setSizedText(name_, compact ? 16 : 20, 700, QColor(kDarkBlue));
    setSizedText(modifiers_, compact ? 13 : 15, 400, QColor(colors::slate600));
    setSizedText(total_, compact ? 16 : 20, 800, QColor(kDarkBlue));
    const int pad = compact ? 10 : 14;
    row_->setContentsMargins(pad, pad, pad, pad);
    row_->setSpacing(compact ? 10 : 14);
  }

 private:
  QHBoxLayout* row_;
  QLabel* quantity_;
  ClampedLabel* name_;
  ClampedLabel* modifiers_;
  QLabel* total_;
};

// ---------------------------------------------------------------------------------- totals

class CustomerDisplayScreen::TotalsPanel : public QFrame {
 public:
  explicit TotalsPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("totalsPanel"));
    setStyleSheet(QStringLiteral("QFrame#totalsPanel { background: %1; border: 1px solid %2; "
                                 "border-radius: 12px; }")
                      .arg(QColor(kPanelBlue).name(), QColor(kPanelBorder).name()));
    grid_ = new QGridLayout(this);
    grid_->setColumnStretch(0, 1);
    // The position in these arrays is the row's identity: set(), showRow() and applySizes()
    // address rows by number, with 2 as the total, 3 as paid and 4 as the balance. Both arrays and
    // those numbers have to change together.
    const char* names[] = {"subtotal", "vat", "total", "paid", "balance"};
    const char* labels[] = {"Subtotal", "VAT", "Total", "Paid", "Balance"};
    for (int i = 0; i < 5; ++i) {
      auto* label = makeLabel(QString::fromLatin1(labels[i]), TextStyle::bodyMedium, 0, {}, this);
      label->setWordWrap(false);
      // Gives pairs such as "vatLabel" and "vatAmount", so each half of a row can be found by
      // name.
      label->setObjectName(QString::fromLatin1(names[i]) + QStringLiteral("Label"));
      auto* amount = new QLabel(this);
      amount->setTextFormat(Qt::PlainText);
      amount->setObjectName(QString::fromLatin1(names[i]) + QStringLiteral("Amount"));
      // Labels at the start, amounts at the end (the layout turns both round in Arabic).
      grid_->addWidget(label, i, 0, Qt::AlignLeft | Qt::AlignVCenter);
      grid_->addWidget(amount, i, 1, Qt::AlignRight | Qt::AlignVCenter);
      rows_[i] = {label, amount};
    }
  }

  // With a total of 50 and 20 paid, the last row reads "Balance due" with 30. With 60 paid, the
  // difference is -10 and the row reads "Balance" with 0.
  void set(const models::Ticket& ticket, const QString& currency) {
    const double total = ticket.total();
    const double paid = ticket.paid();
    const double left = total - paid;
    syncText(rows_[0].amount, money(currency, ticket.subtotal()));
    syncText(rows_[1].amount, money(currency, ticket.tax()));
    syncText(rows_[2].amount, money(currency, total));
    syncText(rows_[3].amount, money(currency, paid));
    // The small threshold keeps a remainder from floating-point arithmetic from counting as money,
    // here and in the balance below.
    showRow(3, paid > 0.001);
    syncText(rows_[4].label,
             left > 0.001 ? QStringLiteral("Balance due") : QStringLiteral("Balance"));
    // An overpaid ticket owes nothing: its balance shows as 0.
    syncText(rows_[4].amount, money(currency, left >= 0.001 ? left : 0.0));
    // Depends on whether a payment exists, not on its amount, so a fully paid ticket still shows
    // its balance of 0.
    showRow(4, !ticket.payments.empty());
  }

  void applySizes(bool compact) {
    const QColor ink(kDarkBlue);
    for (int i = 0; i < 5; ++i) {
      const bool emphasised = i == 2;
      setSizedText(rows_[i].label, emphasised ? (compact ? 22 : 30) : (compact ? 15 : 18),
                   emphasised ? 900 : 700, ink);
      setSizedText(rows_[i].amount, emphasised ? (compact ? 24 : 34) : (compact ? 16 : 20),
                   emphasised ? 900 : 800, ink);
    }
    const int pad = compact ? 12 : 18;
    grid_->setContentsMargins(pad, pad, pad, pad);
    grid_->setVerticalSpacing(compact ? 4 : 8);
    grid_->setHorizontalSpacing(16);
  }

 private:
  // Label and amount go together; a grid row with both hidden takes no height, and the panel
  // closes up.
  void showRow(int i, bool shown) {
    setShown(rows_[i].label, shown);
    setShown(rows_[i].amount, shown);
  }

  // The widgets belong to the panel as their Qt parent; these are plain references to them.
  struct Row {
    QLabel* label;
    QLabel* amount;
  };
  QGridLayout* grid_;
  Row rows_[5];
};

// --------------------------------------------------------------------------------- screen

CustomerDisplayScreen::CustomerDisplayScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("customerDisplayScreen"));
  setWindowTitle(QStringLiteral("Customer Display"));
  faces_ = new QStackedLayout(this);
  // Without this the layout would force its minimum size on the screen when it is a window of its
  // own, and a small display could not shrink it.
  faces_->setSizeConstraint(QLayout::SetNoConstraint);

  // Welcome face.
  idle_ = new QWidget(this);
  idle_->setObjectName(QStringLiteral("customerDisplayIdle"));
  idleColumn_ = new QVBoxLayout(idle_);
  idleHeader_ = new Header("idleTitle", idle_);
  idleColumn_->addWidget(idleHeader_);
  // This stretch and its twin above the footer share the spare height, which centres the welcome
  // block between header and footer.
  idleColumn_->addStretch(1);
  idleIcon_ = new IconView(QStringLiteral("podcasts"), 124, white(0.88), idle_);
  idleColumn_->addWidget(idleIcon_, 0, Qt::AlignHCenter);
  welcome_ = makeLabel(QStringLiteral("Welcome"), TextStyle::headlineMedium, 900, white(1), idle_);
  welcome_->setObjectName(QStringLiteral("welcomeText"));
  welcome_->setAlignment(Qt::AlignCenter);
  idleColumn_->addWidget(welcome_);
  idleHint_ = makeLabel(QStringLiteral("Your order will appear here"), TextStyle::bodyLarge, 400,
                        white(0.72), idle_);
  idleHint_->setObjectName(QStringLiteral("idleHint"));
  idleHint_->setAlignment(Qt::AlignCenter);
  idleColumn_->addWidget(idleHint_);
  idleColumn_->addStretch(1);
  footer_ = makeLabel(QStringLiteral("Powered by www.quorvel.com"), TextStyle::bodyLarge, 400,
                      white(0.68), idle_);
  footer_->setObjectName(QStringLiteral("poweredBy"));
  footer_->setAlignment(Qt::AlignCenter);
  idleColumn_->addWidget(footer_);
  faces_->addWidget(idle_);

  // Order face.
  active_ = new QWidget(this);
  active_->setObjectName(QStringLiteral("customerDisplayActive"));
  activeColumn_ = new QVBoxLayout(active_);
  activeHeader_ = new Header("activeTitle", active_);
  activeColumn_->addWidget(activeHeader_);

  pill_ = new QFrame(active_);
  pill_->setObjectName(QStringLiteral("vehiclePill"));
  pill_->setStyleSheet(
      QStringLiteral("QFrame#vehiclePill { background: rgba(255,255,255,0.12); "
                     "border: 1px solid rgba(255,255,255,0.28); "
                     "border-radius: 10px; }"));
  auto* pillRow = new QHBoxLayout(pill_);
  pillRow->setContentsMargins(12, 8, 14, 8);
  pillRow->setSpacing(8);
  pillIcon_ = new IconView(QStringLiteral("directions_car"), 22, white(1), pill_);
  pillRow->addWidget(pillIcon_, 0, Qt::AlignVCenter);
  pillText_ = makeLabel(QString(), TextStyle::bodyMedium, 700, white(1), pill_);
  pillText_->setObjectName(QStringLiteral("vehiclePillText"));
  pillRow->addWidget(pillText_, 1);
  // Aligned to the leading edge, the pill is only as wide as its content instead of filling the
  // row.
  activeColumn_->addWidget(pill_, 0, Qt::AlignLeading);

  auto* items = new QWidget(active_);
  // Pages are chosen by index in refresh(): 0 is the empty card and 1 the list, so the order in
  // which they are added matters.
  itemArea_ = new QStackedLayout(items);
  auto* emptyCard = new QFrame(items);
  emptyCard->setObjectName(QStringLiteral("emptyOrderCard"));
  emptyCard->setStyleSheet(
      QStringLiteral("QFrame#emptyOrderCard { background: "
                     "rgba(255,255,255,0.06); border-radius: 14px; }"));
  auto* emptyColumn = new QVBoxLayout(emptyCard);
  emptyOrder_ = makeLabel(QStringLiteral("Order appears here as items are added"),
                          TextStyle::titleMedium, 700, white(0.74), emptyCard);
  emptyOrder_->setObjectName(QStringLiteral("emptyOrderText"));
  emptyOrder_->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyOrder_);
  itemArea_->addWidget(emptyCard);
  lineScroll_ = new QScrollArea(items);
  lineScroll_->setObjectName(QStringLiteral("orderLines"));
  lineScroll_->setWidgetResizable(true);
  lineScroll_->setFrameShape(QFrame::NoFrame);
  lineScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lineScroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // Has no parent yet; the scroll area takes ownership in setWidget().
  auto* lineHolder = new QWidget;
  lineHolder->setObjectName(QStringLiteral("orderLineHolder"));
  lineHolder->setStyleSheet(QStringLiteral("QWidget#orderLineHolder { background: transparent; }"));
  lineColumn_ = new QVBoxLayout(lineHolder);
  lineColumn_->setContentsMargins(0, 0, 0, 0);
  lineColumn_->setSpacing(10);
  // Stays the last entry of the column and keeps a short list at the top. syncLines() inserts its
  // rows in front of it.
  lineColumn_->addStretch(1);
  lineScroll_->setWidget(lineHolder);
  // The viewport paints no background, so the navy from the screen's paintEvent() shows between
  // the white rows.
  lineScroll_->viewport()->setAutoFillBackground(false);
  itemArea_->addWidget(lineScroll_);
  // The item area alone stretches, so a long order scrolls inside it while header and totals stay
  // on view.
  activeColumn_->addWidget(items, 1);

  totals_ = new TotalsPanel(active_);
  activeColumn_->addWidget(totals_);
  thankYou_ = makeLabel(QStringLiteral("Thank you"), TextStyle::headlineSmall, 800,
                        QColor(kDarkGreen), active_);
  thankYou_->setObjectName(QStringLiteral("thankYouBanner"));
  thankYou_->setAlignment(Qt::AlignCenter);
  thankYou_->setStyleSheet(QStringLiteral("QLabel#thankYouBanner { background: %1; border: 2px "
                                          "solid %2; border-radius: 12px; padding: 12px; }")
                               .arg(QColor(kLightGreen).name(), QColor(kBannerGreen).name()));
  activeColumn_->addWidget(thankYou_);
  faces_->addWidget(active_);

  // The width before the first layout is provisional and resizeEvent() corrects it. Sizes must
  // still be applied once here, because resizeEvent() returns early when the mode is unchanged,
  // and a screen that starts and stays compact would never get any.
  compact_ = width() < kCompactBelow;
  applySizes();
  using store::RecordKind;
  // The open order with its lines, under the restaurant's and the branch's names.
  watchStore(scope_, this,
             {RecordKind::ticket, RecordKind::storeFields, RecordKind::menuItem,
              RecordKind::settings, RecordKind::branch},
             [this] { refresh(); });
  // The first fill, so that the right face is up before any change in the store. It comes after
  // applySizes() because new rows read compact_.
  refresh();
}

CustomerDisplayScreen::~CustomerDisplayScreen() = default;

bool CustomerDisplayScreen::showsOrder() const { return faces_->currentWidget() == active_; }

void CustomerDisplayScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Neither face sets a background of its own, so this one colour lies under both.
  painter.fillRect(rect(), QColor(kNavy));
}

void CustomerDisplayScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool compact = width() < kCompactBelow;
  // Only crossing the limit restyles: 800 to 700 does, 700 to 600 does not. This spares setting
  // every font again at each step of a drag.
  if (compact == compact_) return;
  compact_ = compact;
  applySizes();
}

// Reaches every widget that depends on the mode, including the rows that exist now; rows created
// later are sized in syncLines(). A new widget with compact sizes has to be added here.
void CustomerDisplayScreen::applySizes() {
  const bool c = compact_;
  const int idleMargin = c ? 22 : 42;
  idleColumn_->setContentsMargins(idleMargin, idleMargin, idleMargin, idleMargin);
  idleColumn_->setSpacing(c ? 10 : 16);
  const int activeMargin = c ? 14 : 28;
  activeColumn_->setContentsMargins(activeMargin, activeMargin, activeMargin, activeMargin);
  activeColumn_->setSpacing(c ? 10 : 16);
  idleHeader_->applySizes(c);
  activeHeader_->applySizes(c);
  idleIcon_->setFixedSize(c ? 84 : 124, c ? 84 : 124);
  setSizedText(welcome_, c ? 44 : 72, 900, white(1));
  setSizedText(idleHint_, c ? 18 : 26, 400, white(0.72));
  setSizedText(footer_, c ? 13 : 16, 400, white(0.68));
  pillIcon_->setFixedSize(c ? 18 : 22, c ? 18 : 22);
  setSizedText(pillText_, c ? 14 : 17, 700, white(1));
  setSizedText(emptyOrder_, c ? 16 : 22, 700, white(0.74));
  for (LineRow* row : lineRows_) row->applySizes(c);
  totals_->applySizes(c);
  setTextSize(thankYou_, c ? 20 : 28, 800);
}

void CustomerDisplayScreen::refresh() {
  store::InMemoryPosStore& store = scope_.store();
  const QString account = core::trimText(store.restaurantAccount().restaurantName);
  // The account's name wins; the business name from the settings steps in when that is blank.
  const QString business = account.isEmpty() ? store.settings().businessName : account;
  const auto branch = store.activeBranch();
  const QString branchName = branch ? branch->name : QString();

  const auto& ticket = store.activeTicket();
  idleHeader_->set(business, branchName, QStringLiteral("Customer Display"));
  // A cancelled ticket counts as no ticket. The order face keeps its old contents behind the
  // welcome face, which does no harm as the steps below refill it before it is shown again.
  if (!ticket || ticket->status == models::TicketStatus::cancelled) {
    faces_->setCurrentWidget(idle_);
    return;
  }
  const QString currency = store.settings().currency;
  activeHeader_->set(business, branchName,
                     ticket->number.isEmpty() ? QStringLiteral("Current Order")
                                              : QStringLiteral("Order #") + ticket->number);
  const QString vehicle = models::ticketVehicleSummary(*ticket);
  syncText(pillText_, vehicle);
  setShown(pill_, !vehicle.isEmpty());

  // Has to stay below the test above: syncLines() dereferences the active ticket without checking
  // it.
  syncLines();
  itemArea_->setCurrentIndex(ticket->lines.empty() ? 0 : 1);
  totals_->set(*ticket, currency);
  setShown(thankYou_, models::ticketIsPaid(*ticket));
  // Comes last, once header, pill, lines and totals belong to the current ticket, so that the face
  // never comes up with the previous order on it.
  faces_->setCurrentWidget(active_);
}

// Brings the number of rows to the number of lines, then fills every row again. With 3 rows and 5
// lines, rows 3 and 4 are added; with 1 line, the last two are deleted. Rows are matched by
// position, so when a middle line goes, the texts below it move up one row.
void CustomerDisplayScreen::syncLines() {
  store::InMemoryPosStore& store = scope_.store();
  const auto& lines = store.activeTicket()->lines;
  // The rows are kept and refilled in place, so the list keeps its scroll position while the
  // order grows.
  while (lineRows_.size() < lines.size()) {
    auto* row = new LineRow(lineScroll_->widget());
    row->applySizes(compact_);
    // The count before push_back() is the index just behind the last row and before the stretch.
    lineColumn_->insertWidget(static_cast<int>(lineRows_.size()), row);
    // A child created while its parent is already on view starts hidden.
    row->show();
    lineRows_.push_back(row);
  }
  while (lineRows_.size() > lines.size()) {
    // Deleting the widget also takes it out of the layout; the pointer must leave the vector in
    // the same step, since applySizes() walks all of them.
    delete lineRows_.back();
    lineRows_.pop_back();
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Every entry is dereferenced, so the ticket must not hold a null line.
    lineRows_[i]->set(*lines[i], store.settings().currency, store.settings().languageCode);
  }
}

// --------------------------------------------------------------------- the module and its window

CustomerDisplayModuleScreen::CustomerDisplayModuleScreen(app::PosStoreScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("customerDisplayModule"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* strip = new QWidget(this);
  strip->setObjectName(QStringLiteral("displayWindowStrip"));
  fillBackground(strip, QColor(colors::surface));
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(12, 8, 12, 8);
  auto* open = makeButton(QStringLiteral("Open display window"), ButtonKind::tonal,
                          QStringLiteral("open_in_new"), strip);
  open->setObjectName(QStringLiteral("openDisplayWindow"));
  open->setToolTip(
      QStringLiteral("Shows the order on a screen of its own while the counter goes on working"));
  // The button passes this page as the counter, and the window it sits in becomes the owner of the
  // display.
  connect(open, &QPushButton::clicked, this, [this] { openCustomerDisplayWindow(scope_, this); });
  row->addWidget(open, 0, Qt::AlignLeading);
  row->addStretch(1);
  column->addWidget(strip);
  // An embedded copy, independent of the separate window: both can be open at once and follow the
  // same ticket.
  column->addWidget(new CustomerDisplayScreen(scope_, this), 1);
}

// Opens at most one display per counter window: a second call brings the existing one to the
// front. The returned window deletes itself on closing, so callers should not hold on to the
// pointer.
CustomerDisplayScreen* openCustomerDisplayWindow(app::PosStoreScope& scope, QWidget* counter) {
  // The top-level window, whichever widget inside it made the call, so that each call searches the
  // same list of children.
  QWidget* owner = counter->window();
  const QString name = QStringLiteral("customerDisplayWindow");
  // The name is the key of this search. The screen embedded in the module page has a different
  // object name and is not mistaken for the window.
  if (auto* shown = owner->findChild<CustomerDisplayScreen*>(name, Qt::FindDirectChildrenOnly)) {
    shown->show();
    shown->raise();
    shown->activateWindow();
    return shown;
  }
  // A window of its own that lives as long as the counter's window.
  auto* display = new CustomerDisplayScreen(scope, owner);
  // Replaces the name set by the constructor; without it the search above would miss this window
  // and open another.
  display->setObjectName(name);
  // With a parent the widget would otherwise be drawn inside the counter's window. The flag is set
  // before showing, as Qt hides a widget whose window flags change.
  display->setWindowFlag(Qt::Window, true);
  // Closing removes the display, so the next request builds a new one and picks the screen again.
  display->setAttribute(Qt::WA_DeleteOnClose);
  const QScreen* here = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  const QScreen* other = nullptr;
  for (const QScreen* screen : QGuiApplication::screens()) {
    // The first screen in Qt's list that is not the counter's; with three or more, the others are
    // not considered.
    if (screen != here) {
      other = screen;
      break;
    }
  }
  if (other) {
    // The guest's screen: all of it.
    display->setGeometry(other->geometry());
    // Full screen applies to the screen the window is on, so the geometry has to be set first.
    display->showFullScreen();
  } else {
    const QRect room = here ? here->availableGeometry() : QRect(0, 0, 1024, 640);
    // At most 1024 by 640, less on a smaller screen, and centred. An available area of 1920 by
    // 1040 at the origin puts the window at 448, 200; one of 800 by 600 is filled completely.
    QRect geometry(QPoint(0, 0), QSize(std::min(1024, room.width()), std::min(640, room.height())));
    geometry.moveCenter(room.center());
    display->setGeometry(geometry);
    display->show();
  }
  return display;
}

}  // namespace ui
