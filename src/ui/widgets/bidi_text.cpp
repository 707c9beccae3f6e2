/*
 * Controls the direction of mixed texts with invisible Unicode marks and lays out texts of several
 * lines. Isolates are put around parts of a text, found again where a text is cut, and taken out
 * when the plain text is wanted. ParagraphLayouts does its layout once, in the constructor, and
 * draw() only paints the stored result.
 */
#include "ui/widgets/bidi_text.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QRect>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr QChar kFirstStrongIsolate(0x2068);
constexpr QChar kPopIsolate(0x2069);
constexpr QChar kLeftToRightIsolate(0x2066);
constexpr QChar kRightToLeftIsolate(0x2067);
constexpr QChar kLeftToRightMark(0x200E);
constexpr QChar kRightToLeftMark(0x200F);
}  // namespace

QString isolated(const QString& part) { return kFirstStrongIsolate + part + kPopIsolate; }

// "A - B" gets an isolate around A and another around B, while the separator stays outside both
// and follows the surrounding direction. An empty text still yields one isolated, empty part.
QString isolatedParts(const QString& text, const QString& separator) {
  QStringList parts = text.split(separator);
  for (QString& part : parts) part = isolated(part);
  return parts.join(separator);
}

QString labelledValue(const QString& label, const QString& value) {
  return isolated(label) + QLatin1Char(' ') + isolatedParts(value, QStringLiteral(" - "));
}

QString inParagraphDirection(const QString& text, Qt::LayoutDirection direction) {
  return (direction == Qt::RightToLeft ? kRightToLeftMark : kLeftToRightMark) + text;
}

// Works as a stack: an opening mark is added and a pop removes the innermost. With two isolates
// opened and one closed before `position`, the first mark alone is returned. A position past the
// end reads the whole text.
QString isolatesOpenAt(const QString& text, qsizetype position) {
  QString open;
  for (qsizetype i = 0; i < std::min(position, text.size()); ++i) {
    const QChar c = text[i];
    if (c == kFirstStrongIsolate || c == kLeftToRightIsolate || c == kRightToLeftIsolate) {
      open += c;
    } else if (c == kPopIsolate && !open.isEmpty()) {
      open.chop(1);
    } else if (c == QLatin1Char('\n') || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator) {
      open.clear();  // a new paragraph closes them all
    }
  }
  return open;
}

QString withoutIsolates(QString text) {
  for (const QChar mark : {kFirstStrongIsolate, kLeftToRightIsolate, kRightToLeftIsolate,
                           kPopIsolate, kLeftToRightMark, kRightToLeftMark}) {
    text.remove(mark);
  }
  return text;
}

QString laidOutByContent(const QString& text, Qt::LayoutDirection window) {
  const bool rightToLeft = text.isRightToLeft();
  // A text without strong letters, such as "12", counts as left to right, so it is wrapped in a
  // right-to-left window and returned unchanged in the other.
  if (rightToLeft == (window == Qt::RightToLeft)) return text;
  return (rightToLeft ? kRightToLeftIsolate : kLeftToRightIsolate) + text + kPopIsolate;
}

QString laidOutByContent(const QString& text) {
  return laidOutByContent(text, QGuiApplication::layoutDirection());
}

ParagraphLayouts::ParagraphLayouts(const QString& text, const QFont& font,
                                   const QTextOption& option, int width, bool keepGlyphs) {
  // An empty text still gives one empty paragraph, and a trailing line break adds one at the end.
  for (const QStringView paragraph : QStringView(text).split(QLatin1Char('\n'))) {
    auto layout = std::make_unique<QTextLayout>(paragraph.toString(), font);
    layout->setCacheEnabled(keepGlyphs);  // else its glyphs are shaped again at every draw
    layout->setTextOption(option);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      line.setLineWidth(std::max(1, width));
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    layout->endLayout();
    // The top is taken before the height grows: paragraphs 33.2 and 20 high start at 0 and 34, and
    // the total is 54. Rounding up keeps a paragraph from overlapping the one above.
    tops_.push_back(height_);
    height_ += static_cast<int>(std::ceil(y));
    layouts_.push_back(std::move(layout));
  }
}

void ParagraphLayouts::draw(QPainter* painter, const QRect& rect) const {
  for (std::size_t i = 0; i < layouts_.size(); ++i) {
    layouts_[i]->draw(painter, rect.topLeft() + QPoint(0, tops_[i]), {}, rect);
  }
}

}  // namespace ui
