/*
 * Searches the widgets of a shown window for layout faults and saves pictures of it.
 * layoutFaults() runs checkWindow() on the window and on each dialog from openDialogs(), and every
 * check appends to one shared fault list, which describe() turns into text. checkWindow() looks at
 * labels and buttons one by one, then checkTree() walks the hierarchy for overlapping siblings.
 * Hidden widgets are skipped and current geometry is read as it stands, so the window must be
 * shown and settleLayout() run first.
 */
#include "support/layout_check.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextEdit>

namespace testsupport {

namespace {

// Slack in pixels for rounding: siblings that share a 1 px strip pass, a 2 px strip is reported.
constexpr int kTolerance = 1;

QString nameOf(const QWidget* w) {
  return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                   : w->objectName();
}

// Climbs from the widget to its nearest window, that window included, and prepends each name so
// the outermost comes first: a button "ok" in "panel" in the window "main" gives "main/panel/ok".
QString pathOf(const QWidget* w) {
  QStringList parts;
  for (const QWidget* p = w; p; p = p->isWindow() ? nullptr : p->parentWidget()) {
    parts.prepend(nameOf(p));
  }
  return parts.join(QLatin1Char('/'));
}

// Width x height, then the position. A negative coordinate keeps its sign after the plus: 80 by 24
// at (10, -5) reads "80x24+10+-5".
QString rectText(const QRect& r) {
  return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Screen coordinates, so that widgets with different parents can be compared.
QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The property counts when the widget or any ancestor up to its window has it, so setting it on a
// container covers all that is inside. An unset property reads as false.
bool flagged(const QWidget* w, const char* property) {
  for (const QWidget* p = w; p; p = p->isWindow() ? nullptr : p->parentWidget()) {
    if (p->property(property).toBool()) return true;
  }
  return false;
}

// Widgets made of parts of their own (a field's clear button, a drop-down's arrow): looked at as
// one.
bool composite(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QCalendarWidget*>(w) ||
         qobject_cast<const QTabBar*>(w) || qobject_cast<const QScrollBar*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
         qobject_cast<const QAbstractItemView*>(w);
}

// Starts at the parent, so a composite is not inside itself, and stops before the window, which is
// not tested.
bool insideComposite(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
    if (composite(p)) return true;
  }
  return false;
}

// Labels whose height depends on their width are measured at their current width, where only
// height or a long word can fail; the others are held to their size hint in both directions.
void checkLabel(const QLabel* label, std::vector<LayoutFault>& faults) {
  if (label->text().isEmpty() || flagged(label, "qvElides")) return;
  if (!label->pixmap().isNull()) return;
  const QFontMetrics metrics(label->font());
  // Only the word check below uses this narrower room; the height and hint checks compare whole
  // label sizes, since heightForWidth() and sizeHint() already count the margins.
  const QRect inside = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                      -label->margin(), -label->margin());
  if (label->hasHeightForWidth()) {
    const int needed = label->heightForWidth(label->width());
    if (needed > label->height() + kTolerance) {
      faults.push_back({pathOf(label), QStringLiteral("\"%1\" needs %2 px of height, has %3")
                                           .arg(label->text())
                                           .arg(needed)
                                           .arg(label->height())});
    }
    // A word longer than the line is not broken: it runs out of the label.
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    if (!label->wordWrap()) return;
    // Each word is measured alone. With 60 px inside, a word of 61 px passes and one of 62 px is
    // reported; the first such word ends the search, so a label gives at most one word fault.
    for (const QString& word : label->text().split(spaces, Qt::SkipEmptyParts)) {
      if (metrics.horizontalAdvance(word) > inside.width() + kTolerance) {
        faults.push_back({pathOf(label), QStringLiteral("the word \"%1\" of \"%2\" is wider (%3) "
                                                        "than its label (%4)")
                                             .arg(word, label->text())
                                             .arg(metrics.horizontalAdvance(word))
                                             .arg(inside.width())});
        break;
      }
    }
    return;
  }
  const QSize hint = label->sizeHint();
  if (hint.width() > label->width() + kTolerance || hint.height() > label->height() + kTolerance) {
    faults.push_back({pathOf(label), QStringLiteral("\"%1\" needs %2x%3, has %4x%5")
                                         .arg(label->text())
                                         .arg(hint.width())
                                         .arg(hint.height())
                                         .arg(label->width())
                                         .arg(label->height())});
  }
}

// A button's text as it is drawn: "&&" shows one ampersand, a lone "&" marks the shortcut and
// shows nothing.
QString shownText(QString text) {
  // Double ampersands are parked as a control character so that removing the lone ones can't touch
  // them: "Save && E&xit" becomes "Save \x01 E&xit", then "Save \x01 Exit", and at last "Save &
  // Exit".
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  return text.replace(QChar(1), QLatin1Char('&'));
}

void checkButtonText(const QAbstractButton* button, std::vector<LayoutFault>& faults) {
  if (button->text().isEmpty() || flagged(button, "qvElides")) return;
  auto fault = [&](int needed, int has) {
    faults.push_back({pathOf(button), QStringLiteral("\"%1\" needs %2 px of width, has %3")
                                          .arg(button->text())
                                          .arg(needed)
                                          .arg(has)});
  };
  // Push buttons are measured by text and icon against the contents rectangle of their style;
  // other buttons, such as check boxes, fall through to their size hint.
  if (const auto* push = qobject_cast<const QPushButton*>(button)) {
    // The text and its icon within what the style leaves inside the padding (the style's own
    // least width of a button is no need of the text).
    QStyleOptionButton option;
    // Copies state, rectangle, font metrics and palette from the button. Text, icon and flatness
    // are not part of initFrom() and are filled in below, so the style sees the button as it is.
    option.initFrom(push);
    option.text = push->text();
    option.icon = push->icon();
    option.iconSize = push->iconSize();
    if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
    const QRect inside =
        push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
    int needed = push->fontMetrics().horizontalAdvance(shownText(push->text()));
    // With text of 50 px and an icon 16 px wide, needed is 50 + 16 + 4 = 70.
    if (!push->icon().isNull()) needed += push->iconSize().width() + 4;
    if (needed > inside.width() + kTolerance) fault(needed, inside.width());
    if (push->fontMetrics().height() > push->height()) fault(needed, push->height());
    return;
  }
  const QSize hint = button->sizeHint();
  if (hint.width() > button->width() + kTolerance) fault(hint.width(), button->width());
}

// A button must be whole within each view around it up to its window; inside a scroll area it
// may scroll out of view.
void checkButtonPlace(const QAbstractButton* button, std::vector<LayoutFault>& faults) {
  // The climb compares the button with each ancestor in turn and ends at the first that cuts it,
  // at a scroll area's viewport, or after the window, so a button gives at most one place fault.
  const QRect rect = globalRect(button);
  for (const QWidget* p = button->parentWidget(); p; p = p->parentWidget()) {
    // Scrolled contents are children of the viewport, so the viewport is the ancestor to
    // recognise. This comes before the containment test, or a button scrolled out of view would be
    // reported.
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
        area && area->viewport() == p) {
      return;
    }
    const QRect around = globalRect(p).adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance);
    if (!around.contains(rect)) {
      faults.push_back(
          {pathOf(button), QStringLiteral("%1 lies outside %2 (%3)")
                               .arg(rectText(rect), nameOf(p), rectText(globalRect(p)))});
      return;
    }
    if (p->isWindow()) return;
  }
}

