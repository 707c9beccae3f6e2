#pragma once

#include <QPointer>
#include <QWidget>

#include "persistence/file_dialogs.h"

namespace ui {

// The backup service's save and open dialogs as Qt file dialogs. Each dialog is window-modal over
// the given window and answers through its future, so the event loop (and the local server) keep
// running while it is open.
class QtFileDialogs final : public persistence::FileDialogs {
 public:
  explicit QtFileDialogs(QWidget* window = nullptr) : window_(window) {}

  void setWindow(QWidget* window) { window_ = window; }

  QFuture<std::optional<QString>> chooseSavePath(
      const QString& directory, const QString& suggestedName,
      const std::vector<persistence::FileTypeFilter>& filters) override;
  QFuture<std::optional<QString>> chooseOpenPath(
      const QString& directory, const std::vector<persistence::FileTypeFilter>& filters) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace ui
