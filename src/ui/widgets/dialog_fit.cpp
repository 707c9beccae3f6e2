#include "ui/widgets/dialog_fit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>

namespace ui {

namespace {

constexpr char kWidthProperty[] = "qvDialogWidth";
constexpr char kRefitPending[] = "qvDialogRefitPending";
// Room left around a dialog: a phone keeps more of its narrow width for the dialog.
constexpr int kMargin = 16;
constexpr int kPhoneMargin = 8;
// What a scrolling part keeps of its height however short the window is.
constexpr int kMinimumScrollHeight = 72;

// The height content needs in an area `width` wide. While the area may show its scroll bar it is
// measured as if it did: content that wraps (chips, texts) is no shorter at the narrower width,
// so an area given this height never keeps a bar it does not need.
int contentHeightForWidth(const QAbstractScrollArea* area, const QWidget* content, int width) {
  if (!content) return 0;
  if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
    width -= content->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  }
  width = std::max(1, width);
  const int forWidth = content->hasHeightForWidth() ? content->heightForWidth(width) : -1;
  return forWidth >= 0 ? forWidth : content->sizeHint().height();
}

class DialogFitter final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::LayoutRequest) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow()) return false;
    if (type == QEvent::Show) {
      fitDialogToWindow(dialog);
    } else if (dialog->isVisible() && !dialog->property(kRefitPending).toBool()) {
      // After the layout has taken the change in.
      dialog->setProperty(kRefitPending, true);
      QTimer::singleShot(0, dialog, [target = QPointer<QDialog>(dialog)] {
        if (!target) return;
        target->setProperty(kRefitPending, false);
        if (target->isVisible()) fitDialogToWindow(target);
      });
    }
    return false;
  }
};

}  // namespace

DialogScrollArea::DialogScrollArea(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("dialogScroll"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QSize DialogScrollArea::sizeHint() const {
  const QWidget* content = widget();
  if (!content) return QScrollArea::sizeHint();
  const int frame = 2 * frameWidth();
  const int width = content->sizeHint().width() + frame;
  return QSize(width, contentHeightForWidth(this, content, width - frame) + frame);
}

QSize DialogScrollArea::minimumSizeHint() const {
  const QWidget* content = widget();
  if (!content) return QScrollArea::minimumSizeHint();
  const int frame = 2 * frameWidth();
  const int width = content->minimumSizeHint().width() + frame;
  const int full = contentHeightForWidth(this, content, std::max(1, width - frame)) + frame;
  return QSize(width, std::min(full, kMinimumScrollHeight));
}

bool DialogScrollArea::hasHeightForWidth() const { return widget() != nullptr; }

int DialogScrollArea::heightForWidth(int width) const {
  const int frame = 2 * frameWidth();
  return contentHeightForWidth(this, widget(), std::max(1, width - frame)) + frame;
}

bool DialogScrollArea::eventFilter(QObject* watched, QEvent* event) {
  // Content that grows or shrinks (an error line, a part shown) asks the dialog for room again.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

void setDialogWidth(QDialog* dialog, int width) { dialog->setProperty(kWidthProperty, width); }

QRect dialogRoom(const QDialog* dialog) {
  const QWidget* host = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
  QRect room;
  if (host) {
    room = QRect(host->mapToGlobal(QPoint(0, 0)), host->size());
  } else if (const QScreen* screen =
                 dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen()) {
    room = screen->availableGeometry();
  } else {
    return QRect(0, 0, dialog->width(), dialog->height());
  }
  const int margin = room.width() < 600 ? kPhoneMargin : kMargin;
  return room.adjusted(margin, margin, -margin, -margin);
}

void fitDialogToWindow(QDialog* dialog) {
  dialog->ensurePolished();
  QLayout* layout = dialog->layout();
  if (layout) layout->activate();
  const QRect room = dialogRoom(dialog);
  const int asked = dialog->property(kWidthProperty).toInt();
  const QSize hint = dialog->sizeHint();
  int width = asked > 0 ? asked : hint.width();
  width = std::min(std::max(width, dialog->minimumSizeHint().width()), room.width());
  width = std::max(1, width);
  int height =
      layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : hint.height();
  // Where the whole content fits, its scrolling parts show no bar (and are measured without one
  // at the next fit, which their change asks for); where it does not, they scroll.
  const Qt::ScrollBarPolicy bars =
      height <= room.height() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  for (auto* area : dialog->findChildren<DialogScrollArea*>()) {
    if (area->verticalScrollBarPolicy() == bars) continue;
    area->setVerticalScrollBarPolicy(bars);
    area->updateGeometry();
  }
  height = std::max(1, std::min(height, room.height()));
  // A layout's minimum still wins over the room: a dialog that cannot scroll is never squeezed
  // into overlapping its own fields.
  const QSize size = QSize(width, height).expandedTo(dialog->minimumSize());
  QPoint topLeft = room.center() - QPoint(width / 2, height / 2);
  topLeft.setX(std::clamp(topLeft.x(), room.left(), std::max(room.left(), room.right() - width)));
  topLeft.setY(std::clamp(topLeft.y(), room.top(), std::max(room.top(), room.bottom() - height)));
  const QRect wanted(topLeft, size);
  if (dialog->geometry() != wanted) dialog->setGeometry(wanted);
}

void installDialogFitting(QApplication& app) {
  static DialogFitter* fitter = nullptr;
  if (fitter) return;
  fitter = new DialogFitter(&app);
  app.installEventFilter(fitter);
}

}  // namespace ui
