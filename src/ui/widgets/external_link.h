#pragma once

// Opening a link in the system's browser, through the app's link opener.
//
// Use:
//   ui::openExternalLink(scope.services(), info.downloadUrl);
// The link is trimmed; an empty link, and any link that is not http or https, is not opened.
// Nothing is reported either way.

#include <QString>

namespace app {
struct AppServices;
}

namespace ui {

// An absolute http or https address with a host.
bool isWebLink(const QString& url);
void openExternalLink(const app::AppServices& services, const QString& url);

}  // namespace ui
