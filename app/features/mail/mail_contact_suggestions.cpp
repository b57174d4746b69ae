/*
 * Builds a short list of contacts and keeps track of which one is highlighted. setContacts drops
 * the old rows and makes one button per JSON entry; from then on a row's position in _rows is its
 * identity, for the highlight and for the picked signal alike. The panel owns the highlighted
 * index and tells the rows concerned to change their tint, while a row looks after its own hover
 * state. Rows draw their avatar and two text lines themselves, and the panel draws its frame in
 * the margins left around them.
 */
#include "features/mail/mail_contact_suggestions.h"

#include "core/base/api.h"
#include "features/mail/mail_look.h"
#include "ui/avatar.h"
#include "ui/theme.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr qreal kAvatar = 28;
constexpr int kPadding = 12;

} // namespace

MailContactRow::MailContactRow(QString email, QString name, QString origin, QWidget *parent)
    : QAbstractButton(parent), _email(std::move(email)), _name(std::move(name)), _origin(std::move(origin)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(mail_look::outsideText(_email));
    setAccessibleDescription(subtitle());
    setText(mail_look::outsideText(_email));
}

QString MailContactRow::subtitle() const {
    const QString name = mail_look::outsideText(_name);
    return (name.isEmpty() ? QString() : name) + QStringLiteral(" · ") + _origin;
}

void MailContactRow::setHighlighted(bool highlighted) {
    if (_highlighted == highlighted) return;
    _highlighted = highlighted;
    update();
}

QSize MailContactRow::sizeHint() const { return {240, MailContactSuggestions::kRowHeight}; }

void MailContactRow::enterEvent(QEnterEvent *event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MailContactRow::leaveEvent(QEvent *event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MailContactRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::Theme &look = theme::of(this);
    if (_highlighted || _hovered || isDown()) {
        QColor veil = look.color(look.colors.onSurface);
        // The keyboard highlight wins over hover: a row that is both gets 0.12, not the sum.
        veil.setAlphaF(_highlighted ? 0.12 : 0.06);
        painter.fillRect(rect(), veil);
    }
    const QRectF circle(kPadding, (height() - kAvatar) / 2, kAvatar, kAvatar);
    avatar::Look face;
    // A name of nothing but spaces counts as missing, so the avatar is then made from the address.
    face.name = _name.trimmed().isEmpty() ? _email : _name;
    face.desktop = theme::desktopLayout(this);
    avatar::paint(painter, circle, face, look);

    // With the 28 px avatar at x 12 its right edge is 40, so text starts at 52; a row 240 wide
    // leaves 240 - 52 - 12 = 176 px for it.
    const int left = int(circle.right()) + kPadding;
    const int width = qMax(0, this->width() - left - kPadding);
    QFont titleFont = font();
    titleFont.setPixelSize(13);
    QFont subtitleFont = font();
    subtitleFont.setPixelSize(12);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int textHeight = titleMetrics.height() + subtitleMetrics.height();
    const int top = (height() - textHeight) / 2;
    painter.setFont(titleFont);
    painter.setPen(look.color(look.colors.onSurface));
    painter.drawText(QRect(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, width));
    painter.setFont(subtitleFont);
    painter.setPen(look.muted());
    painter.drawText(QRect(left, top + titleMetrics.height(), width, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(subtitle(), Qt::ElideRight, width));
}

MailContactSuggestions::MailContactSuggestions(QWidget *parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Contact suggestions"));
    _column = new QVBoxLayout(this);
    // The margins keep the rows off the frame that paintEvent draws: one pixel for the border on
    // each side, and a second one at the bottom for the shadow line.
    _column->setContentsMargins(1, 1, 1, 2);
    _column->setSpacing(0);
    hide();
}

// Null for an index outside the list. The sign is tested before the cast, because -1 (no
// highlight) would turn into a huge size_t.
MailContactRow *MailContactSuggestions::row(int index) const {
    return index >= 0 && size_t(index) < _rows.size() ? _rows[size_t(index)] : nullptr;
}

void MailContactSuggestions::setContacts(const Json &contacts, QWidget *field) {
    clear();
    setFocusProxy(field);
    for (const Json &contact : contacts) {
        const JsonValues values(contact);
        // Whatever is not "directory", a missing source included, is labelled as mail history.
        const QString origin = values.text("source") == QLatin1String("directory") ? QStringLiteral("Directory")
                                                                                   : QStringLiteral("Mail history");
        auto *row = new MailContactRow(values.text("email"), values.text("name"), origin, this);
        // The index is taken before the row is appended, so it equals the row's place in _rows. It
        // stays right because rows are only appended here and clear drops them all together.
        const int index = int(_rows.size());
        connect(row, &QAbstractButton::clicked, this, [this, index] { Q_EMIT picked(index); });
        _column->addWidget(row);
        _rows.push_back(row);
    }
}

void MailContactSuggestions::clear() {
    // Deleted later: a row may be clearing the panel from inside its own click.
    for (MailContactRow *row : _rows) {
        // Deletion waits for the event loop, so hiding is what takes the row off the screen now.
        // The list is emptied at once too, so count() is 0 before the widgets are gone.
        row->hide();
        row->deleteLater();
    }
    _rows.clear();
    _highlighted = -1;
}

bool MailContactSuggestions::moveHighlight(int step) {
    const int rows = count();
    if (rows == 0) return false;
    if (_highlighted < 0) {
        highlight(step > 0 ? 0 : rows - 1);
    } else {
        // The second modulo is for stepping up, as % keeps the sign in C++: from row 0 of 4 with
        // step -1, -1 % 4 is -1, plus 4 is 3, the last row. Stepping down from 3 gives 4 % 4 = 0.
        highlight(((_highlighted + step) % rows + rows) % rows);
    }
    return true;
}

void MailContactSuggestions::highlight(int index) {
    if (MailContactRow *old = row(_highlighted)) old->setHighlighted(false);
    _highlighted = index;
    if (MailContactRow *now = row(index)) now->setHighlighted(true);
}

void MailContactSuggestions::paintEvent(QPaintEvent *) {
    // A raised panel: the surface colour with a hairline and a soft shadow line under it.
    QPainter painter(this);
    const theme::Theme &look = theme::of(this);
    painter.fillRect(rect(), look.color(look.colors.surface));
    painter.setPen(mail_look::border(this));
    // In a panel 50 px high the border's lower edge is centred on 48.5, pixel row 48, which leaves
    // row 49 for the shadow.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5));
    QColor shadow(0, 0, 0, look.isDark() ? 90 : 40);
    painter.fillRect(QRect(1, height() - 1, width() - 2, 1), shadow);
}
