#pragma once

#include <QString>

// Steps of the backup service, for the persistence module and its tests only.
namespace persistence {

// The first of $USERPROFILE/Downloads/Quorvel Backups, $APPDATA/Quorvel/Backups,
// $HOME/Documents/Quorvel Backups (each variable trimmed; blank counts as unset) and the
// temporary folder's Quorvel Backups.
QString _defaultBackupDirectoryPath();

// The default backup folder, created with its missing parents.
QString _backupDirectory();

// base + "/" + name, without doubling a separator that ends the base.
QString _joinPath(const QString& base, const QString& name);

}  // namespace persistence