// Compares each pair of visible siblings once, then descends into each of them. Composites end the
// descent, as their inner parts may lie over one another.
void checkTree(QWidget* parent, std::vector<LayoutFault>& faults) {
  if (composite(parent)) return;
  QWidget* contents = parent;
  // A scroll area's contents hang under its viewport; going there also leaves out its scroll bars.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(parent)) contents = area->viewport();
  std::vector<QWidget*> shown;
  for (QObject* o : contents->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    // Dialogs can be children too, but they are windows with their own coordinates, and
    // layoutFaults() checks them separately.
    if (!w || w->isWindow() || !w->isVisible()) continue;
    shown.push_back(w);
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // The exemption covers only the overlap with siblings; the overlay's own children are still
    // checked by the recursion below.
    if (shown[i]->property("qvOverlay").toBool()) continue;
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      if (shown[j]->property("qvOverlay").toBool()) continue;
      // Siblings share their parent's coordinates, so geometry() compares directly. Both
      // directions must exceed the tolerance: widgets that merely touch along an edge do not
      // count.
      const QRect both = shown[i]->geometry().intersected(shown[j]->geometry());
      if (both.width() > kTolerance && both.height() > kTolerance) {
        faults.push_back(
            {pathOf(shown[i]), QStringLiteral("overlaps %1 (%2 and %3)")
                                   .arg(nameOf(shown[j]), rectText(shown[i]->geometry()),
                                        rectText(shown[j]->geometry()))});
      }
    }
  }
  for (QWidget* w : shown) checkTree(w, faults);
}

