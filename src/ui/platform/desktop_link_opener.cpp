#include "ui/platform/desktop_link_opener.h"

#include <QDesktopServices>
#include <QUrl>

#include "core/text.h"
#include "ui/widgets/external_link.h"

namespace ui {

bool DesktopLinkOpener::open(const QString& url) {
  // Checked here as well: a file: or custom-scheme link would start a program.
  if (!isWebLink(url)) return false;
  return QDesktopServices::openUrl(QUrl(core::trimText(url), QUrl::StrictMode));
}

}  // namespace ui
