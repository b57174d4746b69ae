/*
 * Turns paths into names and sizes, tests these against the limits and reads a file only at the
 * size that was tested. The size from stat() links the steps: -1 makes check() fail, and read()
 * expects the same number again.
 */
#include "ui/picked_files.h"

#include <QFile>
#include <QFileInfo>

namespace picked_files {

QList<PickedFile> stat(const QStringList &paths) {
    QList<PickedFile> files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        files.append({path, info.fileName(), info.isFile() && info.isReadable() ? info.size() : -1});
    }
    return files;
}

QString unreadable(const QString &name) { return name + QStringLiteral(" could not be read."); }

QString tooLarge(const QString &name, int64_t limitBytes) {
    return name + QStringLiteral(" exceeds the workspace limit of ") + QString::number(limitBytes / (1024 * 1024)) +
           QStringLiteral(" MB.");
}

std::optional<QString> check(const QList<PickedFile> &files, const Limits &limits) {
    if (limits.count && files.size() > *limits.count) {
        return QStringLiteral("Attach at most %1 files to one comment.").arg(*limits.count);
    }
    int64_t total = 0;
    for (const PickedFile &file : files) {
        // Must precede the sum, which a size of -1 would lower.
        if (file.size < 0) return unreadable(file.name);
        // A file of exactly the limit passes.
        if (limits.perFile && file.size > *limits.perFile) return tooLarge(file.name, *limits.perFile);
        total += file.size;
    }
    if (limits.total && total > *limits.total) {
        return QStringLiteral("These files together exceed the workspace limit of %1 MB.").arg(*limits.total / (1024 * 1024));
    }
    return std::nullopt;
}

std::optional<QByteArray> read(const QString &path, int64_t expected) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Asking for one byte more reveals growth without reading the rest: with 10 expected, 11 bytes
    // back mean the file grew, 9 that it shrank.
    QByteArray bytes = file.read(expected + 1);
    // A file that grew past what was checked is not sent as it is now.
    if (bytes.size() != expected) return std::nullopt;
    return bytes;
}

} // namespace picked_files
