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

#include <QAbstractButton>
#include <QWidget>

class QLabel;

namespace ui {

class SwitchButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SwitchButton(QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class SwitchTile : public QWidget {
  Q_OBJECT

 public:
  SwitchTile(const QString& title, const QString& subtitle, const QString& switchName,
             QWidget* parent = nullptr);

  SwitchButton* switchButton() const { return switch_; }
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
