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
// A label and its value ("Order note: no onion") as one block in the label's own direction,
// the value isolated in its own: the label comes first as its language reads, whatever the
// window's direction or the value's, and a wrapped value goes on after the label.
QString labelledValue(const QString& label, const QString& value);
// The text without the isolates of isolated().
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
