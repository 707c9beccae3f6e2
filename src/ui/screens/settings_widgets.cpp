/*
 * Implements the shared parts of the settings pages and the helpers that bring controls in line
 * with stored values. A page keeps its cards between a headline and a closing stretch, and cards
 * and rows hide the labels that have no text. The setters and sync helpers are made for repeated
 * refreshes: they compare first and write only on a difference, and the switch and dropdown
 * versions also block signals, so showing a stored value is not taken for an edit by the user.
 */
#include "ui/screens/settings_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/text.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/switch_tile.h"

namespace ui {

SettingsPage::SettingsPage(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("settingsPageContent"));
  setWidget(content);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(16, 16, 16, 16);
  column_->setSpacing(12);
  headline_ = makeLabel(QString(), TextStyle::headlineSmall, 700, QColor(colors::onSurface));
  headline_->setObjectName(QStringLiteral("settingsHeadline"));
  column_->addWidget(headline_);
  // This stretch must stay the last item: it keeps the cards packed at the top when the page is
  // taller than they are, and addCard counts on it.
  column_->addStretch(1);
}

void SettingsPage::setHeadline(const QString& text) {
  if (headline_->text() != text) headline_->setText(text);
}

// Inserts just before the closing stretch, so cards appear in the order they were added. On a new
// page the column holds headline and stretch, count 2, and the first card goes to index 1.
void SettingsPage::addCard(QWidget* card) { column_->insertWidget(column_->count() - 1, card); }

SettingsCard::SettingsCard(const QString& title, QWidget* parent) : QFrame(parent) {
  markAsCard(this);
  body_ = new QVBoxLayout(this);
  body_->setContentsMargins(16, 16, 16, 16);
  body_->setSpacing(10);
  title_ = makeLabel(title, TextStyle::titleLarge, 700, QColor(colors::onSurface), this);
  body_->addWidget(title_);
  // The label is hidden, not left out, so title() returns a valid pointer for an untitled card
  // too.
  if (title.isEmpty()) title_->hide();
}

SwitchRow::SwitchRow(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* titleLabel = makeLabel(title, TextStyle::bodyLarge, 0, QColor(colors::onSurface), this);
  texts->addWidget(titleLabel);
  subtitle_ = makeLabel(subtitle, TextStyle::bodySmall, 0, QColor(colors::onSurfaceVariant), this);
  texts->addWidget(subtitle_);
  if (subtitle.isEmpty()) subtitle_->hide();
  row->addLayout(texts, 1);
  toggle_ = new SwitchButton(this);
  toggle_->setAccessibleName(title);
  row->addWidget(toggle_, 0, Qt::AlignVCenter);
}

void SwitchRow::setValue(bool on) {
  if (toggle_->isChecked() == on) return;
  // Blocks the toggled signal until the function returns; otherwise a slot that stores the user's
  // choice would run on a mere refresh.
  const QSignalBlocker quiet(toggle_);
  toggle_->setChecked(on);
}

InfoRow::InfoRow(const QString& iconName, const QColor& iconColor, const QString& title,
                 const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 2, 0, 2);
  row_->setSpacing(12);
  icon_ = new IconView(iconName, 24, iconColor, this);
  row_->addWidget(icon_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = makeLabel(title, TextStyle::bodyLarge, 0, QColor(colors::onSurface), this);
  texts->addWidget(title_);
  subtitle_ = makeLabel(subtitle, TextStyle::bodySmall, 0, QColor(colors::onSurfaceVariant), this);
  texts->addWidget(subtitle_);
  subtitle_->setVisible(!subtitle.isEmpty());
  row_->addLayout(texts, 1);
}

void InfoRow::setTexts(const QString& title, const QString& subtitle) {
  if (title_->text() != title) title_->setText(title);
  if (subtitle_->text() != subtitle) subtitle_->setText(subtitle);
  // Acts only when the hidden state and the new text disagree: a hidden line that gets "Ready" is
  // shown, a shown line that gets an empty text is hidden. isHidden() is asked because isVisible()
  // is also false whenever a parent is not on screen.
  if (subtitle_->isHidden() == !subtitle.isEmpty()) subtitle_->setVisible(!subtitle.isEmpty());
}

void InfoRow::setIcon(const QString& iconName, const QColor& color) {
  icon_->setIconName(iconName);
  icon_->setColor(color);
}

// The texts hold the row's stretch, so widgets added here line up at the end in the order of the
// calls.
void InfoRow::addTrailing(QWidget* widget) { row_->addWidget(widget, 0, Qt::AlignVCenter); }

QLabel* addLabelled(QVBoxLayout* layout, const QString& label, QWidget* field,
                    const QString& hint) {
  auto* caption = makeLabel(label, TextStyle::labelLarge, 0, QColor(colors::onSurfaceVariant));
  caption->setBuddy(field);
  layout->addWidget(caption);
  layout->addWidget(field);
  if (!hint.isEmpty()) {
    layout->addWidget(makeLabel(hint, TextStyle::bodySmall, 0, QColor(colors::muted)));
  }
  return caption;
}

void retireWidget(QWidget* widget) {
  if (QWidget* parent = widget->parentWidget(); parent && parent->layout()) {
    parent->layout()->removeWidget(widget);
  }
  widget->hide();
  widget->setObjectName(QString());
  // The children lose their names too, as a rebuilt row may reuse them before this one is deleted.
  for (QObject* inner : widget->findChildren<QObject*>()) inner->setObjectName(QString());
  widget->deleteLater();
}

int comboIndexOf(const QComboBox* combo, const QString& value) {
  for (int i = 0; i < combo->count(); ++i) {
    // Matches the entry's data, not its visible text, so translated captions do not matter. With
    // duplicates the first one wins.
    if (combo->itemData(i).toString() == value) return i;
  }
  return -1;
}

void syncCombo(QComboBox* combo, const QString& value) {
  const int index = comboIndexOf(combo, value);
  if (combo->currentIndex() == index) return;
  const QSignalBlocker quiet(combo);
  combo->setCurrentIndex(index);
}

void syncTrimmedEdit(QLineEdit* field, const QString& stored) {
  // Comparing trimmed text leaves "Cafe " alone while "Cafe" is stored, so the space is not taken
  // away. Signals are not blocked here: setText emits textChanged.
  if (field->hasFocus() || core::trimText(field->text()) == stored) return;
  field->setText(stored);
}

}  // namespace ui
