/*
 * Builds a card whose children are placed by hand, without a Qt layout, and paints its gradient
 * and vector drawing. Width and text scale choose a form; place() turns that form and the measured
 * fonts into rectangles, from which heightForWidth takes the height and which relayout applies to
 * the children. Construction, showing and a palette change go through restyle, which renews
 * colours and fonts and then forces a full relayout, while a plain resize goes straight to
 * relayout. The illustration pointer is set last in the constructor and doubles as the sign that
 * the children exist.
 */
#include "ui/workspace_welcome.h"

#include "ui/avatar.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// place() measures this string unwrapped, so the line break alone makes the two lines and the
// headline's height does not depend on the card's width.
constexpr auto kHeadline = "Your work.\nAll together.";
constexpr auto kSubtitle = "Your apps and tools, ready for the day.";
constexpr qreal kDrawingWidth = 360;
constexpr qreal kDrawingHeight = 220;

// A one-line label cut with an ellipsis when too narrow.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    // Elides afresh on each paint, so a resize needs no stored state and text() keeps the full
    // string, which the empty e-mail checks rely on. QLabel's own painting is bypassed, so its
    // alignment and margins have no effect here.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// The avatar as a button; the avatar itself takes no input.
class AvatarButton : public QAbstractButton {
public:
    explicit AvatarButton(QWidget *parent) : QAbstractButton(parent) {
        setToolTip(QStringLiteral("Switch workspace"));
        setAccessibleName(QStringLiteral("Switch workspace"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(theme::kBrand), 2));
        // The inset of 1, half the pen width, keeps the whole stroke inside the button.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

QSizeF fitted(QSizeF box) {
    // The smaller ratio wins, so the drawing fits both ways and keeps its proportions. For a box
    // of 130 x 104 the ratios are about 0.361 and 0.473, giving 130 x 79.4.
    const qreal scale = qMin(box.width() / kDrawingWidth, box.height() / kDrawingHeight);
    return {kDrawingWidth * scale, kDrawingHeight * scale};
}

} // namespace

namespace workspace_welcome {

Arrangement Form::arrangement() const {
    // Tiny wins over compact: a width of 280 sets both flags and gives Tiny.
    if (tiny) return Arrangement::Tiny;
    return compact ? Arrangement::Compact : Arrangement::Wide;
}

QSizeF Form::illustrationBox() const {
    // Large text on a wide card is tiny but not compact, so it gets the Tiny arrangement with the
    // 340 x 194 box.
    if (compact && tiny) return {190, 116};
    if (compact) return {130, 104};
    return {340, 194};
}

Form formFor(qreal width, qreal textScale) {
    // The flags are independent. At a text scale of 1.5 the product is 21, above 19, so even a
    // card 700 wide is tiny.
    return {.compact = width < 620, .tiny = width < 310 || 14 * textScale > 19};
}

} // namespace workspace_welcome

// ---------------------------------------------------------------- illustration

WorkspaceIllustration::WorkspaceIllustration(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
}

void WorkspaceIllustration::setDark(bool dark) {
    if (dark == _dark) return;
    _dark = dark;
    update();
}

void WorkspaceIllustration::paintEvent(QPaintEvent *) {
    const QColor accent = QColor::fromRgba(theme::kBrand);
    const QColor ink = QColor::fromRgba(_dark ? 0xFFD7B6AE : 0xFFA6665B);
    const QColor surface = _dark ? QColor::fromRgba(0xFF2A2628) : QColor(Qt::white);
    const QColor soft = QColor::fromRgba(_dark ? 0xFF533638 : 0xFFFAE5DF);
    const QColor green = QColor::fromRgba(_dark ? 0xFF92B8A7 : 0xFF729C88);
    const QColor amber = QColor::fromRgba(theme::kAmber);
    const auto faint = [](QColor color, qreal alpha) {
        color.setAlphaF(alpha);
        return color;
    };

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // relayout gives the widget the fitted size rounded to whole pixels, so the fit is repeated to
    // keep both axes at one scale. Translating before scaling keeps the centring offset in widget
    // pixels.
    const QSizeF size = fitted(QSizeF(width(), height()));
    painter.translate((width() - size.width()) / 2, (height() - size.height()) / 2);
    painter.scale(size.width() / kDrawingWidth, size.height() / kDrawingHeight);
    const QPen outline(ink, 2.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

    // Behind everything: a faint glow and the floor shadow.
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint(accent, 0.08));
    painter.drawEllipse(QRectF(40, 10, 280, 190));
    painter.setBrush(faint(ink, 0.12));
    painter.drawEllipse(QRectF(60, 196, 240, 14));

    // The window card with its soft shadow, title bar and dots.
    const QRectF window(92, 30, 176, 122);
    // The shadow is the card's own shape moved down by 6; the opaque card painted next leaves only
    // its lower rim in view.
    painter.setBrush(faint(accent, 0.16));
    painter.drawRoundedRect(window.translated(0, 6), 12, 12);
    painter.setBrush(surface);
    painter.setPen(outline);
    painter.drawRoundedRect(window, 12, 12);
    painter.drawLine(QPointF(window.left(), 50), QPointF(window.right(), 50));
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(i == 0 ? accent : faint(ink, 0.5));
        painter.drawEllipse(QPointF(106 + i * 10, 40), 3, 3);
    }
    // Inside: a sidebar with three bars, two heading bars and three application tiles.
    painter.setBrush(soft);
    painter.drawRoundedRect(QRectF(100, 58, 36, 86), 6, 6);
    painter.setBrush(faint(ink, 0.45));
    for (int i = 0; i < 3; ++i) painter.drawRoundedRect(QRectF(106, 66 + i * 12, 24, 5), 2.5, 2.5);
    painter.setBrush(faint(ink, 0.6));
    painter.drawRoundedRect(QRectF(144, 60, 70, 7), 3.5, 3.5);
    painter.setBrush(faint(ink, 0.3));
    painter.drawRoundedRect(QRectF(144, 72, 100, 5), 2.5, 2.5);
    const QColor tileColors[] = {accent, green, amber};
    for (int i = 0; i < 3; ++i) {
        // The left edges are 144, 184 and 224, so the last tile ends at 258, 10 short of the
        // window's right edge.
        const QRectF tile(144 + i * 40, 86, 34, 50);
        painter.setBrush(faint(tileColors[i], 0.16));
        painter.drawRoundedRect(tile, 6, 6);
        painter.setBrush(tileColors[i]);
        painter.drawRoundedRect(QRectF(tile.left() + 6, tile.top() + 7, 12, 12), 3, 3);
        painter.setBrush(faint(tileColors[i], 0.55));
        painter.drawRoundedRect(QRectF(tile.left() + 6, tile.top() + 30, 22, 4), 2, 2);
    }

