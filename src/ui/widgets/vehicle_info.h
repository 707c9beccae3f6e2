#pragma once

// The table or car reference of a ticket: "Table 12", or "Plate ABC 123" and the colour's name
// with a colour swatch. VehicleInfoBanner puts it in a tinted box titled "Table" or "Vehicle".
//
// Use:
//   auto* info = new ui::VehicleInfo(*ticket, /*compact=*/true, /*placeholder=*/true);
//   auto* banner = new ui::VehicleInfoBanner(*ticket);   // hidden without a reference
//   info->setTicket(*ticket);  banner->setTicket(*ticket);  // in place, on refresh

#include <QColor>
#include <QFrame>
#include <QStringList>

class QLabel;

namespace models {
struct Ticket;
}

namespace ui {

class IconView;

// The text lines of a ticket's reference (none without vehicle information).
QStringList vehicleInfoLines(const models::Ticket& ticket);
// A "#rrggbb" colour (the "#" optional), fully opaque; transparent when it is not six hex digits.
QColor vehicleSwatchColor(const QString& hex);

class VehicleInfo : public QWidget {
  Q_OBJECT

 public:
  VehicleInfo(const models::Ticket& ticket, bool compact, bool placeholder,
              QWidget* parent = nullptr);

  void setTicket(const models::Ticket& ticket);
  void setTextColor(const QColor& color);
  QString text() const;
  // The swatch's colour while one is shown.
  std::optional<QColor> swatchColor() const;

 private:
  class Swatch;
  bool compact_;
  bool placeholder_;
  Swatch* swatch_;
  QLabel* lines_;
};

class VehicleInfoBanner : public QWidget {
  Q_OBJECT

 public:
  explicit VehicleInfoBanner(const models::Ticket& ticket, QWidget* parent = nullptr);

  void setTicket(const models::Ticket& ticket);
  QString title() const;

 private:
  IconView* icon_;
  QLabel* title_;
  VehicleInfo* info_;
};

}  // namespace ui
