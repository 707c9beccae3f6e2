#pragma once

#include <QFuture>
#include <QString>
#include <optional>
#include <vector>

namespace persistence {

// One choice of the file-type list in a file dialog.
struct FileTypeFilter {
  QString name;     // what the operator sees
  QString pattern;  // the file names it shows
};

// The file types the backup dialogs offer, in order.
inline std::vector<FileTypeFilter> backupFileFilters() {
  return {
      {QStringLiteral("Quorvel backup (*.json)"), QStringLiteral("*.json")},
      {QStringLiteral("JSON files (*.json)"), QStringLiteral("*.json")},
      {QStringLiteral("All files (*.*)"), QStringLiteral("*.*")},
  };
}

// The operator's save and open dialogs. Both are called on the UI thread and answer through
// their future, so the UI keeps running while a dialog is open. No choice (cancelled, or no
// dialog could be shown) is none; a dialog that never answers is given up by its caller.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // Where to save a new file, starting in `directory` with `suggestedName` filled in.
  virtual QFuture<std::optional<QString>> chooseSavePath(
      const QString& directory, const QString& suggestedName,
      const std::vector<FileTypeFilter>& filters) = 0;
  // One existing file to open, starting in `directory`.
  virtual QFuture<std::optional<QString>> chooseOpenPath(
      const QString& directory, const std::vector<FileTypeFilter>& filters) = 0;
};

// For a program without dialogs: never a choice, so saves go to the default folder and opening
// finds nothing.
class NoFileDialogs final : public FileDialogs {
 public:
  QFuture<std::optional<QString>> chooseSavePath(const QString&, const QString&,
                                                 const std::vector<FileTypeFilter>&) override {
    return QtFuture::makeReadyFuture(std::optional<QString>());
  }
  QFuture<std::optional<QString>> chooseOpenPath(const QString&,
                                                 const std::vector<FileTypeFilter>&) override {
    return QtFuture::makeReadyFuture(std::optional<QString>());
  }
};

}  // namespace persistence
