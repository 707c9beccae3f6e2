#pragma once

// The counter's order entry for the store's active ticket: a header (the order's title and a close
// button) over the menu panel (category chips and a grid of item cards) and the order panel
// (lines, WhatsApp, note, totals and payment). Side by side from 920 wide, stacked below.
//
// Use (the floor opens it as a page while the store has an active ticket):
//   ui::PageStack::push(this, new ui::TicketEditorScreen(scope, [&] {
//     scope.store().closeActiveTicketEditor();
//   }));
// Tapping a card adds the item through the store, at once or after the item order dialog asks
// for a size or a manual amount.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

namespace app {
class PosStoreScope;
}

namespace models {
struct MenuCategory;
struct MenuItem;
struct Ticket;
}  // namespace models

class QFrame;
class QLabel;
class QStackedLayout;
class QToolButton;

namespace ui {

class EditorBody;
class MenuPanel;
class OrderPanel;
class StoreWatcher;

// "Order 1000 - Table", or "New Table Order" while the ticket has no number.
QString orderTitle(const models::Ticket& ticket);
// The price text of an item card: "Manual amount", "OMR 1.200 - 1.800" or "OMR 1.500".
QString menuItemPriceLabel(const models::MenuItem& item, const models::MenuCategory* category,
                           const QString& currency);
// The item grid's columns and card shape (width to height) for the menu panel's width.
int menuGridColumns(int panelWidth);
double menuCardAspectRatio(int panelWidth);

class TicketEditorScreen : public QWidget {
  Q_OBJECT

 public:
  // `onClose` runs when the header's close button is pressed; without one the editor closes the
  // store's active ticket.
  explicit TicketEditorScreen(app::PosStoreScope& scope, std::function<void()> onClose = {},
                              QWidget* parent = nullptr);

  // The category whose items the grid shows ("" before the store has categories).
  QString selectedCategoryId() const { return selectedCategoryId_.value_or(QString()); }
  // The panels stand side by side (else the order panel is below the menu).
  bool sideBySide() const;
  // Back to how a new editor starts (the first category, lists at their top), for an editor
  // kept to show the next order.
  void startOver();

 protected:
  // The editor goes when its order does: a dialog opened for that order closes with it.
  void hideEvent(QHideEvent* event) override;

 private:
  void rejectOpenDialogs();
  void refresh();
  void addMenuItem(const std::shared_ptr<const models::MenuItem>& item);

  app::PosStoreScope& scope_;
  std::function<void()> onClose_;
  std::optional<QString> selectedCategoryId_;
  bool editable_ = false;
  // What the menu panel shows, and whether a notification since may have changed it.
  bool menuStale_ = true;
  QString shownCategoryId_;
  QString shownBranchId_;
  StoreWatcher* watcher_;
  QStackedLayout* faces_;
  QLabel* title_;
  QToolButton* close_;
  QFrame* waitingChange_;
  EditorBody* body_;
  MenuPanel* menu_;
  OrderPanel* order_;
};

}  // namespace ui