    // The laptop base with a short line on it.
    painter.setBrush(soft);
    painter.setPen(outline);
    QPainterPath base;
    base.moveTo(72, 156);
    base.lineTo(288, 156);
    base.lineTo(278, 170);
    base.lineTo(82, 170);
    base.closeSubpath();
    painter.drawPath(base);
    painter.drawLine(QPointF(166, 163), QPointF(194, 163));

    // At the left a slightly tilted note card with a check mark and three text bars.
    painter.save();
    // Moving the origin to the card's pivot first makes the rotation turn it in place, and the
    // shapes below use coordinates relative to that point. The card's border still uses the
    // outline pen set for the laptop base.
    painter.translate(52, 104);
    painter.rotate(-8);
    painter.setBrush(surface);
    painter.drawRoundedRect(QRectF(-30, -34, 60, 70), 8, 8);
    painter.setBrush(faint(accent, 0.14));
    painter.drawEllipse(QPointF(0, -14), 11, 11);
    painter.setPen(QPen(accent, 2.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(-5, -14), QPointF(-1, -10), QPointF(6, -18)}));
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint(ink, 0.4));
    for (int i = 0; i < 3; ++i) painter.drawRoundedRect(QRectF(-18, 4 + i * 9, i == 2 ? 22 : 36, 4), 2, 2);
    painter.restore();

    // At the right a potted plant: a curved stem with three leaves, a striped pot.
    painter.setPen(QPen(green, 2.3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    QPainterPath stem;
    stem.moveTo(316, 170);
    stem.cubicTo(314, 146, 324, 128, 318, 104);
    painter.drawPath(stem);
    painter.setPen(Qt::NoPen);
    painter.setBrush(green);
    // Draws with the caller's pen and brush. The leaf starts at the given point and reaches 20
    // units along the rotated x axis: -60 points up and to the right, 200 to the left and slightly
    // up.
    const auto leaf = [&painter](QPointF at, qreal angle) {
        painter.save();
        painter.translate(at);
        painter.rotate(angle);
        QPainterPath shape;
        shape.moveTo(0, 0);
        shape.quadTo(9, -8, 20, 0);
        shape.quadTo(9, 8, 0, 0);
        painter.drawPath(shape);
        painter.restore();
    };
    leaf(QPointF(318, 108), -60);
    leaf(QPointF(318, 130), -20);
    leaf(QPointF(317, 146), 200);
    // Painted after the stem, so the opaque pot covers the stem's lower end at y 170, just below
    // the rim at 168.
    painter.setBrush(surface);
    painter.setPen(outline);
    QPainterPath pot;
    pot.moveTo(302, 168);
    pot.lineTo(332, 168);
    pot.lineTo(327, 196);
    pot.lineTo(307, 196);
    pot.closeSubpath();
    painter.drawPath(pot);
    painter.setPen(QPen(faint(accent, 0.7), 2.3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(305, 178), QPointF(329, 178));
    painter.drawLine(QPointF(306, 186), QPointF(328, 186));

    // A small plus-shaped sparkle at the top left and two dots.
    painter.setPen(QPen(amber, 2.3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(34, 24), QPointF(34, 40));
    painter.drawLine(QPointF(26, 32), QPointF(42, 32));
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint(accent, 0.6));
    painter.drawEllipse(QPointF(292, 26), 3.5, 3.5);
    painter.setBrush(faint(green, 0.7));
    painter.drawEllipse(QPointF(66, 176), 3, 3);
}

// ---------------------------------------------------------------- card

WorkspaceWelcome::WorkspaceWelcome(QString name, QString email, std::optional<QString> avatarUrl,
                                   std::function<void(QWidget *)> onSwitch, QWidget *parent)
    : QWidget(parent)
    , _name(std::move(name))
    , _email(std::move(email))
    , _avatarUrl(std::move(avatarUrl))
    , _onSwitch(std::move(onSwitch)) {
    setObjectName(QStringLiteral("workspaceWelcome"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    _headline = new QLabel(QString::fromUtf8(kHeadline), this);
    _headline->setTextFormat(Qt::PlainText);
    _subtitle = new QLabel(QString::fromUtf8(kSubtitle), this);
    _subtitle->setTextFormat(Qt::PlainText);
    _subtitle->setWordWrap(true);
    _accountRow = new QWidget(this);
    _avatarButton = new AvatarButton(_accountRow);
    connect(_avatarButton, &QAbstractButton::clicked, this, [this] {
        // An empty callback is allowed; the click then does nothing.
        if (_onSwitch) _onSwitch(_avatarButton);
    });
    _nameLabel = new ElidedLabel(_name, _accountRow);
    // Stops QLabel from treating markup in a name as rich text when it computes its size hints.
    _nameLabel->setTextFormat(Qt::PlainText);
    _emailLabel = new ElidedLabel(_email, _accountRow);
    _emailLabel->setTextFormat(Qt::PlainText);
    // An empty e-mail hides the label, and both height calculations count its line as zero, so the
    // name is centred alone.
    _emailLabel->setVisible(!_emailLabel->text().isEmpty());
    // Keep this the last child made: restyle, relayout and heightForWidth return early while the
    // pointer is null, and otherwise use the other children without checking them.
    _illustration = new WorkspaceIllustration(this);
    restyle();
}

std::pair<QColor, QColor> WorkspaceWelcome::gradient() const {
    if (theme::of(this).isDark()) return {QColor::fromRgba(0xFF392A2B), QColor::fromRgba(0xFF252529)};
    return {QColor::fromRgba(0xFFFFEFEB), QColor::fromRgba(0xFFFFF9F4)};
}

void WorkspaceWelcome::makeAvatar(qreal size) {
    // relayout calls this after every restyle too, so an avatar of the right size is kept. It is
    // rebuilt when the form moves between 34 and 36.
    if (_avatar && qFuzzyCompare(_avatar->diameter(), size)) return;
    delete _avatar;
    _avatar = new OrvelAvatar(_name, _avatarUrl.value_or(QString()), {.size = size}, _avatarButton);
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatar->setGeometry(0, 0, qRound(size), qRound(size));
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    _avatar->show();
    _avatarButton->setFixedSize(qRound(size), qRound(size));
}

void WorkspaceWelcome::restyle() {
    if (!_illustration) return; // still being made
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    const QColor text = t.color(t.colors.onSurface);
    theme::styleLabel(_nameLabel, t.text.bodyMedium.withWeight(600).withColor(text), scale);
    theme::styleLabel(_emailLabel, t.text.bodySmall.withColor(t.muted()), scale);
    theme::styleLabel(_subtitle, t.text.bodyMedium.withSize(14).withColor(t.muted()), scale);
    _illustration->setDark(t.isDark());
    // Makes relayout treat the form as changed, so the headline's font and colour are renewed even
    // when the width gives the same form as before.
    _laidOut = false;
    relayout(width());
    update();
}

namespace {

// Rectangles are in the card's coordinates, and the height includes the padding above and below.
// The subtitle rectangle is filled in only when subtitleShown is set.
struct Placement {
    int height = 0;
    QRect headline, subtitle, account, illustration;
    bool subtitleShown = false;
};

// The one place the arrangement is worked out; heightForWidth asks it without moving anything.
Placement place(int width, const QFont &headlineFont, const QFont &subtitleFont, int accountHeight,
                workspace_welcome::Form form) {
    Placement result;
    const int padding = form.compact ? 20 : 28;
    const int inner = qMax(0, width - 2 * padding);
    const QSizeF drawing = fitted(form.illustrationBox());
    const QSize art(qRound(drawing.width()), qRound(drawing.height()));
    const QFontMetrics headlineMetrics(headlineFont);
    const int headlineHeight =
        headlineMetrics.boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft, QString::fromUtf8(kHeadline)).height();
    int y = padding;
    switch (form.arrangement()) {
    case workspace_welcome::Arrangement::Wide: {
        // The 24 is the gap before the illustration. At width 700 the inner width is 644 and the
        // art 317 wide, leaving a column of 303.
        const int column = qMax(0, inner - 24 - art.width());
        const int subtitleHeight =
            QFontMetrics(subtitleFont)
                .boundingRect(QRect(0, 0, qMax(1, column), 10000), Qt::TextWordWrap, QString::fromUtf8(kSubtitle))
                .height();
        result.headline = QRect(padding, y, column, headlineHeight);
        result.subtitle = QRect(padding, y + headlineHeight + 10, column, subtitleHeight);
        result.account = QRect(padding, result.subtitle.bottom() + 1 + 24, column, accountHeight);
        result.subtitleShown = true;
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge
        // below it.
        const int columnHeight = result.account.bottom() + 1 - y;
        const int rowHeight = qMax(columnHeight, art.height());
        result.illustration = QRect(padding + inner - art.width(), y + (rowHeight - art.height()) / 2, art.width(),
                                    art.height());
        // The text column is centred against the illustration when that is taller.
        const int shift = (rowHeight - columnHeight) / 2;
        result.headline.translate(0, shift);
        result.subtitle.translate(0, shift);
        result.account.translate(0, shift);
        y += rowHeight;
        break;
    }
    // The drawing stands on the right with no gap above the headline; the subtitle is left out.
    case workspace_welcome::Arrangement::Tiny:
        result.illustration = QRect(padding + inner - art.width(), y, art.width(), art.height());
        y += art.height();
        result.headline = QRect(padding, y, inner, headlineHeight);
        y += headlineHeight + 16;
        result.account = QRect(padding, y, inner, accountHeight);
        y += accountHeight;
        break;
    // Headline and art are each centred in a row as high as the taller one. At width 400 the inner
    // width is 360, so the headline gets 360 - 8 - 130 = 222.
    case workspace_welcome::Arrangement::Compact: {
        const int rowHeight = qMax(headlineHeight, art.height());
        result.headline = QRect(padding, y + (rowHeight - headlineHeight) / 2, qMax(0, inner - 8 - art.width()),
                                headlineHeight);
        result.illustration = QRect(padding + inner - art.width(), y + (rowHeight - art.height()) / 2, art.width(),
                                    art.height());
        y += rowHeight + 16;
        result.account = QRect(padding, y, inner, accountHeight);
        y += accountHeight;
        break;
    }
    }
    result.height = y + padding;
    return result;
}

// The size follows the compact flag alone, so a wide card that is tiny because of large text keeps
// 32.
QFont headlineFont(const QWidget *context, bool compact) {
    const auto &t = theme::of(context);
    return theme::font(t.text.headlineSmall.withSize(compact ? 25 : 32).withWeight(700), theme::textScale(context));
}

} // namespace

int WorkspaceWelcome::heightForWidth(int width) const {
    if (!_illustration) return 0;
    const auto form = workspace_welcome::formFor(width, theme::textScale(this));
    const int lines = QFontMetrics(_nameLabel->font()).height() +
                      (_emailLabel->text().isEmpty() ? 0 : QFontMetrics(_emailLabel->font()).height());
    // These must stay equal to the avatar sizes relayout passes to makeAvatar, or the height
    // promised to the parent's layout would differ from the one used.
    const int account = qMax(form.compact ? 36 : 34, lines);
    return place(width, headlineFont(this, form.compact), _subtitle->font(), account, form).height;
}

// 700 is above the compact limit, so the hint describes the wide card unless the text scale makes
// it tiny.
QSize WorkspaceWelcome::sizeHint() const { return QSize(700, heightForWidth(700)); }

void WorkspaceWelcome::relayout(int width) {
    if (width <= 0 || !_illustration) return;
    const auto form = workspace_welcome::formFor(width, theme::textScale(this));
    const bool formChanged = !_laidOut || form.compact != _form.compact || form.tiny != _form.tiny;
    _form = form;
    _laidOut = true;
    const auto &t = theme::of(this);
    if (formChanged) {
        // The headline is styled here and not in restyle because its size depends on the form. It
        // must happen before place(), which measures this font.
        _headline->setFont(headlineFont(this, form.compact));
        QPalette palette = _headline->palette();
        palette.setColor(QPalette::WindowText, t.color(t.colors.onSurface));
        _headline->setPalette(palette);
        makeAvatar(form.compact ? 36 : 34);
    }
    // Read after makeAvatar, which fixes the button's size; the first pass always goes through the
    // branch above, so the size is set by now.
    const int avatar = _avatarButton->width();
    const int nameHeight = QFontMetrics(_nameLabel->font()).height();
    const int emailHeight = _emailLabel->text().isEmpty() ? 0 : QFontMetrics(_emailLabel->font()).height();
    const int accountHeight = qMax(avatar, nameHeight + emailHeight);
    const Placement placed = place(width, _headline->font(), _subtitle->font(), accountHeight, form);

    _headline->setGeometry(placed.headline);
    _subtitle->setVisible(placed.subtitleShown);
    if (placed.subtitleShown) _subtitle->setGeometry(placed.subtitle);
    _illustration->setGeometry(placed.illustration);
    _accountRow->setGeometry(placed.account);
    // Positions from here on are relative to the account row. With a row of 40 and an avatar of 34
    // the button sits 3 down and the text starts at 44.
    _avatarButton->move(0, (accountHeight - avatar) / 2);
    const int textLeft = avatar + 10;
    const int textWidth = qMax(0, placed.account.width() - textLeft);
    const int textTop = (accountHeight - nameHeight - emailHeight) / 2;
    _nameLabel->setGeometry(textLeft, textTop, textWidth, nameHeight);
    _emailLabel->setGeometry(textLeft, textTop + nameHeight, textWidth, emailHeight);
    // A new form or font changes the height for the same width, so the parent's layout is told to
    // ask again; an ordinary resize within one form skips this.
    if (formChanged) updateGeometry();
}

void WorkspaceWelcome::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout(width());
}

void WorkspaceWelcome::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The theme and text scale may differ from what the constructor read, so both are read again
    // on each show.
    restyle();
}

void WorkspaceWelcome::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

void WorkspaceWelcome::paintEvent(QPaintEvent *) {
    // The colours are looked up at paint time, so the update() in restyle is enough to bring in a
    // new theme.
    const auto [from, to] = gradient();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(rect().topLeft(), rect().bottomRight());
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 20, 20);
}
