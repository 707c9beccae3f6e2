#pragma once

// A scrolling page that centres one content widget, at most `maxWidth` wide, inside a margin:
// the login card, the status pages, a legal document. On a phone the content takes the whole
// width less the margin; on the counter it stays at its maximum width in the middle.
//
// Use:
//   auto* card = ui::makeCard();
//   auto* page = new ui::CenteredPage(card, 420);                  // centred both ways
//   auto* doc = new ui::CenteredPage(panel, 920, 24, ui::CenteredPage::Vertical::top);

#include <QLabel>
#include <QScrollArea>

namespace ui {

class CenteredPage : public QScrollArea {
  Q_OBJECT

 public:
  enum class Vertical { center, top };

  CenteredPage(QWidget* content, int maxWidth, int margin = 24,
               Vertical vertical = Vertical::center, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }

 private:
  QWidget* content_;
};

// The label with its text centred, as the titles and lines of a centred card are.
inline QLabel* centred(QLabel* label) {
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace ui
