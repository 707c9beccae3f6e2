#pragma once

// A card with a header row (icon, title, subtitle, chevron) that opens and closes the body
// below it: settings sections, an order's details, a receipt's lines.
//
// Use:
//   auto* tile = new ui::ExpandableTile("Printers", "2 configured", "print");
//   tile->bodyLayout()->addWidget(printerList);
//   tile->setExpanded(true);
//   connect(tile, &ui::ExpandableTile::expandedChanged, ...);
// The header is the button named "expandableTileHeader"; the open state survives refreshes
// because the tile is kept and only its texts are updated (setTitle, setSubtitle).

#include <QFrame>

class QLabel;
class QAbstractButton;
class QVBoxLayout;

namespace ui {

class IconView;

class ExpandableTile : public QFrame {
  Q_OBJECT

 public:
  ExpandableTile(const QString& title, const QString& subtitle = {}, const QString& iconName = {},
                 QWidget* parent = nullptr);

  QVBoxLayout* bodyLayout() const { return bodyLayout_; }
  QWidget* body() const { return body_; }
  QAbstractButton* header() const { return header_; }

  void setTitle(const QString& title);
  void setSubtitle(const QString& subtitle);
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);

 Q_SIGNALS:
  void expandedChanged(bool expanded);

 private:
  QAbstractButton* header_;
  QLabel* title_;
  QLabel* subtitle_;
  IconView* chevron_;
  QWidget* body_;
  QVBoxLayout* bodyLayout_;
  bool expanded_ = false;
};

}  // namespace ui
