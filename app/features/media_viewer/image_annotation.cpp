/*
 * Lets the user draw freehand strokes over a picture and hands back a PNG with the strokes drawn
 * in. The constructor decodes the bytes once into _image; mouse events in the drawing area then
 * append to _strokes as fractions of the picture's box, and refresh() brings buttons and canvas in
 * line with that state. The same annotation::paint serves the screen and the export. done() stores
 * the encoded copy in _result before it accepts the dialog, and annotate() waits for the dialog to
 * finish and returns that result.
 */
#include "features/media_viewer/image_annotation.h"

#include "core/base/errors.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/notice.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

constexpr char32_t kAnnotationUndoGlyph = 0xF398; // the back arrow reads as "undo"

// A filled circle of the pen's colour, with a check mark when chosen.
class AnnotationPenButton final : public QAbstractButton {
public:
    AnnotationPenButton(QColor color, QWidget *parent) : QAbstractButton(parent), _color(color) {
        setFixedSize(30, 30);
        setCheckable(true);
        setToolTip(QStringLiteral("Pen colour"));
        setAccessibleName(QStringLiteral("Pen colour ") + color.name());
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(4, 4, 22, 22);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_color);
        painter.drawEllipse(circle);
        if (isChecked()) {
            // Weighted brightness picks a check mark that stands out: the yellow pen (255, 193, 7)
            // gives about 0.76 and gets a black mark, the red one (213, 76, 72) about 0.41 and
            // gets a white one.
            const double luminance = 0.2126 * _color.redF() + 0.7152 * _color.greenF() + 0.0722 * _color.blueF();
            icons::paint(painter, icons::kCheckmark, circle.adjusted(4, 4, -4, -4),
                         luminance > 0.5 ? QColor(Qt::black) : QColor(Qt::white));
        }
    }

private:
    QColor _color;
};

} // namespace

// Where the strokes are drawn: the picture fitted and centred, the pointer turned into strokes.
class AnnotationArea final : public QWidget {
public:
    explicit AnnotationArea(ImageAnnotation *owner) : QWidget(owner), _owner(owner) {
        setMinimumSize(200, 150);
        setAccessibleName(QStringLiteral("Drawing area"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        if (_owner->_image.isNull()) {
            painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Loading…"));
            return;
        }
        const QRectF box = _owner->pictureBox();
        // annotation::paint draws from the origin, so the painter is moved to the box's corner
        // first; beginStroke() and extendStroke() subtract the same corner on the way in.
        painter.translate(box.topLeft());
        annotation::paint(painter, box.size(), _owner->_image, _owner->_strokes);
    }
    void mousePressEvent(QMouseEvent *event) override { _owner->beginStroke(event->position()); }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (event->buttons() & Qt::LeftButton) _owner->extendStroke(event->position());
    }

private:
    ImageAnnotation *_owner;
};

namespace annotation {

const QList<QColor> &palette() {
    // Built once and kept for the life of the program, so the returned reference stays valid.
    // refresh() matches buttons to colours by index and relies on this order.
    static const QList<QColor> pens{QColor::fromRgba(0xFFD54C48), QColor::fromRgba(0xFFFFC107),
                                    QColor::fromRgba(0xFF2196F3), QColor::fromRgba(0xFF000000)};
    return pens;
}

void paint(QPainter &painter, const QSizeF &size, const QImage &image, const QList<Stroke> &strokes) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size), image, QRectF(0, 0, image.width(), image.height()));
    for (const Stroke &stroke : strokes) {
        if (stroke.points.isEmpty()) continue;
        // The width follows the drawn width, so a line covers the same share of the picture on
        // screen and in the copy: 2 units at 360 wide, 20 at 3600.
        QPen pen(stroke.color, size.width() / 180.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath path(QPointF(stroke.points[0].x() * size.width(), stroke.points[0].y() * size.height()));
        for (qsizetype i = 1; i < stroke.points.size(); ++i) {
            path.lineTo(stroke.points[i].x() * size.width(), stroke.points[i].y() * size.height());
        }
        if (stroke.points.size() == 1) path.lineTo(path.currentPosition()); // a dot
        painter.drawPath(path);
    }
    painter.restore();
}

QByteArray render(const QImage &image, const QList<Stroke> &strokes) {
    QImage copy(image.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; clearing it lets transparent parts of the source stay
    // transparent in the PNG.
    copy.fill(Qt::transparent);
    {
        QPainter painter(&copy);
        paint(painter, QSizeF(image.size()), image, strokes);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!copy.save(&buffer, "PNG")) throw StateException(QStringLiteral("The annotated copy could not be made."));
    return bytes;
}

} // namespace annotation

