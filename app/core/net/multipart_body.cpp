/*
 * Lays out a form upload as one byte array and remembers where the bytes of each file lie in it.
 * The constructor makes the part heads, adds up the exact length, then appends text fields, files
 * and the closing delimiter in that order. The recorded spans later turn a count of sent body
 * bytes into a count of file bytes.
 */
#include "core/net/multipart_body.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>

namespace {

constexpr char kBoundaryPrefix[] = "orvel-boundary-";
constexpr char kBoundaryCharacters[] = "+_-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kBoundaryRandomLength = 51;

// A name inside a quoted header parameter: a line break would end the header, a quote the value.
QByteArray quoted(const QString &name) {
    // The pair comes first in the pattern, so a "\r\n" becomes one %0D%0A and not two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QString encoded = name;
    encoded.replace(lineBreak, QStringLiteral("%0D%0A"));
    encoded.replace(u'"', QStringLiteral("%22"));
    return '"' + encoded.toUtf8() + '"';
}

bool plainAscii(const QString &text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

QByteArray textPartHead(const QString &name, const QString &value) {
    QByteArray head = "content-disposition: form-data; name=" + quoted(name) + "\r\n";
    if (!plainAscii(value)) head += "content-type: text/plain; charset=utf-8\r\ncontent-transfer-encoding: binary\r\n";
    return head + "\r\n";
}

QByteArray filePartHead(const QString &fieldName, const QString &fileName) {
    return "content-type: application/octet-stream\r\ncontent-disposition: form-data; name=" + quoted(fieldName) +
           "; filename=" + quoted(fileName) + "\r\n\r\n";
}

} // namespace

MultipartBody::MultipartBody(const QString &fieldName, const QList<UploadFile> &files, const FormFields &fields,
                             QByteArray boundary)
    : _boundary(boundary.isEmpty() ? randomBoundary() : std::move(boundary)) {
    const QByteArray delimiter = "--" + _boundary + "\r\n";
    const QByteArray close = "--" + _boundary + "--\r\n";

    // Every piece is made first so that the body is allocated once, whatever the size of the files.
    QList<QByteArray> textParts;
    for (const auto &[name, value] : fields) textParts.append(textPartHead(name, value) + value.toUtf8() + "\r\n");
    QList<QByteArray> fileHeads;
    qint64 total = close.size();
    for (const auto &part : textParts) total += delimiter.size() + part.size();
    for (const auto &file : files) {
        fileHeads.append(filePartHead(fieldName, file.name));
        // The 2 is the line break after the file's bytes; the sum has to match what is appended
        // below for a single allocation to suffice.
        total += delimiter.size() + fileHeads.constLast().size() + file.bytes.size() + 2;
        _fileTotal += file.bytes.size();
    }

    _bytes.reserve(total);
    for (const auto &part : textParts) _bytes += delimiter + part;
    for (qsizetype i = 0; i < files.size(); ++i) {
        _bytes += delimiter + fileHeads[i];
        // Taken after the head is appended, so the size at this moment is the offset of the file's
        // first byte.
        _files.append({_bytes.size(), files[i].bytes.size()});
        _bytes += files[i].bytes;
        _bytes += "\r\n";
    }
    _bytes += close;
}

QByteArray MultipartBody::contentType() const { return "multipart/form-data; boundary=" + _boundary; }

qint64 MultipartBody::fileBytesSent(qint64 bodyBytesSent) const {
    qint64 sent = 0;
    // For a file of 100 bytes at offset 200, 150 sent body bytes count as 0, 250 as 50 and 1000 as
    // 100.
    for (const Span &file : _files) sent += std::clamp<qint64>(bodyBytesSent - file.start, 0, file.length);
    return sent;
}

QByteArray MultipartBody::randomBoundary() {
    QByteArray boundary(kBoundaryPrefix);
    auto *random = QRandomGenerator::global();
    // Leaves out the terminating zero of the literal, so bounded() picks an index from 0 to 65.
    const int choices = int(sizeof(kBoundaryCharacters)) - 1;
    for (int i = 0; i < kBoundaryRandomLength; ++i) boundary += kBoundaryCharacters[random->bounded(choices)];
    return boundary;
}
