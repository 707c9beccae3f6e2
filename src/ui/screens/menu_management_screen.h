#pragma once

// The back office's menu: the categories as pills (add, edit, delete with a move target) and the
// active branch's menu items as cards (add, edit in the item editor, remove at once).
//
// Use:
//   auto* menu = new ui::MenuManagementScreen(scope);   // the settings hub's "Menu" tab
// Widgets: "addCategoryButton", "addItemButton", the pills "categoryPill-<id>" with their buttons
// "editCategory-<id>" and "deleteCategory-<id>", the grid "menuItemGrid" (a TileGridView whose
// model is a MenuManagementItemModel; tile buttons 0 edit, 1 remove). Dialogs open as children of
// the screen (menu_management_screen_dialogs.h).

#include <QAbstractListModel>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "models/menu.h"
#include "ui/widgets/menu_tiles.h"
#include "ui/widgets/tile_grid_view.h"

namespace app {
class PosStoreScope;
class ImageFetcher;
}  // namespace app
namespace store {
class InMemoryPosStore;
}

class QLabel;
class QVBoxLayout;

namespace ui {

class FlowLayout;

// The menu texts the screen and the item editor share.
namespace menu_text {

// The outside channels, in the order every list of them uses.
const QStringList& outsideChannels();
// "Mon" .. "Sun" for 1 .. 7; "" otherwise.
QString weekdayName(int weekday);
// The category colours offered, in order; a new category takes the first.
const std::vector<std::uint32_t>& categoryColors();

std::shared_ptr<const models::MenuCategory> categoryFor(const store::InMemoryPosStore& store,
                                                        const QString& categoryId);
QString menuItemPriceLabel(const models::MenuItem& item, const models::MenuCategory* category,
                           const QString& currency);
QString branchSummary(const store::InMemoryPosStore& store, const models::MenuItem& item);
QString outsideOrderingSummary(const models::MenuItem& item);
// "H:MM" or "HH:MM" (hour 0..23) as the hour and minute; nothing for any other text.
std::optional<std::pair<int, int>> timeOfDayFromText(const QString& text);
// "17:00" reads "5:00 PM"; a text that is not a time is returned as it is.
QString displayTime(const QString& text);

}  // namespace menu_text

// One card of the item grid, as texts.
struct MenuManagementRow {
  QString itemId;
  QString name;
  QString localName;    // "" when equal to the name
  QString description;  // in the interface language
  QString categoryName;
  QString picture;
  QString priceLabel;
  QString sizesLine;  // "" without sizes
  QString outsideLine;
  QString branchLine;
  QString ingredientsLine;
  bool operator==(const MenuManagementRow&) const = default;
};

// The item cards' model: rows are kept by item id, so a change updates, inserts or removes rows
// instead of resetting the view.
class MenuManagementItemModel : public MenuRowsModel<MenuManagementRow> {
  Q_OBJECT

 public:
  enum Role { itemIdRole = Qt::UserRole + 1, rowRole };
  explicit MenuManagementItemModel(std::shared_ptr<app::ImageFetcher> fetcher,
                                   QObject* parent = nullptr);
  void setRows(std::vector<MenuManagementRow> rows);
  QVariant data(const QModelIndex& index, int role) const override;
};

class MenuManagementScreen : public QWidget {
  Q_OBJECT

 public:
  enum TileButton { editButton = 0, removeButton = 1 };

  explicit MenuManagementScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

  // The item editor for an item, or for a new one when null; refused with a snack bar while the
  // store has no category.
  void showItemDialog(const std::shared_ptr<const models::MenuItem>& item);
  void showCategoryDialog(const std::shared_ptr<const models::MenuCategory>& category);
  void showDeleteCategoryDialog(const std::shared_ptr<const models::MenuCategory>& category);

  MenuManagementItemModel* itemModel() const { return model_; }

 private:
  void refresh();
  void refreshCategories();
  QWidget* makePill(const models::MenuCategory& category, int itemCount);

  app::PosStoreScope& scope_;
  QWidget* pillBox_;
  FlowLayout* pills_;
  TileGridView* grid_;
  MenuManagementItemModel* model_;
  QString pillsKey_;       // what the pills show, to rebuild them only on a change
  QString shownBranchId_;  // the branch of the last refresh
};

}  // namespace ui
