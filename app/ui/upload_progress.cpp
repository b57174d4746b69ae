/*
 * Shows one upload's record as a card or a pill, with frames and bars painted by hand around
 * ordinary Qt labels. Each setter stores its value and calls refresh(), which copies the record
 * into the child widgets. restyle() sets the labels' fonts and colours separately, in the
 * constructors and again when the palette or font changes. Frames and bar tracks read the theme
 * while painting, so they need only a repaint. The constructors build the layouts first, because
 * restyle() and refresh() work on finished children.
 */
#include "ui/upload_progress.h"

#include "ui/accessibility.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <algorithm>

namespace {

// QProgressBar holds whole numbers, so a fraction is stored in steps of 0.1%. On a bar 400 px wide
// one step is 0.4 px, where whole percents would jump by 4 px.
constexpr int kBarSteps = 1000;
// The card puts the byte count beside the name from this width on, unless text is enlarged.
constexpr int kSideBySideWidth = 270;
constexpr qreal kSideBySideLargestText = 18;

// A one-line label cut with an ellipsis; its text (and so its accessible name) stays whole.
class UploadElidedLabel final : public QLabel {
public:
    explicit UploadElidedLabel(QWidget *parent = nullptr) : QLabel(parent) {}

    // Zero width lets a layout squeeze the label below the width of its text, which QLabel's own
    // hint would prevent; paintEvent() then cuts what no longer fits.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect box = contentsRect();
        painter.drawText(box, static_cast<int>(alignment()) | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
    }
};

// The thin bar: a rounded track in the outline colour, filled to the value in the given colour.
// A progress bar underneath, so assistive technology reads it as one, with its value.
class UploadBar final : public QProgressBar {
public:
    UploadBar(int thickness, QWidget *parent) : QProgressBar(parent) {
        // paintEvent() divides by kBarSteps, so the range must stay as set here; another range
        // would draw the wrong length.
        setRange(0, kBarSteps);
        setTextVisible(false);
        setFixedHeight(thickness);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setFill(QColor color) {
        _fill = color;
        update();
    }
    QSize minimumSizeHint() const override { return {0, height()}; }
    QSize sizeHint() const override { return {120, height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track(rect());
        painter.setBrush(t.outline());
        painter.drawRoundedRect(track, 2, 2);
        // Before the first setValue() a QProgressBar stands one below its minimum, here -1, which
        // the clamp turns into 0. A value of 425 gives 0.425, so a 200 px track is filled for 85
        // px.
        const qreal fraction = std::clamp(static_cast<qreal>(value() - minimum()) / kBarSteps, 0.0, 1.0);
        if (fraction <= 0) return;
        painter.setBrush(_fill);
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction, track.height()), 2, 2);
    }

private:
    QColor _fill = QColor::fromRgba(upload_progress::kAccent);
};

// One glyph of the icon set; decorative, so assistive technology skips it.
class UploadGlyph final : public QWidget {
public:
    UploadGlyph(char32_t glyph, int size, QWidget *parent) : QWidget(parent), _glyph(glyph) {
        setFixedSize(size, size);
        accessibility::hide(this);
    }
    void set(char32_t glyph, QColor color) {
        _glyph = glyph;
        _color = color;
        update();
    }
    char32_t glyph() const { return _glyph; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        icons::paint(painter, _glyph, QRectF(rect()), _color);
    }

private:
    char32_t _glyph;
    QColor _color = QColor::fromRgba(upload_progress::kAccent);
};

// Changes only the foreground in a copy of the label's palette, so its other colours stay as they
// were.
void setLabelStyle(QLabel *label, qreal size, int weight, const QColor &color, qreal scale) {
    theme::TextStyle style;
    style.size = size;
    style.weight = weight;
    label->setFont(theme::font(style, scale));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void paintFrame(QWidget *widget, const QColor &border, qreal radius) {
    const auto &t = theme::of(widget);
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(t.color(t.colors.surface));
    // A 1 px pen is centred on its path. With the half-pixel inset, a widget 100 wide has its path
    // from 0.5 to 99.5 and the line fills the outermost pixels; without it, half the line would
    // fall outside the widget.
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace

namespace upload_progress {

// There is no default case, so a compiler that checks enum switches can point out a phase added
// later. A value outside the listed ones ends in an empty string.
QString phaseLabel(const FileUploadProgress &progress) {
    switch (progress.phase) {
    case UploadPhase::waiting: return QStringLiteral("Queued");
    case UploadPhase::preparing: return QStringLiteral("Preparing upload…");
    case UploadPhase::uploading: return QStringLiteral("Uploading");
    case UploadPhase::processing: return progress.processingLabel;
    case UploadPhase::paused: return QStringLiteral("Upload paused");
    case UploadPhase::failed: return QStringLiteral("Upload failed");
    }
    return {};
}

// The pill has no percent label, so the uploading phase shows the number itself. Processing gets a
// fixed word; the record's own label is left to phaseLabel().
QString shortStatus(const FileUploadProgress &progress) {
    switch (progress.phase) {
    case UploadPhase::waiting: return QStringLiteral("Queued");
    case UploadPhase::preparing: return QStringLiteral("Preparing");
    case UploadPhase::uploading: return QString::number(progress.percent()) + QLatin1Char('%');
    case UploadPhase::processing: return QStringLiteral("Processing");
    case UploadPhase::paused: return QStringLiteral("Paused");
    case UploadPhase::failed: return QStringLiteral("Failed");
    }
    return {};
}

QString byteCount(const FileUploadProgress &progress) {
    return file_upload_progress::uploadBytes(progress.sent) + QStringLiteral(" / ") +
           file_upload_progress::uploadBytes(progress.size);
}

} // namespace upload_progress

// ---- OrvelUploadProgress -----------------------------------------------------------------------

OrvelUploadProgress::OrvelUploadProgress(FileUploadProgress progress, QWidget *parent)
    : QWidget(parent), _progress(std::move(progress)), _phase(new QLabel(this)), _percent(new QLabel(this)),
      _actions(new QHBoxLayout()), _bar(new UploadBar(4, this)), _name(new UploadElidedLabel(this)),
      _bytes(new QLabel(this)), _error(new QLabel(this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(6);
    auto *header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(_phase, 1);
    header->addWidget(_percent);
    _actions->setContentsMargins(0, 0, 0, 0);
    _actions->setSpacing(4);
    header->addLayout(_actions);
    column->addLayout(header);
    column->addWidget(_bar);
    // Not set in the initializer list, but it must exist before refresh() runs below, because
    // arrangeDetails() uses it.
    _details = new QBoxLayout(QBoxLayout::LeftToRight);
    _details->setSpacing(12);
    _details->addWidget(_name, 1);
    _details->addWidget(_bytes);
    column->addLayout(_details);
    _error->setWordWrap(true);
    column->addWidget(_error);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    restyle();
    refresh();
}

void OrvelUploadProgress::setProgress(FileUploadProgress progress) {
    _progress = std::move(progress);
    refresh();
}

void OrvelUploadProgress::addAction(QWidget *action) {
    action->setParent(this);
    _actions->addWidget(action);
    // setParent() hides a widget even if it was visible before, so the control has to be shown
    // again.
    action->show();
}

bool OrvelUploadProgress::bytesBesideName() const {
    // 12 is the size restyle() gives the name and the byte count, so the two must change together.
    // The limit of 18 is met at a text scale of 1.5; at 1.6 the product is 19.2 and the bytes move
    // below the name at any width.
    return width() >= kSideBySideWidth && 12 * theme::textScale(this) <= kSideBySideLargestText;
}

void OrvelUploadProgress::refresh() {
    const QString phase = upload_progress::phaseLabel(_progress);
    _phase->setText(phase);
    _percent->setText(QString::number(_progress.percent()) + QLatin1Char('%'));
    // The cast cuts off: a fraction of 0.4256 becomes step 425, and 0.9999 still leaves the bar
    // one step short.
    _bar->setValue(static_cast<int>(_progress.fraction() * kBarSteps));
    _bar->setAccessibleName(phase + QStringLiteral(": ") + _progress.name);
    _name->setText(_progress.name);
    _bytes->setText(upload_progress::byteCount(_progress));
    _error->setText(_progress.error);
    _error->setVisible(!_progress.error.isEmpty());
    arrangeDetails();
    update();
}

// Touches only the child labels. Changing the card's own font or palette here could send another
// change event and bring changeEvent() back to this method.
void OrvelUploadProgress::restyle() {
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    const QColor text = t.color(t.colors.onSurface);
    setLabelStyle(_phase, 13, 600, text, scale);
    setLabelStyle(_percent, 13, 600, text, scale);
    setLabelStyle(_name, 12, 400, t.muted(), scale);
    setLabelStyle(_bytes, 12, 400, t.muted(), scale);
    setLabelStyle(_error, 12, 400, t.color(t.colors.error), scale);
}

// Turns one layout between row and column, with a gap of 12 between neighbours or 2 between
// stacked lines. Width and text scale decide, so resizes and style changes have to call this as
// well as refresh().
void OrvelUploadProgress::arrangeDetails() {
    const bool beside = bytesBesideName();
    _details->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _details->setSpacing(beside ? 12 : 2);
}

void OrvelUploadProgress::paintEvent(QPaintEvent *) {
    paintFrame(this, theme::of(this).outline(), 4);
}

void OrvelUploadProgress::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrangeDetails();
}

void OrvelUploadProgress::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        restyle();
        arrangeDetails();
    }
}

// ---- OrvelUploadPill ---------------------------------------------------------------------------

OrvelUploadPill::OrvelUploadPill(FileUploadProgress progress, bool compact, std::optional<QString> status,
                                 QWidget *parent)
    : QWidget(parent), _progress(std::move(progress)), _compact(compact), _statusOverride(std::move(status)),
      _icon(new UploadGlyph(icons::kDocument, compact ? 16 : 20, this)), _name(new UploadElidedLabel(this)),
      _bar(new UploadBar(2, this)), _status(new QLabel(this)), _actions(new QHBoxLayout()) {
    _actions->setContentsMargins(0, 0, 0, 0);
    _actions->setSpacing(0);
    if (compact) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 4, 4, 4);
        row->setSpacing(0);
        row->addWidget(_icon, 0, Qt::AlignVCenter);
        row->addSpacing(8);
        auto *column = new QVBoxLayout();
        column->setSpacing(3);
        column->addStretch(1);
        column->addWidget(_name);
        column->addWidget(_bar);
        column->addStretch(1);
        row->addLayout(column, 1);
        row->addSpacing(8);
        row->addWidget(_status, 0, Qt::AlignVCenter);
        row->addSpacing(4);
        row->addLayout(_actions);
    } else {
        // Exists only in the regular pill. In the compact one _bytes stays null, so refresh() and
        // restyle() test it before use.
        _bytes = new UploadElidedLabel(this);
        _bytes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 6, 4, 8);
        column->setSpacing(0);
        auto *top = new QHBoxLayout();
        top->setSpacing(0);
        top->addWidget(_icon, 0, Qt::AlignVCenter);
        top->addSpacing(8);
        top->addWidget(_name, 1);
        top->addLayout(_actions);
        column->addLayout(top);
        column->addStretch(1);
        auto *bar = new QHBoxLayout();
        // The outer right margin is only 4, as the actions end there. The extra 8 here and in the
        // bottom row makes 12, equal to the left margin.
        bar->setContentsMargins(0, 0, 8, 0);
        bar->addWidget(_bar);
        column->addLayout(bar);
        column->addStretch(1);
        auto *bottom = new QHBoxLayout();
        bottom->setContentsMargins(0, 0, 8, 0);
        bottom->setSpacing(8);
        bottom->addWidget(_status);
        bottom->addWidget(_bytes, 1);
        column->addLayout(bottom);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    restyle();
    refresh();
}

