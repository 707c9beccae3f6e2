#pragma once

// A wrapping row of the books' key figures: tiles of a fixed width side by side; where the row
// has room for only one, each tile takes the whole width (a phone), so no space is left beside it.
//
// Use:
//   auto* row = new ui::SummaryTileRow(260, 12);
//   auto* sales = row->addTile("Net Sales", "point_of_sale", std::nullopt, "netSalesTile");
//   sales->setValue("OMR 12.500");   // on refresh

#include <QColor>
#include <QWidget>
#include <optional>
#include <vector>

namespace ui {

class FlowLayout;
class SummaryTile;

class SummaryTileRow : public QWidget {
  Q_OBJECT

 public:
  SummaryTileRow(int tileWidth, int spacing, QWidget* parent = nullptr);

  SummaryTile* addTile(const QString& label, const QString& iconName, std::optional<QColor> color,
                       const QString& objectName);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitTiles();

  int tileWidth_;
  int spacing_;
  FlowLayout* flow_;
  std::vector<SummaryTile*> tiles_;
};

}  // namespace ui
