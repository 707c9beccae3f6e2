#pragma once

// The ten car colours of the ordering screens as round swatches in a wrapping row, 10 apart:
// the chosen one has a blue ring 4 wide, the others a light grey ring 1 wide.
//
// Use:
//   auto* colours = new ui::CarColorSelector(38);          // diameter in pixels
//   colours->setColor("#FFFFFF");
//   connect(colours, &ui::CarColorSelector::colorChosen, this, [](const QString& hex) { ... });
// Each swatch is a button named "carColor-" + the value ("carColor-#FF0000"), with the colour's
// name as its tool tip.

#include <QAbstractButton>
#include <QString>
#include <vector>

namespace ui {

class CarColorSelector : public QWidget {
  Q_OBJECT

 public:
  explicit CarColorSelector(int diameter, QWidget* parent = nullptr);

  QString color() const { return color_; }
  // Marks the swatch of this value; a value outside the ten marks none.
  void setColor(const QString& hex);

 Q_SIGNALS:
  // A tap on a swatch (not emitted by setColor).
  void colorChosen(const QString& hex);

 private:
  class Swatch;
  std::vector<Swatch*> swatches_;
  QString color_;
};

}  // namespace ui
