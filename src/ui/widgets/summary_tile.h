#pragma once

// A card with an icon in a tinted circle, a small label and a large bold value: the figures of
// dashboards and the books ("Net sales", "OMR 12.500"). A value too long for the tile is written
// smaller, and past that wraps at its spaces: it is never cut.
//
// Use:
//   auto* tile = new ui::SummaryTile("Open orders", "4", "receipt_long");   // primary colour
//   auto* cash = new ui::SummaryTile("Cash", "OMR 3.000", "payments", QColor(0xFF16A34A));
//   tile->setValue("5");   // in place, on refresh

#include <QColor>
#include <QFont>
#include <QFrame>
#include <optional>

class QLabel;

namespace ui {

class IconView;

class SummaryTile : public QFrame {
  Q_OBJECT

 public:
  SummaryTile(const QString& label, const QString& value, const QString& iconName,
              std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

  void setLabel(const QString& label);
  void setValue(const QString& value);
  void setIcon(const QString& iconName, std::optional<QColor> color = std::nullopt);
  QString label() const;
  QString value() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Avatar;
  void fitValue();

  Avatar* avatar_;
  QLabel* label_;
  QLabel* value_;
  QFont valueFont_;  // the value's own size, before any fitting
  QFont fitted_;     // the font fitting gave it last
};

}  // namespace ui
