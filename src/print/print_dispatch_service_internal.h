#pragma once

#include <QString>

// Steps of the print dispatch, for the print module and its tests only.
namespace print {

// The title made safe as a file name: runs of characters other than A-Z, a-z, 0-9, ".", "_", " "
// and "-" become "_", then runs of white space become "_"; "quorvel-print-job" when nothing is
// left; at most 80 characters.
QString _safeFileName(const QString& title);

// The last non-empty line of the output, trimmed; "" when there is none.
QString _lastOutputLine(const QString& output);

}  // namespace print