ImageAnnotation::ImageAnnotation(QByteArray bytes, QWidget *parent)
    : QDialog(parent), _pen(annotation::palette().constFirst()) {
    setWindowTitle(QStringLiteral("Annotate a copy"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout();
    header->setContentsMargins(8, 8, 8, 8);
    header->addWidget(new QLabel(QStringLiteral("Annotate a copy"), this), 1);
    _undo = new IconButton(kAnnotationUndoGlyph, QStringLiteral("Undo"), this);
    connect(_undo, &QAbstractButton::clicked, this, &ImageAnnotation::undo);
    header->addWidget(_undo);
    _clear = new IconButton(icons::kDismissCircle, QStringLiteral("Clear annotations"), this);
    connect(_clear, &QAbstractButton::clicked, this, &ImageAnnotation::clearStrokes);
    header->addWidget(_clear);
    auto *cancel = new IconButton(icons::kClose, QStringLiteral("Cancel"), this);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(cancel);
    column->addLayout(header);

    auto *pens = new QHBoxLayout();
    pens->setContentsMargins(8, 0, 8, 0);
    pens->setSpacing(8);
    for (const QColor &color : annotation::palette()) {
        auto *button = new AnnotationPenButton(color, this);
        connect(button, &QAbstractButton::clicked, this, [this, color] { setPen(color); });
        _pens.append(button);
        pens->addWidget(button);
    }
    pens->addStretch(1);
    column->addLayout(pens);
    _notice = new Notice(QString(), {}, QMargins(8, 4, 8, 4), this);
    column->addWidget(_notice);
    _area = new AnnotationArea(this);
    column->addWidget(_area, 1);
    _attach = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Attach annotated copy"), this);
    connect(_attach, &QAbstractButton::clicked, this, &ImageAnnotation::done);
    auto *bottom = new QHBoxLayout();
    bottom->setContentsMargins(12, 12, 12, 12);
    bottom->addWidget(_attach);
    column->addLayout(bottom);

    // The first frame at full resolution: an animated picture is annotated on its first frame.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file while reading, so _image is already upright and
    // the PNG, drawn from its pixels, needs no orientation of its own.
    reader.setAutoTransform(true);
    // Undecodable bytes give a null image: pictureBox() is then empty, strokes are ignored and
    // refresh() keeps the attach button disabled.
    _image = reader.read();
    refresh();
}

ImageAnnotation::~ImageAnnotation() = default;

QCoro::Task<std::optional<QByteArray>> ImageAnnotation::annotate(QWidget *context, QByteArray bytes) {
    auto *dialog = new ImageAnnotation(std::move(bytes), context ? context->window() : nullptr);
    // The dialog is a child of the context's window and can be destroyed with it during the wait;
    // the guard then turns null and the caller gets no copy.
    QPointer<ImageAnnotation> guard(dialog);
    if (QWidget *window = context ? context->window() : nullptr) dialog->resize(window->size() - QSize(24, 24));
    dialog->open();
    co_await qCoro(dialog, &QDialog::finished);
    if (!guard) co_return std::nullopt;
    // Taken out before the dialog goes. It is empty after a cancel, since only a successful done()
    // fills it.
    const std::optional<QByteArray> copy = dialog->annotatedCopy();
    dialog->deleteLater();
    co_return copy;
}

QString ImageAnnotation::error() const { return _notice->message(); }

void ImageAnnotation::setPen(const QColor &color) {
    _pen = color;
    refresh();
}

void ImageAnnotation::undo() {
    if (_strokes.isEmpty()) return;
    _strokes.removeLast();
    refresh();
}

void ImageAnnotation::clearStrokes() {
    _strokes.clear();
    refresh();
}

// Scales the image up or down to the largest size that fits: 4000x3000 in an 800x400 area becomes
// about 533x400, which leaves about 133 on each side. It is worked out anew on each call, so a
// resized dialog needs no stored state.
QRectF ImageAnnotation::pictureBox() const {
    if (_image.isNull()) return {};
    QSizeF size = _image.size();
    size.scale(_area->size(), Qt::KeepAspectRatio);
    return QRectF(QPointF((_area->width() - size.width()) / 2, (_area->height() - size.height()) / 2), size);
}

void ImageAnnotation::beginStroke(const QPointF &at) {
    const QRectF box = pictureBox();
    // Also covers a missing image and an area without size, either of which would mean dividing by
    // zero below.
    if (box.isEmpty()) return;
    // With a box 400 wide starting at x = 100, a press at x = 300 is stored as 0.5. The stroke
    // takes the pen colour now, so a later setPen() leaves it as it is.
    _strokes.append({_pen, {QPointF((at.x() - box.x()) / box.width(), (at.y() - box.y()) / box.height())}});
    refresh();
}

void ImageAnnotation::extendStroke(const QPointF &at) {
    const QRectF box = pictureBox();
    if (box.isEmpty() || _strokes.isEmpty()) return;
    _strokes.last().points.append(QPointF((at.x() - box.x()) / box.width(), (at.y() - box.y()) / box.height()));
    // Only a repaint: the number of strokes has not changed, so the buttons keep their state.
    _area->update();
}

void ImageAnnotation::done() {
    if (_image.isNull() || _busy) return;
    _busy = true;
    refresh();
    try {
        _result = annotation::render(_image, _strokes);
        _busy = false;
        accept();
        return;
    } catch (...) {
        // The dialog stays open with its strokes, so the user can try again; error() reads the
        // text back from the notice.
        _notice->setMessage(api::errorText(std::current_exception()));
    }
    _busy = false;
    refresh();
}

void ImageAnnotation::refresh() {
    _undo->setEnabled(!_strokes.isEmpty());
    _clear->setEnabled(!_strokes.isEmpty());
    for (int i = 0; i < _pens.size(); ++i) {
        // setChecked() does not emit clicked, so this cannot loop back into setPen(). A pen that
        // is not in the palette leaves every button unchecked.
        _pens[i]->setChecked(annotation::palette()[i] == _pen);
    }
    _attach->setEnabled(!_busy && !_image.isNull());
    _area->update();
}
