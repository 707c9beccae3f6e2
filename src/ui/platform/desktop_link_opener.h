#pragma once

#include "app/app_services.h"

namespace ui {

// Opens http and https links in the desktop's default browser.
class DesktopLinkOpener final : public app::LinkOpener {
 public:
  bool open(const QString& url) override;
};

}  // namespace ui
