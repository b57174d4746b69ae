/*
 * Makes a set of sample attachments in memory, serves them to signed-in users and posts chat
 * messages that refer to them. The files are generated on the first call of seededAttachments and
 * looked up by id from then on, by the routes and by seedMessages alike. Downloads go through
 * rangedFile, which can resume a partial one. The editor route hands out a key that the document
 * page then checks, through a table both closures share. Drawing the PDF's text needs a running
 * GUI application, so that first call must come after it exists.
 */
#include "media_routes.h"

#include "core/base/api.h"
#include "message_routes.h"
#include "test_workspace.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <QHash>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>
#include <cmath>
#include <memory>

namespace media_routes {

namespace {

// The quotes are part of an ETag's syntax. The tag is the first 16 hex digits of the SHA-1, so
// equal bytes give an equal tag, and without a W/ prefix rangedFile accepts it for If-Range.
QByteArray strongTag(const QByteArray &body) {
    return '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(16) + '"';
}

// The size must match the width and height that seedMessages announces for attachment 9001.
QByteArray seededPicture() {
    QImage image(960, 640, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 960, 640);
    gradient.setColorAt(0, QColor(0x18, 0x5A, 0xBD));
    gradient.setColorAt(1, QColor(0xD5, 0x4C, 0x48));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Two seconds of a 440 Hz tone, 16-bit mono PCM at 8 kHz.
QByteArray seededVoiceNote() {
    constexpr int rate = 8000;
    constexpr int samples = rate * 2;
    QByteArray data(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        // 2 * M_PI comes first, so the whole product is floating point and i / rate is not cut to
        // an integer. The peak of 8000 is about a quarter of the 16-bit range.
        const auto value = static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * i / rate));
        // WAV samples are little-endian whatever the byte order of the machine.
        qToLittleEndian(value, data.data() + i * 2);
    }
    QByteArray wav = "RIFF";
    const auto put32 = [&wav](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    const auto put16 = [&wav](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus 32,000 of
    // samples give 32,036, in a file of 32,044.
    put32(36 + data.size());
    wav += "WAVEfmt ";
    // The format block: 16 bytes long, PCM, one channel, 8,000 samples and 16,000 bytes per
    // second, 2 bytes per sample frame, 16 bits. A change of rate or sample width must be carried
    // through all of these.
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav += "data";
    put32(data.size());
    return wav + data;
}

QByteArray seededPdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(QStringLiteral("Quarterly summary"));
    QPainter painter(&writer);
    painter.drawText(QRect(0, 0, 4000, 400), QStringLiteral("Quarterly summary, page 1"));
    writer.newPage();
    painter.drawText(QRect(0, 0, 4000, 400), QStringLiteral("Page 2"));
    // Ending the painter finishes the document; before that the buffer does not hold a complete
    // PDF.
    painter.end();
    return bytes;
}

// A short Motion-JPEG clip in an AVI container (every media engine plays it): a bar sweeping
// across a gradient, 36 frames at 12 per second.
QByteArray seededVideo() {
    constexpr int width = 320;
    constexpr int height = 180;
    constexpr int frames = 36;
    constexpr int fps = 12;
    QList<QByteArray> jpegs;
    for (int i = 0; i < frames; ++i) {
        QImage image(width, height, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0, QColor(0x20, 0x26, 0x30));
        gradient.setColorAt(1, QColor(0x18, 0x5A, 0xBD));
        painter.fillRect(image.rect(), gradient);
        // The bar moves 280 / 35 = 8 pixels a frame, from 0 in the first to 280 in the last, where
        // its 40 pixels end exactly at the right edge.
        painter.fillRect(QRect(i * (width - 40) / (frames - 1), 60, 40, 60), QColor(0xD5, 0x4C, 0x48));
        painter.end();
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 80);
        // RIFF chunks start at even offsets. Padding the JPEG itself, 5,001 bytes to 5,002 for
        // instance, lets chunk and the index use its size without adding a pad byte of their own.
        if (jpeg.size() % 2) jpeg.append('\0');
        jpegs.append(jpeg);
    }
    const auto u32 = [](quint32 v) { QByteArray b(4, Qt::Uninitialized); qToLittleEndian(v, b.data()); return b; };
    const auto u16 = [](quint16 v) { QByteArray b(2, Qt::Uninitialized); qToLittleEndian(v, b.data()); return b; };
    const auto chunk = [&u32](const QByteArray &id, const QByteArray &data) { return id + u32(data.size()) + data; };
    // A list's size includes its four-letter type, hence the 4.
    const auto list = [&u32](const QByteArray &type, const QByteArray &data) { return "LIST" + u32(data.size() + 4) + type + data; };
    // The largest frame serves as the suggested buffer size and, times the frame rate, as the peak
    // data rate.
    quint32 largest = 0;
    for (const auto &jpeg : jpegs) largest = std::max<quint32>(largest, jpeg.size());
    // The main header, 56 bytes: 1000000 / 12 = 83,333 microseconds per frame, the flag announcing
    // an index (0x10), the frame count, one stream and the picture size.
    const QByteArray avih = u32(1000000 / fps) + u32(largest * fps) + u32(0) + u32(0x10) + u32(frames) + u32(0) + u32(1) +
                            u32(largest) + u32(width) + u32(height) + QByteArray(16, '\0');
    // The stream header, also 56 bytes. Rate over scale is 12 / 1 frames a second, so a length of
    // 36 frames plays for three seconds.
    const QByteArray strh = QByteArray("vidsMJPG") + u32(0) + u16(0) + u16(0) + u32(0) + u32(1) + u32(fps) + u32(0) +
                            u32(frames) + u32(largest) + u32(0xFFFFFFFF) + u32(0) + u16(0) + u16(0) + u16(width) + u16(height);
    // A 40-byte bitmap header; its first field is its own size, so the fields must keep adding up
    // to 40.
    const QByteArray strf = u32(40) + u32(width) + u32(height) + u16(1) + u16(24) + QByteArray("MJPG") +
                            u32(width * height * 3) + u32(0) + u32(0) + u32(0) + u32(0);
    const QByteArray header = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    QByteArray movi;
    QByteArray index;
    for (const auto &jpeg : jpegs) {
        // The offset counts from the "movi" type, so it must be taken before the frame is
        // appended. The first frame is at 4; after a 5,000-byte JPEG and its 8-byte chunk header
        // the next is at 5,012. Here 0x10 marks a key frame, as each JPEG stands alone.
        index += QByteArray("00dc") + u32(0x10) + u32(4 + movi.size()) + u32(jpeg.size());
        movi += chunk("00dc", jpeg);
    }
    const QByteArray body = QByteArray("AVI ") + header + list("movi", movi) + chunk("idx1", index);
    return "RIFF" + u32(body.size()) + body;
}

} // namespace

