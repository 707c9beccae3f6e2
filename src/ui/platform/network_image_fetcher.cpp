/*
 * Downloads a picture and hands its bytes, or nothing on failure, to the callback, provided the
 * context object still lives.
 */
#include "ui/platform/network_image_fetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include "ui/widgets/external_link.h"

namespace ui {

NetworkImageFetcher::NetworkImageFetcher() : network_(std::make_unique<QNetworkAccessManager>()) {
  network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  network_->setTransferTimeout(kTimeoutMs);
}

NetworkImageFetcher::~NetworkImageFetcher() = default;

void NetworkImageFetcher::fetch(const QString& url, QObject* context, Done done) {
  QPointer<QObject> guard(context);
  if (!isWebLink(url)) {
    // Answered from the event loop, so the callback does not run inside fetch() here either.
    QTimer::singleShot(0, context, [done = std::move(done)] { done(std::nullopt); });
    return;
  }
  QNetworkRequest request{QUrl(url)};
  QNetworkReply* reply = network_->get(request);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [reply](qint64 received, qint64) {
                     // Aborting ends in finished with an error set, so an oversized answer is
                     // reported as nothing there.
                     if (received > kMaxBytes) reply->abort();
                   });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, guard, done = std::move(done)] {
    reply->deleteLater();
    // The reply is already due for deletion here, so a vanished context leaks nothing.
    if (!guard) return;
    if (reply->error() != QNetworkReply::NoError) {
      done(std::nullopt);
      return;
    }
    const QByteArray bytes = reply->readAll();
    // Checked again on the whole body: more than 8 * 1024 * 1024 = 8388608 bytes counts as no
    // picture.
    if (bytes.isEmpty() || bytes.size() > kMaxBytes) {
      done(std::nullopt);
      return;
    }
    done(bytes);
  });
}

}  // namespace ui
