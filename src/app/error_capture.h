#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <exception>
#include <optional>

#include "models/enums.h"

namespace store {
class InMemoryPosStore;
}

namespace app {

// The store that receives errors caught outside any screen; none until the first store is
// loaded. The app state points it at its current store and moves it with every replacement.
store::InMemoryPosStore* globalErrorStore();
void setGlobalErrorStore(store::InMemoryPosStore* store);
// Clears the reference only when it still names `store`.
void clearGlobalErrorStore(const store::InMemoryPosStore* store);

// Records the error on the global error store; nothing without one.
void recordGlobalAppError(const QString& error, const QString& message,
                          models::AppErrorSeverity severity, const QString& source,
                          const std::optional<QString>& stackTrace,
                          const QString& context = QString());

// The text of a caught exception.
QString exceptionText(const std::exception_ptr& error);

// What escaped a timer or an asynchronous completion: a fatal entry "A background app error was
// caught." from "Uncaught async error".
void recordUncaughtError(const std::exception_ptr& error);

// Runs `work`, recording whatever it throws as an uncaught background error. Every timer and
// asynchronous completion of the app runs through this, so nothing thrown there reaches the
// event loop.
template <typename Work>
void guarded(Work&& work) noexcept {
  try {
    work();
  } catch (...) {
    recordUncaughtError(std::current_exception());
  }
}

// Installs the process-wide hook for Qt's critical and fatal messages: each is recorded as a
// fatal entry "An app runtime error was caught." from "Platform dispatcher" and then printed as
// before. Installing it again does nothing.
void installAppErrorLogging();

// The toolkit hook, for the application's notify(): delivers the event through `deliver` and
// records an exception that an event handler throws (severity error, the library that delivered
// the event as source, the event and its receiver as context) after printing it to the console.
// The event then counts as not handled and the program goes on.
QString describeEventContext(const QObject* receiver, const QEvent* event);
void recordToolkitError(const std::exception_ptr& error, const QObject* receiver,
                        const QEvent* event);

template <typename Deliver>
bool guardedNotify(QObject* receiver, QEvent* event, Deliver&& deliver) noexcept {
  try {
    return deliver();
  } catch (...) {
    recordToolkitError(std::current_exception(), receiver, event);
    return false;
  }
}

}  // namespace app