// The validators and Accept-Ranges are set before the range is looked at, so the 200, 206 and 416
// replies all carry them.
FakeReply rangedFile(const FakeRequest &request, const QByteArray &body, const RangedFileOptions &options) {
    FakeReply reply = FakeReply::text(QByteArray(), 200, options.contentType);
    if (!options.etag.isEmpty()) reply.headers.emplaceBack("ETag", options.etag);
    if (!options.lastModified.isEmpty()) reply.headers.emplaceBack("Last-Modified", options.lastModified);
    reply.headers.emplaceBack("Accept-Ranges", "bytes");
    // Only an open-ended range matches. Another form, such as "bytes=0-99", is ignored and gets
    // the whole body, which HTTP allows.
    static const QRegularExpression rangePattern(QStringLiteral("^bytes=(\\d+)-$"));
    const auto range = rangePattern.match(QString::fromLatin1(request.header("Range")));
    const QByteArray ifRange = request.header("If-Range");
    // A weak ETag cannot vouch for identical bytes, so Last-Modified takes its place. With
    // neither, a request that sends If-Range gets the whole body.
    const QByteArray validator = !options.etag.isEmpty() && !options.etag.startsWith("W/") ? options.etag : options.lastModified;
    const bool current = ifRange.isEmpty() || (!validator.isEmpty() && ifRange == validator);
    if (range.hasMatch() && current) {
        const qint64 start = range.captured(1).toLongLong();
        // A start at the end is refused too: for 1,000 bytes, 999 is the last valid start. The 416
        // tells the client the real size.
        if (start >= body.size()) {
            reply.status = 416;
            reply.headers.emplaceBack("Content-Range", "bytes */" + QByteArray::number(body.size()));
            return reply;
        }
        reply.status = 206;
        // Positions are inclusive: start 400 of 1,000 bytes gives "bytes 400-999/1000" and a body
        // of 600 bytes.
        reply.headers.emplaceBack("Content-Range", "bytes " + QByteArray::number(start) + '-' +
                                                   QByteArray::number(body.size() - 1) + '/' +
                                                   QByteArray::number(body.size()));
        reply.body = body.mid(start);
        return reply;
    }
    reply.body = body;
    return reply;
}

