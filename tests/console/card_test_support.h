#pragma once

// What the console does for its restaurant cards, for tests that show one card alone: the card
// follows its record through every store change, as the console hands it the new values, and
// is dropped when the record leaves the directory.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pos_store_scope.h"
#include "store/pos_store.h"
#include "ui/screens/restaurant_card.h"
#include "ui/widgets/form_dialog.h"

namespace cardtest {

class CardHost {
 public:
  CardHost(app::PosStoreScope& scope, const models::AdminRestaurantRecord& record)
      : scope_(scope), card(new ui::RestaurantCard(scope, record, &window)) {
    window.resize(1366, 768);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(card);
    layout->addStretch(1);
    window.show();
    card->setExpanded(true);
    QObject::connect(&scope, &app::PosStoreScope::changed, &window, [this] { follow(); });
  }

  // The card's record in the store now, or none.
  std::shared_ptr<const models::AdminRestaurantRecord> stored() const {
    if (!card) return nullptr;
    for (const auto& r : scope_.store().adminRestaurantRecords()) {
      if (r->id == card->recordId()) return r;
    }
    return nullptr;
  }

  QWidget window;

 private:
  void follow() {
    if (!card) return;
    if (const auto r = stored()) {
      card->setRecord(*r);
    } else {
      delete card.data();
    }
  }

  app::PosStoreScope& scope_;

 public:
  QPointer<ui::RestaurantCard> card;
};

inline void pump(int turns = 5) {
  for (int i = 0; i < turns; ++i) QApplication::processEvents();
}

template <typename T>
T* find(const QObject* root, const QString& name) {
  return root ? root->findChild<T*>(name) : nullptr;
}

inline void click(const QObject* root, const QString& name) {
  auto* button = find<QAbstractButton>(root, name);
  if (!button) {
    ADD_FAILURE() << "no button " << name.toStdString();
    return;
  }
  EXPECT_TRUE(button->isEnabled()) << name.toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  pump();
}

// The card's dialog of that name, once it is open.
inline ui::FormDialog* dialog(const CardHost& host, const QString& name) {
  pump();
  auto* d = find<ui::FormDialog>(host.card, name);
  if (!d) ADD_FAILURE() << "no dialog " << name.toStdString();
  return d;
}

// Replaces a field's text by typing, in a one-line or a multi-line field.
inline void type(ui::FormDialog* d, const QString& field, const QString& text) {
  QWidget* edit = find<QLineEdit>(d, field);
  if (auto* line = qobject_cast<QLineEdit*>(edit)) {
    line->clear();
  } else if (auto* lines = find<QPlainTextEdit>(d, field)) {
    lines->clear();
    edit = lines;
  }
  if (!edit) {
    ADD_FAILURE() << "no field " << field.toStdString();
    return;
  }
  QTest::keyClicks(edit, text);
}

inline QString fieldText(const ui::FormDialog* d, const QString& field) {
  if (auto* line = find<QLineEdit>(d, field)) return line->text();
  if (auto* lines = find<QPlainTextEdit>(d, field)) return lines->toPlainText();
  return QStringLiteral("<none>");
}

// The text of a label or of one of the card's selectable values.
inline QString text(const QObject* root, const QString& name) {
  if (auto* label = find<QLabel>(root, name)) return label->text();
  if (auto* value = find<QTextEdit>(root, name)) return value->toPlainText();
  return QStringLiteral("<none>");
}

inline QString snackBar(const QWidget& window) {
  auto* bar = window.findChild<QLabel*>(QStringLiteral("snackBar"));
  return bar && bar->isVisible() ? bar->text() : QString();
}

}  // namespace cardtest
