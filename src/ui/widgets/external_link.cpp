/*
 * Hands a link to the app's opener only after trimming it and checking its scheme and host.
 */
#include "ui/widgets/external_link.h"

#include <QUrl>

#include "app/app_services.h"
#include "core/text.h"

namespace ui {

bool isWebLink(const QString& url) {
  const QUrl parsed(core::trimText(url), QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme().toLower();
  // Text without a scheme, such as "shop/menu", parses as a relative path and fails here.
  return (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
         !parsed.host().isEmpty();
}

void openExternalLink(const app::AppServices& services, const QString& url) {
  const QString link = core::trimText(url);
  if (link.isEmpty() || !isWebLink(link) || !services.linkOpener) return;
  services.linkOpener->open(link);
}

}  // namespace ui
