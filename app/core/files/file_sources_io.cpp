#include "core/files/file_sources_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

namespace file_sources_io {

namespace {

// Large enough to copy at disk speed, small enough that a copy of any size stays flat in memory.
constexpr qint64 kCopyBlock = 1 << 20;

QString folderPath() {
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a home there is no application folder; "/orvel-uploads" at the root is no substitute.
    if (support.isEmpty()) throw std::runtime_error("The application's data folder is not available.");
    return support + QLatin1Char('/') + QLatin1String(kUploadFolderName);
}

// The lexical rule: the folder's path, "/", and one plain name.
bool lexicallyInside(const QString &path, const QString &folder) {
    const QString prefix = folder + QLatin1Char('/');
    return path.startsWith(prefix) && isPlainFileName(path.mid(prefix.size()));
}

// What the path really leads to, once links are resolved, is still that name in the folder. A path
// that does not exist (yet) leads nowhere else.
bool canonicallyInside(const QString &path, const QString &folder) {
    const QFileInfo info(path);
    if (info.isSymLink()) return false;
    if (!info.exists()) return true;
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    return !realFolder.isEmpty() && info.canonicalFilePath() == realFolder + QLatin1Char('/') + info.fileName();
}

[[noreturn]] void failCopy(const QString &name, const QString &why) {
    throw std::runtime_error(QStringLiteral("%1 could not be copied for upload: %2").arg(name, why).toStdString());
}

// Runs on a worker thread. Returns the reason of a failure, empty on success. A copy that failed
// half-way is deleted: nothing would ever refer to it, and it could hold most of a large file.
QString writeCopy(const QString &folder, const QString &target, const QString &sourcePath, const QByteArray &bytes) {
    if (!QDir().mkpath(folder)) return QStringLiteral("the folder %1 could not be created").arg(folder);
    // A link planted under the copy's name would carry the write elsewhere: replace the link itself.
    if (QFileInfo(target).isSymLink() && !QFile::remove(target)) {
        return QStringLiteral("%1 could not be replaced").arg(target);
    }
    QFile source(sourcePath);
    if (!sourcePath.isEmpty()) {
        // Copying a retained copy onto itself would truncate it before it is read.
        const QString realSource = QFileInfo(sourcePath).canonicalFilePath();
        if (!realSource.isEmpty() && realSource == QFileInfo(target).canonicalFilePath()) return {};
        if (!source.open(QIODevice::ReadOnly)) return source.errorString();
    }
    QFile copy(target);
    // The user's file: readable by the user alone.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return copy.errorString();
    }
    const auto discard = [&copy](QString why) {
        copy.close();
        copy.remove();
        return why;
    };
    if (sourcePath.isEmpty()) {
        if (copy.write(bytes) != bytes.size()) return discard(copy.errorString());
    } else {
        QByteArray block;
        while (true) {
            block = source.read(kCopyBlock);
            if (source.error() != QFileDevice::NoError) return discard(source.errorString());
            if (block.isEmpty()) break;
            if (copy.write(block) != block.size()) return discard(copy.errorString());
        }
    }
    if (!copy.flush()) return discard(copy.errorString());
    copy.close();
    if (copy.error() != QFileDevice::NoError) return discard(copy.errorString());
    return {};
}

// Runs on a worker thread: the plain files of the folder whose names pass the test, last changed
// before the time.
QStringList listCopies(const QString &folder, const QDateTime &before, const std::function<bool(const QString &)> &accept) {
    QStringList names;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !accept(entry.fileName())) continue;
        if (entry.lastModified() < before) names << entry.fileName();
    }
    return names;
}

} // namespace

bool isPlainFileName(const QString &name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QCoro::Task<QString> uploadDirectory() {
    co_return folderPath();
}

QCoro::Task<NamedFile> retainFile(NamedFile file, QString uploadId) {
    if (!isPlainFileName(uploadId)) throw std::invalid_argument("An upload id must be a plain file name.");
    const QString folder = folderPath();
    const QString target = folder + QLatin1Char('/') + uploadId;
    QByteArray bytes;
    if (file.path().isEmpty()) bytes = co_await file.readAll(); // held in memory: no disk read
    auto copying = QtConcurrent::run(writeCopy, folder, target, file.path(), bytes);
    const QString error = co_await copying;
    if (!error.isEmpty()) failCopy(file.name(), error);
    co_return NamedFile(target, file.name(), file.mimeType());
}

QCoro::Task<QStringList> copyNames(QDateTime before, std::function<bool(const QString &)> accept) {
    const QString folder = folderPath();
    auto listing = QtConcurrent::run(listCopies, folder, before, accept);
    co_return co_await listing;
}

QCoro::Task<> releaseFile(QString path) {
    const QString folder = folderPath();
    if (!lexicallyInside(path, folder)) co_return;
    const QFileInfo info(path);
    // A link is removed as a link; its target, wherever it lies, is never touched. Folders stay.
    if (!info.isSymLink() && !info.isFile()) co_return;
    QFile copy(path);
    if (!copy.remove()) {
        throw std::runtime_error(
            QStringLiteral("The upload copy %1 could not be deleted: %2").arg(path, copy.errorString()).toStdString());
    }
}

QCoro::Task<QString> recordingPath(QString name) {
    if (!isPlainFileName(name)) throw std::invalid_argument("A recording name must be a plain file name.");
    co_return QDir::tempPath() + QLatin1Char('/') + name;
}

NamedFile retainedCopy(const QString &path, QString name, QString mimeType) {
    const QString folder = folderPath();
    if (!lexicallyInside(path, folder) || !canonicallyInside(path, folder)) {
        throw std::invalid_argument("The saved upload does not point to a file kept for uploading.");
    }
    return NamedFile(path, std::move(name), std::move(mimeType));
}

} // namespace file_sources_io
