/*
 * Joins the version compiled in through QV_APP_VERSION with a platform name picked by the
 * preprocessor, and shows the line in a centred, muted label.
 */
#include "ui/widgets/app_version_stamp.h"

#include "ui/theme/theme.h"

namespace ui {

// The macro must expand to a string literal, since QStringLiteral takes nothing else.
QString installedAppVersion() { return QStringLiteral(QV_APP_VERSION); }

QString currentAppVersionStamp() {
#if defined(Q_OS_WIN)
  const QString platform = QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
  const QString platform = QStringLiteral("macOS");
#else
  const QString platform = QStringLiteral("Linux");
#endif
  return QStringLiteral("Version ") + installedAppVersion() + QStringLiteral(" - ") + platform;
}

AppVersionStamp::AppVersionStamp(QWidget* parent) : QLabel(currentAppVersionStamp(), parent) {
  setObjectName(QStringLiteral("appVersionStamp"));
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  setTextStyle(this, TextStyle::bodySmall, 700, QColor(colors::muted));
}

}  // namespace ui
