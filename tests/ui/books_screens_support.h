#pragma once

// Sales, dialogs and tables as the accounting and reports tests use them: tickets made through
// the store at given times, the bookkeeping dialogs driven as a user fills them, and the cells of
// the books' tables read through their models.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <initializer_list>
#include <utility>

#include "store/pos_store.h"
#include "support/screen_fixture.h"
#include "support/screen_steps.h"
#include "support/screenshots.h"
#include "ui/widgets/record_table.h"
#include "ui/widgets/summary_tile.h"

namespace books_screens {

using testsupport::at;
using testsupport::click;
using testsupport::ScreenFixture;

// A menu item of the food category (taxed at the settings' 5 %).
inline std::shared_ptr<const models::MenuItem> addBooksMenuItem(store::InMemoryPosStore& store,
                                                                const QString& name, double price,
                                                                double cost = 0) {
  store::InMemoryPosStore::MenuItemDetails details;
  details.categoryId = QStringLiteral("cat-food");
  details.name = name;
  details.price = price;
  details.cost = cost;
  store.addMenuItem(details);
  return store.menuItems().back();
}

struct Payment {
  models::PaymentType type;
  double amount;
};

// A ticket of the sale type opened at `when`, with `count` of the item and the payments made a
// minute later; the editor is closed again.
inline std::shared_ptr<const models::Ticket> sale(
    ScreenFixture& f, models::SaleType type, const core::DateTime& when,
    const std::shared_ptr<const models::MenuItem>& item, int count,
    std::initializer_list<Payment> payments) {
  f.clock->set(when);
  store::InMemoryPosStore& store = f.store();
  std::shared_ptr<const models::Ticket> ticket;
  switch (type) {
    case models::SaleType::driveThru:
      ticket = store.openDriveThruSale();
      break;
    case models::SaleType::online:
      ticket = store.createOnlineSale();
      break;
    default:
      ticket = store.openQuickSale();
      break;
  }
  for (int i = 0; i < count; ++i) EXPECT_TRUE(store.addItem(item));
  f.clock->set(when.addSeconds(60));
  for (const Payment& p : payments) EXPECT_TRUE(store.addPayment(p.type, p.amount));
  store.closeActiveTicketEditor();
  f.clock->set(ScreenFixture::start());
  return ticket;
}

// The dialog the last click opened (dialogs open window-modal and delete themselves).
template <typename D = QDialog>
D* openDialog(const QString& name) {
  QApplication::processEvents();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == name && w->isVisible()) {
      if (auto* d = qobject_cast<D*>(w)) return d;
    }
  }
  ADD_FAILURE() << "no open dialog named " << name.toStdString();
  return nullptr;
}

inline bool dialogOpen(const QString& name) {
  QApplication::processEvents();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == name && w->isVisible()) return true;
  }
  return false;
}

// Replaces a field's text as a user does: select all, type.
inline void typeInto(QWidget& dialog, const QString& field, const QString& text) {
  auto* edit = ScreenFixture::child<QLineEdit>(dialog, field);
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  if (!text.isEmpty()) QTest::keyClicks(edit, text);
}

inline QString tileValue(QWidget& screen, const QString& name) {
  auto* tile = ScreenFixture::child<ui::SummaryTile>(screen, name);
  return tile ? tile->value() : QString();
}

inline ui::RecordTableBase* tableModel(QWidget& screen, const QString& name) {
  auto* view = ScreenFixture::child<ui::RecordTableView>(screen, name);
  return view ? view->recordModel() : nullptr;
}

// Every cell of a table, row by row, joined by " | ".
inline std::vector<std::string> tableRows(QWidget& screen, const QString& name) {
  std::vector<std::string> rows;
  ui::RecordTableBase* model = tableModel(screen, name);
  if (!model) return rows;
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) cells << model->cellText(r, c);
    rows.push_back(cells.join(QStringLiteral(" | ")).toStdString());
  }
  return rows;
}

inline void chooseComboEntry(QWidget& root, const QString& name, const QString& entry) {
  auto* box = ScreenFixture::child<QComboBox>(root, name);
  ASSERT_NE(box, nullptr);
  // Exactly, or within a label that carries a direction mark.
  int index = box->findText(entry);
  if (index < 0) index = box->findText(entry, Qt::MatchContains);
  ASSERT_GE(index, 0) << entry.toStdString();
  box->setCurrentIndex(index);
  Q_EMIT box->activated(index);
  QApplication::processEvents();
}

// Pictures of the screen scrolled so that `target` (a part further down the page) is at the top:
// English and Arabic at both sizes.
inline void saveScreenshotsShowing(ScreenFixture& f, QWidget& screen, const QString& target,
                                   const QString& name) {
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
    f.setLanguage(language);
    for (const testsupport::ScreenSize& size : {testsupport::kPhone, testsupport::kCounter}) {
      screen.resize(size.width, size.height);
      screen.show();
      QApplication::processEvents();
      QApplication::processEvents();
      auto* part = ScreenFixture::child<QWidget>(screen, target);
      auto* page = screen.findChild<QScrollArea*>();
      ASSERT_TRUE(part && page);
      page->verticalScrollBar()->setValue(part->mapTo(page->widget(), QPoint(0, 0)).y() - 8);
      testsupport::saveScreenshot(screen, name + u'_' + language, size);
      page->verticalScrollBar()->setValue(0);
    }
  }
  f.setLanguage(QStringLiteral("en"));
}

// A picture of a dialog over its screen, the screen dimmed, as the cashier sees it: English and
// Arabic at both sizes. `open` opens the dialog afresh on the screen shown.
template <typename Open>
void saveDialogScreenshots(ScreenFixture& f, QWidget& screen, const QString& dialogName,
                           const QString& name, Open open) {
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
    f.setLanguage(language);
    for (const testsupport::ScreenSize& size : {testsupport::kPhone, testsupport::kCounter}) {
      screen.resize(size.width, size.height);
      screen.show();
      QApplication::processEvents();
      open();
      QDialog* dialog = openDialog(dialogName);
      ASSERT_NE(dialog, nullptr);
      dialog->adjustSize();
      dialog->resize(std::min(dialog->width(), size.width - 24),
                     std::min(dialog->height(), size.height - 48));
      QApplication::processEvents();
      QPixmap picture = screen.grab();
      QPainter painter(&picture);
      painter.fillRect(picture.rect(), QColor(0, 0, 0, 90));
      const QPixmap box = dialog->grab();
      painter.drawPixmap((picture.width() - box.width()) / 2, (picture.height() - box.height()) / 2,
                         box);
      painter.end();
      const QString dir = QStringLiteral(QV_BINARY_DIR "/screenshots");
      picture.save(dir + u'/' + name + u'_' + language + u'_' + QString::fromLatin1(size.name) +
                   QStringLiteral(".png"));
      dialog->reject();
      QApplication::processEvents();
    }
  }
  f.setLanguage(QStringLiteral("en"));
}

}  // namespace books_screens
