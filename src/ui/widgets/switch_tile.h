#pragma once

// An on/off switch, and a row of a title and subtitle with the switch at its end: the settings'
// switches ("Deduct stock purchases from Cash on Hand", "Access all branches").
//
// Use:
//   auto* row = new ui::SwitchTile("Enable drawer pulse", QString(), "drawerPulse");
//   row->setChecked(true);                     // from the store: emits nothing
//   connect(row->switchButton(), &ui::SwitchButton::toggled, ...);   // by the user's click
// The switch (named by the third argument) is what tests click; a click on the texts toggles it
// too. It follows the layout direction: the knob sits at the end edge while on.

#include <QCheckBox>
#include <QWidget>

class QLabel;

namespace ui {

// The one look of an on/off setting. A check box underneath (two states, never a third), drawn as
// a track with a knob and hit anywhere on it, so that every on/off of the program is found and
// driven the same way.
class SwitchButton : public QCheckBox {
  Q_OBJECT

 public:
  explicit SwitchButton(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

class SwitchTile : public QWidget {
  Q_OBJECT

 public:
  SwitchTile(const QString& title, const QString& subtitle, const QString& switchName,
             QWidget* parent = nullptr);

  SwitchButton* switchButton() const { return switch_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  bool isChecked() const;
  // Sets the state without a toggled() from the user (signals blocked).
  void setChecked(bool checked);

 Q_SIGNALS:
  // The user's change only.
  void toggled(bool checked);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  SwitchButton* switch_;
  QLabel* title_;
  QLabel* subtitle_;
};

}  // namespace ui
