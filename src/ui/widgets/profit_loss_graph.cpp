/*
 * Draws monthly results as bars and surrounds them with a range selector, a period summary and one
 * chip per month. Data flows one way: setData() hands the same buckets to the summary, the chart
 * and the chips, and the chart keeps its own copy to paint from. A range picked by the user only
 * leaves the card as rangeChanged; the card shows the new period once its owner calls setData()
 * again. The geometry of the bars and the wording of the amounts come from the books functions,
 * while this code picks colours and sizes.
 */
#include "ui/widgets/profit_loss_graph.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/refresh.h"
#include "ui/widgets/status_badge.h"
#include "ui/widgets/ticket_table.h"

namespace ui {

namespace {

using models::ProfitLossRange;

constexpr std::array<ProfitLossRange, 4> kRanges{
    ProfitLossRange::lastMonth, ProfitLossRange::threeMonths, ProfitLossRange::sixMonths,
    ProfitLossRange::oneYear};
constexpr QRgb kGainBar = 0xFF43A047;
constexpr QRgb kLossBar = 0xFFE53935;
constexpr QRgb kGainInk = 0xFF2E7D32;
constexpr QRgb kLossInk = 0xFFC62828;
constexpr int kChartHeight = 240;

// Amounts are compared exactly, without a tolerance, so even a tiny change in one month counts as
// new data and repaints the chart.
bool sameBuckets(const std::vector<books::ProfitLossBucket>& a,
                 const std::vector<books::ProfitLossBucket>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].label != b[i].label || a[i].revenue != b[i].revenue ||
        a[i].costOfGoods != b[i].costOfGoods || a[i].expenses != b[i].expenses) {
      return false;
    }
  }
  return true;
}

// The painter's texts: one line, cut to its room, in the chart's colour at 0.72.
void drawChartText(QPainter& painter, const QString& text, const QPointF& topLeft, int pixelSize,
                   double width, const QColor& color) {
  const QFont font = sizedTextFont(pixelSize, 600);
  painter.setFont(font);
  painter.setPen(withOpacity(color, 0.72));
  const QFontMetrics metrics(font);
  const QRectF box(topLeft, QSizeF(width, metrics.height()));
  // AlignAbsolute keeps the text at the left of its box even when the text or the layout runs
  // right to left.
  painter.drawText(box, Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop | Qt::TextSingleLine,
                   text);
}

}  // namespace

QComboBox* makeProfitLossRangeBox(QWidget* parent) {
  auto* box = new QComboBox(parent);
  // "3 months" starts with a digit, which an Arabic layout would put after the word: a
  // left-to-right mark keeps the label in its own order.
  for (const ProfitLossRange range : kRanges) {
    // The range travels as the entry's data, so selecting and reading back do not depend on the
    // order of the entries.
    box->addItem(QChar(0x200E) + books::profitLossRangeLabel(range), static_cast<int>(range));
  }
  return box;
}

// Shows a range without telling listeners, so that a refresh is not taken for a choice. A range
// the box does not list leaves the selection as it was.
void selectProfitLossRange(QComboBox* box, ProfitLossRange range) {
  const int index = box->findData(static_cast<int>(range));
  if (index >= 0 && box->currentIndex() != index) {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(index);
  }
}

// ------------------------------------------------------------------------------------ chart

