#pragma once

// A read-only table over a list of plain rows (journal lines, ledger lines, bills, statement
// entries): model and view, so a journal of tens of thousands of lines costs only the rows on
// screen, and a refresh changes only the rows that differ (the matching head and tail of the list
// stay), so scroll position and selection are kept.
//
// Use:
//   struct Row { QString name; double amount; bool operator==(const Row&) const = default; };
//   auto* model = new ui::RecordTableModel<Row>(
//       {{"Account", 200}, {"Balance", 120, ui::RecordColumn::Kind::amount}},
//       [](const Row& r, int column) { return column == 0 ? r.name : amountText(r.amount); },
//       this);
//   auto* view = new ui::RecordTableView;
//   view->setRecordModel(model);
//   view->setVisibleRowLimit(12);   // more rows scroll inside the table
//   model->setRows(rows);           // again on every store notification
// Badge cells draw their text as a pill in the colour given by setCellColor; button cells draw a
// button that emits RecordTableView::buttonClicked when it is enabled (setCellEnabled).

#include <QAbstractTableModel>
#include <QColor>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

namespace ui {

struct RecordColumn {
  enum class Kind { text, amount, badge, button };
  QString title;
  int minimumWidth = 110;
  Kind kind = Kind::text;
};

// The part of the model that does not depend on the row type.
class RecordTableBase : public QAbstractTableModel {
  Q_OBJECT

 public:
  RecordTableBase(std::vector<RecordColumn> columns, QObject* parent);

  const std::vector<RecordColumn>& columns() const { return columns_; }
  virtual QString cellText(int row, int column) const = 0;
  // The colour of a badge cell; invalid for none.
  virtual QColor cellColor(int row, int column) const = 0;
  // Whether a button cell can be pressed.
  virtual bool cellEnabled(int row, int column) const = 0;
  // Every row reports a change: for what the texts depend on besides the rows (the currency).
  void refreshAll();

  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 protected:
  // Reports a refresh in which the first `head` and last `tail` rows stayed: the rows between
  // are changed in place as far as both lists reach, the rest inserted or removed. The three
  // steps take the first row and the number of rows they touch.
  void applyChange(int oldCount, int newCount, int head, int tail,
                   const std::function<void(int, int)>& assign,
                   const std::function<void(int, int)>& insert,
                   const std::function<void(int, int)>& remove);

 private:
  std::vector<RecordColumn> columns_;
};

template <typename Row, typename Equal = std::equal_to<Row>>
class RecordTableModel final : public RecordTableBase {
 public:
  using Format = std::function<QString(const Row&, int column)>;
  using Color = std::function<QColor(const Row&, int column)>;
  using Enabled = std::function<bool(const Row&, int column)>;

  RecordTableModel(std::vector<RecordColumn> columns, Format format, QObject* parent = nullptr)
      : RecordTableBase(std::move(columns), parent), format_(std::move(format)) {}

  void setCellColor(Color color) { color_ = std::move(color); }
  void setCellEnabled(Enabled enabled) { enabled_ = std::move(enabled); }

  void setRows(std::vector<Row> next) {
    const Equal same{};
    const std::size_t oldN = rows_.size();
    const std::size_t newN = next.size();
    std::size_t head = 0;
    while (head < oldN && head < newN && same(rows_[head], next[head])) ++head;
    std::size_t tail = 0;
    while (tail < oldN - head && tail < newN - head &&
           same(rows_[oldN - 1 - tail], next[newN - 1 - tail])) {
      ++tail;
    }
    applyChange(
        static_cast<int>(oldN), static_cast<int>(newN), static_cast<int>(head),
        static_cast<int>(tail),
        [&](int first, int count) {
          for (int i = first; i < first + count; ++i) rows_[i] = std::move(next[i]);
        },
        [&](int first, int count) {
          rows_.insert(rows_.begin() + first, std::make_move_iterator(next.begin() + first),
                       std::make_move_iterator(next.begin() + first + count));
        },
        [&](int first, int count) {
          rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
        });
  }

  const std::vector<Row>& rows() const { return rows_; }
  const Row& rowAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QString cellText(int row, int column) const override { return format_(rowAt(row), column); }
  QColor cellColor(int row, int column) const override {
    return color_ ? color_(rowAt(row), column) : QColor();
  }
  bool cellEnabled(int row, int column) const override {
    return enabled_ ? enabled_(rowAt(row), column) : true;
  }

 private:
  Format format_;
  Color color_;
  Enabled enabled_;
  std::vector<Row> rows_;
};

class RecordTableView : public QTableView {
  Q_OBJECT

 public:
  explicit RecordTableView(QWidget* parent = nullptr);

  void setRecordModel(RecordTableBase* model);
  RecordTableBase* recordModel() const { return model_; }
  // The most rows shown at once; the table is as high as its rows up to that, then scrolls.
  void setVisibleRowLimit(int rows);
  int rowHeight() const { return rowHeight_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void buttonClicked(int row, int column);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void fitColumns();
  void fitHeight();
  int wantedHeight() const;

  RecordTableBase* model_ = nullptr;
  int visibleRows_ = 1000000;
  int rowHeight_;
};

}  // namespace ui
