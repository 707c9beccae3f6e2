#include "ui/widgets/snack_bar.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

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
    const int margin = 16;
    const int width = std::max(120, std::min(560, window->width() - 2 * margin));
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - height - margin, width, height);
    raise();
  }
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
