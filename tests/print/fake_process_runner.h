#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <vector>

#include "print/process_runner.h"

namespace print_test {

// Records each started process and lets the test end it when it likes. The text of the file named
// by QV_PRINT_FILE is read at start, while the process would still see it.
class FakeProcessRunner final : public print::ProcessRunner {
 public:
  struct Started {
    print::ProcessRequest request;
    QString fileText;
    bool fileExisted = false;
    Done done;
    bool finished = false;
    bool stopped = false;
  };

  Stop start(const print::ProcessRequest& request, Done done) override {
    Started s{request, QString(), false, std::move(done), false, false};
    const QString path = env(request, QStringLiteral("QV_PRINT_FILE"));
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
      s.fileExisted = true;
      s.fileText = QString::fromUtf8(file.readAll());
    }
    started.push_back(std::move(s));
    const std::size_t index = started.size() - 1;
    return [this, index] {
      if (index < started.size() && !started[index].finished) started[index].stopped = true;
    };
  }

  // Processes started and neither finished nor stopped.
  std::size_t alive() const {
    std::size_t n = 0;
    for (const Started& s : started) n += (!s.finished && !s.stopped) ? 1 : 0;
    return n;
  }

  void finish(std::size_t index, const print::ProcessOutcome& outcome) {
    Started& s = started.at(index);
    ASSERT_FALSE(s.finished) << "process " << index << " finished twice";
    if (s.stopped) return;  // a stopped process reports nothing
    s.finished = true;
    // The callback may start further processes, which moves the entries of `started`.
    const Done done = s.done;
    done(outcome);
  }

  // Exit code 0 with the given standard output.
  void succeed(std::size_t index, const QString& out = QString()) {
    print::ProcessOutcome o;
    o.started = true;
    o.standardOutput = out;
    finish(index, o);
  }
  void fail(std::size_t index, int code, const QString& err = QString(),
            const QString& out = QString()) {
    print::ProcessOutcome o;
    o.started = true;
    o.exitCode = code;
    o.standardError = err;
    o.standardOutput = out;
    finish(index, o);
  }

  static QString env(const print::ProcessRequest& request, const QString& name) {
    for (const auto& [key, value] : request.environment) {
      if (key == name) return value;
    }
    return QString();
  }

  std::vector<Started> started;
};

}  // namespace print_test
