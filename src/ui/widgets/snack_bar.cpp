#include "ui/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <algorithm>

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
    // Over a dialog the bar stands above its buttons, never on them.
    if (qobject_cast<QDialog*>(window)) {
      const auto buttons = window->findChildren<QAbstractButton*>();
      for (bool moved = true; moved && bottom > height + margin;) {
        moved = false;
        for (const QAbstractButton* button : buttons) {
          if (!button->isVisibleTo(window)) continue;
          const QRect r(button->mapTo(window, QPoint(0, 0)), button->size());
          if (r.bottom() >= bottom - height && r.top() < bottom) {
            bottom = r.top() - 4;
            moved = true;
          }
        }
      }
      bottom = std::max(bottom, height + margin);
    }
    setGeometry((window->width() - width) / 2, bottom - height, width, height);
    raise();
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
