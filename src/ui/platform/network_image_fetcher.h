#pragma once

#include <QHash>
#include <memory>

#include "app/app_services.h"

class QNetworkAccessManager;

namespace ui {

// Fetches menu pictures over http and https. Answers are limited in size and time; other
// schemes (blob: from the web build) are answered with nothing at once.
class NetworkImageFetcher final : public app::ImageFetcher {
 public:
  NetworkImageFetcher();
  ~NetworkImageFetcher() override;

  void fetch(const QString& url, QObject* context, Done done) override;

  static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
  static constexpr int kTimeoutMs = 15000;

 private:
  std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace ui
