#pragma once

// The menu items of the ordering screens as tiles of a TileGridView: a list model of the texts
// each tile shows, and the delegate that paints a tile with its picture, texts and quantity
// buttons.
//
// Use:
//   auto* model = new ui::MenuTileModel(scope.services().imageFetcher, this);
//   model->setRows(rows);                        // again on refresh: rows change in place
//   grid->setModel(model);
//   grid->setItemDelegate(new ui::MenuTileDelegate(ui::MenuTileDelegate::Style::staff, grid));
// Buttons (MenuTileDelegate::Button): remove one, add one and, for the staff style, delete.

#include <QAbstractListModel>
#include <QHash>
#include <QPixmap>
#include <QSet>
#include <memory>
#include <vector>

#include "core/text.h"
#include "ui/widgets/tile_grid_view.h"

namespace app {
class ImageFetcher;
}

namespace ui {

struct MenuTileRow {
  QString itemId;
  QString name;
  QString description;
  QString categoryName;
  QString priceLabel;
  QString picture;  // the item's picture source
  int quantity = 0;

  bool operator==(const MenuTileRow&) const = default;
};

// Menu pictures for painting: data addresses decoded here, web addresses fetched through the
// app's image fetcher; each source once. A picture that cannot be shown is a null pixmap.
class MenuPictureCache : public QObject {
  Q_OBJECT

 public:
  explicit MenuPictureCache(std::shared_ptr<app::ImageFetcher> fetcher, QObject* parent = nullptr);

  // The picture now, or null (and a fetch starts when the source is a web address).
  QPixmap picture(const QString& source);

 Q_SIGNALS:
  void pictureReady(const QString& source);

 private:
  std::shared_ptr<app::ImageFetcher> fetcher_;
  QHash<QString, QPixmap> pictures_;
  QSet<QString> pending_;
};

// What the list models of menu items share: rows (each with an `itemId` and a `picture` source)
// found by item id, each row's picture from one cache, and a row repainted when its picture
// arrives.
template <typename Row>
class MenuRowsModel : public QAbstractListModel {
 public:
  const std::vector<Row>& rows() const { return rows_; }
  // The row of an item, or -1.
  int rowOf(const QString& itemId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].itemId == itemId) return static_cast<int>(i);
    }
    return -1;
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

 protected:
  MenuRowsModel(std::shared_ptr<app::ImageFetcher> fetcher, QObject* parent)
      : QAbstractListModel(parent), pictures_(new MenuPictureCache(std::move(fetcher), this)) {
    connect(pictures_, &MenuPictureCache::pictureReady, this, [this](const QString& source) {
      for (int row = 0; row < rowCount(); ++row) {
        if (core::trimText(rows_[static_cast<std::size_t>(row)].picture) == source) {
          Q_EMIT this->dataChanged(this->index(row), this->index(row), {Qt::DecorationRole});
        }
      }
    });
  }

  QPixmap pictureOf(const Row& row) const { return pictures_->picture(row.picture); }

  void resetRows(std::vector<Row> next) {
    this->beginResetModel();
    rows_ = std::move(next);
    this->endResetModel();
  }

  // Takes the next rows, following them by item id so that a view keeps its scroll position and
  // selection: rows gone are removed, the rest updated in place, new ones inserted where they
  // stand. The same item twice or a reordered menu (rare) starts the list again.
  void followRows(std::vector<Row> next) {
    QSet<QString> nextIds;
    for (const Row& row : next) nextIds.insert(row.itemId);
    if (nextIds.size() != static_cast<qsizetype>(next.size())) {
      resetRows(std::move(next));
      return;
    }
    for (int i = rowCount() - 1; i >= 0; --i) {
      if (nextIds.contains(rows_[static_cast<std::size_t>(i)].itemId)) continue;
      this->beginRemoveRows({}, i, i);
      rows_.erase(rows_.begin() + i);
      this->endRemoveRows();
    }
    // What is left must be a subsequence of the next rows.
    std::size_t kept = 0;
    for (const Row& row : next) {
      if (kept < rows_.size() && rows_[kept].itemId == row.itemId) ++kept;
    }
    if (kept != rows_.size()) {
      resetRows(std::move(next));
      return;
    }
    mergeRowsInOrder(next);
  }

  // Once the rows left are the next ones' in the same order: updates them in place and inserts
  // the new ones where they stand.
  void mergeRowsInOrder(const std::vector<Row>& next) {
    for (std::size_t i = 0; i < next.size(); ++i) {
      const int row = static_cast<int>(i);
      if (i < rows_.size() && rows_[i].itemId == next[i].itemId) {
        if (!(rows_[i] == next[i])) {
          rows_[i] = next[i];
          Q_EMIT this->dataChanged(this->index(row), this->index(row));
        }
        continue;
      }
      this->beginInsertRows({}, row, row);
      rows_.insert(rows_.begin() + row, next[i]);
      this->endInsertRows();
    }
  }

  std::vector<Row> rows_;
  MenuPictureCache* pictures_;
};

class MenuTileModel : public MenuRowsModel<MenuTileRow> {
  Q_OBJECT

 public:
  enum Role {
    itemIdRole = Qt::UserRole + 1,
    descriptionRole,
    categoryRole,
    priceRole,
    quantityRole,
  };

  explicit MenuTileModel(std::shared_ptr<app::ImageFetcher> fetcher, QObject* parent = nullptr);

  // The model shows exactly these rows: rows that stay are updated in place, others are inserted
  // or removed, so a view keeps its scroll position.
  void setRows(std::vector<MenuTileRow> rows);

  QVariant data(const QModelIndex& index, int role) const override;
};

class MenuTileDelegate : public TileDelegate {
  Q_OBJECT

 public:
  // staff: the waiter's tile (a category pill, a check when chosen, a delete button, and a
  // picture beside the texts while the grid has one column); portal: the guest's card.
  enum class Style { staff, portal };
  enum Button { removeButton = 0, addButton = 1, deleteButton = 2 };

  explicit MenuTileDelegate(Style style, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  QRect buttonRect(const QStyleOptionViewItem& option, const QModelIndex& index,
                   int button) const override;
  bool buttonEnabled(const QModelIndex& index, int button) const override;
  int buttonCount() const override { return style_ == Style::staff ? 3 : 2; }
  QRect titleRect(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QString buttonToolTip(int button) const override;

 private:
  struct Layout;
  Layout layoutFor(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  bool compact(const QStyleOptionViewItem& option) const;

  Style style_;
};

}  // namespace ui
