/*
 * Loads a menu picture from its source text and paints it cropped to fill the widget, or paints an
 * icon while there is none. Setting a source clears the old pixmap and starts a load, which tries
 * the shared pixmap cache, then in-memory decoding of a data address, then the fetcher. Each load
 * has a generation number, and a fetch answer with an older number is dropped. A load that ends
 * without a picture sets the failed flag and emits the signal.
 */
#include "ui/widgets/menu_item_image.h"

#include <QCryptographicHash>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QUrl>

#include "app/app_services.h"
#include "core/text.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

namespace ui {

namespace {

// The key stays 75 characters long (11 of prefix, 64 hex digits), even for a data address that
// holds a whole picture.
QString cacheKeyOf(const QString& source) {
  return QStringLiteral("menu-image:") +
         QString::fromLatin1(
             QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

MenuItemImage::MenuItemImage(std::shared_ptr<app::ImageFetcher> fetcher, const QString& source,
                             const QString& fallbackIcon, double fallbackIconSize, QWidget* parent)
    : QWidget(parent),
      fetcher_(std::move(fetcher)),
      fallbackIcon_(fallbackIcon),
      fallbackIconSize_(fallbackIconSize) {
  // A failure found at once emits loadFailed() before a caller can connect to it; failed() still
  // reports it afterwards.
  setSource(source);
}

bool MenuItemImage::canShowSource(const QString& source) {
  const QString s = core::trimText(source);
  return s.startsWith(QStringLiteral("data:image/")) || s.startsWith(QStringLiteral("http://")) ||
         s.startsWith(QStringLiteral("https://")) || s.startsWith(QStringLiteral("blob:"));
}

std::optional<QByteArray> MenuItemImage::decodeDataImage(const QString& source) {
  if (!source.startsWith(QStringLiteral("data:image/"))) return std::nullopt;
  const qsizetype comma = source.indexOf(QLatin1Char(','));
  // An address that ends at its comma has no payload and counts as an error.
  if (comma < 0 || comma == source.size() - 1) return std::nullopt;
  const QString header = source.left(comma).toLower();
  const QString payload = source.mid(comma + 1);
  if (header.contains(QStringLiteral(";base64"))) {
    const auto decoded = QByteArray::fromBase64Encoding(
        payload.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    return decoded.decoded;
  }
  // Percent escapes must be whole and the decoded text must be UTF-8.
  const QByteArray raw = payload.toUtf8();
  for (qsizetype i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') continue;
    // Both digits must lie inside the payload: in "a%4" the sign is at 1 and the size is 3, so 1 +
    // 2 >= 3 refuses it.
    if (i + 2 >= raw.size() || !isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
        !isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
      return std::nullopt;
    }
  }
  const QByteArray bytes = QByteArray::fromPercentEncoding(raw);
  const QString text = QString::fromUtf8(bytes);
  if (text.contains(QChar::ReplacementCharacter)) return std::nullopt;
  return text.toUtf8();
}

void MenuItemImage::setSource(const QString& source) {
  const QString trimmed = core::trimText(source);
  // Generation 0 means nothing was set yet, so the constructor's call passes even when the source
  // is empty and equals source_.
  if (generation_ > 0 && trimmed == source_) return;  // a refresh with the same picture
  source_ = trimmed;
  ++generation_;
  pixmap_ = QPixmap();
  load();
  update();
}

void MenuItemImage::load() {
  failed_ = false;
  // An empty source shows the icon but is no failure: failed_ stays false and no signal goes out.
  if (source_.isEmpty()) return;
  if (!canShowSource(source_)) {
    endLoad();
    return;
  }
  const QString key = cacheKeyOf(source_);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) {
    pixmap_ = cached;
    return;
  }
  if (auto bytes = decodeDataImage(source_)) {
    showBytes(bytes, key);
    endLoad();
    return;
  }
  // A data address that did not decode ends in the fallback, as a failed network load would.
  if (source_.startsWith(QStringLiteral("data:")) || !fetcher_) {
    endLoad();
    return;
  }
  const int generation = generation_;
  // The answer may come after the widget is destroyed or has taken another source; the guarded
  // pointer and the generation number catch these two cases.
  QPointer<MenuItemImage> self(this);
  fetcher_->fetch(source_, this, [self, generation, key](std::optional<QByteArray> bytes) {
    if (!self || self->generation_ != generation) return;
    self->showBytes(bytes, key);
    self->update();
    self->endLoad();
  });
}

void MenuItemImage::endLoad() {
  failed_ = pixmap_.isNull();
  if (failed_) Q_EMIT loadFailed();
}

// Missing or undecodable bytes leave pixmap_ null, which endLoad() then reads as failure, and put
// nothing in the cache.
void MenuItemImage::showBytes(const std::optional<QByteArray>& bytes, const QString& cacheKey) {
  if (!bytes) return;
  QPixmap pixmap;
  if (!pixmap.loadFromData(*bytes) || pixmap.isNull()) return;
  QPixmapCache::insert(cacheKey, pixmap);
  pixmap_ = pixmap;
}

QSize MenuItemImage::sizeHint() const { return QSize(96, 72); }

void MenuItemImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(colors::grey100));
  if (!pixmap_.isNull()) {
    // Cover: fill the box, keep the aspect, cut what overflows, centred.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF box = size();
    const QSizeF picture = pixmap_.size() / pixmap_.devicePixelRatio();
    // The larger ratio fills both sides. A 200 x 100 picture in a 96 x 72 box gives max(0.48,
    // 0.72), is drawn 144 x 72 and starts at x = -24.
    const double scale = std::max(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF drawn = picture * scale;
    const QRectF target((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2,
                        drawn.width(), drawn.height());
    painter.setClipRect(rect());
    painter.drawPixmap(target, pixmap_, QRectF(QPointF(0, 0), pixmap_.size()));
    return;
  }
  const int side = std::max(1, qRound(fallbackIconSize_));
  const QPixmap glyph =
      materialPixmap(fallbackIcon_, side, QColor(colors::grey600), devicePixelRatioF());
  painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), glyph);
}

}  // namespace ui
