#pragma once
// Freehand strokes over a copy of an image, in one of four pen colours, with undo and clear; the
// result is a PNG of the image at its own pixel size with the strokes drawn in. The image itself
// is never changed. Offered by the viewer on phones only; built and tested everywhere.

#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QList>
#include <QPointF>
#include <optional>
#include <qcoro/qcorotask.h>

class IconButton;
class QAbstractButton;
class Notice;
class OrvelButton;
class QPainter;

// One stroke: its colour and its points as fractions (0..1) of the drawing area's width and height,
// so it stays on the same spot of the picture at any drawn size.
struct Stroke {
    QColor color;
    QList<QPointF> points;
};

namespace annotation {
// The pens, the first one chosen at the start.
const QList<QColor> &palette();
// Draws the image over the whole size and the strokes scaled to it (lines size.width / 180 wide).
void paint(QPainter &painter, const QSizeF &size, const QImage &image, const QList<Stroke> &strokes);
// The image at its own pixel size with the strokes, encoded as PNG; throws when encoding fails.
QByteArray render(const QImage &image, const QList<Stroke> &strokes);
} // namespace annotation

class ImageAnnotation : public QDialog {
    Q_OBJECT
public:
    explicit ImageAnnotation(QByteArray bytes, QWidget *parent = nullptr);
    ~ImageAnnotation() override;

    // Shows the dialog over the context's window; the PNG copy, or none when cancelled.
    static QCoro::Task<std::optional<QByteArray>> annotate(QWidget *context, QByteArray bytes);

    const QImage &image() const { return _image; }
    const QList<Stroke> &strokes() const { return _strokes; }
    QColor pen() const { return _pen; }
    void setPen(const QColor &color);
    void undo();
    void clearStrokes();
    // Renders the copy and closes with it.
    void done();
    const std::optional<QByteArray> &annotatedCopy() const { return _result; }
    QString error() const;
    // The box the picture is drawn in, inside the drawing area (widget coordinates of the area).
    QRectF pictureBox() const;
    QWidget *drawingArea() const { return _area; }

private:
    friend class AnnotationArea;
    void beginStroke(const QPointF &at);
    void extendStroke(const QPointF &at);
    void refresh();

    QImage _image;
    QList<Stroke> _strokes;
    QColor _pen;
    bool _busy = false;
    std::optional<QByteArray> _result;

    IconButton *_undo;
    IconButton *_clear;
    QList<QAbstractButton *> _pens;
    Notice *_notice;
    QWidget *_area;
    OrvelButton *_attach;
};
