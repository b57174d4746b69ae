/*
 * Turns the JSON of a quoted message into an author label and a short preview, lays both out in a
 * tinted box, and paints that box for a message row or for a standalone widget. The layout object
 * measures everything in its constructor, so painting just fills stored paths and draws stored
 * lines. The widget builds that object on demand and keeps the one for the last width asked for,
 * which size queries and painting share. That cached layout depends on the width, font, text scale
 * and desktop setting, so a font or palette change must drop it.
 */
#include "features/chat/message_quote.h"

#include "core/base/api.h"
#include "features/chat/tile_text.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace message_quote {

namespace {

// The key's text when it is present and not null; none otherwise.
std::optional<QString> quotePresentText(const Json &record, const char *key) {
    // Anything that is not an object counts as lacking the key, so a missing or null author falls
    // through to the next source.
    if (!record.is_object()) return std::nullopt;
    const auto found = record.find(key);
    if (found == record.end() || found->is_null()) return std::nullopt;
    return JsonValues(record).text(key);
}

} // namespace

// The nested author's id comes first and "author_id" stands in when it is below 1: with author id
// 0, "author_id" 7 and user 7 the label is "You". The id must be positive to match, so a quote
// without an id is not taken for the user's own when userId is 0.
QString authorLabel(const Json &quoted, int64_t userId) {
    const JsonValues values(quoted);
    const Json author = values.obj("author");
    int64_t id = JsonValues(author).number("id");
    if (id < 1) id = values.number("author_id");
    if (id > 0 && id == userId) return QStringLiteral("You");
    // A name that is present but empty ends the search: an author name of "" with "author_name"
    // "Ann" gives "Message", not "Ann".
    QString name = quotePresentText(author, "name").value_or(quotePresentText(quoted, "author_name").value_or(QString()));
    return name.isEmpty() ? QStringLiteral("Message") : name;
}

QString previewText(const Json &quoted) {
    const JsonValues values(quoted);
    if (values.flag("deleted")) return QStringLiteral("Message deleted");
    // A present "preview" hides the body even when it is blank: "preview" " " with "body" "hello"
    // trims to nothing and goes on to the attachments.
    const QString text = quotePresentText(quoted, "preview").value_or(values.text("body")).trimmed();
    if (!text.isEmpty()) return text;
    Json files = values.list("attachments");
    if (files.empty()) files = values.list("files");
    if (!files.empty()) {
        // front() needs a filled list, which the check above ensures. The first file alone
        // supplies the name, whatever the number of files.
        const Json &first = files.front();
        for (const char *key : {"filename", "name", "original_name"}) {
            if (auto name = quotePresentText(first, key)) return *name;
        }
        return QStringLiteral("Attachment");
    }
    if (!values.obj("poll").empty()) return QStringLiteral("Poll");
    if (values.text("type") == QLatin1String("sticker")) return QStringLiteral("Sticker");
    return QStringLiteral("Attachment");
}

} // namespace message_quote

namespace {

// Horizontal room is bar, padding, text, padding; the gap separates the label from the preview
// below it.
constexpr int kQuoteBar = 3;
constexpr int kQuotePadding = 8;
constexpr int kQuoteGap = 3;

} // namespace

MessageQuoteLook::MessageQuoteLook(const Json &quoted, int64_t userId, int maxWidth, Options options)
    : _label(message_quote::authorLabel(quoted, userId))
    , _preview(message_quote::previewText(quoted)) {
    const qreal labelSize = options.desktop ? 12 : 15;
    const qreal textSize = options.desktop ? 13 : 17;
    _labelFont = theme::font(theme::TextStyle{.size = labelSize, .weight = 600}, options.textScale);
    const QFont textFont = theme::font(theme::TextStyle{.size = textSize}, options.textScale);
    // At maxWidth 300 with 28 of trailing room the text gets 300 - 3 - 16 - 28 = 253. The floor of
    // 1 keeps a very narrow row from passing a zero or negative width to the layout.
    const int inner = std::max(1, maxWidth - kQuoteBar - 2 * kQuotePadding - options.trailingRoom);
    const QFontMetrics labelMetrics(_labelFont);
    // The preview keeps its line breaks only as spaces: two lines show more of a long text.
    QString flat = _preview;
    flat.replace(u'\n', u' ');
    // The line height is in scaled pixels, so textScale is multiplied in here although the font
    // already has it: 13 * 1.0 * 1.4 = 18.2 on the desktop.
    auto laid = tile_text::layOut(flat, textFont, inner, 2, textSize * options.textScale * 1.4);
    const int labelWidth = std::min(inner, labelMetrics.horizontalAdvance(_label) + 1);
    // From here label() returns the elided text. The widget's own label() reads the JSON again and
    // stays whole.
    _label = labelMetrics.elidedText(_label, Qt::ElideRight, inner);
    const int contentWidth = options.fill ? inner : std::max(labelWidth, laid.width);
    _labelRect = QRect(kQuoteBar + kQuotePadding, kQuotePadding, contentWidth, labelMetrics.height());
    // QRect::bottom() is one less than top plus height, hence the + 1: a label 15 high starts at
    // 8, has bottom 22, and the text starts at 26.
    _textOrigin = QPoint(_labelRect.left(), _labelRect.bottom() + 1 + kQuoteGap);
    _size = QSize(kQuoteBar + 2 * kQuotePadding + contentWidth + options.trailingRoom,
                  _textOrigin.y() + laid.height + kQuotePadding);
    _lines = laid.lines;
    _text = std::move(laid.layout);
    _box.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(_size)), 6, 6);
    QPainterPath bar;
    bar.addRect(QRectF(0, 0, kQuoteBar, _size.height()));
    // Clipping the bar to the box gives it the box's rounded corners.
    _bar = _box.intersected(bar);
}

