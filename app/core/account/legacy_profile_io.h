#pragma once
// Finding, copying and reading the previous desktop client's SQLite database.
//
// The previous client may still be running while we read, so its files are never opened: a fresh
// copy of the database with its write-ahead log and rollback journal is taken into a temporary
// folder, checked against the files' stamps before and after copying, read with SQL that takes
// parameters only, and deleted again. The copy and the reading run in a one-off worker thread.

#include "core/account/legacy_profile.h"

#include <QProcessEnvironment>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace legacy_profile_io {

inline constexpr auto kFolderName = "Orvel";
inline constexpr auto kDatabaseName = "orvel-desktop.db";
// The prefix of the temporary folder that holds one copy.
inline constexpr auto kCopyFolderPrefix = "orvel-upgrade-";

// Where the previous client kept its database on this platform: "Orvel" in the roaming
// application-data folder on Windows, in the user's config folder elsewhere (~/.config/Orvel).
std::optional<QString> legacyProfilePath();
// The Windows rule: the "APPDATA" value joined with "Orvel" and "orvel-desktop.db" by the Windows
// path rules; none when "APPDATA" is not set.
std::optional<QString> legacyProfilePath(const QProcessEnvironment &environment);

struct ReadOptions {
    // Called after each attempt's copy, before the stamps are taken again (tests play a previous
    // client that keeps writing).
    std::function<void(int attempt)> afterCopy{};
};

// None when there is no path or no file there; otherwise readLegacyDatabase in a one-off worker
// thread, its failure passed on here.
QCoro::Task<std::optional<LegacyProfile>> readLegacyProfile(std::optional<QString> path, ReadOptions options = {});

// None when the database file does not exist. Runs in the worker.
std::optional<LegacyProfile> readLegacyDatabase(const QString &path, const ReadOptions &options = {});

// Reads the consistent copy (never the previous client's own file).
LegacyProfile _readLegacySnapshot(const QString &copyPath);

// "The previous app is still updating its data. Close it and retry."
QString stillUpdatingMessage();

} // namespace legacy_profile_io
