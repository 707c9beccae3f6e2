#include "ui/widgets/summary_tile.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

namespace ui {

// The icon on a circle of its colour at 12%.
class SummaryTile::Avatar : public QWidget {
 public:
  explicit Avatar(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

  void set(const QString& icon, const QColor& color) {
    icon_ = icon;
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color_, 0.12));
    painter.drawEllipse(rect());
    const QPixmap glyph = materialPixmap(icon_, 24, color_, devicePixelRatioF());
    painter.drawPixmap(QPoint((width() - 24) / 2, (height() - 24) / 2), glyph);
  }

 private:
  QString icon_;
  QColor color_;
};

SummaryTile::SummaryTile(const QString& label, const QString& value, const QString& iconName,
                         std::optional<QColor> color, QWidget* parent)
    : QFrame(parent) {
  markAsCard(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(12);
  avatar_ = new Avatar(this);
  row->addWidget(avatar_, 0, Qt::AlignVCenter);

  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  label_ = makeLabel(label, TextStyle::labelMedium, 0, QColor(colors::onSurfaceVariant), this);
  label_->setObjectName(QStringLiteral("summaryLabel"));
  value_ = makeLabel(value, TextStyle::titleLarge, 800, QColor(colors::onSurface), this);
  value_->setObjectName(QStringLiteral("summaryValue"));
  // The tile's width is the row's to choose; the value fits itself into it (fitValue).
  value_->setWordWrap(true);
  value_->setMinimumWidth(1);
  valueFont_ = value_->font();
  fitted_ = valueFont_;
  value_->installEventFilter(this);
  column->addWidget(label_);
  column->addWidget(value_);
  row->addLayout(column, 1);
  setIcon(iconName, color);
}

void SummaryTile::setLabel(const QString& label) {
  if (label != label_->text()) label_->setText(label);
}

void SummaryTile::setValue(const QString& value) {
  if (value == value_->text()) return;
  value_->setText(value);
  fitValue();
}

bool SummaryTile::eventFilter(QObject* watched, QEvent* event) {
  if (watched == value_ &&
      (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) {
    fitValue();
  }
  return QFrame::eventFilter(watched, event);
}

void SummaryTile::fitValue() {
  // Down to two thirds of its size; a value longer still wraps at its spaces, smaller again if
  // one of its words would not fit a line.
  constexpr qreal kSmallest = 2.0 / 3.0;
  constexpr qreal kSmallestWord = 1.0 / 3.0;
  // A font set from outside (the text scale) is the value's own size from now on. Fonts are
  // compared by what they are, not by which of their fields were set.
  if (value_->font().toString() != fitted_.toString()) valueFont_ = value_->font();
  const qreal available = value_->contentsRect().width();
  const QFontMetricsF metrics(valueFont_);
  const QString text = value_->text();
  qreal scale = 1;
  if (available > 0 && metrics.horizontalAdvance(text) > available) {
    scale = std::max(kSmallest, available / metrics.horizontalAdvance(text));
    qreal longestWord = 0;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
      longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
    }
    // A line's last pixel is rounded up: a little room is kept.
    if (longestWord * scale > available - 2) {
      scale = std::max(kSmallestWord, (available - 2) / longestWord);
    }
  }
  QFont font = valueFont_;
  if (scale < 1) {
    if (valueFont_.pixelSize() > 0) {
      font.setPixelSize(std::max(1, static_cast<int>(valueFont_.pixelSize() * scale)));
    } else {
      font.setPointSizeF(valueFont_.pointSizeF() * scale);
    }
  }
  fitted_ = font;
  if (font.toString() != value_->font().toString()) value_->setFont(font);
}

void SummaryTile::setIcon(const QString& iconName, std::optional<QColor> color) {
  avatar_->set(iconName, color.value_or(QColor(colors::primary)));
}

QString SummaryTile::label() const { return label_->text(); }
QString SummaryTile::value() const { return value_->text(); }

}  // namespace ui
