#pragma once

// A selectable text that wraps anywhere: links and file paths have no blanks to break at, and a
// label would cut them at the edge of a phone's screen. Its height follows its lines at its
// width; copying a selection gives the exact text. Aligned to the start edge of the layout
// direction (the right one in Arabic), whatever language the text is in.
//
// Use:
//   auto* path = new ui::WrappingText(parent);
//   path->setValue(QStringLiteral("/home/.../quorvel_pos_local.rescue-2026-08-08T14-03-55.db"));

#include <QTextEdit>

class QTextDocument;

namespace ui {

// The document's lines start at the start edge of `direction`.
void alignDocumentToStart(QTextDocument* document, Qt::LayoutDirection direction);

class WrappingText : public QTextEdit {
  Q_OBJECT

 public:
  explicit WrappingText(QWidget* parent = nullptr);

  void setValue(const QString& text);
  QString value() const { return toPlainText(); }

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void alignToStart();
  void fitHeight();
};

}  // namespace ui
