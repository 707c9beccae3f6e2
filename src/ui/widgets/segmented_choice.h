#pragma once

// A choice of one of a few values shown side by side in one rounded frame (table or car, ...):
// the chosen segment is filled, a click on another chooses it.
//
// Use:
//   auto* mode = new ui::SegmentedChoice;
//   mode->addSegment("table", "Table No", "table_restaurant")->setObjectName("modeTable");
//   mode->setSelectedKey("table");
//   connect(mode, &ui::SegmentedChoice::selectionChanged, this, [](const QString& key) { ... });
// Only a click emits selectionChanged; setSelectedKey does not.

#include <QFrame>
#include <QString>
#include <vector>

class QHBoxLayout;
class QPushButton;

namespace ui {

class SegmentedChoice : public QFrame {
  Q_OBJECT

 public:
  explicit SegmentedChoice(QWidget* parent = nullptr);

  QPushButton* addSegment(const QString& key, const QString& text, const QString& iconName = {});
  QString selectedKey() const { return selected_; }
  void setSelectedKey(const QString& key);

 Q_SIGNALS:
  void selectionChanged(const QString& key);

 private:
  struct Segment {
    QString key;
    QPushButton* button;
  };
  QHBoxLayout* row_;
  std::vector<Segment> segments_;
  QString selected_;
};

}  // namespace ui
