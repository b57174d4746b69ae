/*
 * Cuts a multipart body into its parts by searching for the boundary named in the Content-Type
 * header, reading each part's names from its head and copying its bytes unchanged.
 */
#include "form_parts.h"

#include <QRegularExpression>

namespace form_parts {

namespace {

// A quoted parameter of a part's head ("name", "filename"): matched as a whole word, so "name"
// is never read out of "filename".
QString quoted(const QByteArray &head, const char *key) {
    const QRegularExpression found(QStringLiteral("[; ]%1=\"([^\"]*)\"").arg(QLatin1String(key)),
                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = found.match(QString::fromUtf8(head));
    // A missing parameter and an empty one both give an empty string.
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

std::vector<FormPart> of(const FakeRequest &request) {
    std::vector<FormPart> parts;
    const QByteArray type = request.header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0) return parts;
    QByteArray boundary = type.mid(at + 9).trimmed();
    // The header may quote the boundary, but the body carries it without quotes.
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    const QByteArray &body = request.body;
    qsizetype start = body.indexOf(delimiter);
    while (start >= 0) {
        start += delimiter.size();
        // Two dashes right after the delimiter mark the end of the body.
        if (body.mid(start, 2) == "--") break;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", start);
        if (headEnd < 0) break;
        // The line break before the delimiter belongs to it, not to the data.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0) break;
        const QByteArray head = body.mid(start, headEnd - start);
        parts.push_back({.name = quoted(head, "name"),
                         .fileName = quoted(head, "filename"),
                         .data = body.mid(headEnd + 4, next - headEnd - 4)});
        // Skips that line break, so start is on the delimiter again.
        start = next + 2;
    }
    return parts;
}

} // namespace form_parts