// At scale 1 the compact sum is 18 + 20 = 38, raised to 40, and the regular one 18 + 54 = 72,
// raised to 80; at scale 2 they are 56 and 90. These overloads hide QWidget::height() in this
// class, so read the actual height from size() or rect().
qreal OrvelUploadPill::height(qreal textScale, bool compact) {
    const qreal s = 12 * textScale;
    return compact ? std::clamp(s * 1.5 + 20, 40.0, 100.0) : std::clamp(s * 1.5 + 54, 80.0, 140.0);
}

qreal OrvelUploadPill::height(const QWidget *context, bool compact) {
    return height(theme::textScale(context), compact);
}

void OrvelUploadPill::setProgress(FileUploadProgress progress) {
    _progress = std::move(progress);
    refresh();
}

// The override reaches the tooltip and the bar's accessible name only; the visible status label
// keeps following the phase. Passing nullopt brings the phase label back.
void OrvelUploadPill::setStatus(std::optional<QString> status) {
    _statusOverride = std::move(status);
    refresh();
}

void OrvelUploadPill::addAction(QWidget *action) {
    action->setParent(this);
    _actions->addWidget(action, 0, Qt::AlignVCenter);
    action->show();
}

QString OrvelUploadPill::description() const {
    // Only nullopt falls back to the phase label; an override holding an empty string is used as
    // it is. The percent is added in every phase.
    QString text = _progress.name + QLatin1Char('\n') + _statusOverride.value_or(upload_progress::phaseLabel(_progress)) +
                   QStringLiteral(" · ") + QString::number(_progress.percent()) + QStringLiteral("%\n") +
                   upload_progress::byteCount(_progress);
    if (!_progress.error.isEmpty()) text += QLatin1Char('\n') + _progress.error;
    return text;
}

