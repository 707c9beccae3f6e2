#pragma once

// A single row of chips that scrolls sideways when it is wider than the space given to it (the
// category chips of the ordering screens). Its height is the chips' height, plus the scroll
// bar's only while one is needed.
//
// Use:
//   auto* strip = new ui::ChipStrip;
//   strip->group()->setChips({{"All", "All"}, {"Food", "Food"}});
//   strip->group()->setSelectedKey("All");
//   strip->chipsChanged();            // after setChips: recomputes the row's width

#include <QScrollArea>

namespace ui {

class ChipGroup;

class ChipStrip : public QScrollArea {
  Q_OBJECT

 public:
  explicit ChipStrip(QWidget* parent = nullptr);

  ChipGroup* group() const { return group_; }
  void chipsChanged();
  // The least height of the row; the chips are centred in it.
  void setRowHeight(int height);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitHeight();

  ChipGroup* group_;
  int rowHeight_ = 0;
};

}  // namespace ui
