#pragma once

// Where a counter order begins: the location picker, the sale-type buttons and the tables of the
// selected location, grouped by section, each with its status and the total of its order.
// Tapping a table or a sale type makes a ticket the store's active ticket; while there is one,
// the ticket editor takes the floor's place, and closing it brings the floor back.
//
// Use:
//   auto* floor = new ui::FloorScreen(scope);
// The floor keeps no state: everything comes from the store, refreshed when what it shows
// changes.

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <vector>

#include "models/enums.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace app {
class PosStoreScope;
}

namespace ui {

class FloorSection;
class TicketEditorScreen;

// The badge colour of a table's status.
QColor tableStatusColor(models::TableStatus status);
// Columns of a section's table grid for the width it is given.
int floorGridColumns(int width);

class FloorScreen : public QWidget {
  Q_OBJECT

 public:
  explicit FloorScreen(app::PosStoreScope& scope, QWidget* parent = nullptr);

  // The editor while it is shown in the floor's place.
  TicketEditorScreen* editor() const { return editorShown_ ? editor_.data() : nullptr; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void followActiveTicket();
  void showFace(QWidget* face);
  void refreshLocations();
  void refreshSections();
  void showOnlineSaleDialog();
  TicketEditorScreen* prepareEditor();

  app::PosStoreScope& scope_;
  QStackedLayout* faces_;
  QScrollArea* scroll_;
  QPointer<QWidget> floorFocus_;  // what had the focus on the floor when the editor came
  QComboBox* location_;
  QVBoxLayout* sectionsLayout_;
  std::vector<FloorSection*> sections_;
  // The orders whose tables are shown: changes of other orders leave the floor as it is.
  QSet<QString> shownTicketIds_;
  // Built once and kept between orders; opening an order is the busiest tap.
  QPointer<TicketEditorScreen> editor_;
  bool editorShown_ = false;
  bool stale_ = false;  // changes seen while the editor covered the floor
};

}  // namespace ui
