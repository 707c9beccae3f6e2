#include "ui/widgets/fitted_text.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include "ui/widgets/bidi_text.h"

namespace ui {

namespace {

constexpr int kSmallestPixelSize = 8;

// The alignment is kept with AlignAbsolute, which keeps the theme from turning it, and is made
// visual here by the widget's direction.
Qt::Alignment visualAlignmentOf(const QLabel& label) {
  const Qt::Alignment logical = label.alignment() & ~Qt::AlignAbsolute;
  return QStyle::visualAlignment(label.layoutDirection(), logical);
}

}  // namespace

void setTextAlignment(QLabel* label, Qt::Alignment alignment) {
  label->setAlignment(alignment | Qt::AlignAbsolute);
}

QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines) {
  if (text.isEmpty() || maxLines <= 0 || width <= 0) return {};
  const QFontMetrics metrics(font);
  QString flat = text;
  flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(flat, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() + 1 == maxLines) {
      // The last line takes the rest of the text, cut with an ellipsis when it does not fit.
      QString rest = flat.mid(line.textStart());
      rest.replace(QChar::LineSeparator, QLatin1Char(' '));
      lines.push_back(isolatesOpenAt(flat, line.textStart()) +
                      metrics.elidedText(rest, Qt::ElideRight, width));
      break;
    }
    // Each line is drawn alone: a part isolated in its own direction that goes on from the line
    // before is isolated again, or its words would take the line's direction ("2x" drawn as
    // "x ... 2").
    lines.push_back(isolatesOpenAt(flat, line.textStart()) +
                    flat.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

int drawElidedText(QPainter* painter, const QRect& rect, const QString& text, const QFont& font,
                   int maxLines, Qt::Alignment alignment, Qt::LayoutDirection direction) {
  const QStringList lines = elidedLines(text, font, rect.width(), maxLines);
  if (lines.isEmpty()) return 0;
  const QFontMetrics metrics(font);
  // The text keeps the direction of its own language (an English name on an Arabic screen reads
  // left to right); only its place in the box follows the screen.
  const Qt::LayoutDirection reading = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  const int lineHeight = metrics.lineSpacing();
  if (painter) {
    painter->save();
    painter->setFont(font);
    const Qt::Alignment horizontal =
        (alignment & Qt::AlignAbsolute)
            ? (alignment & Qt::AlignHorizontal_Mask) | Qt::AlignAbsolute
            : QStyle::visualAlignment(direction, alignment & Qt::AlignHorizontal_Mask);
    int y = rect.top();
    for (const QString& line : lines) {
      painter->drawText(
          QRect(rect.left(), y, rect.width(), lineHeight),
          static_cast<int>(horizontal | Qt::AlignVCenter) |
              (reading == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight),
          line);
      y += lineHeight;
    }
    painter->restore();
  }
  return static_cast<int>(lines.size()) * lineHeight;
}

// --------------------------------------------------------------------------------- ElidedLabel

ElidedLabel::ElidedLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(text, parent), maxLines_(maxLines) {
  setTextFormat(Qt::PlainText);
  setTextAlignment(this, Qt::AlignLeading | Qt::AlignTop);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int ElidedLabel::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return drawElidedText(nullptr, QRect(0, 0, width - m.left() - m.right(), 0), text(), font(),
                        maxLines_, alignment(), layoutDirection()) +
         m.top() + m.bottom();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  const int width = std::min(metrics.horizontalAdvance(text()) + 2, 320);
  return QSize(width, std::max(heightForWidth(width), 0));
}

bool ElidedLabel::isElided() const {
  const QRect inside = contentsRect();
  const auto height = [&](int lines) {
    return drawElidedText(nullptr, QRect(0, 0, inside.width(), 0), text(), font(), lines,
                          alignment(), layoutDirection());
  };
  // As many lines as there are characters always hold the whole text.
  return height(maxLines_) < height(static_cast<int>(text().size()) + 1);
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(24, QFontMetrics(font()).lineSpacing()); }

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  drawElidedText(&painter, contentsRect(), text(), font(), maxLines_, visualAlignmentOf(*this),
                 layoutDirection());
}

// ------------------------------------------------------------------------------------ FitLabel

FitLabel::FitLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setProperty("qvElides", true);  // the font shrinks (and the text is cut last) to fit
  setTextAlignment(this, Qt::AlignLeading | Qt::AlignVCenter);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize FitLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return QSize(metrics.horizontalAdvance(text()) + 4, metrics.height());
}

QSize FitLabel::minimumSizeHint() const { return QSize(16, QFontMetrics(font()).height()); }

void FitLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QFont shown = font();
  const int width = contentsRect().width();
  int pixels = shown.pixelSize() > 0 ? shown.pixelSize() : QFontInfo(shown).pixelSize();
  while (pixels > kSmallestPixelSize && QFontMetrics(shown).horizontalAdvance(text()) > width) {
    shown.setPixelSize(--pixels);
  }
  painter.setFont(shown);
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  const Qt::Alignment horizontal = visualAlignmentOf(*this) & Qt::AlignHorizontal_Mask;
  painter.drawText(
      contentsRect(),
      static_cast<int>(horizontal | Qt::AlignVCenter) |
          (text().isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight),
      text());
}

}  // namespace ui
