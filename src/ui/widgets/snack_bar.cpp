#include "ui/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "ui/theme/theme.h"
#include "ui/widgets/dialog_fit.h"

namespace ui {

namespace {

class SnackBar final : public QLabel {
 public:
  SnackBar(QWidget* window, const QString& text) : QLabel(text, window) {
    setObjectName(QStringLiteral("snackBar"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextStyle(this, TextStyle::bodyMedium);
    setAttribute(Qt::WA_StyledBackground);
    window->installEventFilter(this);
    place();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A hidden bar gave its band back: it is placed no more.
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden()) place();
    return false;
  }

 protected:
  void hideEvent(QHideEvent* event) override {
    QLabel::hideEvent(event);
    shrinkBack();
  }

 private:
  void place() {
    QWidget* window = parentWidget();
    // Measured with the style sheet's padding, which comes with the polish.
    ensurePolished();
    const int margin = window->width() < 600 ? 8 : 16;
    const int width = std::max(1, std::min(kMaxWidth, window->width() - 2 * margin));
    const int wanted = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    const int height = std::min(wanted, std::max(1, window->height() - 2 * margin));
    int bottom = window->height() - margin;
    // Over a dialog the bar stands clear of its texts, buttons and fields, never on them: a
    // refusal such as "Type RESET to confirm." must leave what it speaks of in view for its
    // 4 s. A dialog without a free band grows one below its buttons while the bar is shown;
    // one that cannot grow keeps at least its buttons clear.
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
      QList<QRect> buttons;
      QList<QRect> content;
      for (const QWidget* child : window->findChildren<QWidget*>()) {
        if (child == this || !child->isVisibleTo(window)) continue;
        const QRect r(child->mapTo(window, QPoint(0, 0)), child->size());
        if (qobject_cast<const QAbstractButton*>(child)) {
          buttons.append(r);
        } else if (isField(child) || qobject_cast<const QLabel*>(child)) {
          content.append(r);
        }
      }
      const std::optional<int> clearOfAll =
          lowestClearBottom(bottom, height, margin, buttons + content);
      if (!clearOfAll && growBand(dialog, height + margin)) {
        place();  // in the band it grew
        return;
      }
      const std::optional<int> clearOfButtons = lowestClearBottom(bottom, height, margin, buttons);
      bottom = clearOfAll ? *clearOfAll : clearOfButtons ? *clearOfButtons : height + margin;
    }
    setGeometry((window->width() - width) / 2, bottom - height, width, height);
    raise();
  }

  // Makes the dialog `band` taller, the new room below its content; false when it cannot (it has
  // no layout, grew already, or would not fit its window).
  bool growBand(QDialog* dialog, int band) {
    QLayout* layout = dialog->layout();
    if (!layout || grownBy_ > 0) return false;
    if (dialog->height() + band > dialogRoom(dialog).height()) return false;
    const QMargins m = layout->contentsMargins();
    layout->setContentsMargins(m.left(), m.top(), m.right(), m.bottom() + band);
    grownBy_ = band;
    fitDialogToWindow(dialog);
    return true;
  }

  void shrinkBack() {
    auto* dialog = qobject_cast<QDialog*>(parentWidget());
    QLayout* layout = dialog ? dialog->layout() : nullptr;
    if (grownBy_ <= 0 || !layout) return;
    const QMargins m = layout->contentsMargins();
    layout->setContentsMargins(m.left(), m.top(), m.right(), m.bottom() - grownBy_);
    grownBy_ = 0;
    if (dialog->isVisible()) fitDialogToWindow(dialog);
  }

  static bool isField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
  }

  // The lowest bottom edge, from `bottom` up, at which a bar of `height` overlaps none of the
  // rectangles and stays `margin` below the top; none when there is no such place.
  static std::optional<int> lowestClearBottom(int bottom, int height, int margin,
                                              const QList<QRect>& keepClear) {
    for (bool moved = true; moved;) {
      if (bottom < height + margin) return std::nullopt;
      moved = false;
      for (const QRect& r : keepClear) {
        if (r.bottom() >= bottom - height && r.top() < bottom) {
          bottom = r.top() - 4;
          moved = true;
        }
      }
    }
    return bottom;
  }

  static constexpr int kMaxWidth = 560;
  int grownBy_ = 0;  // what the dialog grew by for the bar
};

}  // namespace

QLabel* showSnackBar(QWidget* anyWidgetOfTheWindow, const QString& text, int milliseconds) {
  QWidget* window = anyWidgetOfTheWindow->window();
  for (auto* old :
       window->findChildren<QLabel*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly)) {
    old->setObjectName(QString());  // only the shown one answers to the name
    old->hide();
    old->deleteLater();
  }
  auto* bar = new SnackBar(window, text);
  bar->show();
  QTimer::singleShot(milliseconds, bar, [bar] {
    bar->hide();
    bar->deleteLater();
  });
  return bar;
}

}  // namespace ui
