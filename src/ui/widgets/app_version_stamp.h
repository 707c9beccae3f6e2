#pragma once

// The small centred "Version v0.1.13+16 - Linux" line of the login screens.
//
// Use:
//   column->addWidget(new ui::AppVersionStamp);

#include <QLabel>

namespace ui {

// The installed version, as the update check compares it ("v0.1.13+16").
QString installedAppVersion();
// "Version " + the installed version + " - " + the platform the program was built for.
QString currentAppVersionStamp();

class AppVersionStamp : public QLabel {
  Q_OBJECT

 public:
  explicit AppVersionStamp(QWidget* parent = nullptr);
};

}  // namespace ui
