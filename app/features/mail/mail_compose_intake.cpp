/*
 * Checks files against the attachment limits and turns dropped or pasted data into NamedFile
 * handles. Contents of files on disk are not read while the handles are built; readWithin fetches
 * them and applies the sizeFits rule to the bytes that arrive. For files kept offline,
 * offlineEntry writes the size and local_bytes keys that offlineFits later adds up. Refusals while
 * reading or dropping are thrown as FormatException carrying the message text.
 */
#include "features/mail/mail_compose_intake.h"

#include "core/base/api.h"
#include "core/base/errors.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

namespace mail_compose_intake {

QString countMessage() { return QStringLiteral("A message can have up to 20 attachments."); }
QString sizeMessage(const QString &name) { return name + QStringLiteral(" must be non-empty and no larger than 25 MB."); }
QString offlineMessage() {
    return QStringLiteral("Offline attachments can total up to 10 MB per draft. Connect to attach larger files.");
}
QString folderMessage() { return QStringLiteral("Drop individual files, or zip the folder first."); }

bool countFits(int existing, int adding) { return existing + adding <= kMaxAttachments; }

bool sizeFits(qint64 length) { return length > 0 && length <= kMaxFileBytes; }

// Only entries holding local_bytes count, and by their raw size, not by the longer Base64 text.
// With 6,291,456 bytes already kept, a file of 4,194,304 reaches the limit exactly and still fits.
bool offlineFits(const Json &attachments, qint64 length) {
    qint64 total = length;
    for (const Json &entry : api::rows(attachments)) {
        if (entry.contains("local_bytes")) total += JsonValues(entry).number("size");
    }
    return total <= kMaxOfflineBytes;
}

// The handle is taken by value so that it lives in the coroutine across the read.
QCoro::Task<QByteArray> readWithin(NamedFile file) {
    // One byte past the limit tells a file that grew too large from one that just fits.
    QByteArray bytes = co_await file.read(0, kMaxFileBytes + 1);
    if (!sizeFits(bytes.size())) throw FormatException(sizeMessage(file.name()));
    co_return bytes;
}

Json offlineEntry(const QString &name, const QByteArray &bytes, const Json &mailboxId) {
    return Json{{"filename", json::fromQString(name)},
                {"size", bytes.size()},
                {"local_bytes", bytes.toBase64().toStdString()},
                {"mailbox_id", mailboxId}};
}

namespace {

NamedFile fileAt(const QString &path) {
    static const QMimeDatabase types;
    // Matching by extension alone leaves the file's contents unopened.
    return NamedFile(path, QFileInfo(path).fileName(), types.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name());
}

} // namespace

QList<NamedFile> droppedFiles(const QMimeData *data) {
    QList<NamedFile> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        // One folder refuses the whole drop, including files already gathered.
        if (QFileInfo(path).isDir()) throw FormatException(folderMessage());
        files.push_back(fileAt(path));
    }
    return files;
}

QList<NamedFile> clipboardFiles(const QMimeData *data) {
    QList<NamedFile> files;
    if (!data) return files;
    if (data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) files.push_back(fileAt(url.toLocalFile()));
        }
        // The image is considered only when no local file was found, so a web link copied together
        // with a picture yields the picture. Folders are skipped here rather than refused.
        if (!files.isEmpty()) return files;
    }
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            files.push_back(NamedFile::fromData(std::move(png), QStringLiteral("Pasted image.png")));
        }
    }
    return files;
}

} // namespace mail_compose_intake
