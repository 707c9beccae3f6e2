#pragma once

// What the tests of the two ordering screens share: menu items made through the store, taps on
// the buttons of a menu tile, and answering the item dialog while it is open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>

#include "store/pos_store.h"
#include "ui/widgets/menu_tiles.h"
#include "ui/widgets/tile_grid_view.h"

namespace ordering_test {

struct NewItem {
  QString name;
  double price = 0;
  QString categoryId = QStringLiteral("cat-food");
  std::vector<std::pair<QString, double>> sizes{};  // name, price
  QString nameAr{};
  QString description{};
};

// Adds the item through the store's menu editing and returns the stored record.
inline std::shared_ptr<const models::MenuItem> addItem(store::InMemoryPosStore& store,
                                                       const NewItem& wanted) {
  store::InMemoryPosStore::MenuItemDetails details;
  details.categoryId = wanted.categoryId;
  details.name = wanted.name;
  details.nameAr = wanted.nameAr;
  details.description = wanted.description;
  details.price = wanted.price;
  int n = 0;
  for (const auto& [name, price] : wanted.sizes) {
    auto size = std::make_shared<models::MenuItemSizeOption>();
    size->id = wanted.name + QStringLiteral("-size-") + QString::number(n++);
    size->name = name;
    size->price = price;
    details.sizeOptions.push_back(size);
  }
  store.addMenuItem(details);
  return store.menuItems().back();
}

// Taps a button (MenuTileDelegate::Button) of the item's tile.
inline void tapTile(ui::TileGridView* grid, const QString& itemId, int button) {
  auto* model = qobject_cast<ui::MenuTileModel*>(grid->model());
  ASSERT_TRUE(model);
  const int row = model->rowOf(itemId);
  ASSERT_GE(row, 0) << "no tile for " << itemId.toStdString();
  const QRect rect = grid->buttonRect(row, button);
  ASSERT_FALSE(rect.isEmpty());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
}

inline int tileQuantity(ui::TileGridView* grid, const QString& itemId) {
  auto* model = qobject_cast<ui::MenuTileModel*>(grid->model());
  const int row = model ? model->rowOf(itemId) : -1;
  return row < 0 ? -1 : model->rows()[static_cast<std::size_t>(row)].quantity;
}

// Runs `answer` on the item dialog once it is open (the caller then opens it and waits in it).
// Fails the test, and closes whatever is modal, when no dialog opens within two seconds.
inline void whenDialogOpens(std::function<void(QDialog&)> answer) {
  auto* timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, clock, answer = std::move(answer)] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      answer(*dialog);
      return;
    }
    if (clock->elapsed() > 2000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "the item dialog did not open";
    }
  });
  timer->start();
}

}  // namespace ordering_test
