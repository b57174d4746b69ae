/*
 * Reads an attachment record's caption, address and image flag, and turns the document behind the
 * address into a picture small enough for its box. link gives an address that previewImage can
 * fetch; the bytes then go to decodePreview on a worker thread. A refused address gives an empty
 * optional, and a failed fetch or decode a null image.
 */
#include "core/approvals/approval_attachments.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/net/api_client.h"

#include <QBuffer>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace approval_attachments {

QString name(const Json &attachment) {
    const JsonValues values(attachment);
    if (!values.value("name").is_null()) return values.text("name");
    return values.text("original_name", QStringLiteral("Receipt"));
}

std::optional<QUrl> link(const Session &session, const Json &attachment) {
    try {
        return api::attachmentUri(JsonValues(attachment).text("url"), session.client().base());
    } catch (const FormatException &) {
        return std::nullopt;
    }
}

bool isImage(const Json &attachment) { return JsonValues(attachment).flag("is_image"); }

QImage decodePreview(const QByteArray &bytes, QSize box, qint64 maxSourcePixels) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The header alone tells the size; a picture without a readable one is not decoded blind.
    const QSize source = reader.size();
    if (!source.isValid() || source.isEmpty()) return {};
    // The product is taken in 64 bits, since two large int sides can overflow an int: 100000 x
    // 100000 is 10,000,000,000. A picture of exactly the limit, such as 8000 x 5000 with the
    // default, still passes.
    if (qint64(source.width()) * source.height() > maxSourcePixels) return {};
    QSize target = source;
    // 4000 x 3000 in a 400 x 400 box becomes 400 x 300. A very flat 10000 x 1 in 100 x 100 would
    // get a height of 0, so expandedTo lifts it to 100 x 1. An invalid box leaves the source size.
    if (box.isValid() && (source.width() > box.width() || source.height() > box.height()))
        target = source.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (target != source) reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.size() != target) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QCoro::Task<QImage> previewImage(Session &session, QUrl address, QSize box) {
    QByteArray bytes;
    try {
        bytes = co_await session.client().plainBytes(address);
    } catch (const std::exception &) {
        co_return QImage();
    }
    if (bytes.isEmpty()) co_return QImage();
    auto decoding = QtConcurrent::run([](const QByteArray &encoded, QSize into) { return decodePreview(encoded, into); },
                                      std::move(bytes), box);
    co_return co_await std::move(decoding);
}

} // namespace approval_attachments
