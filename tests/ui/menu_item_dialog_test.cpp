/*
 * Drives the menu item dialog through its widgets, typing, clicking chips and pressing the add
 * button, then checks the entry it hands back. Two ways of pricing are covered: a category with
 * fixedPrice false, where the dialog asks for an amount, and no category at all, where the size's
 * own price applies. Both tests get their item from one builder that sets the price and, if
 * wanted, two sizes. The dialogs are never run modally, so entry() and result() are read straight
 * after a click.
 */
#include "ui/widgets/menu_item_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/screen_fixture.h"
#include "ui/widgets/chips.h"

namespace {

using testsupport::ScreenFixture;

// Both sizes cost 5, so a label showing the item's own price can be told from one showing a
// size's. Id and name are the same text, which lets tests find a chip by what it shows.
std::shared_ptr<models::MenuItem> openPriceItem(double price, bool sizes) {
  models::MenuItemFields fields;
  fields.id = QStringLiteral("open");
  fields.name = QStringLiteral("Catering tray");
  fields.nameAr = QStringLiteral("صينية");
  fields.price = price;
  if (sizes) {
    for (const char* name : {"Half", "Full"}) {
      auto size = std::make_shared<models::MenuItemSizeOption>();
      size->id = QString::fromLatin1(name);
      size->name = QString::fromLatin1(name);
      size->price = 5;
      fields.sizeOptions.push_back(size);
    }
  }
  return std::make_shared<models::MenuItem>(fields);
}

TEST(MenuItemDialog, AManualAmountMustBeANumberAboveZero) {
  ScreenFixture f;
  models::MenuCategory manual;
  manual.fixedPrice = false;
  // The dialog gets the address of `manual`, which is declared first and so is destroyed after it.
  ui::MenuItemDialog dialog(&manual, QStringLiteral("OMR"), openPriceItem(2, true),
                            QStringLiteral("ar"), 340);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("صينية"));
  auto* amount = ScreenFixture::child<QLineEdit>(dialog, QStringLiteral("menuItemAmount"));
  auto* error = ScreenFixture::child<QLabel>(dialog, QStringLiteral("menuItemError"));
  auto* add = ScreenFixture::child<QPushButton>(dialog, QStringLiteral("menuItemAdd"));
  auto* sizes = ScreenFixture::child<ui::ChipGroup>(dialog, QStringLiteral("menuItemSizeChips"));
  EXPECT_EQ(amount->text(), QStringLiteral("2.000"));  // the item's own price to start with
  EXPECT_EQ(sizes->chip(QStringLiteral("Half"))->text(), QStringLiteral("Half"));  // no price
  EXPECT_EQ(sizes->selectedKey(), QStringLiteral("Half"));
  dialog.show();

  // All five texts go through one dialog, so each refusal must leave it usable for the next. A
  // comma is not taken as a decimal point. The empty text sends no key, so there is no typing that
  // could clear the error.
  for (const char* bad : {"abc", "0", "-1", "1,5", ""}) {
    amount->clear();
    QTest::keyClicks(amount, QString::fromLatin1(bad));
    if (*bad) {
      EXPECT_FALSE(error->isVisible()) << bad;  // typing clears the error line
    }
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_TRUE(error->isVisible()) << bad;
    EXPECT_EQ(error->text(), QStringLiteral("Enter a valid amount."));
    EXPECT_FALSE(dialog.entry()) << bad;
  }
  amount->clear();
  // Spaces around the number are accepted: " 1.5 " gives 1.5.
  QTest::keyClicks(amount, QStringLiteral(" 1.5 "));
  QTest::mouseClick(sizes->chip(QStringLiteral("Full")), Qt::LeftButton);
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_TRUE(dialog.entry());
  EXPECT_EQ(dialog.entry()->manualAmount, 1.5);
  EXPECT_EQ(dialog.entry()->size->id, QStringLiteral("Full"));
  EXPECT_EQ(dialog.entry()->channelPrice, std::nullopt);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(MenuItemDialog, AFixedPriceItemWithSizesNeedsNoAmount) {
  ScreenFixture f;
  ui::MenuItemDialog dialog(nullptr, QStringLiteral("OMR"), openPriceItem(0, true),
                            QStringLiteral("en"), 360);
  EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("menuItemAmount")), nullptr);
  auto* sizes = ScreenFixture::child<ui::ChipGroup>(dialog, QStringLiteral("menuItemSizeChips"));
  EXPECT_EQ(sizes->chip(QStringLiteral("Full"))->text(), QStringLiteral("Full OMR 5.000"));
  QTest::mouseClick(ScreenFixture::child<QPushButton>(dialog, QStringLiteral("menuItemAdd")),
                    Qt::LeftButton);
  ASSERT_TRUE(dialog.entry());
  // No chip was clicked, so the entry carries the preselected first size.
  EXPECT_EQ(dialog.entry()->size->id, QStringLiteral("Half"));
  EXPECT_EQ(dialog.entry()->manualAmount, std::nullopt);
  // Without sizes there is nothing to ask: the entry comes at once.
  const auto direct =
      ui::MenuItemDialog::entryFor(nullptr, openPriceItem(3, false), nullptr, QStringLiteral("OMR"),
                                   QStringLiteral("en"), QStringLiteral("quorvel"), 340);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->quantity, 1);
  EXPECT_EQ(direct->size, nullptr);
}

}  // namespace
