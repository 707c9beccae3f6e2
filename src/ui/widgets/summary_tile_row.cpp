/*
 * Gives all its tiles one shared width, worked out again after each added tile and each resize,
 * and leaves their placing to the flow layout.
 */
#include "ui/widgets/summary_tile_row.h"

#include "ui/widgets/flow_layout.h"
#include "ui/widgets/summary_tile.h"

namespace ui {

SummaryTileRow::SummaryTileRow(int tileWidth, int spacing, QWidget* parent)
    : QWidget(parent), tileWidth_(tileWidth), spacing_(spacing) {
  flow_ = new FlowLayout(this, spacing);
  flow_->setContentsMargins(0, 0, 0, 0);
}

SummaryTile* SummaryTileRow::addTile(const QString& label, const QString& iconName,
                                     std::optional<QColor> color, const QString& objectName) {
  auto* tile = new SummaryTile(label, QString(), iconName, color, this);
  tile->setObjectName(objectName);
  flow_->addWidget(tile);
  tiles_.push_back(tile);
  fitTiles();
  return tile;
}

void SummaryTileRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitTiles();
}

void SummaryTileRow::fitTiles() {
  const int available = width();
  // Two tiles need both widths and one gap: with 260 and 12 that is 532, so at 531 each tile takes
  // the full row and at 532 it stays at 260. A row with no width yet keeps the fixed width.
  const bool oneARow = available > 0 && available < 2 * tileWidth_ + spacing_;
  const int w = oneARow ? available : tileWidth_;
  for (SummaryTile* tile : tiles_) {
    if (tile->minimumWidth() != w || tile->maximumWidth() != w) tile->setFixedWidth(w);
  }
}

}  // namespace ui
