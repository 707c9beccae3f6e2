/*
 * Keeps a row of toggle buttons in step with a list of entries. The buttons themselves hold the
 * state: a chip's key is its object name and its selection is its checked flag, so lookups and
 * selection queries read the widgets in chips_. A click goes through clicked(), which settles a
 * single choice before it emits the signal.
 */
#include "ui/widgets/chips.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/flow_layout.h"

namespace ui {

Chip::Chip(const QString& text, const QString& iconName, QWidget* parent)
    : QPushButton(text, parent) {
  setCheckable(true);
  // Never the button Enter presses in a dialog: Enter in a field belongs to the field.
  setAutoDefault(false);
  setProperty("chip", true);
  setCursor(Qt::PointingHandCursor);
  if (!iconName.isEmpty()) {
    setIcon(materialIcon(iconName, QColor(colors::onSurfaceVariant)));
  }
  setTextStyle(this, TextStyle::labelLarge);
}

ChipGroup::ChipGroup(Selection selection, QWidget* parent)
    : QWidget(parent), selection_(selection), flow_(new FlowLayout(this, 8)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ChipGroup::setChips(const std::vector<Entry>& entries) {
  // Built while chips_ still holds the old row, so chip() can find the chips to keep. With a row
  // a, b and entries b, c, this becomes the old b and a new c, and a is retired below.
  std::vector<Chip*> next;
  next.reserve(entries.size());
  for (const Entry& entry : entries) {
    Chip* found = chip(entry.key);
    if (!found) {
      found = new Chip(entry.label, entry.iconName, this);
      found->setObjectName(entry.key);
      connect(found, &QPushButton::clicked, this, [this, found] { clicked(found); });
    } else if (found->text() != entry.label) {
      found->setText(entry.label);
    }
    next.push_back(found);
  }
  for (Chip* old : chips_) {
    if (std::find(next.begin(), next.end(), old) == next.end()) {
      old->hide();
      // Deletion waits for the event loop; until then the cleared name keeps findChild() from
      // returning this chip for its old key.
      old->deleteLater();
      old->setObjectName(QString());
    }
  }
  if (next == chips_) return;
  // Re-add in the new order; a layout only moves the widgets it holds.
  while (QLayoutItem* item = flow_->takeAt(0)) delete item;
  for (Chip* c : next) {
    flow_->addWidget(c);
    c->show();
  }
  chips_ = std::move(next);
}

Chip* ChipGroup::chip(const QString& key) const {
  for (Chip* c : chips_) {
    if (c->objectName() == key) return c;
  }
  return nullptr;
}

QStringList ChipGroup::keys() const {
  QStringList keys;
  for (const Chip* c : chips_) keys.append(c->objectName());
  return keys;
}

QString ChipGroup::selectedKey() const {
  for (const Chip* c : chips_) {
    if (c->isChecked()) return c->objectName();
  }
  return QString();
}

void ChipGroup::setSelectedKey(const QString& key) {
  // A key that no chip has unchecks the whole row.
  for (Chip* c : chips_) c->setChecked(c->objectName() == key);
}

QStringList ChipGroup::selectedKeys() const {
  QStringList keys;
  for (const Chip* c : chips_) {
    if (c->isChecked()) keys.append(c->objectName());
  }
  return keys;
}

void ChipGroup::setSelectedKeys(const QStringList& keys) {
  for (Chip* c : chips_) c->setChecked(keys.contains(c->objectName()));
}

void ChipGroup::clicked(Chip* chip) {
  // Qt has already toggled the clicked chip by now. setChecked() does not emit clicked(), so the
  // loop cannot re-enter this method.
  if (selection_ == Selection::single) {
    // A chip of a single choice stays on when clicked again.
    for (Chip* c : chips_) c->setChecked(c == chip);
  }
  Q_EMIT selectionChanged(chip->objectName());
}

}  // namespace ui
