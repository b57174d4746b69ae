#include "core/files/download_target_io.h"

#include "core/base/async.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

namespace {

std::runtime_error downloadFileError(const QString &what, const QFileDevice &file) {
    return std::runtime_error((what + QStringLiteral(": ") + file.errorString()).toStdString());
}

QCoro::Task<std::optional<QString>> systemSaveDialogFor(QString suggestedName) {
    auto *dialog = new QFileDialog(QApplication::activeWindow());
    QPointer<QFileDialog> guard(dialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The user's download folder, else the home folder: never the process's working folder, where a
    // missing folder or a bare file name would leave the dialog.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    dialog->setDirectory(folder);
    dialog->selectFile(QDir(folder).filePath(suggestedName));
    dialog->open();
    co_await qCoro(dialog, &QDialog::finished);
    if (!guard) co_return std::nullopt;
    std::optional<QString> chosen;
    if (dialog->result() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) chosen = dialog->selectedFiles().constFirst();
    dialog->deleteLater();
    co_return chosen;
}

download_target_io::SaveChooser &saveChooser() {
    static download_target_io::SaveChooser chooser = systemSaveDialogFor;
    return chooser;
}

// The path with its folder's links resolved, and the file's own link when it exists; the path as
// given when its folder does not exist.
QString resolvedPath(const QString &path) {
    const QFileInfo info(path);
    if (info.exists()) return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

// The save chain of the whole process: each save waits for the one before it.
async::Completer<> &downloadExportTail() {
    static async::Completer<> tail = [] {
        async::Completer<> done;
        done.complete();
        return done;
    }();
    return tail;
}

} // namespace

DiskDownloadTarget::DiskDownloadTarget(QString folder, std::unique_ptr<QFile> file)
    : _folder(std::move(folder)), _path(file->fileName()), _file(std::move(file)) {}

DiskDownloadTarget::~DiskDownloadTarget() = default;

QCoro::Task<> DiskDownloadTarget::write(QByteArray chunk) {
    if (_closed) throw std::runtime_error("The download file is closed.");
    if (_file->write(chunk) != chunk.size()) throw downloadFileError(QStringLiteral("Writing the download failed"), *_file);
    co_return;
}

QCoro::Task<> DiskDownloadTarget::reset() {
    if (_closed) throw std::runtime_error("The download file is closed.");
    if (!_file->resize(0) || !_file->seek(0)) throw downloadFileError(QStringLiteral("Restarting the download failed"), *_file);
    co_return;
}

QCoro::Task<bool> DiskDownloadTarget::save(QString fileName, QString mimeType) {
    (void)mimeType; // the dialog and the copy do not depend on it
    if (!_closed) {
        _file->close();
        _closed = true;
    }
    const QString name = download_target_io::sanitizeFileName(fileName);
    const QString finalPath = _folder + QLatin1Char('/') + name;
    if (finalPath != _path) {
        QFile::remove(finalPath);
        if (!QFile::rename(_path, finalPath)) throw std::runtime_error("The downloaded file could not be renamed.");
        _path = finalPath;
    }
    const async::Completer<> previous = downloadExportTail();
    async::Completer<> mine;
    downloadExportTail() = mine;
    const auto release = qScopeGuard([mine]() mutable { mine.complete(); });
    co_await previous.future();
    co_return co_await exportFile(name);
}

QCoro::Task<bool> DiskDownloadTarget::exportFile(QString name) {
    const QString source = _path;
    auto choosing = saveChooser()(name);
    const std::optional<QString> destination = co_await std::move(choosing);
    if (!destination || destination->isEmpty()) co_return false;
    // The dialog may be pointed into this download's own folder, which dispose deletes: a file the
    // user keeps there is spared. Compared as resolved paths, so that a link or another spelling of
    // the folder counts as the folder.
    const QString placed = resolvedPath(*destination);
    const QString folder = QFileInfo(_folder).canonicalFilePath();
    const bool inOwnFolder = !folder.isEmpty() && placed.startsWith(folder + QLatin1Char('/'));
    if (placed == QFileInfo(source).canonicalFilePath()) {
        _kept = placed;
        co_return true;
    }
    // Written beside the destination and renamed over it at the end, so a failed copy never leaves
    // half a file where the user asked for one.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw downloadFileError(QStringLiteral("The downloaded file could not be read"), in);
    QSaveFile out(*destination);
    if (!out.open(QIODevice::WriteOnly)) throw downloadFileError(QStringLiteral("The chosen file could not be written"), out);
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty() && in.error() != QFileDevice::NoError) throw downloadFileError(QStringLiteral("Reading failed"), in);
        if (out.write(block) != block.size()) throw downloadFileError(QStringLiteral("Writing failed"), out);
    }
    if (!out.commit()) throw downloadFileError(QStringLiteral("The chosen file could not be written"), out);
    if (inOwnFolder) _kept = placed;
    co_return true;
}

void DiskDownloadTarget::closeFile() {
    if (_closed) return;
    _file->close();
    _closed = true;
}

QCoro::Task<> DiskDownloadTarget::dispose() {
    if (!_closed) {
        _file->close();
        _closed = true;
    }
    if (!_kept.isEmpty()) {
        // The user keeps a file in this folder: only the staged file goes, unless it is that file.
        if (QFileInfo(_path).canonicalFilePath() != _kept) QFile::remove(_path);
        co_return;
    }
    QDir folder(_folder);
    if (folder.exists()) folder.removeRecursively();
    co_return;
}

namespace download_target_io {

QCoro::Task<std::shared_ptr<DiskDownloadTarget>> createDownloadTarget() {
    QTemporaryDir folder(QDir::tempPath() + QLatin1Char('/') + QLatin1String(kFolderPrefix) + QStringLiteral("XXXXXX"));
    if (!folder.isValid()) throw std::runtime_error(("The download folder could not be made: " + folder.errorString()).toStdString());
    folder.setAutoRemove(false);
    auto file = std::make_unique<QFile>(folder.path() + QLatin1Char('/') + QLatin1String(kPartFileName));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const auto error = downloadFileError(QStringLiteral("The download file could not be made"), *file);
        QDir(folder.path()).removeRecursively();
        throw error;
    }
    co_return std::make_shared<DiskDownloadTarget>(folder.path(), std::move(file));
}

QString sanitizeFileName(const QString &name) {
    QString out = name;
    for (QChar &c : out) {
        if (c.unicode() < 0x20 || QStringView(u"<>:/\\|?*\"").contains(c)) c = u'_';
    }
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) return QStringLiteral("Attachment");
    return out;
}

void setSaveChooser(SaveChooser chooser) { saveChooser() = chooser ? std::move(chooser) : SaveChooser(systemSaveDialogFor); }

} // namespace download_target_io
