/*
 * Reads attachments from the clipboard in two steps: file references first, then the image. The
 * public call runs both through a Source, a pair of coroutine functions, so another Source can
 * stand in for the system clipboard. An exception in either step is swallowed and counts as
 * finding nothing there.
 */
#include "features/chat/attachment_clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

namespace attachment_clipboard {

namespace {

QCoro::Task<QStringList> copiedFiles() {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    co_return fileReferences(data);
}

QCoro::Task<QByteArray> copiedImage() {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // A missing, imageless or unconvertible clipboard gives empty bytes, which
    // clipboardAttachments takes as no image.
    if (!data || !data->hasImage()) co_return QByteArray();
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) co_return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    co_return bytes;
}

} // namespace

Source systemClipboard() { return {copiedFiles, copiedImage}; }

QStringList fileReferences(const QMimeData *data) {
    QStringList references;
    if (!data || !data->hasUrls()) return references;
    for (const QUrl &url : data->urls()) references << url.toString(QUrl::FullyEncoded);
    return references;
}

QString pathOf(const QString &reference) {
    const QUrl url(reference, QUrl::StrictMode);
    if (url.isValid() && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) return url.toLocalFile();
    return reference;
}

QCoro::Task<QList<NamedFile>> clipboardAttachments() { return clipboardAttachments(systemClipboard()); }

QCoro::Task<QList<NamedFile>> clipboardAttachments(Source source) {
    QList<NamedFile> files;
    if (source.files) {
        try {
            auto reading = source.files();
            const QStringList references = co_await std::move(reading);
            static const QMimeDatabase types;
            for (const QString &reference : references) {
                const QString path = pathOf(reference);
                if (path.isEmpty()) continue;
                // MatchExtension judges the type by the file name alone, so the content is not
                // read here.
                files.push_back(NamedFile(path, QFileInfo(path).fileName(), types.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name()));
            }
        } catch (...) {
            // Unreadable file list: the image may still be there.
        }
        // Copied files win: the image is read only when no file reference gave a usable path.
        if (!files.isEmpty()) co_return files;
    }
    if (source.pngImage) {
        try {
            auto reading = source.pngImage();
            QByteArray png = co_await std::move(reading);
            if (!png.isEmpty()) files.push_back(NamedFile::fromData(std::move(png), QLatin1String(kPastedImageName)));
        } catch (...) {
            // Nothing usable.
        }
    }
    co_return files;
}

} // namespace attachment_clipboard
