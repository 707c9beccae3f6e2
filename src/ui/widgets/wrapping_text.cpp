/*
 * A read-only text edit that sizes itself to its wrapped text. New text and new widths lead to
 * fitHeight; new text and a change of layout direction lead to alignToStart.
 */
#include "ui/widgets/wrapping_text.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "ui/theme/theme.h"

namespace ui {

void alignDocumentToStart(QTextDocument* document, Qt::LayoutDirection direction) {
  QTextOption option = document->defaultTextOption();
  // AlignAbsolute stops Qt from swapping left and right for right-to-left text.
  option.setAlignment(Qt::AlignAbsolute |
                      (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
  document->setDefaultTextOption(option);
}

WrappingText::WrappingText(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::ClickFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
  document()->setDocumentMargin(0);
  setTextStyle(this, TextStyle::bodyMedium, 0, QColor(colors::onSurface));
  fitHeight();
}

void WrappingText::setValue(const QString& text) {
  // Setting the same text again would lose the user's selection.
  if (toPlainText() == text) return;
  setPlainText(text);
  // Alignment is merged into existing blocks, so it must follow setPlainText.
  alignToStart();
  fitHeight();
}

void WrappingText::changeEvent(QEvent* event) {
  QTextEdit::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) alignToStart();
}

void WrappingText::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  fitHeight();
}

void WrappingText::alignToStart() {
  alignDocumentToStart(document(), layoutDirection());
  QTextCursor all(document());
  // Uses a cursor of its own, leaving the visible selection alone.
  all.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setAlignment(document()->defaultTextOption().alignment());
  all.mergeBlockFormat(format);
}

void WrappingText::fitHeight() {
  // The width comes first, as it decides the line breaks and so the height.
  document()->setTextWidth(viewport()->width());
  const int h = static_cast<int>(std::ceil(document()->size().height()));
  // Setting the height causes another resizeEvent; it settles because the width stays the same. An
  // empty text keeps one line's height.
  if (h != height()) setFixedHeight(std::max(h, fontMetrics().height()));
}

}  // namespace ui
