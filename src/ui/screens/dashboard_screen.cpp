/*
 * Builds a grid of module cards and places them by hand inside a scroll area. Module data enters
 * through setModules, which matches the number of cards to the data, fills each card and then
 * calls arrange. Arrange also runs when the scroll area is resized or shown and when the layout
 * direction changes, since no layout manages the cards. A tap travels the other way: the card
 * emits the dashboard's openRequested with its own index.
 */
#include "ui/screens/dashboard_screen.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <tuple>
#include <utility>

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/refresh.h"

namespace ui {
namespace {

constexpr int kPadding = 16;
constexpr int kGap = 14;
// A card 210 wide is 200 tall, unless the texts in its row need more.
constexpr double kCardRatio = 1.05;  // width to height
constexpr int kBadge = 46;

}  // namespace

// Phone ignores the width. The automatic bounds are inclusive from 820 up: 820 gives two columns,
// 821 three. The steps go from three straight to five, with no four-column layout.
int dashboardColumns(models::DeviceLayoutMode mode, int width) {
  switch (mode) {
    case models::DeviceLayoutMode::phone:
      return 1;
    case models::DeviceLayoutMode::tablet:
      return width > 980 ? 3 : 2;
    case models::DeviceLayoutMode::auto_:
      break;
  }
  if (width < 600) return 1;
  if (width <= 820) return 2;
  if (width <= 1100) return 3;
  if (width <= 1280) return 5;
  return 6;
}

// The round badge behind a module's icon: the colour at 12% under the icon in the colour.
class ModuleBadge final : public QWidget {
 public:
  explicit ModuleBadge(QWidget* parent) : QWidget(parent) {
    setFixedSize(kBadge, kBadge);
    icon_ = new IconView(QString(), 26, QColor(), this);
    icon_->setObjectName(QStringLiteral("moduleIcon"));
    // Centres the icon: (46 - 26) / 2 leaves 10 pixels on each side.
    icon_->move((kBadge - 26) / 2, (kBadge - 26) / 2);
  }
  void set(const QString& iconName, const QColor& color) {
    if (icon_->iconName() != iconName) icon_->setIconName(iconName);
    icon_->setColor(color);
    if (color_ != color) {
      color_ = color;
      update();
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(color_, 0.12));
    p.drawEllipse(rect());
  }

 private:
  IconView* icon_;
  QColor color_;
};

class ModuleCard final : public QFrame {
 public:
  // The index is the card's place in the dashboard's list. It stays valid because cards are added
  // and removed only at the end of that list.
  ModuleCard(int index, DashboardScreen* dashboard, QWidget* parent)
      : QFrame(parent), index_(index), dashboard_(dashboard) {
    setObjectName(QStringLiteral("moduleCard%1").arg(index));
    markAsCard(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    badge_ = new ModuleBadge(this);
    column->addWidget(badge_, 0, Qt::AlignLeading | Qt::AlignTop);
    column->addStretch(1);
    title_ = makeLabel(QString(), TextStyle::titleLarge, 800, QColor(colors::onSurface), this);
    title_->setObjectName(QStringLiteral("moduleTitle"));
    column->addWidget(title_);
    subtitle_ = makeLabel(QString(), TextStyle::bodySmall, 0, QColor(colors::muted), this);
    subtitle_->setObjectName(QStringLiteral("moduleSubtitle"));
    column->addWidget(subtitle_);
    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setOpacity(0.48);
    // The effect starts switched off; set() turns it on for cards that can't be opened, so an open
    // card is painted without it.
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);
  }

  // Lets arrange() ask how tall the texts make the card at a given width, before any geometry is
  // set.
  int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

  void set(const DashboardModule& module) {
    const bool open = module.enabled && module.available;
    // The lock depends on the right alone: an enabled module that is not available keeps its own
    // icon and subtitle, and differs by the fade and the tooltip.
    badge_->set(module.enabled ? module.icon : QStringLiteral("lock"), module.color);
    syncText(title_, module.title);
    syncText(subtitle_, module.enabled ? module.subtitle : QStringLiteral("No right assigned"));
    fade_->setEnabled(!open);
    setProperty("moduleEnabled", open);
    setCursor(open ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const QString tip = module.available ? QString() : QStringLiteral("Not available yet");
    if (toolTip() != tip) setToolTip(tip);
    open_ = open;
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    pressed_ = open_ && event->button() == Qt::LeftButton;
    // Accepting the press keeps it from passing on to the parent widgets.
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A press that slides off the card before release is no tap.
    const bool tap = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // open_ is tested again because set() may have closed the module between press and release.
    if (tap && open_) Q_EMIT dashboard_->openRequested(index_);
  }

 private:
  int index_;
  DashboardScreen* dashboard_;
  ModuleBadge* badge_;
  QLabel* title_;
  QLabel* subtitle_;
  QGraphicsOpacityEffect* fade_;
  bool open_ = false;
  bool pressed_ = false;
};

DashboardScreen::DashboardScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("dashboard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("dashboardScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // arrange() sets the content's size itself; a resizable content widget would be stretched by the
  // scroll area instead.
  scroll_->setWidgetResizable(false);
  content_ = new QWidget();
  content_->setObjectName(QStringLiteral("dashboardGrid"));
  scroll_->setWidget(content_);
  // The grid follows the size the scroll area really gets: that comes after the dashboard's
  // own resize, and for a page shown for the first time only when it is shown.
  scroll_->installEventFilter(this);
  column->addWidget(scroll_);
}

bool DashboardScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    arrange();
  }
  // The event is only observed; the scroll area still handles it.
  return QWidget::eventFilter(watched, event);
}

