/*
 * Serves four fixed attachments, two drawn pictures, a small PDF and a PNG with a huge declared
 * size, all built in memory instead of read from disk. install registers one GET route for each
 * under a common prefix, and a route calls its maker function when it is asked. The PNG and the
 * PDF are put together byte by byte, so their lengths, checksums and offsets are computed from the
 * content.
 */
#include "approval_receipts_routes.h"

#include "fake_workspace_server.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtEndian>
#include <array>

namespace {

// A receipt-like picture: a paper strip with lines of "text" and a total bar, no fonts needed.
QByteArray receiptPicture(const char *format, QColor accent) {
    QImage image(360, 540, QImage::Format_RGB32);
    image.fill(QColor(0xF7, 0xF4, 0xEE));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 360, 56), accent);
    // Rows start 30 pixels apart from y 92 to y 422, which leaves the total bar at 470 clear;
    // every third row is short, like the end of a paragraph.
    for (int line = 0; line < 12; ++line)
        painter.fillRect(QRect(28, 92 + line * 30, line % 3 == 2 ? 180 : 290, 10), QColor(0x9A, 0x96, 0x8E));
    painter.fillRect(QRect(28, 470, 304, 28), accent.darker(130));
    // Finishes the painting before save reads the image.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The CRC-32 that PNG requires, worked out a byte at a time: the low byte of the running value
// picks a table entry. For the bytes "IEND" alone it gives AE426082.
quint32 crc32(const QByteArray &data) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> made{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            made[n] = c;
        }
        return made;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : data) c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Lays out length, type, data and checksum. The length counts only the data while the checksum
// covers type and data, so the 13-byte IHDR becomes 25 bytes in all.
QByteArray chunk(const char *type, const QByteArray &data) {
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    const QByteArray typed = QByteArray(type) + data;
    out += typed;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(typed), crc.data());
    return out + crc;
}

// A PNG whose header says 20,000 × 20,000 pixels (1.6 GB decoded) and whose data is a stub: only
// a client that reads the header first and stops stays safe.
QByteArray oversizedScan() {
    // Width and height take four bytes each, then come depth and colour type; the last three bytes
    // stay zero, the standard compression and filter methods without interlacing.
    QByteArray header(13, '\0');
    qToBigEndian(quint32(20000), header.data());
    qToBigEndian(quint32(20000), header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 6; // RGBA
    // The explicit lengths matter: the IDAT bytes contain zeros, and without a length the array
    // would end at the first one.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
           chunk("IEND", {});
}

// A one-page PDF with a short text, its cross-reference table computed.
QByteArray invoicePdf() {
    const QByteArray text = "BT /F1 18 Tf 72 760 Td (Harbour Hotel - invoice 4471) Tj 0 -28 Td /F1 12 Tf "
                            "(One night, 14 March: MYR 120.00) Tj ET";
    // An object's number is its place in this list plus one, and the references such as "4 0 R"
    // are written by hand, so reordering the list would break them.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int at = 0; at < objects.size(); ++at) {
        // Noted before the object is written, because the table must point at its first byte; the
        // first object starts at 9, right after the header line.
        offsets.append(pdf.size());
        pdf += QByteArray::number(at + 1) + " 0 obj\n" + objects[at] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, so the space before the line break has to stay.
    for (const qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

namespace approval_receipts_routes {

void install(FakeWorkspaceServer &server) {
    const QString prefix = QString::fromLatin1(kPrefix);
    // Made when first asked for, once: most workspaces (one per test) never show a receipt.
    const auto serve = [&server, &prefix](const char *name, QByteArray (*make)(), const char *type) {
        // The handler outlives this call, so it copies the function pointer and the type and keeps
        // no reference to prefix.
        server.route("GET", prefix + QLatin1String(name), [make, type](const FakeRequest &) {
            return FakeReply::text(make(), 200, type);
        });
    };
    // A lambda without captures converts to the plain function pointer that serve takes. Its
    // static lasts for the whole process, so further workspaces reuse the same bytes.
    serve("taxi-receipt.png", [] {
        static const QByteArray bytes = receiptPicture("PNG", QColor(0x32, 0x68, 0xC6));
        return bytes;
    }, "image/png");
    serve("hotel-folio.jpg", [] {
        static const QByteArray bytes = receiptPicture("JPEG", QColor(0x28, 0x86, 0x7B));
        return bytes;
    }, "image/jpeg");
    serve("hotel-invoice.pdf", [] {
        static const QByteArray bytes = invoicePdf();
        return bytes;
    }, "application/pdf");
    serve("parking-scan.png", [] {
        static const QByteArray bytes = oversizedScan();
        return bytes;
    }, "image/png");
}

} // namespace approval_receipts_routes
