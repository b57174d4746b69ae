/*
 * Decides a file's kind from its name and media type, then looks up that kind's label, colour and
 * tag in one constant table. Text is lower-cased and trimmed once in kindOf(), and the matching
 * helpers below rely on that. The widget keeps the resulting kind, so painting does no
 * classification; it only works out the square and the fallback colour and hands them to paint().
 */
#include "ui/file_icon.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QPainter>
#include <QtMath>
#include <optional>
#include <array>
#include <initializer_list>

namespace file_icon {

namespace {

// One row of the look table. The strings are plain ASCII literals, which the Latin-1 conversions
// in label() and paint() rely on.
struct KindLook {
    FileKind kind;
    const char *label;
    // Zero can serve as the marker because the real colours here all carry a full alpha byte
    // (0xFF......), so none of them equals 0.
    QRgb color; // 0: the theme's
    // Until the icon set carries a glyph of its own for the kind, the document glyph with this tag
    // keeps the kinds apart; empty for the kinds the set already draws.
    const char *tag;
};

// The rows must stand in the order of the FileKind enumerators, since lookOf() uses the
// enumerator's value as the index: pdf has the value 3 and is the fourth row. A new kind needs its
// row at the same position, or the kinds after it take each other's looks.
constexpr std::array kLooks{
    KindLook{FileKind::word, "Word document", 0xFF185ABD, "DOC"},
    KindLook{FileKind::spreadsheet, "Spreadsheet", 0xFF107C41, "XLS"},
    KindLook{FileKind::presentation, "PowerPoint presentation", 0xFFD24726, "PPT"},
    KindLook{FileKind::pdf, "PDF document", 0xFFD54C48, "PDF"},
    KindLook{FileKind::archive, "Archive", 0xFFB58028, "ZIP"},
    KindLook{FileKind::image, "Image", 0xFF6565A8, ""},
    KindLook{FileKind::audio, "Audio", 0xFF6565A8, "AUD"},
    KindLook{FileKind::video, "Video", 0xFF3268C6, "VID"},
    KindLook{FileKind::text, "Text document", 0xFF3268C6, "TXT"},
    KindLook{FileKind::code, "Code file", 0xFF28867B, "</>"},
    KindLook{FileKind::file, "File", 0, ""},
};

// There is no range check: the kind must be a declared enumerator that has a row in the table.
const KindLook &lookOf(FileKind kind) { return kLooks[static_cast<size_t>(kind)]; }

using Names = std::initializer_list<const char *>;

// Whole-string, case-sensitive comparison, so the value must already be in lower case.
bool oneOf(const QString &value, Names names) {
    for (const char *name : names) {
        if (value == QLatin1String(name)) return true;
    }
    return false;
}

// Substring match, for the long vendor media types:
// "application/vnd.openxmlformats-officedocument.wordprocessingml.document" is caught by
// "wordprocessingml" alone.
bool containsAny(const QString &value, Names parts) {
    for (const char *part : parts) {
        if (value.contains(QLatin1String(part))) return true;
    }
    return false;
}

// In the order the extensions are compared.
struct ExtensionList {
    FileKind kind;
    // A view of an array it does not own. The arrays live as long as the static table whose braces
    // create them; a braced list assigned to this field later would leave it dangling.
    Names extensions;
};

// The first list holding the extension decides. FileKind::file has no list, so an unknown
// extension falls through to the media type.
const std::array<ExtensionList, 10> &extensionLists() {
    static const std::array<ExtensionList, 10> lists{{
        {FileKind::word, {"doc", "docx", "docm", "dot", "dotx", "dotm"}},
        {FileKind::spreadsheet, {"xls", "xlsx", "xlsm", "xlsb", "xlt", "xltx", "xltm", "csv", "tsv", "ods"}},
        {FileKind::presentation, {"ppt", "pptx", "pptm", "pps", "ppsx", "ppsm", "potx", "potm"}},
        {FileKind::pdf, {"pdf"}},
        {FileKind::archive, {"zip", "zipx", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst"}},
        {FileKind::image, {"png", "jpg", "jpeg", "gif", "webp", "bmp", "tif", "tiff", "heic", "heif", "svg", "avif", "ico"}},
        {FileKind::audio, {"mp3", "wav", "m4a", "aac", "ogg", "opus", "flac", "aiff"}},
        {FileKind::video, {"mp4", "mov", "m4v", "webm", "avi", "mkv", "mpeg", "mpg"}},
        {FileKind::text, {"txt", "log", "md", "markdown", "rtf"}},
        {FileKind::code, {"json", "xml", "yaml", "yml", "html", "htm", "css", "scss", "js", "jsx", "ts", "tsx", "py",
                          "dart", "sql", "sh", "bash", "php", "java", "kt", "swift", "c", "h", "cpp", "cs", "go", "rs",
                          "rb"}},
    }};
    return lists;
}

// Expects a lower-case type without parameters. The order of the tests matters: "text/csv" has to
// be met as a spreadsheet before the general "text/" rule would take it.
std::optional<FileKind> kindOfMime(const QString &mime) {
    if (mime == u"application/msword" || containsAny(mime, {"vnd.ms-word", "wordprocessingml"})) return FileKind::word;
    if (containsAny(mime, {"ms-excel", "spreadsheetml"}) ||
        oneOf(mime, {"application/vnd.oasis.opendocument.spreadsheet", "text/csv", "text/tab-separated-values"})) {
        return FileKind::spreadsheet;
    }
    if (containsAny(mime, {"ms-powerpoint", "presentationml"})) return FileKind::presentation;
    if (mime == u"application/pdf") return FileKind::pdf;
    if (oneOf(mime, {"application/zip", "application/x-zip", "application/x-zip-compressed", "application/vnd.rar",
                     "application/x-rar-compressed", "application/x-7z-compressed", "application/x-tar",
                     "application/gzip", "application/x-gzip", "application/x-bzip2", "application/x-xz",
                     "application/zstd"})) {
        return FileKind::archive;
    }
    if (mime.startsWith(u"image/")) return FileKind::image;
    if (mime.startsWith(u"audio/")) return FileKind::audio;
    if (mime.startsWith(u"video/")) return FileKind::video;
    // Code before text: "text/html" is code, other "text/" types are text.
    if (oneOf(mime, {"application/json", "application/ld+json", "application/xml", "text/xml", "application/yaml",
                     "text/yaml", "application/javascript", "text/javascript", "text/html", "text/css"})) {
        return FileKind::code;
    }
    if (mime.startsWith(u"text/") || mime == u"application/rtf") return FileKind::text;
    // No rule applies, as for "application/octet-stream"; the caller chooses the fallback.
    return std::nullopt;
}

} // namespace

// Traced for " Report.PDF?v=2": trimming and lower-casing give "report.pdf?v=2", cutting at the
// "?" gives "report.pdf", and the text after the last dot is "pdf", so the media type is not
// consulted.
FileKind kindOf(const QString &originalName, const QString &mimeType) {
    QString name = originalName.trimmed().toLower();
    const qsizetype query = name.indexOf(u'?');
    // Cut before the dot is looked for, since a query may hold dots itself: "a.png?f=b.c" would
    // otherwise yield "c".
    if (query >= 0) name.truncate(query);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Empty both for a name without a dot and for one that ends in a dot. "backup.tar.gz" yields
    // "gz", which is an archive as well.
    const QString extension = dot >= 0 ? name.mid(dot + 1) : QString();
    if (!extension.isEmpty()) {
        for (const auto &list : extensionLists()) {
            if (oneOf(extension, list.extensions)) return list.kind;
        }
    }
    QString mime = mimeType.toLower();
    const qsizetype parameters = mime.indexOf(u';');
    if (parameters >= 0) mime.truncate(parameters);
    // Trimmed after the cut, so a space before the ";" goes too: "Text/HTML ; charset=utf-8"
    // becomes "text/html" and is code.
    return kindOfMime(mime.trimmed()).value_or(FileKind::file);
}

QString label(FileKind kind) { return QLatin1String(lookOf(kind).label); }

QColor color(FileKind kind, const QColor &fileColor) {
    const QRgb own = lookOf(kind).color;
    return own ? QColor::fromRgba(own) : fileColor;
}

// Keep this in step with the tags in the table: a kind given a glyph of its own here needs an
// empty tag there, or the band is painted over the new glyph.
char32_t glyph(FileKind kind) { return kind == FileKind::image ? icons::kImage : icons::kDocument; }

// The band's edges are smooth only if the caller has turned antialiasing on, because
// icons::paint() restores the painter's hints when it is done.
void paint(QPainter &painter, FileKind kind, const QRectF &square, const QColor &fileColor) {
    const QColor ink = color(kind, fileColor);
    icons::paint(painter, glyph(kind), square, ink);
    const QString tag = QLatin1String(lookOf(kind).tag);
    // Returns before save(), so save and restore stay paired.
    if (tag.isEmpty()) return;
    // The tag sits on a band across the lower part of the sheet, cut out of the glyph's lines.
    painter.save();
    QFont font = painter.font();
    // At least 6 pixels, to keep the tag legible in small squares: a side of 22 gives 6.6, rounded
    // to 7, while 16 gives 5 and is raised to 6.
    font.setPixelSize(qMax(6, qRound(square.height() * 0.3)));
    font.setBold(true);
    painter.setFont(font);
    // Runs from 50% to 86% of the height; for a side of 22 it starts 11 below the top and is 7.92
    // high.
    const QRectF band(square.left(), square.top() + square.height() * 0.5, square.width(), square.height() * 0.36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(band, square.height() * 0.06, square.height() * 0.06);
    // Text is drawn with the pen, which was switched off for the band's outline.
    painter.setPen(QColor(Qt::white));
    painter.drawText(band, Qt::AlignCenter, tag);
    painter.restore();
}

} // namespace file_icon

OrvelFileIcon::OrvelFileIcon(QString originalName, QString mimeType, qreal size, QWidget *parent)
    : QWidget(parent), _size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Gives _kind its first value; the initialiser list leaves it unset.
    setFile(std::move(originalName), std::move(mimeType));
}

void OrvelFileIcon::setFile(QString originalName, QString mimeType) {
    _name = std::move(originalName);
    _mimeType = std::move(mimeType);
    // Reads the members, as the parameters have been moved from by now.
    _kind = file_icon::kindOf(_name, _mimeType);
    setAccessibleName(file_icon::label(_kind));
    update();
}

QSize OrvelFileIcon::sizeHint() const {
    // Rounded up so that a fractional size is not cut off: 22.5 asks for 23.
    const int side = qCeil(_size);
    return {side, side};
}

void OrvelFileIcon::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    // The theme's muted colour: on-surface-variant, or on-surface where the scheme has none.
    const QColor fileColor = t.colors.onSurfaceVariant ? t.muted() : t.color(t.colors.onSurface);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shrinks with a widget that is too small but does not grow past _size; in a wider widget the
    // square is centred, so 30 by 22 with size 22 leaves 4 on either side.
    const qreal side = qMin<qreal>(_size, qMin(width(), height()));
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    file_icon::paint(painter, _kind, square, fileColor);
}
