#include "ui/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "ui/theme/theme.h"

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
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return false;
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
    // Over a dialog the bar stands above its buttons and fields, never on them: a refusal such
    // as "Type RESET to confirm." must leave the field it speaks of in view for its 4 s. A dialog
    // without a free band that low keeps at least its buttons clear.
    if (qobject_cast<QDialog*>(window)) {
      QList<QRect> buttons;
      QList<QRect> fields;
      for (const QWidget* child : window->findChildren<QWidget*>()) {
        if (child == this || !child->isVisibleTo(window)) continue;
        const QRect r(child->mapTo(window, QPoint(0, 0)), child->size());
        if (qobject_cast<const QAbstractButton*>(child)) {
          buttons.append(r);
        } else if (isField(child)) {
          fields.append(r);
        }
      }
      const std::optional<int> clearOfAll =
          lowestClearBottom(bottom, height, margin, buttons + fields);
      const std::optional<int> clearOfButtons = lowestClearBottom(bottom, height, margin, buttons);
      bottom = clearOfAll ? *clearOfAll : clearOfButtons ? *clearOfButtons : height + margin;
    }
    setGeometry((window->width() - width) / 2, bottom - height, width, height);
    raise();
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
