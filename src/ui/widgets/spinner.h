#pragma once

// A turning circular progress indicator, for work that waits (loading, a sign-in).
//
// Use:
//   auto* spinner = new ui::Spinner(36);   // diameter in pixels; primary colour
// It turns only while it is visible.

#include <QColor>
#include <QWidget>

class QTimer;

namespace ui {

class Spinner : public QWidget {
  Q_OBJECT

 public:
  explicit Spinner(int diameter = 36, QWidget* parent = nullptr);

  void setColor(const QColor& color);
  bool isTurning() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int diameter_;
  QColor color_;
  QTimer* timer_;
  int angle_ = 0;
};

}  // namespace ui
