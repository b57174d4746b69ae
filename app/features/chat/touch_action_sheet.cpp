/*
 * Shows a message's actions in a modal dialog and hands the id of the chosen one back to a waiting
 * coroutine. Free functions first sort the offered items into quick reactions, large tiles and
 * plain rows, and the dialog's constructor turns these groups into buttons. Each button's click
 * ends in choose(), which stores the id and accepts the dialog; the finished signal then completes
 * the answer that showMessageActionSheet() awaits. The buttons are also kept in a list under
 * string keys, so that they can be looked up.
 */
#include "features/chat/touch_action_sheet.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace message_action_sheet {

namespace {

// Ids of this form carry the emoji after the colon. The sheet's reaction buttons build their
// answers with the same text, so the two must change together.
const QString kReactPrefix = QStringLiteral("react:");

} // namespace

// The default comes first and is not repeated. A default outside the fixed six makes seven
// entries, and the cut to six drops the last one, 🙏; a default of 👍 leaves the six as they are.
// Emoji are compared as exact strings.
QStringList quickReactions(const QString &defaultReaction) {
    QStringList out;
    if (!defaultReaction.isEmpty()) out << defaultReaction;
    for (const QString &emoji : {QStringLiteral("👍"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("😂"),
                                 QStringLiteral("🎉"), QStringLiteral("👀"), QStringLiteral("🙏")}) {
        if (!out.contains(emoji)) out << emoji;
    }
    return out.mid(0, 6);
}

// The ids shown as tiles, at most three. Quote gets a tile only when there is no thread action;
// with both offered, rowIds() lists quote as a plain row instead.
QStringList primaryIds(const QList<MessageActionItem> &items) {
    const auto has = [&](const char *id) {
        return std::any_of(items.begin(), items.end(), [id](const MessageActionItem &item) { return item.id == QLatin1String(id); });
    };
    QStringList out;
    if (has("thread")) {
        out << QStringLiteral("thread");
    } else if (has("quote")) {
        out << QStringLiteral("quote");
    }
    if (has("forward")) out << QStringLiteral("forward");
    if (has("save")) out << QStringLiteral("save");
    return out;
}

// What is left for plain rows, in the order given. Delete is skipped because the sheet adds it
// last by itself, and the reaction ids because they have their own buttons; readers gets no
// control in the sheet. Disabled items are kept.
QStringList rowIds(const QList<MessageActionItem> &items) {
    const QStringList primary = primaryIds(items);
    QStringList out;
    for (const auto &item : items) {
        if (primary.contains(item.id) || item.id == QLatin1String("delete") || item.id == QLatin1String("readers") ||
            item.id == QLatin1String("react-picker") || item.id.startsWith(kReactPrefix)) {
            continue;
        }
        out << item.id;
    }
    return out;
}

char32_t actionGlyph(const QString &id) {
    static const QHash<QString, char32_t> glyphs{
        {QStringLiteral("thread"), icons::kChat},       {QStringLiteral("quote"), icons::kTextQuote},
        {QStringLiteral("forward"), icons::kSend},      {QStringLiteral("save"), icons::kBookmark},
        {QStringLiteral("select"), icons::kCheckCircle}, {QStringLiteral("copy"), icons::kCopy},
        {QStringLiteral("link-record"), 0xF240},        {QStringLiteral("reactors"), 0xF17E},
        {QStringLiteral("translate"), 0xF283},          {QStringLiteral("close-poll"), icons::kCheckCircle},
        {QStringLiteral("pin"), 0xF1D6},                {QStringLiteral("edit"), icons::kEditForm},
        {QStringLiteral("delete"), icons::kDelete},
    };
    // An id without an entry still gets a picture, the general "more" glyph.
    return glyphs.value(id, icons::kMore);
}

// Looks for an entry that has both this emoji and the user's mark; other people's entries for the
// same emoji do not count.
bool mine(const Json &reactions, const QString &emoji) {
    for (const Json &entry : api::rows(reactions)) {
        if (JsonValues(entry).text("emoji") == emoji && JsonValues(entry).flag("mine")) return true;
    }
    return false;
}

QCoro::Task<std::optional<QString>> showMessageActionSheet(QWidget *context, QList<MessageActionItem> items,
                                                           QString defaultReaction, Json reactions) {
    if (!context) co_return std::nullopt;
    async::Completer<std::optional<QString>> answer;
    auto *sheet = new MessageActionSheet(context, std::move(items), std::move(defaultReaction), std::move(reactions));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Runs while the sheet is still whole, so its choice can be read here.
    QObject::connect(sheet, &QDialog::finished, sheet, [answer, sheet](int) mutable { answer.complete(sheet->chosen()); });
    // Covers a sheet deleted without finishing, for example along with its parent window;
    // otherwise the coroutine would wait forever. By then the derived part of the sheet is gone,
    // so nothing is read from it. After a normal close this fires too, later than finished, so the
    // first answer has to be the one that counts.
    QObject::connect(sheet, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
    // open() returns at once, and the coroutine suspends below instead of running a nested event
    // loop.
    sheet->open();
    const std::optional<QString> chosen = co_await answer.future();
    co_return chosen;
}

} // namespace message_action_sheet

// The items are needed only while the controls are built: the click handlers copy the ids they
// need, since pointers from itemOf() end with this constructor.
MessageActionSheet::MessageActionSheet(QWidget *context, QList<MessageActionItem> items, QString defaultReaction,
                                       Json reactions)
    : QDialog(context ? context->window() : nullptr) {
    setObjectName(QStringLiteral("messageActionSheet"));
    setAccessibleName(QStringLiteral("Message actions"));
    setWindowTitle(QStringLiteral("Message actions"));
    setModal(true);
    setMaximumWidth(640);
    auto *outer = new QVBoxLayout(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    // Longer lists scroll: in a window 800 high the scroll area stops at 656.
    if (context && context->window()) scroll->setMaximumHeight(int(context->window()->height() * 0.82));

    // Gives the first match or null, so ids should be unique among the items.
    const auto itemOf = [&](const QString &id) -> const MessageActionItem * {
        for (const auto &item : items) {
            if (item.id == id) return &item;
        }
        return nullptr;
    };

    // Quick reactions, when the user may react.
    if (itemOf(QStringLiteral("react-picker"))) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        for (const QString &emoji : message_action_sheet::quickReactions(defaultReaction)) {
            auto *button = new QToolButton(body);
            button->setText(emoji);
            button->setFixedSize(44, 44);
            QFont font = button->font();
            font.setPixelSize(23);
            button->setFont(font);
            const bool own = message_action_sheet::mine(reactions, emoji);
            button->setCheckable(true);
            // Only shows the present state. The click answers with the same id whether the
            // reaction is already the user's or not, so the caller has to tell adding from
            // removing.
            button->setChecked(own);
            button->setToolTip(own ? QStringLiteral("Remove ") + emoji + QStringLiteral(" reaction")
                                   : QStringLiteral("React with ") + emoji);
            button->setAccessibleName(button->toolTip());
            connect(button, &QAbstractButton::clicked, this, [this, emoji] { choose(QStringLiteral("react:") + emoji); });
            row->addWidget(add(button, QStringLiteral("message-sheet-react:") + emoji));
        }
        auto *picker = new IconButton(0xF17E, QStringLiteral("More emoji…"), body);
        picker->setIconSize(24);
        picker->setFixedSize(44, 44);
        connect(picker, &QAbstractButton::clicked, this, [this] { choose(QStringLiteral("react-picker")); });
        row->addWidget(add(picker, QStringLiteral("message-sheet-react-picker")));
        row->addStretch(1);
        column->addLayout(row);
    }

    // The tiles.
    const QStringList primary = message_action_sheet::primaryIds(items);
    if (!primary.isEmpty()) {
        auto *tiles = new QHBoxLayout;
        tiles->setSpacing(8);
        for (const QString &id : primary) {
            // Not null, because primaryIds() returns only ids it found in these same items.
            const MessageActionItem *item = itemOf(id);
            auto *tile = new QToolButton(body);
            tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            tile->setIcon(icons::icon(message_action_sheet::actionGlyph(id), 24, theme::of(context).color(theme::of(context).colors.onSurface)));
            tile->setIconSize(QSize(24, 24));
            tile->setText(item->label);
            tile->setMinimumHeight(88);
            tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // A disabled action keeps its place but cannot be chosen.
            tile->setEnabled(item->enabled);
            connect(tile, &QAbstractButton::clicked, this, [this, id] { choose(id); });
            tiles->addWidget(add(tile, QStringLiteral("message-sheet-") + id), 1);
        }
        column->addLayout(tiles);
    }

    // One row per further action, then Delete set apart.
    const auto actionRow = [&](const MessageActionItem &item, bool destructive) {
        auto *row = new QPushButton(icons::icon(message_action_sheet::actionGlyph(item.id), 22,
                                                destructive ? QColor::fromRgba(theme::of(context).colors.error)
                                                            : theme::of(context).color(theme::of(context).colors.onSurface)),
                                    item.label, body);
        row->setFlat(true);
        row->setMinimumHeight(52);
        row->setStyleSheet(destructive ? QStringLiteral("text-align: left; padding: 0 20px; color: palette(bright-text);")
                                       : QStringLiteral("text-align: left; padding: 0 20px;"));
        row->setEnabled(item.enabled);
        // Copied, because the handler outlives the item it was made from.
        const QString id = item.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { choose(id); });
        column->addWidget(add(row, QStringLiteral("message-sheet-") + item.id));
    };
    // The lookup cannot fail here, as rowIds() takes its ids from the same items.
    for (const QString &id : message_action_sheet::rowIds(items)) actionRow(*itemOf(id), false);
    if (const MessageActionItem *remove = itemOf(QStringLiteral("delete"))) {
        auto *divider = new QFrame(body);
        divider->setObjectName(QStringLiteral("message-sheet-divider"));
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(17);
        column->addWidget(divider);
        actionRow(*remove, true);
    }
    // Takes up spare height, so the rows stay together at the top.
    column->addStretch(1);
}

// Gives the button its key and registers it for control() and keys(); returning it lets the call
// sit inside addWidget(). A button that skips this step cannot be found by key.
QAbstractButton *MessageActionSheet::add(QAbstractButton *button, const QString &key) {
    button->setObjectName(key);
    _controls << button;
    return button;
}

// Null when the sheet has no such control, for instance "message-sheet-delete" when delete was not
// offered.
QAbstractButton *MessageActionSheet::control(const QString &key) const {
    for (QAbstractButton *button : _controls) {
        if (button->objectName() == key) return button;
    }
    return nullptr;
}

// In the order of creation, which is also the order on screen: reactions, tiles, rows, then
// delete.
QStringList MessageActionSheet::keys() const {
    QStringList out;
    for (QAbstractButton *button : _controls) out << button->objectName();
    return out;
}

void MessageActionSheet::choose(const QString &actionId) {
    // Must come before accept(), which emits finished synchronously; the handler connected there
    // reads the choice at that moment.
    _chosen = actionId;
    accept();
}