char32_t OrvelUploadPill::glyph() const {
    // The header knows the icon only as a QWidget, since its class is local to this file. The cast
    // holds because the constructor creates an UploadGlyph.
    return static_cast<const UploadGlyph *>(_icon)->glyph();
}

QColor OrvelUploadPill::borderColor() const {
    const auto &t = theme::of(this);
    return _progress.phase == UploadPhase::failed ? t.color(t.colors.error) : t.outline();
}

void OrvelUploadPill::refresh() {
    const auto &t = theme::of(this);
    const bool failed = _progress.phase == UploadPhase::failed;
    const QColor accent = QColor::fromRgba(upload_progress::kAccent);
    const QColor error = t.color(t.colors.error);
    // Only the compact pill swaps its glyph; the regular one keeps the document in the accent.
    auto *icon = static_cast<UploadGlyph *>(_icon);
    if (_compact && failed) {
        icon->set(icons::kWarning, error);
    } else {
        icon->set(icons::kDocument, accent);
    }
    const QString text = description();
    setToolTip(text);
    _bar->setAccessibleName(text);
    // Unlike the track, the fill is a colour stored in the bar, so a changed error colour reaches
    // it only here.
    static_cast<UploadBar *>(_bar)->setFill(failed ? error : accent);
    _bar->setValue(static_cast<int>(_progress.fraction() * kBarSteps));
    _name->setText(_progress.name);
    _status->setText(upload_progress::shortStatus(_progress));
    if (_bytes) _bytes->setText(upload_progress::byteCount(_progress));
    // The height follows the text scale, so it is fixed anew on each refresh.
    setFixedHeight(qRound(height(this, _compact)));
    update();
}

void OrvelUploadPill::restyle() {
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    const QColor text = t.color(t.colors.onSurface);
    setLabelStyle(_name, _compact ? 12 : 13, _compact ? 400 : 500, text, scale);
    setLabelStyle(_status, 11, 400, t.muted(), scale);
    if (_bytes) setLabelStyle(_bytes, 11, 400, t.muted(), scale);
}

void OrvelUploadPill::paintEvent(QPaintEvent *) {
    // 20 is half the compact pill's least height of 40, which rounds its ends fully; a taller pill
    // has straight sides between the corners.
    paintFrame(this, borderColor(), _compact ? 20 : 8);
}

void OrvelUploadPill::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        restyle();
        // restyle() covers only the labels; the glyph colour, the bar's fill and the fixed height
        // also follow the theme and are set in refresh().
        refresh();
    }
}
