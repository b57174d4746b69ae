/*
 * Wraps a single-line or multi-line editor, picked once by maxLines, in a box that paints its own
 * fill, border and focus shadow. Text changes, typed or set by code, arrive in edited(), which
 * enforces the length limit, refreshes the counter and then tells the callback and the signal.
 * restyle() derives fonts, colours and sizes from the theme at construction, on a palette change
 * and on each show. Hover and focus reach the input through an event filter and cause just a
 * repaint, in which the box asks active() for its border colour.
 */
#include "ui/orvel_input.h"

#include "core/base/text_rules.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace {

// Password characters are shown as "•".
class BulletStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *data) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

QString firstCharacters(const QString &text, int count) {
    const QList<int> boundaries = text_rules::graphemeBoundaries(text);
    // The boundary at index count is where the first count characters end. With boundaries 0, 1,
    // 2, 3 for "abc" and a count of 2, 3 is less than 4 and the cut falls at 2, giving "ab"; a
    // count of 3 returns the text whole. A negative count is raised to 0 so it cannot become a
    // negative index.
    return count + 1 >= boundaries.size() ? text : text.left(boundaries[std::max(0, count)]);
}

} // namespace

namespace input {
int characterCount(const QString &text) { return text_rules::graphemes(text); }
} // namespace input

// The rounded box: border, focus shadow and fill are painted here.
class InputBox : public QWidget {
public:
    // The hover attribute makes Qt send the box the hover events that OrvelInput::eventFilter()
    // turns into _hovered.
    explicit InputBox(OrvelInput *input) : QWidget(input), _input(input) { setAttribute(Qt::WA_Hover); }

protected:
    void paintEvent(QPaintEvent *) override {
        const auto &t = theme::of(this);
        const auto &o = _input->_options;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the shadow, which reaches 2 pixels further out, and the half
        // pixel keeps the 1-pixel border sharp: a line centred on 2.5 covers 2 to 3. restyle()
        // adds 2 pixels per side to its margins for the same room.
        const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        const bool enabled = o.enabled;
        const bool focused = enabled && _input->field()->hasFocus();
        if (focused && !o.bare) {
            QColor shadow = t.color(t.colors.primary);
            shadow.setAlphaF(0.12);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shadow);
            painter.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 6, 6);
        }
        // A disabled field takes the page background even when a fillColor was given.
        const QColor fill = enabled ? o.fillColor.value_or(t.color(t.colors.surface)) : t.pageBackground;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 4, 4);
        if (!o.bare) {
            const QColor neutral = t.isDark() ? t.outline() : QColor::fromRgba(0xFFD9DDE3);
            painter.setPen(QPen(_input->active() ? t.color(t.colors.primary) : neutral, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 4, 4);
        }
    }
    void mousePressEvent(QMouseEvent *event) override {
        // A click on the padding or the prefix icon puts the cursor in the editor. A multi-line
        // box that is bare and has no minHeight has a minimum height of 0 and is left out; a
        // single-line box has a fixed height, so it passes.
        if (_input->_options.enabled && minimumHeight() > 0) _input->field()->setFocus(Qt::MouseFocusReason);
        QWidget::mousePressEvent(event);
    }

private:
    OrvelInput *_input;
};

