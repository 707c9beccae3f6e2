#pragma once

// A pill-shaped label: the text in a colour on a 12% tint of it ("Paid", "Open", "Cancelled").
//
// Use:
//   auto* badge = new ui::StatusBadge("Paid", QColor(0xFF16A34A));
//   badge->setBadge("Partial", QColor(0xFFD97706));   // in place, on refresh

#include <QColor>
#include <QLabel>

namespace ui {

class StatusBadge : public QLabel {
  Q_OBJECT

 public:
  StatusBadge(const QString& text, const QColor& color, QWidget* parent = nullptr);

  void setBadge(const QString& text, const QColor& color);
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

}  // namespace ui
