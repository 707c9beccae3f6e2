#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "print/process_runner.h"

namespace print {

// The computer's printers as the print service (CUPS) lists them, asked once and then kept fresh
// on a timer, so that a print job never waits for `lpstat`. An answer that the service could not
// give is kept only briefly: the next job asks again, and all jobs waiting meanwhile share that
// one question.
class SystemPrinterCache {
 public:
  struct Answer {
    bool known = false;  // false until the service has answered once
    QString error;       // non-empty: the printers could not be listed, and this says why
    QStringList printers;
    QString defaultPrinter;  // "" when there is none
  };
  using Ready = std::function<void(const Answer&)>;

  struct Timing {
    std::chrono::milliseconds refreshEvery{30000};
    std::chrono::milliseconds errorKeptFor{5000};
    std::chrono::milliseconds commandTimeout{10000};
  };

  explicit SystemPrinterCache(std::shared_ptr<ProcessRunner> runner);
  SystemPrinterCache(std::shared_ptr<ProcessRunner> runner, Timing timing);
  ~SystemPrinterCache();
  SystemPrinterCache(const SystemPrinterCache&) = delete;
  SystemPrinterCache& operator=(const SystemPrinterCache&) = delete;

  // Calls `ready` with a usable answer: inside this call when the kept one is good, else once
  // the service has been asked (later, on the event loop). The first call starts the refresh
  // timer.
  void whenKnown(Ready ready);
  // The answer as last kept, without asking.
  const Answer& last() const { return answer_; }
  // How often the service has been asked (each time `lpstat -e` and `lpstat -r -d`).
  int questions() const { return questions_; }

 private:
  void ask();
  void runCommand(const QStringList& arguments,
                  std::function<void(const QString& error, const QString& output)> done);
  void answered(Answer answer);
  bool usable() const;

  std::shared_ptr<ProcessRunner> runner_;
  Timing timing_;
  Answer answer_;
  std::chrono::steady_clock::time_point answeredAt_{};
  bool asking_ = false;
  bool started_ = false;
  int questions_ = 0;
  std::vector<Ready> waiting_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  // Parent of the timers, so that none runs once the cache is gone.
  QObject context_;
};

}  // namespace print