OrvelInput::OrvelInput(Options options, QWidget *parent) : QWidget(parent), _options(std::move(options)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!_options.label.isEmpty() && _options.showLabel) {
        _label = new QLabel(this);
        _label->setObjectName(QStringLiteral("inputLabel"));
        // Rich text only for the coloured required mark: a label laid out as a text document
        // costs several times a plain one, and a form has many.
        _label->setTextFormat(_options.required ? Qt::RichText : Qt::PlainText);
        _label->setAccessibleName(QString()); // the field carries the label
        column->addWidget(_label);
        column->addSpacing(8);
    }
    _box = new InputBox(this);
    auto *row = new QHBoxLayout(_box);
    row->setSpacing(0);
    if (_options.prefixIcon) {
        auto *prefix = new IconView(*_options.prefixIcon, 16, std::nullopt, _box);
        prefix->setObjectName(QStringLiteral("prefixIcon"));
        row->addWidget(prefix, 0, Qt::AlignVCenter);
    }
    QWidget *editor;
    if (_options.maxLines == 1) {
        _line = new QLineEdit(_box);
        _line->setFrame(false);
        _line->setPlaceholderText(_options.hint);
        if (_options.obscure) {
            // A widget does not own the style it is given: the field does, so it goes with it.
            auto *bullets = new BulletStyle;
            bullets->setParent(_line);
            _line->setStyle(bullets);
            _line->setEchoMode(QLineEdit::Password);
        }
        connect(_line, &QLineEdit::textChanged, this, &OrvelInput::edited);
        // Enter submits in the single-line editor; the multi-line one has no such connection. The
        // callback runs before the signal and the text is read anew for each, so a callback that
        // clears the field makes the signal carry an empty text.
        connect(_line, &QLineEdit::returnPressed, this, [this] {
            if (_options.onSubmitted) _options.onSubmitted(text());
            Q_EMIT submitted(text());
        });
        editor = _line;
    } else {
        _multi = new QPlainTextEdit(_box);
        _multi->setFrameShape(QFrame::NoFrame);
        _multi->setPlaceholderText(_options.hint);
        // Tab moves on to the next widget instead of inserting a tab character.
        _multi->setTabChangesFocus(true);
        connect(_multi, &QPlainTextEdit::textChanged, this, &OrvelInput::edited);
        editor = _multi;
    }
    editor->setObjectName(QStringLiteral("field"));
    // The box draws the focus itself, so the native macOS ring is turned off.
    editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    editor->installEventFilter(this);
    editor->setAutoFillBackground(false);
    // The name is set even when showLabel is false, so a field without a visible label is still
    // announced, for example as "Email, required".
    QString accessible = _options.label;
    if (!accessible.isEmpty() && _options.required) accessible += QStringLiteral(", required");
    editor->setAccessibleName(accessible);
    row->addWidget(editor, 1);
    if (_options.suffix) {
        // The box becomes the Qt parent and so deletes the suffix with itself. The pointer is used
        // again on each restyle(), so the suffix must live as long as the input.
        _options.suffix->setParent(_box);
        row->addWidget(_options.suffix, 0, Qt::AlignVCenter);
    }
    _box->installEventFilter(this);
    column->addWidget(_box);
    if (_options.maxLength && _options.showCounter) {
        column->addSpacing(5);
        _counter = new QLabel(this);
        _counter->setObjectName(QStringLiteral("counter"));
        _counter->setAlignment(Qt::AlignRight);
        column->addWidget(_counter);
    }
    if (_options.readOnly) {
        if (_line) _line->setReadOnly(true);
        if (_multi) _multi->setReadOnly(true);
    }
    // This is the class's own setEnabled(), which needs _box and the editor to exist.
    setEnabled(_options.enabled);
    if (_options.autofocus) editor->setFocus();
    restyle();
    // Fills the counter with its first value, such as "0 / 50". It also calls onChanged with the
    // empty text before the constructor has returned.
    edited();
}

QWidget *OrvelInput::field() const { return _line ? static_cast<QWidget *>(_line) : _multi; }

QString OrvelInput::text() const { return _line ? _line->text() : _multi->toPlainText(); }

void OrvelInput::setText(const QString &text) {
    if (_line) _line->setText(text);
    else _multi->setPlainText(text);
}

void OrvelInput::setEnabled(bool enabled) {
    _options.enabled = enabled;
    // Just the editor is disabled; the label and the suffix keep their own state, so a suffix
    // button can still be clicked.
    field()->setEnabled(enabled);
    _box->update();
}

// Read-only is not considered here: such a field still lights up on hover and focus.
bool OrvelInput::active() const { return _options.enabled && (field()->hasFocus() || _hovered); }

qreal OrvelInput::fontSize() const { return _options.fontSize.value_or(theme::desktopLayout(this) ? 13 : 14); }

void OrvelInput::edited() {
    // Writing the shortened text back fires the editor's change signal and re-enters this method.
    // The flag stops that inner call, so listeners hear of the text after the cut: with a limit of
    // 5 and 7 characters pasted, they get 5 and the counter shows "5 / 5".
    if (_enforcing) return;
    if (_options.maxLength && input::characterCount(text()) > *_options.maxLength) {
        _enforcing = true;
        const QString kept = firstCharacters(text(), *_options.maxLength);
        if (_line) {
            _line->setText(kept);
        } else {
            _multi->setPlainText(kept);
            // setPlainText() puts the cursor at the start, which would make further typing land
            // before the text.
            _multi->moveCursor(QTextCursor::End);
        }
        _enforcing = false;
    }
    // The counter is created just when maxLength is set, so the limit can be read without a check.
    if (_counter) _counter->setText(QStringLiteral("%1 / %2").arg(input::characterCount(text())).arg(*_options.maxLength));
    if (_options.onChanged) _options.onChanged(text());
    Q_EMIT textChanged(text());
    _box->update();
}

void OrvelInput::restyle() {
    const auto &t = theme::of(this);
    const bool desktop = theme::desktopLayout(this);
    const qreal size = fontSize();
    const QColor normal = t.color(t.colors.onSurface);
    if (_label) {
        if (_options.required) {
            const QString mark = QStringLiteral("<span style=\"color:%1\">* </span>").arg(t.color(t.colors.error).name());
            // This label is rich text, so the caller's words are escaped; a "<" in them would
            // otherwise be read as markup.
            _label->setText(mark + _options.label.toHtmlEscaped());
        } else {
            _label->setText(_options.label);
        }
        _label->setFont(theme::font(theme::TextStyle{.size = size, .color = normal}, theme::textScale(this)));
    }
    QFont font = theme::font(theme::TextStyle{.size = size, .height = 1.5, .color = normal}, theme::textScale(this));
    field()->setFont(font);
    QPalette palette = field()->palette();
    palette.setColor(QPalette::Text, _options.enabled ? normal : t.muted());
    QColor hint = t.muted();
    hint.setAlphaF(0.65);
    palette.setColor(QPalette::PlaceholderText, hint);
    // A transparent base lets the fill painted by the box show through the editor.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, t.selection);
    field()->setPalette(palette);
    if (_counter) {
        _counter->setFont(theme::font(theme::TextStyle{.size = desktop ? 11.0 : 12.0, .color = t.muted()}, theme::textScale(this)));
        QPalette counterPalette = _counter->palette();
        counterPalette.setColor(QPalette::WindowText, t.muted());
        _counter->setPalette(counterPalette);
    }
    const qreal vertical = _options.bare ? 8 : (desktop ? 10 : 13);
    const QMarginsF padding = _options.padding.value_or(QMarginsF(11, vertical, 11, vertical));
    // A given minHeight wins even for a bare field; without one, bare means no minimum.
    const std::optional<qreal> minHeight = _options.minHeight ? _options.minHeight
                                           : _options.bare   ? std::nullopt
                                                             : std::optional<qreal>(desktop ? 40 : 48);
    if (_line) {
        // One line is one field height, the text's line and the padding, whatever the prefix or the
        // suffix (a "Clear" or show-password button) measure: they sit on the middle line.
        const int line = qCeil(QFontMetricsF(font).height() + padding.top() + padding.bottom());
        // The 4 extra pixels are the 2 above and below kept for the shadow. With a font 20 high on
        // the desktop, 20 + 10 + 10 = 40 meets the minimum of 40, and the box becomes 44.
        const int height = qMax(line, minHeight ? qRound(*minHeight) : 0) + 4;
        _box->layout()->setContentsMargins(qRound(padding.left()) + 2, 2, qRound(padding.right()) + 2, 2);
        _box->setFixedHeight(height);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    } else {
        _box->layout()->setContentsMargins(qRound(padding.left()) + 2, qRound(padding.top()) + 2,
                                           qRound(padding.right()) + 2, qRound(padding.bottom()) + 2);
        // Unlike the single line this is a lower bound, so the box can grow with its layout.
        _box->setMinimumHeight(minHeight ? qRound(*minHeight) + 4 : 0);
    }
    if (_multi) {
        const QFontMetricsF metrics(font);
        // Without minLines the editor starts at maxLines but no more than 3: a maxLines of 2 gives
        // 2 lines, 8 gives 3. At a line spacing of 20, 3 lines make 68 pixels.
        const int lines = _options.minLines.value_or(qMin(_options.maxLines, 3));
        _multi->setMinimumHeight(qRound(metrics.lineSpacing() * lines + 8));
        if (_options.maxHeight) _multi->setMaximumHeight(qRound(*_options.maxHeight));
    }
    const QSizeF affix = desktop ? QSizeF(30, 40) : QSizeF(42, 48);
    // Found by the object name set in the constructor, so the two strings must match; the result
    // is null when there is no prefix icon.
    if (auto *prefix = _box->findChild<IconView *>(QStringLiteral("prefixIcon"))) {
        prefix->setFixedSize(qRound(affix.width()), qRound(qMin(affix.height(), 24.0)));
        prefix->setColor(t.muted());
    }
    if (_options.suffix) _options.suffix->setMinimumWidth(qRound(affix.width()));
    _box->update();
}

bool OrvelInput::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        // The filter sits on both the editor and the box, and hover counts for the box alone.
        // Enter and hover events may both arrive for one movement, which does no harm as they set
        // the same value.
        if (watched == _box) {
            _hovered = true;
            _box->update();
        }
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        if (watched == _box) {
            _hovered = false;
            _box->update();
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut: _box->update(); break;
    default: break;
    }
    // Events are watched and passed on, so the editor still handles its own focus changes.
    return QWidget::eventFilter(watched, event);
}

void OrvelInput::changeEvent(QEvent *event) {
    // restyle() sets palettes on the children and not on this widget, so it does not trigger
    // itself again.
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

void OrvelInput::showEvent(QShowEvent *event) {
    restyle();
    QWidget::showEvent(event);
}
