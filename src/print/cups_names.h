#pragma once

#include <QString>
#include <QStringList>

// How the print service's command-line client (`lpstat`) names its printers, read the same way by
// the program and by the printing tool.
namespace cups_names {

// The non-empty lines of a command's output, trimmed: `lpstat -e` lists one printer a line.
QStringList printersOf(const QString& lpstatOutput);

// The default printer of `lpstat -d` ("system default destination: NAME"); "" when there is none
// ("no system default destination").
QString defaultPrinterOf(const QString& lpstatOutput);

// Whether `lpstat -r` said that the print service is not running. Then `lpstat -e` lists no
// printer and `lpstat -d` no default, both with success, which would read as a computer without
// printers.
bool schedulerStopped(const QString& lpstatOutput);

// What a job is told then.
QString serviceNotRunning();

// The listed printer of that name, letter case ignored (the listed spelling); "" when none is.
QString matchPrinter(const QStringList& printers, const QString& name);

// The printer a job named `configured` prints on: the listed one of that name, else the default.
struct Choice {
  QString printer;  // "" when none can print it; `error` then says why
  QString error;
  bool fellBack = false;  // the configured printer is not there: the default prints it
};
Choice choosePrinter(const QStringList& printers, const QString& defaultPrinter,
                     const QString& configured);

}  // namespace cups_names
