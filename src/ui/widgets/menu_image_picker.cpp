/*
 * Lets the user choose a picture file and turns it into a JPEG data address. pick() marks the
 * picker busy and waits for the dialog's future, a pool thread runs encodeFile(), and a queued
 * call brings the result back to deliver(), which clears busy and emits finished(). A cancelled
 * choice skips the encoding and delivers an empty result.
 */
#include "ui/widgets/menu_image_picker.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

#include "persistence/file_dialogs.h"
#include "ui/qt_file_dialogs.h"

namespace ui {

namespace {

std::vector<persistence::FileTypeFilter> imageFilters() {
  return {
      {QStringLiteral("Image files (*.jpg *.jpeg *.png *.bmp *.gif)"),
       QStringLiteral("*.jpg *.jpeg *.png *.bmp *.gif")},
      {QStringLiteral("All files (*.*)"), QStringLiteral("*.*")},
  };
}

// Rounds half to even, as the picture's size has always been rounded.
int roundedSide(double value) { return std::max(1, static_cast<int>(std::nearbyint(value))); }

}  // namespace

MenuImagePicker::MenuImagePicker(std::shared_ptr<persistence::FileDialogs> dialogs, QWidget* window)
    : QObject(window), dialogs_(std::move(dialogs)), window_(window) {}

void MenuImagePicker::pick() {
  if (busy_) return;
  busy_ = true;
  Q_EMIT busyChanged(true);
  QFuture<std::optional<QString>> chosen;
  if (dialogs_) {
    chosen = dialogs_->chooseOpenPath(QDir::homePath(), imageFilters());
  } else {
    auto dialogs = std::make_shared<QtFileDialogs>(window_);
    dialogs->setOpenTitle(QStringLiteral("Choose menu item image"));
    chosen = dialogs->chooseOpenPath(QDir::homePath(), imageFilters());
  }
  // Passing this as the context runs the continuation in the picker's own thread, and not at all
  // once the picker is gone.
  chosen.then(this, [this](std::optional<QString> path) {
    if (!path || path->isEmpty()) {
      deliver({});
      return;
    }
    encodeInBackground(*path);
  });
}

void MenuImagePicker::encodeInBackground(const QString& path) {
  // The picker can be destroyed while the file is being encoded. The pool thread only carries this
  // pointer along, and the queued call tests it.
  QPointer<MenuImagePicker> self(this);
  QThreadPool::globalInstance()->start([self, path] {
    MenuImageResult result = encodeFile(path);
    // Back on the UI thread, where the pointer can be checked safely.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, result] {
          if (self) self->deliver(result);
        },
        Qt::QueuedConnection);
  });
}

void MenuImagePicker::deliver(const MenuImageResult& result) {
  // Cleared before the signals, so a slot on either one can call pick() again.
  busy_ = false;
  Q_EMIT busyChanged(false);
  Q_EMIT finished(result);
}

MenuImageResult MenuImagePicker::encodeFile(const QString& path) {
  QImageReader reader(path);
  reader.setAllocationLimit(kAllocationLimitMegabytes);
  // Applies the orientation stored in the file, so photos taken sideways come out upright.
  reader.setAutoTransform(true);
  if (!reader.canRead()) return {std::nullopt, QStringLiteral("This file is not a picture.")};
  const QSize size = reader.size();
  const double pixels = size.isValid() ? double(size.width()) * double(size.height()) : 0;
  // Four bytes a pixel: 8192 x 8192 is exactly 256 MB and passes, 10000 x 8000 is refused. A
  // format that does not tell its size counts as 0 here and is left to the reader's own limit.
  if (pixels * 4 > double(kAllocationLimitMegabytes) * 1024 * 1024) {
    return {std::nullopt, QStringLiteral("This picture is too large to open.")};
  }
  QImage source;
  if (!reader.read(&source) || source.isNull()) {
    const bool tooLarge = reader.error() == QImageReader::InvalidDataError && pixels == 0;
    return {std::nullopt, tooLarge ? QStringLiteral("This picture is too large to open.")
                                   : QStringLiteral("This picture could not be read.")};
  }
  const int longest = std::max(source.width(), source.height());
  // Only ever shrinks: 3000 x 2000 gets scale 0.3 and becomes 900 x 600, while 400 x 300 keeps its
  // size. A side that would round to 0 is kept at 1.
  const double scale = std::min(1.0, double(kLongestSide) / double(longest));
  const QSize target(roundedSide(source.width() * scale), roundedSide(source.height() * scale));
  QImage canvas(target, QImage::Format_RGB32);
  // JPEG has no transparency, so see-through parts need a background.
  canvas.fill(Qt::white);
  {
    // The painter's scope ends before the canvas is encoded, which finishes the drawing first.
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), target), source);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(kJpegQuality);
  if (!writer.write(canvas) || bytes.isEmpty()) {
    return {std::nullopt, QStringLiteral("This picture could not be read.")};
  }
  return {QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64()), {}};
}

}  // namespace ui