ProfitLossChartView::ProfitLossChartView(QWidget* parent)
    : QWidget(parent), color_(colors::onSurface) {
  setFixedHeight(kChartHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumWidth(60);
  // Time runs left to right in either language.
  setLayoutDirection(Qt::LeftToRight);
}

void ProfitLossChartView::setBuckets(const std::vector<books::ProfitLossBucket>& buckets) {
  if (sameBuckets(buckets, buckets_)) return;
  // The copy has to be stored before the width is measured, since widthForWholeLabels() reads
  // buckets_.
  buckets_ = buckets;
  setMinimumWidth(widthForWholeLabels());
  update();
}

int ProfitLossChartView::widthForWholeLabels() const {
  if (buckets_.empty()) return 60;
  // A bar's label may take its bar's width and 4 more; the gap is the least the chart gives.
  const QFontMetrics metrics(sizedTextFont(10, 600));
  int widest = 0;
  for (const auto& bucket : buckets_) {
    widest = std::max(widest, metrics.horizontalAdvance(bucket.label));
  }
  // If the widest label needs 30 pixels, the bar is 28 wide; with the 4 extra a label may take,
  // that leaves 32, two more than needed. Twelve such months ask for 12 * (28 + 10) + 10 = 466
  // pixels. Labels of up to 20 pixels all end at the floor of 18.
  const int bar = std::max(18, widest - 4 + 2);
  constexpr int kGap = 10;
  return static_cast<int>(buckets_.size()) * (bar + kGap) + kGap;
}

void ProfitLossChartView::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void ProfitLossChartView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double w = width();
  const double h = height();
  // The layout is worked out anew from the current size on each paint, so a resize needs no
  // handling of its own and no stale bar positions can remain.
  const books::ProfitLossChart chart = books::profitLossChart(buckets_, w, h);
  painter.setPen(QPen(withOpacity(color_, 0.22), 1));
  painter.drawLine(QPointF(0, chart.baseline), QPointF(w, chart.baseline));
  if (chart.bars.empty()) {
    drawChartText(painter, QStringLiteral("No data"), QPointF(w / 2 - 25, chart.baseline - 10), 12,
                  w, color_);
    return;
  }
  for (const auto& bar : chart.bars) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(bar.gain ? kGainBar : kLossBar));
    painter.drawRoundedRect(QRectF(bar.left, bar.top, bar.width, bar.height), 5, 5);
    // The label starts at the bar's left edge but has its own width, which may exceed the bar's.
    drawChartText(painter, bar.label, QPointF(bar.left, bar.labelTop), 10, bar.labelWidth, color_);
  }
}

// ------------------------------------------------------------------------------------- card

