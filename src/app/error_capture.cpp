/*
 * Routes errors caught outside the screens into the current store's error log: critical and fatal
 * Qt messages, exceptions from background work and exceptions from event handlers. Each path
 * shapes its own entry, and all meet in recordGlobalAppError, which looks up the store at that
 * moment and drops the entry when there is none. The store reference is process-wide and has no
 * lock, so messages from worker threads are queued to the application's thread before they reach
 * it.
 */
#include "app/error_capture.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QPointer>
#include <QThread>
#include <cstdio>

#include "store/pos_store.h"

namespace app {
namespace {

// A QPointer, so that a store deleted without clearing the reference is never used.
QPointer<store::InMemoryPosStore>& errorStore() {
  // Built on first use, so it does not depend on the initialization order of other statics.
  static QPointer<store::InMemoryPosStore> current;
  return current;
}

QtMessageHandler previousHandler = nullptr;
bool handlerInstalled = false;
// Recording may itself produce a message (a listener that warns); that one is only printed.
thread_local bool insideHandler = false;

void recordPlatformMessage(const QString& text) {
  recordGlobalAppError(text, QStringLiteral("An app runtime error was caught."),
                       models::AppErrorSeverity::fatal, QStringLiteral("Platform dispatcher"),
                       std::nullopt, QString());
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // Warnings and lower levels skip recording. If recording raises a critical message on this
  // thread, the nested call finds the flag set and goes straight to the output below.
  if ((type == QtCriticalMsg || type == QtFatalMsg) && !insideHandler) {
    insideHandler = true;
    // Null before the application object exists and after it is gone; such a message is passed on
    // without being recorded.
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread()) {
      recordPlatformMessage(text);
    } else if (application) {
      // The store lives on the UI thread; messages of worker threads are recorded there.
      QMetaObject::invokeMethod(
          application, [text] { recordPlatformMessage(text); }, Qt::QueuedConnection);
    }
    insideHandler = false;
  }
  // Outside the recording branch on purpose: messages of each type, nested ones included, still
  // reach the earlier handler.
  if (previousHandler) {
    previousHandler(type, context, text);
  } else {
    // Covers a message that arrives after the hook is active but before installAppErrorLogging has
    // stored the earlier handler.
    const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
  }
}

}  // namespace

store::InMemoryPosStore* globalErrorStore() { return errorStore().data(); }

void setGlobalErrorStore(store::InMemoryPosStore* store) { errorStore() = store; }

void clearGlobalErrorStore(const store::InMemoryPosStore* store) {
  // When store B has already replaced A, a late clear for A leaves B in place. The pointers are
  // just compared, so the argument is not dereferenced.
  if (errorStore().data() == store) errorStore() = nullptr;
}

void recordGlobalAppError(const QString& error, const QString& message,
                          models::AppErrorSeverity severity, const QString& source,
                          const std::optional<QString>& stackTrace, const QString& context) {
  store::InMemoryPosStore* store = globalErrorStore();
  if (!store) return;
  store->recordAppError(error, message, severity, source, stackTrace, context);
}

QString exceptionText(const std::exception_ptr& error) {
  // std::rethrow_exception requires a non-null pointer. An empty result can therefore mean no
  // exception or one with an empty what(), and callers that need visible text supply their own.
  if (!error) return QString();
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

void recordUncaughtError(const std::exception_ptr& error) {
  // guarded() calls this from a noexcept function, where an escaping exception would end the
  // program, so everything is swallowed here.
  try {
    recordGlobalAppError(exceptionText(error), QStringLiteral("A background app error was caught."),
                         models::AppErrorSeverity::fatal, QStringLiteral("Uncaught async error"),
                         std::nullopt);
  } catch (...) {
    // The hooks are the last line; an error while recording is not guarded further.
  }
}

void installAppErrorLogging() {
  // A second install would get messageHandler itself back as the previous handler, and each
  // message would then call it without end.
  if (handlerInstalled) return;
  handlerInstalled = true;
  previousHandler = qInstallMessageHandler(messageHandler);
}

// Builds text such as: while handling MouseButtonPress for QPushButton "pay". A type without an
// enum key shows its number, as in "while handling event 1005", and a null event reads "an event".
// A null receiver or an empty object name just leaves its part out.
QString describeEventContext(const QObject* receiver, const QEvent* event) {
  QString context = QStringLiteral("while handling ");
  const char* eventName =
      event ? QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type()) : nullptr;
  context += eventName ? QString::fromLatin1(eventName)
                       : (event ? QStringLiteral("event %1").arg(int(event->type()))
                                : QStringLiteral("an event"));
  if (receiver) {
    context += QStringLiteral(" for ") + QString::fromLatin1(receiver->metaObject()->className());
    if (!receiver->objectName().isEmpty()) {
      context += QStringLiteral(" \"") + receiver->objectName() + QLatin1Char('"');
    }
  }
  return context;
}

void recordToolkitError(const std::exception_ptr& error, const QObject* receiver,
                        const QEvent* event) {
  try {
    const QString text = exceptionText(error);
    const QString context = describeEventContext(receiver, event);
    const QString library = receiver && receiver->isWidgetType() ? QStringLiteral("Qt Widgets")
                                                                 : QStringLiteral("Qt Core");
    const QByteArray line = (QStringLiteral("Quorvel: an event handler failed ") + context +
                             QStringLiteral(": ") + text)
                                .toLocal8Bit();
    // Written straight to stderr, since qCritical would pass through messageHandler and record a
    // second, fatal entry. It comes before the recording, so the console has the line even if the
    // store throws.
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    // The exception text serves as both error and message, because this path has no fixed wording
    // of its own.
    recordGlobalAppError(text, text, models::AppErrorSeverity::error, library, std::nullopt,
                         context);
  } catch (...) {
    // Not guarded further.
  }
}

}  // namespace app
