/*
 * Checks how a page stack grows and shrinks when pages are pushed and popped through static calls
 * given a widget inside it, or through the stack itself. Popped pages are destroyed by deferred
 * delete, so the tests flush those events before they look at their guarded pointers.
 */
#include "ui/widgets/page_stack.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>

namespace {

TEST(PageStack, PushAndPopFromInsideAPage) {
  auto* root = new QLabel(QStringLiteral("root"));
  ui::PageStack stack(root);
  auto* editor = new QWidget;
  auto* deep = new QLabel(QStringLiteral("inside the editor"), editor);
  ui::PageStack::push(root, editor);
  EXPECT_EQ(stack.topPage(), editor);
  EXPECT_EQ(ui::PageStack::of(deep), &stack);

  auto* dialogPage = new QWidget;
  ui::PageStack::push(deep, dialogPage);
  EXPECT_EQ(stack.count(), 3);

  // Popping a lower page takes the pages above it too; the root never goes.
  QPointer<QWidget> gone = dialogPage;
  // deep sits in editor, the second of three pages, so popping from it removes editor and
  // dialogPage and leaves a count of 1.
  ui::PageStack::pop(deep);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(stack.count(), 1);
  EXPECT_TRUE(gone.isNull());
  ui::PageStack::pop(root);
  EXPECT_EQ(stack.topPage(), root);
}

TEST(PageStack, ATakenPageIsKeptToBePushedAgain) {
  auto* root = new QLabel(QStringLiteral("root"));
  ui::PageStack stack(root);
  QPointer<QWidget> editor = new QWidget;
  ui::PageStack::push(root, editor);
  QPointer<QWidget> above = new QWidget;
  stack.pushPage(above);
  // Taking differs from popping: editor leaves the stack but stays alive as its child, while the
  // page above it is deleted.
  stack.takePage(editor);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(stack.topPage(), root);
  EXPECT_TRUE(above.isNull());
  ASSERT_FALSE(editor.isNull());
  EXPECT_EQ(editor->parentWidget(), &stack);
  stack.pushPage(editor);
  EXPECT_EQ(stack.topPage(), editor);
  stack.takePage(root);  // the root page stays
  EXPECT_EQ(stack.count(), 2);
}

TEST(PageStack, WithoutAStackAPageIsAWindowOfItsOwn) {
  QWidget screen;
  QPointer<QWidget> page = new QWidget;
  ui::PageStack::push(&screen, page);
  EXPECT_TRUE(page->isWindow());
  EXPECT_TRUE(page->isVisible());
  ui::PageStack::pop(page);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(page.isNull());
}

}  // namespace
