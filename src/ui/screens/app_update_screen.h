#pragma once

#include <QDialog>
#include <QWidget>

#include "app/app_services.h"

namespace ui {

// The whole window while the installed version must be updated: the versions, the release
// notes and the download button; there is no way past it. The owner opens the link on
// downloadRequested() (ui::openExternalLink).
class AppUpdateRequiredScreen : public QWidget {
  Q_OBJECT

 public:
  explicit AppUpdateRequiredScreen(const app::AppUpdateInfo& info, QWidget* parent = nullptr);

 Q_SIGNALS:
  void downloadRequested();
};

// The one-time "Update available" dialog. "Later" closes it; "Download update" (only with a
// link) closes it and then emits downloadRequested().
class UpdateAvailableDialog : public QDialog {
  Q_OBJECT

 public:
  explicit UpdateAvailableDialog(const app::AppUpdateInfo& info, QWidget* parent = nullptr);

 Q_SIGNALS:
  void downloadRequested();
};

// Shows the dialog over `parent` without waiting for it, and opens the download link through
// the link opener when asked. Returns the dialog (deleted when it closes).
UpdateAvailableDialog* showUpdateAvailableDialog(QWidget* parent, const app::AppUpdateInfo& info,
                                                 const app::AppServices& services);

}  // namespace ui
