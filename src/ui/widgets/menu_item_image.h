#pragma once

// A menu item's picture, filling its box (cover) on light grey, or a grey fallback icon when the
// source cannot be shown. Sources: "data:image/..." (decoded in memory), "http://", "https://"
// and "blob:" (fetched through the app's image fetcher); anything else, a file path included,
// shows the fallback.
//
// Use:
//   auto* picture = new ui::MenuItemImage(scope.services().imageFetcher, item->imageDataUrl,
//                                         "restaurant_menu", 32);
//   picture->setFixedSize(96, 72);
//   picture->setSource(item->imageDataUrl);   // in place, on refresh: nothing reloads when equal
// Decoded pictures are cached by source, so rebuilding a grid does not decode them again.

#include <QByteArray>
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <optional>

namespace app {
class ImageFetcher;
}

namespace ui {

class MenuItemImage : public QWidget {
  Q_OBJECT

 public:
  MenuItemImage(std::shared_ptr<app::ImageFetcher> fetcher, const QString& source,
                const QString& fallbackIcon, double fallbackIconSize, QWidget* parent = nullptr);

  void setSource(const QString& source);
  const QString& source() const { return source_; }
  // True once a picture is shown; false while the fallback is.
  bool showsPicture() const { return !pixmap_.isNull(); }
  // True when the source's load has ended without a picture (a link that gave none, a data
  // address that did not decode, a source of no kind shown); false while it is still loading.
  bool failed() const { return failed_; }

  // Whether a source is of a kind that can be shown at all.
  static bool canShowSource(const QString& source);
  // The bytes of a data address: base64 when the header holds ";base64", else percent-decoded
  // text as UTF-8; nothing for any other source or a decoding error.
  static std::optional<QByteArray> decodeDataImage(const QString& source);

  QSize sizeHint() const override;

 Q_SIGNALS:
  // The load of the current source ended without a picture; failed() tells it from then on.
  void loadFailed();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void load();
  void showBytes(const std::optional<QByteArray>& bytes, const QString& cacheKey);
  void endLoad();

  std::shared_ptr<app::ImageFetcher> fetcher_;
  QString source_;
  QString fallbackIcon_;
  double fallbackIconSize_;
  QPixmap pixmap_;
  bool failed_ = false;
  int generation_ = 0;  // drops answers of fetches for an older source
};

}  // namespace ui