void DashboardScreen::setModules(const std::vector<DashboardModule>& modules,
                                 models::DeviceLayoutMode mode) {
  // Existing cards are reused for the new data; only the surplus at the end is deleted.
  while (cards_.size() > modules.size()) {
    delete cards_.back();
    cards_.pop_back();
  }
  while (cards_.size() < modules.size()) {
    auto* card = new ModuleCard(static_cast<int>(cards_.size()), this, content_);
    // A child added to a parent that is already visible stays hidden until shown.
    card->show();
    cards_.push_back(card);
  }
  for (std::size_t i = 0; i < modules.size(); ++i) cards_[i]->set(modules[i]);
  mode_ = mode;
  // Comes last, as the placement depends on the card count, the new texts and the mode.
  arrange();
}

void DashboardScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) arrange();
}

void DashboardScreen::arrange() {
  // The columns follow the width given to the dashboard; the cards fill the scroll area's width,
  // less the scroll bar's when the grid is taller than the area. Both are taken from the scroll
  // area itself, whichever bar it shows at the moment, so one arrangement is final.
  const int available = scroll_->contentsRect().width();
  columns_ = dashboardColumns(mode_, available);
  const int count = static_cast<int>(cards_.size());
  // Rounds up: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows; no cards give 0 rows, leaving just
  // the padding.
  const int rows = (count + columns_ - 1) / columns_;
  // A row is as tall as the ratio makes its cards, or as its tallest card's texts need (a long
  // subtitle, Arabic lines that stand taller).
  std::vector<int> rowHeights(static_cast<std::size_t>(rows));
  // Fills rowHeights and returns the card width with the full content height. For 7 cards in 3
  // columns, inner 968 gives cards (968 - 28) / 3 = 313 wide and 298 tall by the ratio, so 32 + 28
  // + 3 * 298 = 954 in total if no text needs more.
  auto measure = [&](int inner) {
    const int cardWidth = std::max(1, (inner - (columns_ - 1) * kGap) / columns_);
    int total = 2 * kPadding + std::max(0, rows - 1) * kGap;
    for (int row = 0; row < rows; ++row) {
      int height = static_cast<int>(cardWidth / kCardRatio);
      for (int i = row * columns_; i < std::min(count, (row + 1) * columns_); ++i) {
        height = std::max(height, cards_[static_cast<std::size_t>(i)]->heightForWidth(cardWidth));
      }
      rowHeights[static_cast<std::size_t>(row)] = height;
      total += height;
    }
    return std::pair{cardWidth, total};
  };
  // Kept at 1 or more, so that an area not yet given a width can't produce a negative size.
  int inner = std::max(1, available - 2 * kPadding);
  auto [cardWidth, contentHeight] = measure(inner);
  if (contentHeight > scroll_->contentsRect().height()) {
    inner = std::max(1, inner - style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // The second pass overwrites the row heights for the narrower cards. The column count stays,
    // and the bar's width remains set aside even if the smaller cards would now fit, so the two
    // passes can't alternate.
    std::tie(cardWidth, contentHeight) = measure(inner);
  }
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  int y = kPadding;
  for (int row = 0; row < rows; ++row) {
    const int height = rowHeights[static_cast<std::size_t>(row)];
    for (int col = 0; col < columns_ && row * columns_ + col < count; ++col) {
      int x = kPadding + col * (cardWidth + kGap);
      // Mirrors the column within the inner width: with inner 952 and cards 308 wide, the first
      // card moves from x 16 to 660, its right edge at 968. A last row that isn't full thus starts
      // at the right.
      if (rightToLeft) x = kPadding + inner - (x - kPadding) - cardWidth;
      const QRect wanted(x, y, cardWidth, height);
      ModuleCard* card = cards_[static_cast<std::size_t>(row * columns_ + col)];
      if (card->geometry() != wanted) card->setGeometry(wanted);
    }
    y += height + kGap;
  }
  const QSize size(inner + 2 * kPadding, contentHeight);
  if (content_->size() != size) content_->resize(size);
}

}  // namespace ui
