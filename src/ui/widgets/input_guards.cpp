#include "ui/widgets/input_guards.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace ui {

namespace {

// Enough for every list of the program; a longer one scrolls.
constexpr int kMaxVisibleRows = 30;

// The drop-down or spin box a widget is, or belongs to (a spin box's own line edit).
QWidget* valueWidgetOf(QObject* object) {
  for (auto* w = qobject_cast<QWidget*>(object); w && !w->isWindow(); w = w->parentWidget()) {
    if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) return w;
  }
  return nullptr;
}

// The rows the list of a drop-down shows, by their own heights.
int rowsHeight(const QComboBox* box, int rows) {
  const QAbstractItemView* view = box->view();
  int height = 0;
  for (int row = 0; row < rows; ++row) {
    const QModelIndex index = box->model()->index(row, box->modelColumn(), box->rootModelIndex());
    const int h = view->sizeHintForIndex(index).height();
    height += h > 0 ? h : view->visualRect(index).height();
  }
  return height;
}

// Makes a drop-down's open list tall enough for its rows: Qt measures it without the frame the
// style sheet gives the list, which hides the last row behind a scroll arrow.
void growPopup(QComboBox* box) {
  QAbstractItemView* view = box->view();
  QWidget* popup = view ? view->window() : nullptr;
  if (!popup || popup == box->window() || !popup->isVisible()) return;
  const int rows = visibleRowsOf(box);
  const int missing = rowsHeight(box, rows) - view->viewport()->height();
  if (missing <= 0) return;
  QRect geometry = popup->geometry();
  geometry.setHeight(geometry.height() + missing);
  if (const QScreen* screen = popup->screen()) {
    const QRect available = screen->availableGeometry();
    if (geometry.bottom() > available.bottom()) {
      geometry.moveBottom(available.bottom());
      if (geometry.top() < available.top()) geometry.setTop(available.top());
    }
  }
  popup->setGeometry(geometry);
  view->scrollTo(view->currentIndex());
}

class InputGuard final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Polish:
        if (auto* box = qobject_cast<QComboBox*>(watched)) {
          box->setMaxVisibleItems(kMaxVisibleRows);
          noWheelFocus(box);
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(watched)) {
          noWheelFocus(spin);
        }
        return false;
      case QEvent::Wheel: {
        QWidget* value = valueWidgetOf(watched);
        if (!value || value->hasFocus()) return false;
        // Not for this one: the page under it scrolls instead.
        event->ignore();
        return true;
      }
      case QEvent::Show: {
        auto* popup = qobject_cast<QWidget*>(watched);
        if (!popup || !popup->isWindow()) return false;
        if (auto* box = qobject_cast<QComboBox*>(popup->parentWidget())) {
          QTimer::singleShot(0, box, [target = QPointer<QComboBox>(box)] {
            if (target) growPopup(target);
          });
        }
        return false;
      }
      default:
        return false;
    }
  }

 private:
  static void noWheelFocus(QWidget* widget) {
    if (widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
  }
};

class EnterSubmitter final : public QObject {
 public:
  EnterSubmitter(QLineEdit* field, QObject* context, std::function<void()> action)
      : QObject(field), context_(context), action_(std::move(action)) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
      return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    event->accept();
    if (event->type() == QEvent::KeyPress && context_) action_();
    return true;
  }

 private:
  QPointer<QObject> context_;
  std::function<void()> action_;
};

}  // namespace

void submitOnEnter(QLineEdit* field, QObject* context, std::function<void()> action) {
  field->installEventFilter(new EnterSubmitter(field, context, std::move(action)));
}

int visibleRowsOf(const QComboBox* box) { return std::min(box->count(), box->maxVisibleItems()); }

void installInputGuards(QApplication& app) {
  static InputGuard* guard = nullptr;
  if (guard) return;
  guard = new InputGuard(&app);
  app.installEventFilter(guard);
}

}  // namespace ui