// Built once, on the first call; later calls return copies that share the same data. The ids are
// repeated in seedMessages and must stay in step with it. The spreadsheet is 48,000 filler bytes,
// not a real workbook.
QList<SeededAttachment> seededAttachments() {
    static const QList<SeededAttachment> seeded{
        {9001, QStringLiteral("harbour.png"), "image/png", seededPicture()},
        {9002, QStringLiteral("voice-note.wav"), "audio/wav", seededVoiceNote()},
        {9003, QStringLiteral("quarterly-summary.pdf"), "application/pdf", seededPdf()},
        {9004, QStringLiteral("deploy.sh"), "text/x-sh", QByteArray("#!/bin/sh\nset -eu\necho \"deploying $1\"\n")},
        {9005, QStringLiteral("site-walkthrough.avi"), "video/x-msvideo", seededVideo()},
        {9006, QStringLiteral("budget-2025.xlsx"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
         QByteArray(48'000, 'x')},
    };
    return seeded;
}

namespace {

const SeededAttachment *seededAttachment(int64_t id) {
    // Static, so the returned pointer stays valid after the call; a pointer into a local copy of
    // the list would not.
    static const QList<SeededAttachment> seeded = seededAttachments();
    for (const auto &attachment : seeded) {
        if (attachment.id == id) return &attachment;
    }
    return nullptr;
}

} // namespace

// The order of the posts is the order in which the messages are added to the conversation.
void seedMessages(message_routes::MessageStore &store, int64_t conversationId) {
    // Builds the JSON a message carries for one attachment, with the address that install serves.
    // The extra fields are merged last and win over the common ones; an unknown id gives an empty
    // object.
    const auto attachment = [](int64_t id, Json extra = Json::object()) {
        for (const auto &seeded : seededAttachments()) {
            if (seeded.id != id) continue;
            Json out{{"id", id},
                     {"original_name", seeded.name.toStdString()},
                     {"mime_type", seeded.mime.toStdString()},
                     {"size", seeded.bytes.size()},
                     {"url", "/api/v1/chat/attachments/" + std::to_string(id)}};
            out.update(extra);
            return out;
        }
        return Json::object();
    };
    const auto post = [&store, conversationId](int64_t author, const QString &body, Json attachments) {
        // The message is added without attachments first, since they are attached through the id
        // that add returns.
        const Json message = store.add(conversationId, author, body);
        store.update(message["id"].get<int64_t>(), {{"attachments", std::move(attachments)}});
    };
    post(4, QStringLiteral("Photos from the harbour shoot"),
         Json::array({attachment(9001, {{"width", 960}, {"height", 640}})}));
    post(4, QStringLiteral("Walkthrough of the new site"), Json::array({attachment(9005, {{"width", 320}, {"height", 180}})}));
    // The voice note goes out with an empty text, so this message consists of its attachment
    // alone.
    post(1, QString(), Json::array({attachment(9002, {{"is_voice", true}})}));
    post(4, QStringLiteral("Summary, the numbers and the deploy script"),
         Json::array({attachment(9003), attachment(9006), attachment(9004)}));
}

// The closures keep a plain pointer to the workspace, which must outlive the routes.
void install(FakeWorkspaceServer &server, const TestWorkspace &workspace) {
    const TestWorkspace *owner = &workspace;
    const auto find = [](const FakeRequest &request) -> const SeededAttachment * {
        // The pattern is not anchored at its end, so one lookup serves the plain address and those
        // ending in "/text" and "/editor".
        static const QRegularExpression idPattern(QStringLiteral("^/api/v1/chat/attachments/(\\d+)"));
        const auto match = idPattern.match(request.path);
        return match.hasMatch() ? seededAttachment(match.captured(1).toLongLong()) : nullptr;
    };
    server.route("GET", QStringLiteral("/api/v1/chat/attachments/*"), [owner, find](const FakeRequest &request) {
        // The sign-in is checked before the lookup, so a signed-out client gets the same answer
        // whether or not the id exists.
        if (owner->userOf(request).is_null()) return TestWorkspace::unauthenticated();
        const SeededAttachment *attachment = find(request);
        if (!attachment) return FakeReply::json({{"code", "not_found"}, {"message", "Attachment not found."}}, 404);
        return rangedFile(request, attachment->bytes, {.etag = strongTag(attachment->bytes), .contentType = attachment->mime});
    });
    server.route("GET", QStringLiteral("/api/v1/chat/attachments/*/text"), [owner, find](const FakeRequest &request) {
        if (owner->userOf(request).is_null()) return TestWorkspace::unauthenticated();
        const SeededAttachment *attachment = find(request);
        if (!attachment) return FakeReply::json({{"code", "not_found"}, {"message", "Attachment not found."}}, 404);
        // The text is cut at 524,288 bytes (512 KiB), and "truncated" is true only for files
        // longer than that.
        return FakeReply::json({{"content", attachment->bytes.left(524288).toStdString()},
                                {"language", "bash"},
                                {"truncated", attachment->bytes.size() > 524288}});
    });
    // The document page: its address carries a key of its own, handed out by "/editor" to a
    // signed-in user, since the web view showing it sends no token.
    const auto pageKeys = std::make_shared<QHash<QString, int64_t>>(); // key → attachment id
    server.route("GET", QStringLiteral("/api/v1/chat/attachments/*/editor"), [owner, find, pageKeys](const FakeRequest &request) {
        if (owner->userOf(request).is_null()) return TestWorkspace::unauthenticated();
        const SeededAttachment *attachment = find(request);
        if (!attachment) return FakeReply::json({{"code", "not_found"}, {"message", "Attachment not found."}}, 404);
        QByteArray key(16, Qt::Uninitialized);
        // The 16 bytes are filled as four 32-bit words and become 32 hex digits in the address.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()), key.size() / 4);
        // Each request adds a key and none is removed, so a page can be loaded again while the
        // workspace runs.
        pageKeys->insert(QString::fromLatin1(key.toHex()), attachment->id);
        const QString address = QLatin1String(kEditorPagePath) + QString::number(attachment->id) +
                                QStringLiteral("?key=") + QString::fromLatin1(key.toHex());
        return FakeReply::json({{"editor_url", address.toStdString()}});
    });
    server.route("GET", QLatin1String(kEditorPagePath) + QLatin1Char('*'), [pageKeys](const FakeRequest &request) {
        // In "/editor/9003" section 0 is empty, 1 is "editor" and 2 is the id.
        const int64_t id = request.path.section(QLatin1Char('/'), 2, 2).toLongLong();
        const SeededAttachment *attachment = seededAttachment(id);
        // The key must have been issued for this very attachment. The null check matters for the
        // comparison as well: an unknown key reads as 0, and so does an id that is not a number,
        // but no attachment has id 0.
        if (!attachment || pageKeys->value(request.queryItem(QStringLiteral("key"))) != id) {
            return FakeReply::text("<!doctype html><title>Not found</title><p>This document is not available.</p>", 404);
        }
        // Escaped because the name is placed in the page's HTML, both as title and as heading.
        const QString name = attachment->name.toHtmlEscaped();
        const QString page = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                                            "<body style=\"font-family: sans-serif; margin: 2em\"><h1>%1</h1>"
                                            "<p>%2 · %3 bytes</p><p>The local test workspace shows documents here; "
                                            "editing them needs a real workspace.</p></body></html>")
                                 .arg(name, QString::fromLatin1(attachment->mime).toHtmlEscaped())
                                 .arg(attachment->bytes.size());
        return FakeReply::text(page.toUtf8());
    });
}

} // namespace media_routes