ProfitLossGraphCard::ProfitLossGraphCard(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("profitLossGraphCard"));
  markAsCard(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  auto* headerFlow = new FlowLayout(header, 12);
  headerFlow->setContentsMargins(0, 0, 0, 0);
  auto* title = makeLabel(QStringLiteral("Profit / Loss Graph"), TextStyle::titleLarge, 900);
  title->setWordWrap(false);
  headerFlow->addWidget(title);
  rangeBox_ = makeProfitLossRangeBox();
  rangeBox_->setObjectName(QStringLiteral("graphFilter"));
  headerFlow->addWidget(makeLabelledComboBox(QStringLiteral("Graph filter"), rangeBox_, 210));

  periodChip_ = new QFrame(header);
  periodChip_->setObjectName(QStringLiteral("graphPeriodChip"));
  markAsCard(periodChip_);
  auto* chipRow = new QHBoxLayout(periodChip_);
  chipRow->setContentsMargins(10, 6, 12, 6);
  chipRow->setSpacing(6);
  periodIcon_ = new IconView(QStringLiteral("trending_up"), 18, QColor(kGainInk), periodChip_);
  periodText_ = makeLabel(QString(), TextStyle::labelLarge, 700);
  periodText_->setObjectName(QStringLiteral("graphPeriodText"));
  periodText_->setWordWrap(false);
  chipRow->addWidget(periodIcon_);
  chipRow->addWidget(periodText_);
  headerFlow->addWidget(periodChip_);
  column->addWidget(header);

  column->addSpacing(14);
  // Where the months do not fit whole, the chart scrolls sideways and shows the newest first.
  chartScroll_ = new QScrollArea(this);
  chartScroll_->setObjectName(QStringLiteral("profitLossChartScroll"));
  chartScroll_->setFrameShape(QFrame::NoFrame);
  // A resizable widget stretches to fill a wide viewport but is not squeezed below its minimum
  // width. That minimum, set by setBuckets(), is what makes the chart scroll when the months do
  // not fit.
  chartScroll_->setWidgetResizable(true);
  chartScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chartScroll_->setLayoutDirection(Qt::LeftToRight);
  chartScroll_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  chartScroll_->setFixedHeight(kChartHeight);
  chart_ = new ProfitLossChartView;
  chart_->setObjectName(QStringLiteral("profitLossChart"));
  chart_->setColor(QColor(colors::onSurface));
  chartScroll_->setWidget(chart_);
  // The card's own surface, under the viewport and under the chart (which setWidget fills).
  chartScroll_->viewport()->setAutoFillBackground(false);
  // Has to come after setWidget(), which switches the chart's background filling back on.
  chart_->setAutoFillBackground(false);
  QScrollBar* sideways = chartScroll_->horizontalScrollBar();
  // The range changes when the months or the width do. A maximum above 0 means the scroll bar is
  // needed, so its height is added and the chart keeps its full kChartHeight. Moving to the
  // maximum brings the right end, the newest month, into view; a resize that changes the range
  // therefore also returns there.
  connect(sideways, &QScrollBar::rangeChanged, this, [this, sideways](int, int maximum) {
    chartScroll_->setFixedHeight(kChartHeight + (maximum > 0 ? sideways->sizeHint().height() : 0));
    sideways->setValue(maximum);
  });
  column->addWidget(chartScroll_);

  column->addSpacing(8);
  monthChips_ = new QWidget(this);
  monthChips_->setObjectName(QStringLiteral("graphMonthChips"));
  // The months read the way the chart's bars run, oldest on the left, in either language.
  monthChips_->setLayoutDirection(Qt::LeftToRight);
  monthFlow_ = new FlowLayout(monthChips_, 8);
  monthFlow_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(monthChips_);

  // `activated` fires for a choice made by the user and not for setCurrentIndex(), so setData()
  // cannot set off another rangeChanged through this connection.
  connect(rangeBox_, &QComboBox::activated, this, [this](int index) {
    const QVariant data = rangeBox_->itemData(index);
    if (!data.isValid()) return;
    Q_EMIT rangeChanged(static_cast<ProfitLossRange>(data.toInt()));
  });
}

void ProfitLossGraphCard::setData(const std::vector<books::ProfitLossBucket>& buckets,
                                  ProfitLossRange range, const QString& currency) {
  selectProfitLossRange(rangeBox_, range);
  const double netProfit = books::profitLossTotals(buckets).netProfit;
  // A period that breaks even counts as a gain and gets the upward icon; the chips below treat a
  // month at exactly 0 the same way.
  const bool gain = netProfit >= 0;
  periodIcon_->setIconName(gain ? QStringLiteral("trending_up") : QStringLiteral("trending_down"));
  periodIcon_->setColor(QColor(gain ? kGainInk : kLossInk));
  syncText(periodText_, books::profitLossPeriodText(netProfit, currency));
  chart_->setBuckets(buckets);

  // Chips are reused between refreshes: going from 6 months to 3 deletes the last three, going
  // from 3 to 12 adds nine. The pointer is dropped right after its chip is deleted, so months_
  // does not keep a dangling entry.
  while (months_.size() > buckets.size()) {
    delete months_.back();
    months_.pop_back();
  }
  while (months_.size() < buckets.size()) {
    auto* chip = new StatusBadge(QString(), QColor(kGainInk), monthChips_);
    // The name is formed before the chip is stored, so the size is the chip's own index and the
    // first one is "monthChip0".
    chip->setObjectName(QStringLiteral("monthChip%1").arg(months_.size()));
    monthFlow_->addWidget(chip);
    months_.push_back(chip);
  }
  // Both lists have the same length by now, so one index serves both. Every chip is rewritten,
  // since a reused one still shows its former month and colour.
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    months_[i]->setBadge(books::profitLossBucketText(buckets[i], currency),
                         QColor(buckets[i].profit() >= 0 ? kGainInk : kLossInk));
  }
}

}  // namespace ui
