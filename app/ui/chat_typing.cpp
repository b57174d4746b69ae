/*
 * Reads who is typing from the live map, words the label and shows it in a bubble beside a few
 * avatars. setLive() drives it all: people() supplies the avatars and decides whether the row
 * shows, while names() and label() make the text that the bubble measures, wraps and paints. A map
 * equal to the last one changes nothing; otherwise the avatars are deleted and built anew. The
 * bubble works out its line count from its present width, so its size hint and its painting have
 * to agree on the room left for text.
 */
#include "ui/chat_typing.h"

#include "core/base/api.h"
#include "ui/accessibility.h"
#include "ui/avatar.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace chat_typing {

// The two sources are never merged: "typing_names" counts only when "typing_users" gives nothing.
// Its entries are wrapped as objects with a "name", so setLive() reads both kinds alike; a value
// that is not an array gives nobody.
Json people(const Json &live) {
    const JsonValues values(live);
    Json users = values.list("typing_users");
    if (!users.empty()) return users;
    Json made = Json::array();
    const Json &names = values.value("typing_names");
    if (!names.is_array()) return made;
    for (const Json &name : names) {
        const std::string text = json::textForm(name);
        if (!text.empty()) made.push_back(Json{{"name", text}});
    }
    return made;
}

QStringList names(const Json &live) {
    QStringList out;
    const JsonValues values(live);
    const Json users = values.list("typing_users");
    if (!users.empty()) {
        for (const Json &user : users) {
            const JsonValues person(user);
            // The key's presence decides, not its content: an empty "first" adds an empty name,
            // which still counts towards the four in label().
            out << (user.contains("first") ? person.text("first") : person.text("name"));
        }
        return out;
    }
    for (const Json &person : people(live)) out << JsonValues(person).text("name");
    return out;
}

QString label(const QStringList &names) {
    if (names.isEmpty()) return {};
    if (names.size() >= 4) return QStringLiteral("Several people are typing…");
    return names.join(QStringLiteral(", ")) + (names.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
           QStringLiteral(" typing…");
}

} // namespace chat_typing

namespace {

// The bubble: three dots (decoration) and the label in at most two lines, cut with an ellipsis.
class TypingBubble : public QWidget {
public:
    explicit TypingBubble(QWidget *parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setAccessibleName(QString());
    }

    void setText(const QString &text) {
        _text = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }

