#pragma once

// A read-only table over a list the kept books keep (books/kept_rows.h): the list tells the model
// of each row it inserts, removes or changes, so a change of the store costs the rows it touched,
// and only the rows on screen are ever formatted. The columns, view and cells are those of
// RecordTableModel (record_table.h).
//
//   auto* model = new ui::KeptTableModel<books::JournalLine>(columns, format, this);
//   model->setList(kept.journal(std::nullopt));   // held by the model from now on

#include <functional>
#include <memory>

#include "books/kept_rows.h"
#include "ui/widgets/record_table.h"

namespace ui {

template <typename Row>
class KeptTableModel final : public RecordTableBase, private books::KeptRows::Observer {
 public:
  using List = books::KeptList<Row>;
  using Format = std::function<QString(const Row&, int column)>;
  using Color = std::function<QColor(const Row&, int column)>;

  KeptTableModel(std::vector<RecordColumn> columns, Format format, QObject* parent = nullptr)
      : RecordTableBase(std::move(columns), parent), format_(std::move(format)) {}
  ~KeptTableModel() override {
    if (list_) list_->setObserver(nullptr);
  }

  void setCellColor(Color color) { color_ = std::move(color); }

  // Shows `list` (null: nothing) and follows it.
  void setList(std::shared_ptr<List> list) {
    if (list == list_) return;
    beginResetModel();
    if (list_) list_->setObserver(nullptr);
    list_ = std::move(list);
    if (list_) list_->setObserver(this);
    endResetModel();
  }
  const std::shared_ptr<List>& list() const { return list_; }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() || !list_ ? 0 : list_->rowCount();
  }
  Row rowAt(int row) const { return list_->row(row); }
  QString cellText(int row, int column) const override { return format_(rowAt(row), column); }
  QColor cellColor(int row, int column) const override {
    return color_ ? color_(rowAt(row), column) : QColor();
  }
  bool cellEnabled(int, int) const override { return true; }

 private:
  void rowsAboutToBeInserted(int first, int count) override {
    beginInsertRows({}, first, first + count - 1);
  }
  void rowsInserted() override { endInsertRows(); }
  void rowsAboutToBeRemoved(int first, int count) override {
    beginRemoveRows({}, first, first + count - 1);
  }
  void rowsRemoved() override { endRemoveRows(); }
  void rowsChanged(int first, int count) override {
    if (count <= 0) return;
    Q_EMIT dataChanged(index(first, 0), index(first + count - 1, columnCount() - 1));
  }
  void rowsAboutToBeReset() override { beginResetModel(); }
  void rowsReset() override { endResetModel(); }

  Format format_;
  Color color_;
  std::shared_ptr<List> list_;
};

}  // namespace ui
