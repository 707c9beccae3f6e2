/*
 * Keeps pages in a stacked widget whose index order is the navigation order: index 0 is the root
 * and the last index is the page on top. The static push() and pop() climb the parent chain to
 * find the stack, and fall back to separate windows when there is none. Changes to the pages end
 * with pagesChanged, sent once the new current page is set.
 */
#include "ui/widgets/page_stack.h"

namespace ui {

namespace {

// Property set on windows that push() opened, so that pop() closes one of those and not some other
// window around the widget.
constexpr const char* kOwnWindow = "qvOwnPageWindow";

// The page of `stack` that holds `widget` (a direct child of the stack), or null.
QWidget* pageHolding(const PageStack* stack, const QWidget* widget) {
  for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
    if (w->parentWidget() == stack) return w;
  }
  return nullptr;
}

}  // namespace

PageStack::PageStack(QWidget* root, QWidget* parent) : QStackedWidget(parent) {
  setObjectName(QStringLiteral("pageStack"));
  if (root) addWidget(root);
}

PageStack* PageStack::of(const QWidget* widget) {
  for (auto* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* stack = qobject_cast<PageStack*>(w)) return stack;
  }
  return nullptr;
}

void PageStack::push(QWidget* from, QWidget* page) {
  if (auto* stack = of(from)) {
    stack->pushPage(page);
    return;
  }
  page->setParent(nullptr);
  // Without a stack nobody owns the page, so closing the window has to delete it.
  page->setAttribute(Qt::WA_DeleteOnClose);
  page->setProperty(kOwnWindow, true);
  if (from && from->window()) page->resize(from->window()->size());
  page->show();
}

void PageStack::pop(QWidget* from) {
  if (auto* stack = of(from)) {
    if (QWidget* page = pageHolding(stack, from)) stack->popPage(page);
    return;
  }
  for (auto* w = from; w; w = w->parentWidget()) {
    if (w->property(kOwnWindow).toBool()) {
      w->close();
      return;
    }
  }
}

void PageStack::pushPage(QWidget* page) {
  addWidget(page);
  setCurrentWidget(page);
  Q_EMIT pagesChanged();
}

void PageStack::popPage(QWidget* page) {
  const int index = indexOf(page);
  if (index <= 0) return;  // the root page stays
  // Pages above the popped one go with it.
  while (count() > index) {
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    // Deletion waits for the event loop because pop() is often called from a button inside the
    // page, whose handler is still running.
    top->deleteLater();
  }
  setCurrentIndex(count() - 1);
  Q_EMIT pagesChanged();
}

void PageStack::takePage(QWidget* page) {
  const int index = indexOf(page);
  if (index <= 0) return;
  // Pages above are deleted as in popPage(), but the loop stops one earlier and leaves `page`
  // itself alive.
  while (count() > index + 1) {
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    top->deleteLater();
  }
  removeWidget(page);
  page->hide();
  setCurrentIndex(count() - 1);
  Q_EMIT pagesChanged();
}

void PageStack::popToRoot() {
  // Popping page 1 takes all pages above it along, with a single pagesChanged.
  if (count() > 1) popPage(widget(1));
}

QWidget* PageStack::topPage() const { return count() ? widget(count() - 1) : nullptr; }

}  // namespace ui
