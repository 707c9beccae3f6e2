/*
 * Shows a ticket's table or plate reference as text, with a colour swatch for cars, either alone
 * or in a titled box. Both widgets build their children once in the constructor and end it with
 * setTicket, which refills the same children on each refresh. The banner hands the ticket on to
 * the VehicleInfo inside it, and each of the two sets its own visibility from whether the ticket
 * has vehicle information.
 */
#include "ui/widgets/vehicle_info.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/text.h"
#include "models/ticket.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/refresh.h"

namespace ui {

// A car with the reference "abc 123" gives "Plate ABC 123" and then the colour's name, if there is
// one. A table gives its reference alone, even when a colour is set.
QStringList vehicleInfoLines(const models::Ticket& ticket) {
  if (!models::ticketHasVehicleInfo(ticket)) return {};
  const bool table = models::ticketUsesTableReference(ticket);
  const QString reference = core::trimText(ticket.carPlate).toUpper();
  const QString colorName = models::vehicleColorName(ticket.carColorHex);
  QStringList lines;
  if (!reference.isEmpty()) {
    lines.append((table ? QStringLiteral("Table ") : QStringLiteral("Plate ")) + reference);
  }
  if (!table && !colorName.isEmpty()) lines.append(colorName);
  return lines;
}

// The first "#" is removed wherever it stands, and the length is checked after that, so a code
// with eight digits is transparent.
QColor vehicleSwatchColor(const QString& hex) {
  QString code = core::trimText(hex);
  const qsizetype hash = code.indexOf(QLatin1Char('#'));
  if (hash >= 0) code.remove(hash, 1);
  if (code.size() != 6) return QColor(Qt::transparent);
  for (const QChar c : code) {
    // Characters outside ASCII are replaced by 'x', which is no hex digit: they fail the test, and
    // isxdigit gets only values it is defined for.
    if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'x')) return QColor(Qt::transparent);
  }
  // The checks above leave six hex digits, so the conversion cannot fail. "1E90FF" splits into 30,
  // 144 and 255.
  const uint value = code.toUInt(nullptr, 16);
  return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// A circle of the car's colour with a thin dark ring, so white cars show too.
class VehicleInfo::Swatch : public QWidget {
 public:
  explicit Swatch(QWidget* parent) : QWidget(parent) {}

  void set(const QColor& color, int size) {
    color_ = color;
    setFixedSize(size, size);
    // Needed for a change of colour alone, since setting the same fixed size again causes no
    // repaint.
    update();
  }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color_);
    painter.setPen(QPen(withOpacity(QColor(Qt::black), 0.38), 1));
    // The pen is centred on the outline, so half a pixel of inset keeps the ring inside the widget
    // instead of cut off at its edges.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }

 private:
  QColor color_;
};

VehicleInfo::VehicleInfo(const models::Ticket& ticket, bool compact, bool placeholder,
                         QWidget* parent)
    : QWidget(parent), compact_(compact), placeholder_(placeholder) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(7);
  swatch_ = new Swatch(this);
  lines_ = new QLabel(this);
  lines_->setObjectName(QStringLiteral("vehicleInfoText"));
  // Plain text keeps a reference containing "<" or "&" from being read as markup.
  lines_->setTextFormat(Qt::PlainText);
  lines_->setWordWrap(true);
  if (compact) setTextStyle(lines_, TextStyle::bodyMedium, 700);
  row->addWidget(swatch_, 0, Qt::AlignVCenter);
  row->addWidget(lines_);
  // Only the room it needs, at the start of whatever room it is given.
  row->addStretch(1);
  setTicket(ticket);
}

// A ticket without information shows "-" if a placeholder was asked for; otherwise the whole
// widget hides.
void VehicleInfo::setTicket(const models::Ticket& ticket) {
  const bool hasInfo = models::ticketHasVehicleInfo(ticket);
  const QString text = hasInfo ? vehicleInfoLines(ticket).join(QLatin1Char('\n'))
                               : (placeholder_ ? QStringLiteral("-") : QString());
  if (text != lines_->text()) lines_->setText(text);
  // Any colour that is not blank shows the swatch; one that cannot be read leaves only the ring,
  // around a transparent circle.
  const bool swatch =
      hasInfo && !models::ticketUsesTableReference(ticket) && !core::isBlank(ticket.carColorHex);
  if (swatch) swatch_->set(vehicleSwatchColor(ticket.carColorHex), compact_ ? 14 : 18);
  setShown(swatch_, swatch);
  setShown(this, hasInfo || placeholder_);
}

// The ui:: is needed: inside the class the plain name finds this method, not the free function.
void VehicleInfo::setTextColor(const QColor& color) { ui::setTextColor(lines_, color); }

QString VehicleInfo::text() const { return lines_->text(); }

std::optional<QColor> VehicleInfo::swatchColor() const {
  // The swatch keeps its last colour while hidden, so that colour must not be returned. isHidden
  // looks at the widget's own state, and so also works before the window is shown.
  if (swatch_->isHidden()) return std::nullopt;
  return swatch_->color();
}

VehicleInfoBanner::VehicleInfoBanner(const models::Ticket& ticket, QWidget* parent)
    : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 12, 12, 0);
  auto* box = new QFrame(this);
  // The style rule below selects by this name. QLabel is a QFrame too, so a rule for QFrame alone
  // would also give the labels inside a background.
  box->setObjectName(QStringLiteral("vehicleInfoBanner"));
  box->setStyleSheet(
      QStringLiteral("QFrame#vehicleInfoBanner { background: %1; border-radius: 8px; }")
          .arg(QColor(colors::primaryContainer).name()));
  outer->addWidget(box);

  const QColor ink(colors::onPrimaryContainer);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  icon_ = new IconView(QStringLiteral("directions_car"), 24, ink, box);
  row->addWidget(icon_, 0, Qt::AlignTop | Qt::AlignLeft);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  title_ = makeLabel(QString(), TextStyle::bodyMedium, 900, ink, box);
  info_ = new VehicleInfo(ticket, false, false, box);
  info_->setTextColor(ink);
  column->addWidget(title_);
  column->addWidget(info_);
  row->addLayout(column, 1);
  // Sets the title, which is still empty, and the banner's own visibility.
  setTicket(ticket);
}

void VehicleInfoBanner::setTicket(const models::Ticket& ticket) {
  const bool table = models::ticketUsesTableReference(ticket);
  icon_->setIconName(table ? QStringLiteral("table_restaurant") : QStringLiteral("directions_car"));
  const QString title = table ? QStringLiteral("Table") : QStringLiteral("Vehicle");
  if (title != title_->text()) title_->setText(title);
  info_->setTicket(ticket);
  setShown(this, models::ticketHasVehicleInfo(ticket));
}

QString VehicleInfoBanner::title() const { return title_->text(); }

}  // namespace ui
