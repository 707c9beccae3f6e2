/*
 * Shows the car colours as checkable round buttons in a wrapping row and keeps one value as the
 * chosen colour. A click goes through setColor(), which updates the stored value and the check
 * marks, and then emits colorChosen.
 */
#include "ui/widgets/car_color_selector.h"

#include <QPainter>

#include "models/ticket.h"
#include "ui/theme/theme.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/order_cart.h"
#include "ui/widgets/vehicle_info.h"

namespace ui {

namespace {
constexpr QRgb kChosenRing = 0xFF2196F3;  // blue
constexpr QRgb kOtherRing = 0xFFE0E0E0;   // light grey
}  // namespace

class CarColorSelector::Swatch : public QAbstractButton {
 public:
  Swatch(const QString& hex, int diameter, QWidget* parent)
      : QAbstractButton(parent), hex_(hex), fill_(vehicleSwatchColor(hex)) {
    setFixedSize(diameter, diameter);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("carColor-") + hex);
    setToolTip(models::vehicleColorName(hex));
    setAccessibleName(models::vehicleColorName(hex));
  }

  const QString& hex() const { return hex_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The ring is a full circle with the fill drawn over it, inset by the ring's width. At
    // diameter 38 the outer circle is 37 wide, leaving a fill of 29 when chosen and 35 otherwise.
    const int ring = isChecked() ? 4 : 1;
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(isChecked() ? kChosenRing : kOtherRing));
    p.drawEllipse(outer);
    p.setBrush(fill_);
    p.drawEllipse(outer.adjusted(ring, ring, -ring, -ring));
  }

 private:
  QString hex_;
  QColor fill_;
};

CarColorSelector::CarColorSelector(int diameter, QWidget* parent) : QWidget(parent) {
  auto* flow = new FlowLayout(this, 10);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const QString& hex : carColorValues()) {
    auto* swatch = new Swatch(hex, diameter, this);
    connect(swatch, &QAbstractButton::clicked, this, [this, swatch] {
      // A click toggles a checkable button, so tapping the chosen swatch would uncheck it; this
      // checks it again. It also lets receivers of the signal read the new color().
      setColor(swatch->hex());
      Q_EMIT colorChosen(swatch->hex());
    });
    flow->addWidget(swatch);
    swatches_.push_back(swatch);
  }
}

void CarColorSelector::setColor(const QString& hex) {
  color_ = hex;
  // The comparison is exact, including letter case. An unmatched value clears the marks but is
  // still returned by color().
  for (Swatch* swatch : swatches_) swatch->setChecked(swatch->hex() == hex);
}

}  // namespace ui