void checkWindow(QWidget& window, std::vector<LayoutFault>& faults) {
  for (auto* label : window.findChildren<QLabel*>()) {
    // findChildren() searches all depths and enters child dialogs as well. The window() test keeps
    // those out, or their faults would be listed twice.
    if (label->isVisible() && !insideComposite(label) && label->window() == &window) {
      checkLabel(label, faults);
    }
  }
  for (auto* button : window.findChildren<QAbstractButton*>()) {
    if (!button->isVisible() || insideComposite(button) || button->window() != &window) continue;
    checkButtonText(button, faults);
    checkButtonPlace(button, faults);
  }
  checkTree(&window, faults);
}

}  // namespace

void settleLayout() {
  for (int round = 0; round < 6; ++round) {
    QApplication::processEvents();
    // Delivers layout requests still queued for any widget, including those posted during the pass
    // just run; each can cause another in a parent, hence the repeated rounds. The number of
    // rounds is fixed, so the loop ends even if a layout keeps asking.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  QApplication::processEvents();
}

std::vector<QDialog*> openDialogs(const QWidget& window) {
  std::vector<QDialog*> dialogs;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(top);
    if (!dialog || !dialog->isVisible() || !dialog->parentWidget()) continue;
    // Only dialogs whose parent belongs to this very window count; one opened over another dialog
    // has that dialog as its window and is left out.
    if (dialog->parentWidget()->window() == &window) dialogs.push_back(dialog);
  }
  return dialogs;
}

std::vector<LayoutFault> layoutFaults(QWidget& window) {
  std::vector<LayoutFault> faults;
  checkWindow(window, faults);
  const QRect room = globalRect(&window);
  for (QDialog* dialog : openDialogs(window)) {
    // No tolerance here: a dialog even one pixel past the window's edge is reported. Its contents
    // are checked either way.
    if (!room.contains(globalRect(dialog))) {
      faults.push_back({pathOf(dialog), QStringLiteral("the dialog %1 lies outside the window %2")
                                            .arg(rectText(globalRect(dialog)), rectText(room))});
    }
    checkWindow(*dialog, faults);
  }
  return faults;
}

QString describe(const std::vector<LayoutFault>& faults) {
  QStringList lines;
  for (const LayoutFault& f : faults) lines << f.widget + QStringLiteral(": ") + f.problem;
  return lines.join(QLatin1Char('\n'));
}

QString saveWindowPicture(QWidget& window, const QString& name) {
  // Painted afresh, not taken from the window's backing store (which the platform may clip to
  // its screen).
  auto paint = [](QWidget& w) {
    // A new pixmap has undefined contents, so it is filled before rendering; places the widget
    // doesn't paint come out white.
    QPixmap pixmap(w.size());
    pixmap.fill(Qt::white);
    w.render(&pixmap);
    return pixmap;
  };
  QPixmap picture = paint(window);
  {
    // The block ends the painter before the picture is saved.
    QPainter painter(&picture);
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    for (QDialog* dialog : openDialogs(window)) {
      // A dim veil between the window and its dialog, as a modal dialog has.
      painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
      // Subtracting the window's origin turns the dialog's screen position into one within the
      // picture: a window at (100, 50) and a dialog at (160, 90) give (60, 40). With several
      // dialogs, each veil also dims those drawn earlier.
      painter.drawPixmap(dialog->mapToGlobal(QPoint(0, 0)) - origin, paint(*dialog));
    }
  }
  const QString dir = QStringLiteral(QV_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  // An empty string tells the caller that saving failed.
  return picture.save(file) ? file : QString();
}

}  // namespace testsupport
