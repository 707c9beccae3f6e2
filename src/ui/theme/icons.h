#pragma once

// Material icons by name ("point_of_sale", "backspace", "login", ...), drawn from the Material
// Icons font through its ligatures, so every name of the font works without a table.
//
// Use:
//   button->setIcon(ui::materialIcon("login", Qt::white));
//   auto* icon = new ui::IconView("point_of_sale", 54, QColor(ui::colors::primary));
// Directional icons (arrows, backspace, login, logout...) are mirrored while the application is
// laid out right to left.

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

namespace ui {

// The icon font at a pixel size.
QFont iconFont(int pixelSize);
// False when the Material Icons font could not be loaded (icons then draw nothing).
bool iconFontAvailable();

// An icon that paints the glyph at whatever size it is asked for; disabled icons are faded.
QIcon materialIcon(const QString& name, const QColor& color);
QPixmap materialPixmap(const QString& name, int size, const QColor& color,
                       qreal devicePixelRatio = 1.0);

// A square view of one icon.
class IconView : public QWidget {
  Q_OBJECT

 public:
  IconView(const QString& name, int size, const QColor& color, QWidget* parent = nullptr);

  void setIconName(const QString& name);
  void setColor(const QColor& color);
  const QString& iconName() const { return name_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  int size_;
  QColor color_;
};

}  // namespace ui