    // Asks for the width of the whole label on one line, but takes the height from lines(), which
    // looks at the width the bubble has now. The height is thus one or two line spacings plus 14
    // pixels.
    QSize sizeHint() const override {
        const QFontMetrics metrics(labelFont());
        const int text = metrics.horizontalAdvance(_text);
        return {kDots + 2 * kPadding + text, lines() * metrics.lineSpacing() + 2 * kVerticalPadding};
    }
    // Leaves 40 pixels for text, 94 in all, and keeps the full height so that the lines are not
    // squeezed.
    QSize minimumSizeHint() const override { return {kDots + 2 * kPadding + 40, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const theme::Theme &look = theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.fillPath(shape, look.color(look.colors.surfaceContainerHigh));
        const QColor dot = look.muted();
        for (int i = 0; i < 3; ++i) {
            painter.setBrush(dot);
            painter.setPen(Qt::NoPen);
            // The centres lie at x = 16, 24 and 32, so the last dot ends at 34.5, clear of the
            // text that starts at 42.
            painter.drawEllipse(QPointF(kPadding + 4 + i * 8, height() / 2.0), 2.5, 2.5);
        }
        painter.setPen(look.color(look.colors.onSurface));
        painter.setFont(labelFont());
        const QFontMetrics metrics(labelFont());
        const int left = kPadding + kDots;
        const int width = std::max(1, this->width() - left - kPadding);
        // Two lines at most; the second is cut with an ellipsis when the text goes on.
        QTextLayout layout(_text, labelFont());
        layout.beginLayout();
        QStringList shown;
        int start = 0;
        for (int line = 0; line < 2; ++line) {
            // Lines may be created only between beginLayout() and endLayout(). An invalid line
            // means that the text is used up, as with a short label on the second pass.
            QTextLine text = layout.createLine();
            if (!text.isValid()) break;
            text.setLineWidth(width);
            // True only for a second line that leaves text over. That line then takes all the
            // remaining text, not just its own part, because elidedText() adds the ellipsis only
            // to text that is too wide.
            const bool last = line == 1 && text.textStart() + text.textLength() < _text.size();
            const QString part = last ? _text.mid(text.textStart()) : _text.mid(text.textStart(), text.textLength());
            shown << (last ? metrics.elidedText(part, Qt::ElideRight, width) : part);
            start = text.textStart() + text.textLength();
        }
        layout.endLayout();
        Q_UNUSED(start);
        // Centres the block of lines that were really laid out, so a single line sits level with
        // the dots.
        const int top = (height() - shown.size() * metrics.lineSpacing()) / 2;
        for (int line = 0; line < shown.size(); ++line) {
            painter.drawText(QRect(left, top + line * metrics.lineSpacing(), width, metrics.lineSpacing()),
                             Qt::AlignLeft | Qt::AlignVCenter, shown.at(line).trimmed());
        }
    }

private:
    static constexpr int kPadding = 12;
    static constexpr int kVerticalPadding = 7;
    static constexpr int kDots = 30;

    QFont labelFont() const { return theme::font(theme::TextStyle{.size = 12}, theme::textScale(this)); }
    // The room for text is the width less 54 pixels, the same as in paintEvent(); change both
    // together, or the height will not fit the lines painted. A bubble without a usable width yet
    // counts as one line.
    int lines() const {
        const QFontMetrics metrics(labelFont());
        const int available = width() - kDots - 2 * kPadding;
        return available > 0 && metrics.horizontalAdvance(_text) > available ? 2 : 1;
    }

    QString _text;
};

} // namespace

ChatTypingIndicator::ChatTypingIndicator(QWidget *parent)
    : QWidget(parent), _avatarGroup(new QWidget(this)), _bubble(new TypingBubble(this)) {
    setObjectName(QStringLiteral("chatTyping"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 16, 4);
    row->setSpacing(8);
    row->addWidget(_avatarGroup, 0, Qt::AlignVCenter);
    row->addWidget(_bubble, 1, Qt::AlignVCenter | Qt::AlignLeft);
    accessibility::hide(_avatarGroup);
    // Starts hidden to match the empty _live: a first call with an empty object returns early in
    // setLive() and never reaches hide().
    hide();
}

void ChatTypingIndicator::setLive(const Json &live) {
    if (_live == live) return;
    _live = live;
    const Json people = chat_typing::people(live);
    _label = chat_typing::label(chat_typing::names(live));
    // The member is a plain QWidget because TypingBubble is known only in this source; the
    // constructor makes it a TypingBubble, so the cast holds.
    static_cast<TypingBubble *>(_bubble)->setText(_label);
    // Deleted at once, before the row can hide, so _avatars never keeps pointers to the people of
    // an earlier map.
    qDeleteAll(_avatars);
    _avatars.clear();
    if (people.empty()) {
        hide();
        return;
    }
    const int count = std::min<int>(3, static_cast<int>(people.size()));
    // Each avatar after the first adds 22 pixels, so three take 32 + 2 × 22 = 76 and neighbours
    // overlap by 10. More people than three change the label but add no avatar.
    _avatarGroup->setFixedSize(kAvatarSize + kAvatarStep * (count - 1), kAvatarSize);
    for (int i = 0; i < count; ++i) {
        const JsonValues person(people[static_cast<size_t>(i)]);
        const QString image = person.text("src").isEmpty() ? person.text("avatar_url") : person.text("src");
        auto *avatar = new OrvelAvatar(person.text("name"), image, {.size = kAvatarSize}, _avatarGroup);
        avatar->setGeometry(i * kAvatarStep, 0, kAvatarSize, kAvatarSize);
        accessibility::hide(avatar);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        avatar->show();
        _avatars << avatar;
    }
    show();
}
