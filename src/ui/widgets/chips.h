#pragma once

// Chips: small rounded toggle buttons in a wrapping row, to pick one value (a sale type, a
// period, a status filter) or several.
//
// Use:
//   auto* group = new ui::ChipGroup(ui::ChipGroup::Selection::single);
//   group->setObjectName("saleTypeChips");
//   group->setChips({{"table", "Table"}, {"quick", "Quick"}});   // again on refresh: in place
//   group->setSelectedKey("quick");
//   connect(group, &ui::ChipGroup::selectionChanged, this, [](const QString& key) { ... });
// Each chip is named by its key (group->chip("quick") or findChild<QPushButton*>("quick")).
// Only a click emits selectionChanged; setting the selection from the store does not.

#include <QPushButton>
#include <QString>
#include <QStringList>
#include <vector>

namespace ui {

class FlowLayout;

// One chip: a checkable pill with an optional Material icon.
class Chip : public QPushButton {
  Q_OBJECT

 public:
  Chip(const QString& text, const QString& iconName = {}, QWidget* parent = nullptr);
};

class ChipGroup : public QWidget {
  Q_OBJECT

 public:
  enum class Selection { single, multiple };
  struct Entry {
    QString key;
    QString label;
    QString iconName{};
  };

  explicit ChipGroup(Selection selection = Selection::single, QWidget* parent = nullptr);

  // Makes the chips match the entries, in their order: chips of kept keys stay (with their
  // checked state), labels are updated, others are added or removed.
  void setChips(const std::vector<Entry>& entries);
  Chip* chip(const QString& key) const;
  QStringList keys() const;

  // Single selection: the one checked key ("" for none).
  QString selectedKey() const;
  void setSelectedKey(const QString& key);
  // Multiple selection: the checked keys, in chip order.
  QStringList selectedKeys() const;
  void setSelectedKeys(const QStringList& keys);

 Q_SIGNALS:
  // The key clicked; for multiple selection, see selectedKeys() for the whole set.
  void selectionChanged(const QString& key);

 private:
  void clicked(Chip* chip);

  Selection selection_;
  FlowLayout* flow_;
  std::vector<Chip*> chips_;
};

}  // namespace ui
