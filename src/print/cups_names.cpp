/*
 * Reads printer names out of the text that lpstat prints and picks the printer for a job, working
 * on strings alone. printersOf() splits the output into trimmed lines, and defaultPrinterOf() and
 * schedulerStopped() look for their answers in those lines. choosePrinter() takes the names and
 * the default found this way, and tries the configured name through matchPrinter() before it falls
 * back.
 */
#include "print/cups_names.h"

namespace cups_names {

QStringList printersOf(const QString& lpstatOutput) {
  QStringList lines;
  for (const QString& line : lpstatOutput.split(QChar(u'\n'))) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) lines.append(trimmed);
  }
  return lines;
}

QString defaultPrinterOf(const QString& lpstatOutput) {
  const QString prefix = QStringLiteral("system default destination:");
  QString found;
  for (const QString& line : printersOf(lpstatOutput)) {
    // The prefix must open the line, so "no system default destination" leaves `found` empty. If
    // several lines match, the last one counts.
    if (line.startsWith(prefix)) found = line.mid(prefix.size()).trimmed();
  }
  return found;
}

bool schedulerStopped(const QString& lpstatOutput) {
  // The list is searched for a whole line equal to this text, not for a line that contains it.
  return printersOf(lpstatOutput).contains(QStringLiteral("scheduler is not running"));
}

QString serviceNotRunning() { return QStringLiteral("The print service is not running."); }

QString matchPrinter(const QStringList& printers, const QString& name) {
  for (const QString& printer : printers) {
    if (printer.compare(name, Qt::CaseInsensitive) == 0) return printer;
  }
  return QString();
}

Choice choosePrinter(const QStringList& printers, const QString& defaultPrinter,
                     const QString& configured) {
  const QString wanted = configured.trimmed();
  Choice choice;
  if (!wanted.isEmpty()) choice.printer = matchPrinter(printers, wanted);
  if (!choice.printer.isEmpty()) return choice;
  // The reason names what is missing: any printer at all, or the default to fall back to.
  if (printers.isEmpty()) {
    choice.error = QStringLiteral("No printer is installed on this computer.");
  } else if (defaultPrinter.isEmpty()) {
    choice.error = wanted.isEmpty() ? QStringLiteral(
                                          "No printer was named, and this computer has no default "
                                          "printer.")
                                    : QStringLiteral(
                                          "Configured printer '%1' was not available, and this "
                                          "computer has no default printer.")
                                          .arg(wanted);
  } else {
    choice.printer = defaultPrinter;
    // With "Bar" configured but not listed, the default is a fallback; with nothing configured it
    // is the ordinary choice and the flag stays false.
    choice.fellBack = !wanted.isEmpty();
  }
  return choice;
}

}  // namespace cups_names
