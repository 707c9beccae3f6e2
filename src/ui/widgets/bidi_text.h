#pragma once

// Mixed texts (a number and a Latin name inside an Arabic line, a count before English words in
// a right-to-left window) laid out by their own content: each part is isolated, so that the
// words of one part never run together with the number beside it.
//
// Use:
//   const QString line = ui::isolated(QString::number(qty)) + " x " + ui::isolated(name);
//   button->setText(ui::laidOutByContent("2 new orders"));   // left to right even in Arabic
// The isolates are invisible; texts that are compared or stored keep their plain form: only what
// is drawn is isolated.

#include <QString>
#include <QTextLayout>
#include <Qt>
#include <memory>
#include <vector>

class QFont;
class QPainter;
class QRect;
class QTextOption;

namespace ui {

// The part between a first-strong isolate and its end: its direction comes from its own first
// letter, and it sits as one block in the line around it.
QString isolated(const QString& part);
// Each part between `separator`s isolated (a title "Quorvel - نقاط البيع").
QString isolatedParts(const QString& text, const QString& separator);
// A label and its value ("Order note: no onion") for a line of the direction it is drawn in:
// the label first as that direction reads (at the right of an Arabic line, as the quantity of
// an item line is), then the value's parts (between " - ") each isolated in its own direction,
// so that a wrapped value goes on in order and a count written after Arabic words ("2x") stays
// with them.
QString labelledValue(const QString& label, const QString& value);
// The text for a label that takes its paragraph's direction from its first letter (a plain
// QLabel, an ElidedLabel): a mark of `direction` before it.
QString inParagraphDirection(const QString& text, Qt::LayoutDirection direction);
// The isolates of isolated() and the others still open at `position` of the text, in order: put
// before a piece of the text cut at `position`, they keep its parts in their directions.
QString isolatesOpenAt(const QString& text, qsizetype position);
// The text without the isolates of isolated() and the marks of inParagraphDirection().
QString withoutIsolates(QString text);
// The text as one block in the direction of its first strong letter when that is not the
// window's (an English count in an Arabic window reads "2 new orders"); else the text itself.
// Buttons and other styled texts are drawn in the application's direction: this is the way to
// keep a mixed text in its own.
QString laidOutByContent(const QString& text, Qt::LayoutDirection window);
QString laidOutByContent(const QString& text);

// A text's lines ('\n'), each laid out as a paragraph of its own under the one before and
// wrapped at `width`. Laid out as one text with line separators, Qt put the isolated parts of
// a right-to-left text's lines in the wrong places from the second line on (and over each other
// on the first): texts of several mixed lines are laid out with this.
class ParagraphLayouts {
 public:
  ParagraphLayouts(const QString& text, const QFont& font, const QTextOption& option, int width,
                   bool keepGlyphs = false);
  int height() const { return height_; }
  int count() const { return static_cast<int>(layouts_.size()); }
  const QTextLayout& paragraph(int index) const { return *layouts_[index]; }
  // Drawn from the top left of `rect`, clipped to it.
  void draw(QPainter* painter, const QRect& rect) const;

 private:
  std::vector<std::unique_ptr<QTextLayout>> layouts_;
  std::vector<int> tops_;
  int height_ = 0;
};

}  // namespace ui
