#pragma once

// Full-window navigation: a page pushed over the current one, popped by its back button. The
// root view of the window is a PageStack; screens push pages through it without knowing it.
//
// Use:
//   ui::PageStack::push(this, new TicketEditorScreen(scope, ticketId));  // from any widget
//   ui::PageStack::pop(this);                                           // from the page itself
// A widget that is not inside a PageStack opens its page as a window of its own (tests of a
// single screen), and pop() then closes that window.

#include <QStackedWidget>

namespace ui {

class PageStack : public QStackedWidget {
  Q_OBJECT

 public:
  explicit PageStack(QWidget* root = nullptr, QWidget* parent = nullptr);

  // The stack that holds `widget`, or null.
  static PageStack* of(const QWidget* widget);
  // Shows `page` over the page that holds `from`; the stack (or the new window) owns it.
  static void push(QWidget* from, QWidget* page);
  // Closes the page that holds `from` (never the root page).
  static void pop(QWidget* from);

  void pushPage(QWidget* page);
  void popPage(QWidget* page);
  // Closes the page like popPage but keeps it: it stays a hidden child of the stack and can be
  // pushed again without being built and styled anew (a screen opened many times a day).
  void takePage(QWidget* page);
  // Removes every page above the root (a logout, a store that was replaced).
  void popToRoot();
  QWidget* topPage() const;

 Q_SIGNALS:
  void pagesChanged();
};

}  // namespace ui
