#pragma once

// The white title bar at the top of a page: the title at the start, actions at the end.
//
// Use:
//   auto* bar = new ui::AppBar("Quorvel");
//   bar->addAction(ui::makeButton("Home", ui::ButtonKind::text, "home"));
//   bar->addLeading(backButton);   // before the title (a back button)

#include <QFrame>

class QHBoxLayout;
class QLabel;

namespace ui {

class AppBar : public QFrame {
  Q_OBJECT

 public:
  explicit AppBar(const QString& title, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QString title() const;
  void addAction(QWidget* action);
  void addLeading(QWidget* widget);

 private:
  QLabel* title_;
  QHBoxLayout* row_;
};

}  // namespace ui
