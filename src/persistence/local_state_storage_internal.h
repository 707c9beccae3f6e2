#pragma once

#include <QString>
#include <QStringList>

#include "core/json.h"

// Steps of the SQLite storage, for the persistence module and its tests only.
namespace persistence {

// Trimmed, lower-cased, and every run of characters other than a-z, 0-9, "_", "." and "-"
// replaced by one "-".
QString _normalizeNamespace(const QString& ns);

// $APPDATA, else $HOME, else the working directory (a variable set to "" counts as unset),
// followed by "/Quorvel".
QString _stateDirectory();

QString _databaseFileName(const QString& normalizedNamespace);

// The total a ticket record is mirrored with: lines' quantity x (price + modifiers) with tax,
// plus service charge minus discount, never below 0.
double _ticketTotal(const core::Json& ticket);

// The schema's CREATE TABLE statements, in creation order.
QStringList _schemaStatements();

}  // namespace persistence
