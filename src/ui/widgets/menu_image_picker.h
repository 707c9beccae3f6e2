#pragma once

// The menu picture picker: asks for a picture file, then reads it, scales it so that its longest
// side is at most 900 pixels, puts it on white and encodes it as a JPEG data address, off the UI
// thread. One pick at a time.
//
// Use:
//   auto* picker = new ui::MenuImagePicker(scope.services().fileDialogs, this);
//   connect(picker, &ui::MenuImagePicker::finished, this,
//           [](const ui::MenuImageResult& result) { ... result.dataUrl / result.refusal ... });
//   picker->pick();                     // does nothing while busy()
// Without a dialog layer a Qt file dialog over `window` asks.

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace persistence {
class FileDialogs;
}

namespace ui {

struct MenuImageResult {
  std::optional<QString> dataUrl;  // "data:image/jpeg;base64,..."
  QString refusal;                 // why a chosen file gave no picture; "" when none was chosen
};

class MenuImagePicker : public QObject {
  Q_OBJECT

 public:
  // Pictures whose decoded pixels would take more than this are refused unread.
  static constexpr int kAllocationLimitMegabytes = 256;
  static constexpr int kLongestSide = 900;
  static constexpr int kJpegQuality = 76;

  MenuImagePicker(std::shared_ptr<persistence::FileDialogs> dialogs, QWidget* window);

  bool busy() const { return busy_; }
  void pick();

  // The whole reading and encoding of one file; safe on any thread.
  static MenuImageResult encodeFile(const QString& path);

 Q_SIGNALS:
  void busyChanged(bool busy);
  void finished(const ui::MenuImageResult& result);

 private:
  void encodeInBackground(const QString& path);
  void deliver(const MenuImageResult& result);

  std::shared_ptr<persistence::FileDialogs> dialogs_;
  QPointer<QWidget> window_;
  bool busy_ = false;
};

}  // namespace ui
