#pragma once
// Files the user picked for an upload (a task's attachments, a comment's files, a request's file
// field): looked at and read off the user-interface thread, and checked against the upload limit
// before a byte of them is read, so a huge file never lands in memory.
//
//     const QList<picked_files::PickedFile> files = co_await QtConcurrent::run(picked_files::stat, paths);
//     if (auto fault = picked_files::check(files, limits)) throw FormatException(*fault);
//     const auto bytes = co_await QtConcurrent::run(picked_files::read, file.path, file.size);

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace picked_files {

struct PickedFile {
    QString path;
    QString name;
    int64_t size = -1; // -1: it cannot be read
};

struct Limits {
    // Bytes per file, none when the workspace sets none.
    std::optional<int64_t> perFile;
    // Bytes of all files together (they travel in one request), none for no such limit.
    std::optional<int64_t> total;
    // Files in one upload, none for no such limit.
    std::optional<int> count;
};

// What each path is (blocking: run it on a worker thread).
QList<PickedFile> stat(const QStringList &paths);
// The first fault of the selection as the sentence the user reads, or none.
std::optional<QString> check(const QList<PickedFile> &files, const Limits &limits);
// The file's bytes when it still holds exactly `expected` bytes; none when it cannot be read or
// its size changed since it was checked (blocking: run it on a worker thread).
std::optional<QByteArray> read(const QString &path, int64_t expected);
// "<name> could not be read."
QString unreadable(const QString &name);
// "<name> exceeds the workspace limit of <limit in whole MiB> MB."
QString tooLarge(const QString &name, int64_t limitBytes);

} // namespace picked_files
