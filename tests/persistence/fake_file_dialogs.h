/*
 * Stands in for the operator at a file dialog: each request is recorded before its reply is built,
 * and the reply follows the mode and answer set at the time of the call.
 */
#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "persistence/file_dialogs.h"

namespace persistence::testing {

// File dialogs that answer as the test says and remember what they were asked.
class FakeFileDialogs final : public FileDialogs {
 public:
  enum class Mode { answer, neverAnswer, fail };

  struct Request {
    bool save = false;
    QString directory;
    // Stays empty for an open request, which suggests no name.
    QString suggestedName;
    std::vector<FileTypeFilter> filters;
  };

  Mode mode = Mode::answer;
  std::optional<QString> answer;  // the path the operator picks; none: cancelled
  std::vector<Request> requests;

  QFuture<std::optional<QString>> chooseSavePath(
      const QString& directory, const QString& suggestedName,
      const std::vector<FileTypeFilter>& filters) override {
    requests.push_back({true, directory, suggestedName, filters});
    return reply();
  }
  QFuture<std::optional<QString>> chooseOpenPath(
      const QString& directory, const std::vector<FileTypeFilter>& filters) override {
    requests.push_back({false, directory, QString(), filters});
    return reply();
  }

 private:
  QFuture<std::optional<QString>> reply() {
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    if (mode == Mode::neverAnswer) {
      // A QPromise destroyed unfinished cancels and finishes its future, so without this copy the
      // caller would see an end instead of waiting.
      open_.push_back(promise);  // still open when the caller gives up
      return promise->future();
    }
    if (mode == Mode::fail) {
      // Thrown to the caller when it takes the result, not from the choose call itself.
      promise->setException(std::make_exception_ptr(std::runtime_error("dialog crashed")));
    } else {
      // Cancelling still delivers one result, an empty optional.
      promise->addResult(answer);
    }
    promise->finish();
    return promise->future();
  }

  std::vector<std::shared_ptr<QPromise<std::optional<QString>>>> open_;
};

}  // namespace persistence::testing