// Defined here because the header only forward-declares QTextLayout, and unique_ptr needs the
// complete type to delete it.
MessageQuoteLook::~MessageQuoteLook() = default;

void MessageQuoteLook::paint(QPainter &painter, const QPoint &topLeft, const theme::Theme &theme) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(topLeft);
    QColor tint = theme.color(theme.colors.onSurface);
    tint.setAlphaF(theme.brightness == theme::Brightness::Dark ? 0.08 : 0.05);
    painter.fillPath(_box, tint);
    painter.fillPath(_bar, QColor::fromRgba(kAccent));
    painter.setFont(_labelFont);
    painter.setPen(QColor::fromRgba(kAccent));
    painter.drawText(_labelRect, Qt::AlignLeft | Qt::AlignVCenter, _label);
    painter.setPen(theme.muted());
    if (_text) {
        // Each line carries its own position inside the layout, so all are drawn from the same
        // origin.
        for (int i = 0; i < std::min(_lines, _text->lineCount()); ++i)
            _text->lineAt(i).draw(&painter, QPointF(_textOrigin));
    }
    painter.restore();
}

MessageQuote::MessageQuote(Json quoted, int64_t userId, Options options, QWidget *parent)
    : QWidget(parent)
    , _quoted(std::move(quoted))
    , _userId(userId)
    , _options(std::move(options)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Quote of %1: %2").arg(label(), preview()));
    // With a cancel button the quote stretches over the width; without one its size hint is the
    // most it takes.
    QSizePolicy policy(_options.onCancel ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (_options.onCancel) {
        auto *cancel = new IconButton(icons::kClose, QStringLiteral("Cancel quote"), this);
        cancel->setAccessibleName(QStringLiteral("Cancel quote"));
        connect(cancel, &QAbstractButton::clicked, this, [this] {
            if (_options.onCancel) _options.onCancel();
        });
        _cancel = cancel;
    }
}

QString MessageQuote::label() const { return message_quote::authorLabel(_quoted, _userId); }
QString MessageQuote::preview() const { return message_quote::previewText(_quoted); }

// The cache holds a single width, so asking for another one rebuilds it and ends the life of the
// reference returned before.
const MessageQuoteLook &MessageQuote::look(int width) const {
    if (!_look || _lookWidth != width) {
        const int room = _cancel ? _cancel->sizeHint().width() + 4 : 0;
        _look = std::make_unique<MessageQuoteLook>(
            _quoted, _userId, width,
            MessageQuoteLook::Options{.desktop = theme::desktopLayout(this), .fill = bool(_options.onCancel),
                                      .trailingRoom = room, .textScale = theme::textScale(this)});
        _lookWidth = width;
    }
    return *_look;
}

int MessageQuote::heightForWidth(int width) const {
    const int own = look(width).size().height();
    return _cancel ? std::max(own, _cancel->sizeHint().height()) : own;
}

QSize MessageQuote::sizeHint() const {
    // A quote that fills uses its current width; otherwise up to 560 is offered and the result
    // shrinks to the text.
    const int width = this->width() > 0 && _options.onCancel ? this->width() : 560;
    const QSize own = look(width).size();
    return QSize(own.width(), heightForWidth(width));
}

void MessageQuote::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    look(width()).paint(painter, QPoint(0, 0), theme::of(this));
    if (hasFocus()) {
        painter.setPen(QPen(theme::of(this).color(theme::of(this).colors.primary), 1));
        // The half-pixel inset centres the 1 px pen on the outermost pixels, so the ring is sharp
        // and not cut off.
        painter.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    }
}

void MessageQuote::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (_cancel) {
        const QSize button = _cancel->sizeHint();
        // The 2 px margin lies within the 4 px that look() adds to the button's width, so the text
        // stays clear of the button.
        _cancel->setGeometry(width() - button.width() - 2, (height() - button.height()) / 2, button.width(),
                             button.height());
    }
}

void MessageQuote::mouseReleaseEvent(QMouseEvent *event) {
    // Releasing outside the quote does nothing, so a press can be abandoned by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _options.onTap) {
        _options.onTap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void MessageQuote::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        _options.onTap) {
        _options.onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MessageQuote::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        // Resetting the pointer is enough, since look() rebuilds whenever it is null, even at the
        // same width.
        _look.reset();
        updateGeometry();
    }
}
