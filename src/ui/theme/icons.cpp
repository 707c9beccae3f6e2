/*
 * Draws icons from the Material Icons font, as a QIcon, a pixmap or a widget. All three end in
 * paintGlyph, which draws the icon's name as text and relies on the font to turn it into one
 * glyph. Directional icons are mirrored there when the application runs right to left. Pixmaps go
 * through the shared QPixmapCache, while direct painting draws the glyph afresh. Until the font is
 * available, nothing is drawn.
 */
#include "ui/theme/icons.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>

namespace ui {

namespace {

// Both the availability check and the font itself use this name, so the two can't disagree about
// the family.
const QString& iconFamily() {
  static const QString family = QStringLiteral("Material Icons");
  return family;
}

// Icons that point along the reading direction and so turn round in Arabic.
bool isDirectional(const QString& name) {
  static const QSet<QString> names{
      QStringLiteral("arrow_back"),
      QStringLiteral("arrow_forward"),
      QStringLiteral("arrow_back_ios"),
      QStringLiteral("arrow_forward_ios"),
      QStringLiteral("backspace"),
      QStringLiteral("chevron_left"),
      QStringLiteral("chevron_right"),
      QStringLiteral("exit_to_app"),
      QStringLiteral("keyboard_arrow_left"),
      QStringLiteral("keyboard_arrow_right"),
      QStringLiteral("login"),
      QStringLiteral("logout"),
      QStringLiteral("navigate_before"),
      QStringLiteral("navigate_next"),
      QStringLiteral("redo"),
      QStringLiteral("reply"),
      QStringLiteral("send"),
      QStringLiteral("undo"),
  };
  return names.contains(name);
}

// Paints one glyph in the largest square centred in the rectangle. Without the font it leaves the
// area untouched, because the name would otherwise appear as plain letters.
void paintGlyph(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
  if (!iconFontAvailable() || name.isEmpty() || rect.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const qreal side = std::min(rect.width(), rect.height());
  const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
  if (QGuiApplication::isRightToLeft() && isDirectional(name)) {
    // Mirrors about the box's own centre, so the glyph stays in place: with the centre at x = 12,
    // a point at x = 4 lands at x = 20. Without the two moves it would flip about the painter's
    // origin and leave the box.
    painter.translate(box.center());
    painter.scale(-1, 1);
    painter.translate(-box.center());
  }
  // A font's pixel size must be above zero, and a side under half a pixel would round to 0.
  painter.setFont(iconFont(std::max(1, qRound(side))));
  painter.setPen(color);
  painter.drawText(box, Qt::AlignCenter, name);
  painter.restore();
}

// Lets QIcon ask for the glyph at whatever size it needs. Only the disabled mode changes the look;
// the on/off state is ignored.
class MaterialIconEngine final : public QIconEngine {
 public:
  MaterialIconEngine(QString name, QColor color) : name_(std::move(name)), color_(color) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor color = color_;
    // Scales the colour's own alpha instead of replacing it: an opaque colour drops to 0.38, a
    // half transparent one to 0.19.
    if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.38);
    paintGlyph(*painter, rect, name_, color);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    QColor color = color_;
    if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.38);
    // Square glyphs, centred in the size asked for; drawn once per size and colour.
    const int side = std::min(size.width(), size.height());
    const QPixmap glyph = materialPixmap(name_, side, color, 1.0);
    if (size.width() == size.height()) return glyph;
    // For 24 x 16 the glyph is 16 x 16 and is drawn at (4, 0), with the rest left transparent.
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.drawPixmap((size.width() - side) / 2, (size.height() - side) / 2, glyph);
    return pixmap;
  }

  // QIcon owns its engine and may delete it, so a copy needs an engine of its own.
  QIconEngine* clone() const override { return new MaterialIconEngine(name_, color_); }
  QString key() const override { return QStringLiteral("quorvel-material"); }

 private:
  QString name_;
  QColor color_;
};

}  // namespace

QFont iconFont(int pixelSize) {
  QFont font(iconFamily());
  font.setPixelSize(pixelSize);
  // No other font may stand in for a glyph: a missing icon must not turn into its name.
  font.setStyleStrategy(QFont::NoFontMerging);
  return font;
}

bool iconFontAvailable() {
  // Asked on every paint; the font database answers through fontconfig, which is slow. Once the
  // font is there it stays, so only a yes is remembered.
  static bool available = false;
  if (!available) available = QFontDatabase::hasFamily(iconFamily());
  return available;
}

QIcon materialIcon(const QString& name, const QColor& color) {
  return QIcon(new MaterialIconEngine(name, color));
}

// The size is in logical pixels: 24 at a ratio of 1.5 makes a pixmap of 36 device pixels. The
// cache key holds device pixels, colour with alpha, and whether the glyph is mirrored, so a change
// of layout direction doesn't bring back a glyph facing the wrong way.
QPixmap materialPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
  const int pixels = std::max(1, qRound(size * devicePixelRatio));
  // Lists draw the same few icons on every paint.
  const QString key = QStringLiteral("material:%1:%2:%3:%4")
                          .arg(name)
                          .arg(pixels)
                          .arg(color.rgba())
                          .arg(QGuiApplication::isRightToLeft() && isDirectional(name));
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) {
    // The ratio isn't part of the key: 24 at 2.0 and 48 at 1.0 share one entry, so each caller
    // sets its own ratio on its copy.
    cached.setDevicePixelRatio(devicePixelRatio);
    return cached;
  }
  QPixmap pixmap(pixels, pixels);
  pixmap.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is cached and returned.
    QPainter painter(&pixmap);
    paintGlyph(painter, QRectF(0, 0, pixels, pixels), name, color);
  }
  // Without the font the pixmap is blank; caching it would keep the icon blank after the font is
  // loaded.
  if (iconFontAvailable()) QPixmapCache::insert(key, pixmap);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

// The widget's size is fixed here; later changes of name or colour only repaint it.
IconView::IconView(const QString& name, int size, const QColor& color, QWidget* parent)
    : QWidget(parent), name_(name), size_(size), color_(color) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void IconView::setIconName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  update();
}

void IconView::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

QSize IconView::sizeHint() const { return QSize(size_, size_); }

void IconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintGlyph(painter, rect(), name_, color_);
}

}  // namespace ui
