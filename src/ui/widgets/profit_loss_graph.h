#pragma once

// The profit/loss graph of the books: a bar per month that rises above the line for a profit and
// hangs below it for a loss, drawn with QPainter from the same buckets the tables show, and the
// card around it with its range selector, the period's result and a chip per month. Bars and
// chips run oldest to newest from left to right in either language; where the months do not fit
// with their labels whole, the chart scrolls sideways, showing the newest month.
//
// Use:
//   auto* card = new ui::ProfitLossGraphCard;
//   card->setData(books::profitLossBuckets(store, range), range, currency);   // on refresh
//   connect(card, &ui::ProfitLossGraphCard::rangeChanged, this, [](models::ProfitLossRange) {...});
//   auto* box = ui::makeProfitLossRangeBox();   // the four ranges, for other range selectors

#include <QColor>
#include <QFrame>
#include <QWidget>
#include <vector>

#include "books/profit_loss.h"
#include "models/enums.h"

class QComboBox;
class QLabel;
class QScrollArea;

namespace ui {

class FlowLayout;
class IconView;
class StatusBadge;

// "Last month", "3 months", "6 months", "1 year", in that order; each entry's data is its range.
QComboBox* makeProfitLossRangeBox(QWidget* parent = nullptr);
void selectProfitLossRange(QComboBox* box, models::ProfitLossRange range);

class ProfitLossChartView : public QWidget {
  Q_OBJECT

 public:
  explicit ProfitLossChartView(QWidget* parent = nullptr);

  // Repaints only when the months or the colour differ from what is shown.
  void setBuckets(const std::vector<books::ProfitLossBucket>& buckets);
  void setColor(const QColor& color);
  const std::vector<books::ProfitLossBucket>& buckets() const { return buckets_; }
  // The least width at which every month's label is shown whole; the view is never narrower.
  int widthForWholeLabels() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<books::ProfitLossBucket> buckets_;
  QColor color_;
};

class ProfitLossGraphCard : public QFrame {
  Q_OBJECT

 public:
  explicit ProfitLossGraphCard(QWidget* parent = nullptr);

  // The months to show, the range they cover and the currency of the amounts; the period's
  // result is the sum of the months' profits.
  void setData(const std::vector<books::ProfitLossBucket>& buckets, models::ProfitLossRange range,
               const QString& currency);

 Q_SIGNALS:
  void rangeChanged(models::ProfitLossRange range);

 private:
  QComboBox* rangeBox_;
  QFrame* periodChip_;
  IconView* periodIcon_;
  QLabel* periodText_;
  QScrollArea* chartScroll_;
  ProfitLossChartView* chart_;
  QWidget* monthChips_;
  FlowLayout* monthFlow_;
  std::vector<StatusBadge*> months_;
};

}  // namespace ui
