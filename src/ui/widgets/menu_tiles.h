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

class MenuTileModel : public QAbstractListModel {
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
  const std::vector<MenuTileRow>& rows() const { return rows_; }
  // The row of an item, or -1.
  int rowOf(const QString& itemId) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<MenuTileRow> rows_;
  MenuPictureCache* pictures_;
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
  QString buttonToolTip(int button) const override;

 private:
  struct Layout;
  Layout layoutFor(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  bool compact(const QStyleOptionViewItem& option) const;

  Style style_;
};

}  // namespace ui
