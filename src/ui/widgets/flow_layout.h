#pragma once

// A layout that places its items in rows and wraps to the next row when the width runs out
// (chips, tags, small buttons). Follows the widget's layout direction.
//
// Use:
//   auto* flow = new ui::FlowLayout(container, /*spacing=*/8);
//   flow->addWidget(chip);

#include <QLayout>
#include <QList>

namespace ui {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
};

}  // namespace ui
