#pragma once
// The small coloured icon that stands for a file wherever one is listed: the file is sorted into
// one of eleven kinds, by the extension of its name first and by its media type only when the
// extension says nothing, and the kind's glyph is drawn in the kind's colour. The kind's label is
// what assistive technology reads.
//
//     auto *icon = new OrvelFileIcon(QStringLiteral("Report.PDF"), QStringLiteral("application/pdf"), 22);

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>

class QPainter;

namespace file_icon {

enum class FileKind : uint8_t { word, spreadsheet, presentation, pdf, archive, image, audio, video, text, code, file };

// The kind of a file: the name's last extension (lower case, any query part after "?" dropped)
// against the kinds' lists, then the media type's rules, else a plain file.
FileKind kindOf(const QString &originalName, const QString &mimeType);
// "Word document", "Spreadsheet", ..., "File".
QString label(FileKind kind);
// The kind's colour; a plain file takes the given fallback (the theme's muted colour).
QColor color(FileKind kind, const QColor &fileColor);
// The glyph the kind is drawn with.
char32_t glyph(FileKind kind);
// Draws the kind's icon into the square.
void paint(QPainter &painter, FileKind kind, const QRectF &square, const QColor &fileColor);

} // namespace file_icon

class OrvelFileIcon : public QWidget {
    Q_OBJECT
public:
    OrvelFileIcon(QString originalName, QString mimeType, qreal size = 22, QWidget *parent = nullptr);

    void setFile(QString originalName, QString mimeType);
    file_icon::FileKind kind() const { return _kind; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _name;
    QString _mimeType;
    qreal _size;
    file_icon::FileKind _kind;
};
