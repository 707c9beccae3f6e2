/*
 * Answers printer questions from one kept result, which two chained `lpstat` runs produce. Callers
 * and the refresh timer meet in ask(), which lets a single round run at a time; callers without a
 * usable answer wait in waiting_ until answered() stores the result and serves them. runCommand()
 * sets each run against a timer, and the first of the two to report wins. Nothing is locked, so
 * calls belong on the event loop's thread.
 */
#include "print/system_printer_cache.h"

#include <QTimer>

#include "print/cups_names.h"

namespace print {

namespace {

const QString kServiceUnreachable = QStringLiteral("The print service could not be reached.");

}  // namespace

SystemPrinterCache::SystemPrinterCache(std::shared_ptr<ProcessRunner> runner)
    : SystemPrinterCache(std::move(runner), Timing{}) {}

SystemPrinterCache::SystemPrinterCache(std::shared_ptr<ProcessRunner> runner, Timing timing)
    : runner_(std::move(runner)), timing_(timing) {}

SystemPrinterCache::~SystemPrinterCache() = default;

// A good list has no age limit here, as the timer replaces it; an error expires. With the default
// 5000 ms, an error 4 s old is still handed out, while one 6 s old leads to a new question.
bool SystemPrinterCache::usable() const {
  if (!answer_.known) return false;
  if (answer_.error.isEmpty()) return true;
  return std::chrono::steady_clock::now() - answeredAt_ < timing_.errorKeptFor;
}

void SystemPrinterCache::whenKnown(Ready ready) {
  if (!started_) {
    started_ = true;
    auto* timer = new QTimer(&context_);
    QObject::connect(timer, &QTimer::timeout, &context_, [this] { ask(); });
    timer->start(timing_.refreshEvery);
  }
  if (usable()) {
    ready(answer_);
    return;
  }
  waiting_.push_back(std::move(ready));
  ask();
}

void SystemPrinterCache::ask() {
  if (asking_) return;
  asking_ = true;
  ++questions_;
  runCommand({QStringLiteral("-e")}, [this](const QString& error, const QString& listed) {
    if (!error.isEmpty()) {
      // A failed round replaces an earlier good list too, so last() then has no printers.
      answered(Answer{true, error, {}, {}});
      return;
    }
    // -r first: a stopped service lists nothing, and says so only there.
    runCommand({QStringLiteral("-r"), QStringLiteral("-d")},
               [this, listed](const QString& error, const QString& dflt) {
                 if (!error.isEmpty()) {
                   answered(Answer{true, error, {}, {}});
                   return;
                 }
                 if (cups_names::schedulerStopped(dflt)) {
                   answered(Answer{true, cups_names::serviceNotRunning(), {}, {}});
                   return;
                 }
                 answered(Answer{true, QString(), cups_names::printersOf(listed),
                                 cups_names::defaultPrinterOf(dflt)});
               });
  });
}

void SystemPrinterCache::runCommand(
    const QStringList& arguments,
    std::function<void(const QString& error, const QString& output)> done) {
  ProcessRequest request;
  request.program = QStringLiteral("lpstat");
  request.arguments = arguments;
  // The client's own lines ("system default destination:") are read back, so they must come
  // untranslated; UTF-8 keeps printer names intact.
  request.environment = {{QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")}};
  auto over = std::make_shared<bool>(false);
  auto* timer = new QTimer(&context_);
  timer->setSingleShot(true);
  const std::weak_ptr<int> alive = life_;
  const ProcessRunner::Stop stop =
      runner_->start(request, [alive, over, timer, done](const ProcessOutcome& outcome) {
        // The runner is shared and may outlive the cache; `done` and the timer must not be touched
        // then, so this test comes first.
        if (alive.expired() || *over) return;
        *over = true;
        timer->deleteLater();
        if (!outcome.started) {
          done(kServiceUnreachable, QString());
          return;
        }
        if (outcome.crashed || outcome.exitCode != 0) {
          // `why` must not end up empty, since ask() takes an empty error for success.
          QString why = outcome.standardError.trimmed();
          if (why.isEmpty()) why = outcome.standardOutput.trimmed();
          if (why.isEmpty())
            why = QStringLiteral("lpstat failed with exit code %1.").arg(outcome.exitCode);
          done(why, QString());
          return;
        }
        done(QString(), outcome.standardOutput);
      });
  if (*over) return;
  QObject::connect(timer, &QTimer::timeout, &context_, [over, timer, stop, done] {
    if (*over) return;
    *over = true;
    timer->deleteLater();
    if (stop) stop();
    done(QStringLiteral("The print service did not answer."), QString());
  });
  // The limit holds per command, so by default a round of two may take nearly 20 s.
  timer->start(timing_.commandTimeout);
}

void SystemPrinterCache::answered(Answer answer) {
  asking_ = false;
  answer_ = std::move(answer);
  answeredAt_ = std::chrono::steady_clock::now();
  // Emptied before the calls, with asking_ already clear, so that a callback may call whenKnown()
  // again without changing the list being walked.
  const std::vector<Ready> waiting = std::exchange(waiting_, {});
  for (const Ready& ready : waiting) ready(answer_);
}

}  // namespace print
