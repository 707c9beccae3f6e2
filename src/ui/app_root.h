#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/routes.h"

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace app {
class AppState;
}

namespace ui {

class WrappingText;

// Where the program's window opens: at `preferred` size, centred, when the screen's available
// area holds it; else the whole available area (and maximised, see showMainWindow).
QRect mainWindowGeometry(QSize preferred, const QRect& available);
bool opensMaximised(QSize preferred, const QRect& available);
// Shows the window within its screen's available area (maximised on a small screen).
void showMainWindow(QWidget& window, QSize preferred = QSize(1366, 768));

// The program's window content: a progress page until the store is loaded, the update page while
// an update is required, else the screen of the route (behind the guard of restaurant links).
// The page is made anew only when what it is changes; screens refresh themselves on the store's
// notifications.
class AppRoot final : public QWidget {
  Q_OBJECT

 public:
  explicit AppRoot(app::AppState& state, QWidget* parent = nullptr);
  ~AppRoot() override;

  // Shows a route by name, as a screen's navigation does ("/" is the start page).
  void openRoute(const QString& name);

  // The route whose screen is shown.
  QString shownRoute() const;
  QWidget* page() const { return page_; }

 private:
  enum class PageKind { loading, updateRequired, guard, screen };
  struct PageKey {
    PageKind kind = PageKind::loading;
    app::RouteScreen screen = app::RouteScreen::posApp;
    app::RouteGuard guard = app::RouteGuard::screen;
    QString route;
    bool operator==(const PageKey&) const = default;
  };

  void resizeEvent(QResizeEvent* event) override;

  void rebuild();
  void followLanguage();
  void followTextScale();
  PageKey currentKey() const;
  QWidget* makePage(const PageKey& key);
  void maybeShowUpdatePrompt();
  // A change the store refused in a session that may not change the data, said where the
  // person is: over the dialog in front, else over the window.
  void showRefusedChange(const QString& sentence);

  app::AppState& state_;
  QVBoxLayout* layout_;
  QFrame* notice_ = nullptr;  // what the start could not read, over the page until dismissed
  WrappingText* noticeText_ = nullptr;
  QPushButton* noticeDismiss_ = nullptr;
  // Another program writes the data: said over every page but the customer display, for as
  // long as this program runs.
  QFrame* followerNotice_ = nullptr;
  QPointer<QWidget> page_;
  std::optional<PageKey> shownKey_;
  std::optional<QString> requestedRoute_;
  bool followingScope_ = false;
  bool consoleLeft_ = false;  // the console's "POS" button opened the counter
  bool legalLeft_ = false;    // a legal page's "Home" opened the counter
};

}  // namespace ui
