#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"

// The files of the local database beside SQLite's own: the state folder, the database file's
// mode, the lock of the program that writes it, the older state files it takes over, and the
// rescue copies of data that could not be read.
namespace persistence {

inline constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;

bool isRegularFile(const QString& path);
// A folder this program may not write: the system says so, or its owner (this user) took the
// owner's write bit away, which is honoured even where the system would let the user write (the
// administrator), as a read-only database file is.
bool isReadOnlyFolder(const QString& folder);
// The state folder, made when missing: the folder itself private to this user, its parents as
// the system makes them.
QString ensureStateDirectory();
// The database file is made by us, private, before SQLite opens it; SQLite then gives its
// journal the same mode. An existing file loses what it grants other users and keeps its own
// owner's bits: a file its owner made read-only stays so. Returns whether it is read-only.
bool ensurePrivateDatabaseFile(const QString& path);
// Whether the file is missing, empty or begins as an SQLite database does. Something that is no
// file at all (a pipe, a folder) is no database either.
bool hasDatabaseHeader(const QString& path);
// The folder entry of a file made or removed is flushed too, so that the change survives a
// crash of the system.
void syncFolderOf(const QString& path);

// Writes a new private file whole, never replacing one, and flushes it to the disk: every write
// is checked, and a file that could not be written whole is removed again (StorageError).
void writeNewPrivateFile(const QString& path, const std::function<void(QFile&)>& fill);
// `fill`'s writes into such a file, checked: throws when the system took less than all.
void writeAll(QFile& out, const QByteArray& bytes);
void copyToNewPrivateFile(const QString& from, const QString& to);

// --- The writer's lock ---

// Held while this program writes one database file: an flock on the file beside it, which the
// system lets go when the program ends however it ends. Every storage of this program on the file
// shares one. None when another program holds it.
std::shared_ptr<void> acquireWriterLock(const QString& databasePath);

// --- The state files of the file-based storage that came before the database ---

// The text of a legacy file of the state folder ("app_state.json" ...), none when it is not there.
std::optional<QString> readLegacyFile(const QString& name);
// The main legacy file; but when it is missing, blank or unreadable and the temporary copy an
// older writer left behind is readable, that copy.
std::optional<QString> readLegacyPrimary();
std::optional<QString> readLegacyBackup();
// After the legacy state was taken over into the database: each legacy file is renamed aside
// (so that it is never taken over again, however the database fares later); the names they were
// given.
QStringList setLegacyFilesAside(const core::Clock& clock);
void deleteLegacyFiles();

// --- Rescue files beside the database ---

// The base name of a new rescue file beside the database: "<file>.rescue-" and the local time,
// with "-2", "-3" ... when that is taken.
QString newRescueBase(const QString& databasePath, const core::Clock& clock);
// A new rescue file whose bytes another one holds already goes again: one copy per content.
QString keepOnce(const QString& databasePath, const QString& path, const QString& suffix);
// A rescue file of this database with the same bytes as `path`, if one is kept already.
QString sameRescueFile(const QString& databasePath, const QString& path, const QString& suffix);
// The texts as one JSON list in "<base>.json", or the file that holds the same already.
QString writeRescueTexts(const QString& databasePath, const QString& base,
                         const QStringList& texts);

}  // namespace persistence
