#pragma once

// The building blocks of the settings pages: the scrolling page with its headline, the titled
// card that groups a page's controls, a switch row, an icon row with two lines, and a field or
// dropdown with its label above it.
//
// Use:
//   auto* page = new ui::SettingsPage(this);            // a QScrollArea filling the screen
//   page->setHeadline("Printer");
//   auto* card = new ui::SettingsCard("Printers");
//   page->addCard(card);
//   auto* failover = new ui::SwitchRow("Printer failover", "If the main printer fails, ...");
//   failover->toggle()->setObjectName("printerFailover");
//   card->body()->addWidget(failover);

#include <QFrame>
#include <QScrollArea>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QHBoxLayout;
class QVBoxLayout;

namespace ui {

class IconView;

class SettingsPage : public QScrollArea {
  Q_OBJECT

 public:
  explicit SettingsPage(QWidget* parent = nullptr);
  void setHeadline(const QString& text);
  QLabel* headline() const { return headline_; }
  void addCard(QWidget* card);

 private:
  QVBoxLayout* column_;
  QLabel* headline_;
};

// A card holding, in one column aligned at the start, its title in a large bold style (none when
// the title is empty) and then its children.
class SettingsCard : public QFrame {
  Q_OBJECT

 public:
  explicit SettingsCard(const QString& title, QWidget* parent = nullptr);
  QVBoxLayout* body() const { return body_; }
  QLabel* title() const { return title_; }

 private:
  QVBoxLayout* body_;
  QLabel* title_;
};

// A row with a title, an optional second line and a switch at its end.
class SwitchRow : public QWidget {
  Q_OBJECT

 public:
  SwitchRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);
  QCheckBox* toggle() const { return toggle_; }
  QLabel* subtitle() const { return subtitle_; }
  // Shows the value without emitting toggled.
  void setValue(bool on);

 private:
  QCheckBox* toggle_;
  QLabel* subtitle_;
};

// A row with an icon, a title and a second line; extra widgets go at its end (trailing()).
class InfoRow : public QWidget {
  Q_OBJECT

 public:
  InfoRow(const QString& iconName, const QColor& iconColor, const QString& title,
          const QString& subtitle = {}, QWidget* parent = nullptr);
  void setTexts(const QString& title, const QString& subtitle);
  void setIcon(const QString& iconName, const QColor& color);
  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  void addTrailing(QWidget* widget);

 private:
  IconView* icon_;
  QLabel* title_;
  QLabel* subtitle_;
  QHBoxLayout* row_;
};

// A label above a field; both are added to `layout`. The label is returned for translation.
QLabel* addLabelled(QVBoxLayout* layout, const QString& label, QWidget* field,
                    const QString& hint = {});
// Takes a row out of its layout for good: hidden and unnamed at once (so that nothing finds it
// by name any more), deleted once the event that dropped it is over.
void retireWidget(QWidget* widget);
// A dropdown entry by its data; -1 when none has it.
int comboIndexOf(const QComboBox* combo, const QString& value);
// Selects the entry of `value` (none when there is no such entry) without emitting signals.
void syncCombo(QComboBox* combo, const QString& value);
// A field that stores its trimmed text on every change: reloaded only when the stored value is
// not what it shows (another store, another device) and the user is not typing in it.
void syncTrimmedEdit(QLineEdit* field, const QString& stored);

}  // namespace ui
