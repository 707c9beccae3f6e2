#pragma once

// Texts that must fit a fixed box: a label cut to a number of lines with an ellipsis (item
// names, notes), and a one-line label whose font shrinks until the text fits (amounts).
//
// Use:
//   auto* name = new ui::ElidedLabel(item->name, 2);   // at most two lines, "..." when cut
//   auto* total = new ui::FitLabel("OMR 1,234.500");   // one line, smaller font when narrow
//   ui::drawElidedText(&painter, rect, text, font, 2, Qt::AlignLeading, option.direction);
// Both are QLabels: text() is the whole text, whatever is shown. Their alignment is taken in the
// widget's layout direction (leading is the right edge of an Arabic screen) whatever language
// the text itself is in; set it with setTextAlignment.

#include <QLabel>

class QPainter;

namespace ui {

// Lays `text` out in lines of `rect`'s width, at most `maxLines` of them, the last ending in an
// ellipsis when text is left over, and draws them from the top of `rect` when a painter is
// given. The height used. `alignment` may use AlignLeading/AlignTrailing.
int drawElidedText(QPainter* painter, const QRect& rect, const QString& text, const QFont& font,
                   int maxLines, Qt::Alignment alignment, Qt::LayoutDirection direction);

// The lines drawElidedText() draws, each a text of its own in the direction of `text`'s first
// letter.
QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines);

// Alignment in the layout direction for the two labels below (AlignLeading, AlignTrailing, ...).
void setTextAlignment(QLabel* label, Qt::Alignment alignment);

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Whether the text is cut at the label's present width.
  bool isElided() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int maxLines_;
};

class FitLabel : public QLabel {
  Q_OBJECT

 public:
  explicit FitLabel(const QString& text = {}, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui
