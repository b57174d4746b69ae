/*
 * Builds and paints the boxed code control. New code and a press of the copy button both end in
 * the same restyling step, which sets fonts, button label and glyph from the theme, the layout and
 * the copied flag, then fixes the body's height. The layout leaves one-pixel gaps at the edges and
 * between header and body, where the border and divider are painted, and the height sums count
 * those same pixels.
 */
#include "ui/markdown/code_block.h"

#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/markdown/syntax_text.h"
#include "ui/theme.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kHeaderInset = 10;
constexpr int kBodyPadding = 10;

QString headerText(const QString &language) {
    return language.isEmpty() ? QStringLiteral("Code") : language;
}

} // namespace

CodeBlock::CodeBlock(const QString &code, const QString &language, QWidget *parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(1); // the divider is painted in the gap
    auto *header = new QHBoxLayout();
    header->setContentsMargins(kHeaderInset, 0, 2, 0);
    header->setSpacing(8);
    _title = new QLabel(this);
    _title->setTextFormat(Qt::PlainText);
    header->addWidget(_title, 1);
    _copy = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Copy"), this);
    connect(_copy, &QAbstractButton::clicked, this, &CodeBlock::copy);
    header->addWidget(_copy);
    column->addLayout(header);
    _body = new SyntaxText(this);
    _body->document()->setDocumentMargin(kBodyPadding);
    column->addWidget(_body);
    setCode(code, language);
}

void CodeBlock::setCode(const QString &code, const QString &language) {
    // Compared before _code is overwritten; setting the same code again keeps "Copied" showing.
    if (code != _code) _copied = false;
    _code = code;
    _language = language;
    _title->setText(headerText(language));
    setAccessibleName(QStringLiteral("Code block: ") + headerText(language));
    _body->setAccessibleName(headerText(language));
    _body->setCode(code, language);
    // Last, because the body's height is measured from the code it has just been given.
    restyle();
}

void CodeBlock::copy() {
    QGuiApplication::clipboard()->setText(_code);
    // Nothing here times the flag out: it holds until setCode() brings a different code.
    _copied = true;
    restyle();
}

void CodeBlock::restyle() {
    const auto &t = theme::of(this);
    const bool desktop = theme::desktopLayout(this);
    theme::styleLabel(_title, t.text.labelSmall.withSize(desktop ? 10 : 13).withColor(t.muted()));
    const QString label = _copied ? QStringLiteral("Copied") : QStringLiteral("Copy");
    _copy->setText(label);
    _copy->setAccessibleName(label);
    _copy->setGlyph(_copied ? icons::kCheckmark : icons::kCopy, desktop ? 12 : 16);
    _copy->setTextSize(desktop ? 10 : 13);
    _copy->setPadding(QMarginsF(6, 2, 6, 2));
    _copy->setMinimumButtonSize(QSizeF(0, desktop ? 24 : 32));
    _body->setFixedHeight(bodyHeight(width()));
    updateGeometry();
    update();
}

// The width decides only whether a horizontal scroll bar is needed; 2 is the left and right border
// pixels. In a 320 pixel box, text wider than 318 adds the bar's height: 290 of content and a bar
// of 14 make 304, which is capped at 300.
int CodeBlock::bodyHeight(int width) const {
    int height = _body->contentHeight();
    // Lines wider than the box scroll sideways; the scroll bar takes room below the last line.
    if (_body->document()->idealWidth() > width - 2) height += _body->horizontalScrollBar()->sizeHint().height();
    return std::min(height, kMaxBodyHeight);
}

int CodeBlock::heightForWidth(int width) const {
    const int header = std::max(_title->sizeHint().height(), _copy->sizeHint().height());
    // Top border, header, divider, body and bottom border: a header of 24 and a body of 100 give
    // 127. Must match the margins and spacing set in the constructor.
    return 1 + header + 1 + bodyHeight(width) + 1;
}

void CodeBlock::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A new width can make the scroll bar necessary or needless, so the fixed height is worked out
    // again.
    _body->setFixedHeight(bodyHeight(width()));
}

QSize CodeBlock::sizeHint() const {
    return QSize(320, heightForWidth(320));
}

QSize CodeBlock::minimumSizeHint() const {
    return QSize(80, heightForWidth(80));
}

void CodeBlock::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the one-pixel pen covers whole pixels instead of blurring across two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(t.outline(), 1));
    painter.setBrush(QColor::fromRgba(t.isDark() ? 0xFF161B22 : 0xFFF6F8FA));
    painter.drawRoundedRect(box, 4, 4);
    // The middle of the gap above the body: with the body's top at 26 the gap is pixel row 25, and
    // the line runs at 25.5.
    const qreal divider = _body->geometry().top() - 0.5;
    painter.drawLine(QPointF(box.left(), divider), QPointF(box.right(), divider));
}

void CodeBlock::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // restyle() sets fonts and palettes on the children only, so it does not bring this event back
    // to the block itself.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) restyle();
}
