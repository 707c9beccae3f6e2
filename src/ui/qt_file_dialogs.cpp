/*
 * Shows Qt file dialogs without blocking the caller and hands back the chosen path through a
 * future. Both public methods build and configure a dialog on the heap, then pass it to run, which
 * wires its signals to one shared answer function and opens it. The first signal to arrive settles
 * the future.
 */
#include "ui/qt_file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QPromise>
#include <QStringList>
#include <memory>

namespace ui {
namespace {

QStringList nameFilters(const std::vector<persistence::FileTypeFilter>& filters) {
  QStringList names;
  for (const auto& filter : filters) names << filter.name;
  return names;
}

// Shows the dialog and fulfils the future once with the chosen file, or none.
QFuture<std::optional<QString>> run(QFileDialog* dialog) {
  auto promise = std::make_shared<QPromise<std::optional<QString>>>();
  promise->start();
  // A promise may be finished only once, but one dialog can report through several of the handlers
  // below. The flag is shared by the copies of answer, so later reports are dropped.
  auto answered = std::make_shared<bool>(false);
  auto answer = [promise, answered](std::optional<QString> path) {
    if (*answered) return;
    *answered = true;
    promise->addResult(std::move(path));
    promise->finish();
  };
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString& path) {
    answer(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
  });
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int) {
    answer(std::nullopt);  // cancelled (after a choice this changes nothing)
    dialog->deleteLater();
  });
  // Covers a dialog deleted before it finishes, for instance together with its parent window;
  // otherwise the future would stay unanswered.
  QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
  dialog->open();
  return promise->future();
}

}  // namespace

QFuture<std::optional<QString>> QtFileDialogs::chooseSavePath(
    const QString& directory, const QString& suggestedName,
    const std::vector<persistence::FileTypeFilter>& filters) {
  auto* dialog = new QFileDialog(window_, QStringLiteral("Save backup"), directory);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters(nameFilters(filters));
  // Qt appends this to a name typed without an extension: "march" is returned as "march.json".
  dialog->setDefaultSuffix(QStringLiteral("json"));
  dialog->selectFile(QDir(directory).filePath(suggestedName));
  dialog->setObjectName(QStringLiteral("backupSaveDialog"));
  return run(dialog);
}

QFuture<std::optional<QString>> QtFileDialogs::chooseOpenPath(
    const QString& directory, const std::vector<persistence::FileTypeFilter>& filters) {
  auto* dialog = new QFileDialog(window_, QStringLiteral("Open backup"), directory);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters(nameFilters(filters));
  dialog->setObjectName(QStringLiteral("backupOpenDialog"));
  return run(dialog);
}

}  // namespace ui
