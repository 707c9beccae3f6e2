#pragma once

#include <QString>
#include <QStringList>

// The print service (CUPS): `lpstat` for the printers, looked up on PATH so that the tests can put
// a fake in its place, and an IPP request of this process for each job, to the server that
// CUPS_SERVER names (else the computer's own), so that a job starts no process.
namespace cups_client {

struct Destinations {
  QString error;  // non-empty: the printers could not be listed, and this says why
  QStringList printers;
  QString defaultPrinter;  // "" when there is no default
};

// The printers (`lpstat -e`) and the default one (`lpstat -r -d`, which also says whether the
// service runs).
Destinations destinations();

// Hands the PDF document to the print service (IPP Print-Job); "" once it has taken the job, else
// why not.
QString submit(const QString& printer, const QString& title, const QString& document);

}  // namespace cups_client
