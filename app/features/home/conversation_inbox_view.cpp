/*
 * Shows the conversation list with its filters, search field, shortcuts and row menu, and keeps it
 * in step with the session's inbox. Change signals end in refresh(), which derives the rows afresh
 * (document, then local overrides, then filter and order) and matches them to the existing row
 * widgets. A menu action writes an override so the row changes at once, posts, reloads the inbox
 * and, on failure, puts the former row back. Rows hand their gestures to the view, which passes
 * navigation out through hooks that may be unset. The coroutines hold guarded pointers, because
 * view and session can end while they wait.
 */
#include "features/home/conversation_inbox_view.h"

#include "core/account/session.h"
#include "core/activity/activity_inbox.h"
#include "core/approvals/pending_approvals.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/chat_module.h"
#include "core/net/api_client.h"
#include "core/workspace/app_hub.h"
#include "features/home/home_screen.h"
#include "ui/accent_icon.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/corner_badge.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace conversation_inbox {

namespace {
// The type value that marks a group; the Groups filter and the wording of the menu's leave entry
// both test it.
const QString kChannel = QStringLiteral("channel");
} // namespace

// The labels also become part of the tabs' object names ("filter-Unread"), so a new wording
// changes those names too.
QString filterLabel(Filter filter) {
    switch (filter) {
    case Filter::all: return QStringLiteral("All");
    case Filter::unread: return QStringLiteral("Unread");
    case Filter::favourites: return QStringLiteral("Favourites");
    case Filter::groups: return QStringLiteral("Groups");
    }
    return {};
}

// A null document gives an empty array, so callers can iterate the result without a check of their
// own.
Json conversationsOf(const Json *document) {
    if (!document) return Json::array();
    return api::rows(JsonValues(*document).list("conversations"));
}

// Unread holds for a count or for the manual mark alone: a row with unread 0 and marked_unread
// true still passes.
bool passes(const Json &conversation, Filter filter) {
    const JsonValues values(conversation);
    switch (filter) {
    case Filter::all: return true;
    case Filter::unread: return values.number("unread") > 0 || values.flag("marked_unread");
    case Filter::favourites: return values.flag("favorite");
    case Filter::groups: return values.text("type") == kChannel;
    }
    return false;
}

// Filters first, then sorts small records that point at the rows, and copies the rows out at the
// end, so sorting moves no whole JSON objects. The order is self notes, favourites, then newest
// first: a favourite from last week comes before a plain row from today.
Json visibleRows(const Json &conversations, Filter filter) {
    struct Keyed {
        bool selfNote;
        bool favorite;
        std::string time; // empty: no time
        // Points into the conversations argument, which must stay unchanged until the rows are
        // copied out.
        const Json *row;
    };
    std::vector<Keyed> keyed;
    for (const Json &row : conversations) {
        if (!passes(row, filter)) continue;
        const JsonValues values(row);
        keyed.push_back({values.flag("is_self_note"), values.flag("favorite"), values.textUtf8("last_message_at"), &row});
    }
    // Stable, so rows equal in all three keys keep the server's order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.selfNote != b.selfNote) return a.selfNote;
        if (a.favorite != b.favorite) return a.favorite;
        // Exactly one of the two has no time here; a goes first when b is the one without, so rows
        // lacking a time end their group.
        if (a.time.empty() != b.time.empty()) return b.time.empty();
        // Compares text, not instants. ISO times of one format and one offset sort as text just as
        // they do in time, so the greater text is the newer.
        return a.time > b.time;
    });
    Json rows = Json::array();
    for (const Keyed &entry : keyed) rows.push_back(*entry.row);
    return rows;
}

// Gives the other person only for a direct conversation that is not the self note. A peer_id of 0
// or below counts as none, and avatarTapped() then opens the chat instead of a profile.
std::optional<int64_t> peerOf(const Json &conversation) {
    const JsonValues values(conversation);
    if (values.text("type") != QLatin1String("direct") || values.flag("is_self_note")) return std::nullopt;
    const int64_t peer = values.number("peer_id");
    return peer > 0 ? std::optional(peer) : std::nullopt;
}

QString previewOf(const Json &conversation) {
    const JsonValues values(conversation);
    // Only a null preview falls back to the topic; an empty preview text is not replaced.
    if (values.value("preview").is_null()) return values.text("topic");
    return values.text("preview");
}

// Gives an empty text for an empty or unreadable time, and the row's title then takes the full
// width. The day is read after the shift to local time, so 23:30 UTC shows as the next day at
// UTC+2.
QString rowDate(const QString &isoTime) {
    if (isoTime.isEmpty()) return {};
    QDateTime time = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(isoTime, Qt::ISODate);
    if (!time.isValid()) return {};
    // The pattern is fixed, so the locale changes the month's name but not the order of month and
    // day.
    return QLocale().toString(time.toLocalTime().date(), QStringLiteral("MMM d"));
}

// Has three outcomes that callers must keep apart: the count as text, an empty string for a row
// marked unread without a count, and none for a row with neither.
std::optional<QString> badgeOf(const Json &conversation) {
    const JsonValues values(conversation);
    const int64_t unread = values.number("unread");
    if (unread > 0) return count_badge::text(unread);
    if (values.flag("marked_unread")) return QString();
    return std::nullopt;
}

// Pairs each label with the action word that finishRowAction() puts into the request path, so the
// words are no mere local keys. A label names the change to come, and both labels of a toggle
// share one word: "Mute" and "Unmute" carry "mute".
std::vector<MenuEntry> menuEntries(const Json &conversation) {
    const JsonValues values(conversation);
    const bool unread = values.number("unread") > 0 || values.flag("marked_unread");
    return {
        {values.flag("favorite") ? QStringLiteral("Remove favourite") : QStringLiteral("Favourite"),
         QStringLiteral("favorite")},
        {values.flag("muted") ? QStringLiteral("Unmute") : QStringLiteral("Mute"), QStringLiteral("mute")},
        unread ? MenuEntry{QStringLiteral("Mark read"), QStringLiteral("read")}
               : MenuEntry{QStringLiteral("Mark unread"), QStringLiteral("unread")},
        {values.text("type") == kChannel ? QStringLiteral("Leave group") : QStringLiteral("Remove conversation"),
         QStringLiteral("leave")},
    };
}

// Works on its own copy and returns the row as it should look once the action succeeds. Favourite
// and mute flip the current flag, so the row passed in must be the one now shown. Any other action
// word, "leave" included, changes no field.
Json optimistic(Json conversation, const QString &action) {
    // The assignments by key below need an object, so anything else starts as an empty one.
    if (!conversation.is_object()) conversation = Json::object();
    const JsonValues values(conversation);
    if (action == QLatin1String("favorite")) {
        conversation["favorite"] = !values.flag("favorite");
    } else if (action == QLatin1String("mute")) {
        conversation["muted"] = !values.flag("muted");
    } else if (action == QLatin1String("unread")) {
        conversation["marked_unread"] = true;
    } else if (action == QLatin1String("read")) {
        // Both fields have to go, since the badge and the Unread filter react to either one.
        conversation["unread"] = 0;
        conversation["marked_unread"] = false;
    }
    return conversation;
}

} // namespace conversation_inbox

namespace {

using conversation_inbox::Filter;
using conversation_inbox::kAccent;

// InboxRow passes 0.08 times its tint as the alpha, so a fully selected row is filled at 8
// percent.
QColor accent(qreal alpha = 1.0) {
    QColor color = QColor::fromRgba(kAccent);
    color.setAlphaF(alpha);
    return color;
}

// One label of the filter bar: the selected one in the accent colour, semibold and underlined.
class FilterTab : public QAbstractButton {
public:
    FilterTab(const QString &label, QWidget *parent) : QAbstractButton(parent) {
        setText(label);
        setCheckable(true);
        // No tab switches another one off; refresh() sets the checks from the view's filter. A
        // click still toggles the clicked tab first, which is why setFilter() refreshes even for
        // the filter already chosen.
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(label);
    }

    // Adds 4 to the text's width and 12 to the font's height: a label 40 wide in a font 16 high
    // asks for 44 × 28.
    QSize sizeHint() const override {
        const QFontMetrics metrics(labelFont());
        return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 12};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const auto &t = theme::of(this);
        QFont font = labelFont();
        font.setUnderline(isChecked());
        painter.setFont(font);
        painter.setPen(isChecked() ? accent() : t.muted());
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            painter.setPen(QPen(t.color(t.colors.primary), 1, Qt::DotLine));
            // One less each way, because a 1 wide outline covers one pixel more than the
            // rectangle's size.
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }

private:
    // Used for measuring and for drawing alike, so that the size hint fits the text that is
    // painted.
    QFont labelFont() const {
        const auto &t = theme::of(this);
        return theme::font(t.text.labelLarge.withSize(13).withWeight(isChecked() ? 600 : 400), theme::textScale(this));
    }
};

// One tile of the shortcut row: its icon inside a count badge and the label beside it, cut with
// an ellipsis when the column is narrow.
class ShortcutTile : public QAbstractButton {
public:
    ShortcutTile(char32_t icon, QColor phoneColor, const QString &label, bool wide, QWidget *parent)
        : QAbstractButton(parent), _wide(wide) {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        // The ignored width lets the layout's stretch alone divide the row. A long label therefore
        // cannot widen its tile, and paintEvent() cuts it instead.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // On the phone the icon keeps the given colour; on the desktop none is set here and
        // restyle() supplies one.
        _icon = new IconView(icon, 18, wide ? std::nullopt : std::optional(phoneColor), this);
        _badge = new CornerBadge(_icon, this);
        _badge->setObjectName(QStringLiteral("shortcut-badge-") + label);
        // Lets presses on the badge reach the tile beneath, so the whole tile acts as one button.
        _badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(_badge->sizeHint().height() + 10);
        restyle();
    }

    CornerBadge *badge() const { return _badge; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto &t = theme::of(this);
        QColor fill = t.isDark() ? QColor(255, 255, 255, 12) : QColor(0, 0, 0, 8);
        // Hover or press doubles the faint fill: alpha 12 becomes 24 on a dark theme, 8 becomes 16
        // on a light one.
        if (underMouse() || isDown()) fill.setAlpha(fill.alpha() * 2);
        painter.setPen(hasFocus() ? QPen(t.color(t.colors.primary), 1) : QPen(Qt::NoPen));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const QFont font = labelFont();
        const int left = _badge->geometry().right() + 4;
        // Kept at 0 or more for narrow tiles. With left at 34, a tile 60 wide leaves 60 − 34 − 6 =
        // 20 for the label, and one 36 wide leaves 0.
        const QRect room(left, 0, qMax(0, width() - left - 6), height());
        painter.setFont(font);
        painter.setPen(t.color(t.colors.onSurface));
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, room.width()));
    }
    void resizeEvent(QResizeEvent *event) override {
        QAbstractButton::resizeEvent(event);
        const QSize size = _badge->sizeHint();
        // The badge is placed by hand, as the tile has no layout. The tile is 10 higher than the
        // size hint the badge had at construction, so with that hint the top lands at 5 − 2 = 3.
        _badge->setGeometry(QRect(QPoint(6, (height() - size.height()) / 2 - 2), size));
    }
    void changeEvent(QEvent *event) override {
        // The desktop icon was given a fixed colour taken from the theme, so a palette change has
        // to set it again.
        if (event->type() == QEvent::PaletteChange) restyle();
        QAbstractButton::changeEvent(event);
    }

private:
    QFont labelFont() const {
        return theme::font(theme::of(this).text.labelLarge.withSize(_wide ? 12 : 12.5), theme::textScale(this));
    }
    void restyle() {
        // On the desktop the icons take the muted text colour rather than the tile's own.
        if (_wide) _icon->setColor(theme::of(this).muted());
        update();
    }

    IconView *_icon;
    CornerBadge *_badge;
    bool _wide = true;
};

// A pill button of the phone's social shortcuts.
class PillButton : public OrvelButton {
public:
    PillButton(char32_t icon, const QString &label, QWidget *parent) : OrvelButton(Kind::Outlined, label, parent) {
        setGlyph(icon, 16);
    }
};

// The phone header's account button: the user's avatar.
class AvatarButton : public QAbstractButton {
public:
    AvatarButton(const Json &user, QWidget *parent) : QAbstractButton(parent) {
        setToolTip(QStringLiteral("Switch workspace"));
        setAccessibleName(toolTip());
        setCursor(Qt::PointingHandCursor);
        const JsonValues values(user);
        auto *avatar = new OrvelAvatar(values.text("name"), values.text("avatar_url"), {.size = 30}, this);
        // The avatar covers most of the button, so it must let the mouse through or clicks would
        // not reach the button.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 4, 4, 4);
        row->addWidget(avatar);
    }

protected:
    // The base class leaves this pure virtual, so it has to be defined; the avatar child does the
    // drawing.
    void paintEvent(QPaintEvent *) override {}
};

// A thin indeterminate progress line.
QProgressBar *progressLine(QWidget *parent) {
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("inboxProgress"));
    // Equal ends of the range are how Qt marks progress of unknown length.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(2);
    return bar;
}

// The question asked when the hooks bring none. Its signature matches that of the confirm hook, so
// runRowAction() can call and await either in the same way.
QCoro::Task<bool> askToLeave(QWidget *context, QString title, QString message, QString confirmLabel) {
    return confirmAction(context, {.title = std::move(title), .message = std::move(message),
                                   .confirmLabel = std::move(confirmLabel)});
}

} // namespace

// ---- ConversationInboxView ----

ConversationInboxView::ConversationInboxView(Session &session, ConversationInboxHooks hooks, bool wide, QWidget *parent)
    : QWidget(parent), _session(&session), _hooks(std::move(hooks)), _wide(wide) {
    setObjectName(QStringLiteral("conversationInbox"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The order of these calls is the order on the screen. All three must come before refresh()
    // below, which writes to widgets they create.
    buildHeader(column);
    buildSearchBlock(column);
    buildBody(column);

    connect(&chat::inbox(session), &Notifier::changed, this, &ConversationInboxView::refresh);
    connect(&approvals::pending(session), &Notifier::changed, this, &ConversationInboxView::refresh);
    // Only the phone's header has an activity badge, so the desktop view need not follow this
    // source.
    if (!_wide) connect(&ActivityInbox::of(session), &Notifier::changed, this, &ConversationInboxView::refresh);
    // The sources may already hold data, so the first state is read now rather than at the next
    // change.
    refresh();
}

ConversationInboxView::~ConversationInboxView() = default;

// Phone and desktop share this header. The account button and the activity bell are made only for
// the phone, so _activityBadge must be tested before use, as refresh() does.
void ConversationInboxView::buildHeader(QVBoxLayout *column) {
    const auto &t = theme::of(this);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("inboxHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(_wide ? 16 : 12, _wide ? 14 : 8, _wide ? 8 : 4, 6);
    row->setSpacing(8);
    if (!_wide) {
        auto *account = new AvatarButton(_session->user(), header);
        account->setObjectName(QStringLiteral("mobileAccountButton"));
        connect(account, &QAbstractButton::clicked, this, [this, account] {
            // Hooks are looked up at the time of the click, and an unset one makes the button do
            // nothing. The button goes along as the argument.
            if (_hooks.accounts) _hooks.accounts(account);
        });
        row->addWidget(account);
    }
    auto *title = new QLabel(_wide ? QStringLiteral("Messages") : QStringLiteral("Chat"), header);
    title->setObjectName(QStringLiteral("inboxTitle"));
    title->setFont(theme::font(t.text.titleLarge.withSize(_wide ? 18 : 20).withWeight(700), theme::textScale(this)));
    // The stretch gives the title the spare width, which pushes the buttons after it to the right
    // end.
    row->addWidget(title, 1);
    if (!_wide) {
        auto *bell = new IconButton(icons::kBell, QStringLiteral("Activity"), header);
        connect(bell, &QAbstractButton::clicked, this, [this] {
            if (_hooks.activity) _hooks.activity();
        });
        _activityBadge = new CornerBadge(bell, header);
        _activityBadge->setObjectName(QStringLiteral("mobileActivityButton"));
        row->addWidget(_activityBadge);
    }
    auto *add = new IconButton(icons::kAdd, QStringLiteral("New conversation"), header);
    add->setObjectName(QStringLiteral("newConversation"));
    if (!_wide) add->setColor(accent());
    connect(add, &QAbstractButton::clicked, this, [this] {
        if (_hooks.people) _hooks.people();
    });
    row->addWidget(add);
    column->addWidget(header);
}

// Puts the field and the shortcuts into separate widgets, because showSearchState() hides the
// shortcuts during a search while the field has to stay.
void ConversationInboxView::buildSearchBlock(QVBoxLayout *column) {
    auto *block = new QWidget(this);
    block->setObjectName(QStringLiteral("chat-collapsing-header"));
    auto *inner = new QVBoxLayout(block);
    inner->setContentsMargins(_wide ? 12 : 12, 4, _wide ? 12 : 12, 6);
    inner->setSpacing(8);

    _clear = new IconButton(icons::kClose, QStringLiteral("Clear search"));
    _clear->setObjectName(QStringLiteral("clearSearch"));
    _clear->setIconSize(16);
    _clear->setVisible(false);
    connect(_clear, &QAbstractButton::clicked, this, &ConversationInboxView::clearSearch);
    _search = new OrvelInput({.label = QStringLiteral("Search Orvel"),
                              .hint = QStringLiteral("Search Orvel"),
                              .showLabel = false,
                              .showCounter = false,
                              .prefixIcon = icons::kSearch,
                              .suffix = _clear},
                             block);
    _search->setObjectName(QStringLiteral("global-chat-search"));
    // Keys typed in the field go to the line edit, so the view has to watch it there to catch
    // Escape.
    _search->lineEdit()->installEventFilter(this);
    connect(_search, &OrvelInput::textChanged, this, &ConversationInboxView::searchEdited);
    inner->addWidget(_search);

    _shortcuts = new QWidget(block);
    _shortcuts->setObjectName(QStringLiteral("inboxShortcuts"));
    auto *shortcutColumn = new QVBoxLayout(_shortcuts);
    shortcutColumn->setContentsMargins(0, 0, 0, 0);
    shortcutColumn->setSpacing(8);
    if (!_wide) {
        // The phone's social shortcuts: the moments and discussions apps this account may use.
        auto *social = new QWidget(_shortcuts);
        auto *socialRow = new QHBoxLayout(social);
        socialRow->setContentsMargins(0, 0, 0, 0);
        socialRow->setSpacing(8);
        int shown = 0;
        for (const WorkspaceApp &app : app_hub::catalogue()) {
            if (app.id != QLatin1String("moments") && app.id != QLatin1String("discussions")) continue;
            // Decided once, from the account as it stands while the view is built; the pills are
            // not reconsidered by refresh().
            if (!app.allowed(_session->me())) continue;
            auto *pill = new PillButton(app.id == QLatin1String("moments") ? icons::kMoments : icons::kChat, app.title,
                                        social);
            pill->setObjectName(QStringLiteral("chat-shortcut-") + app.id);
            // The handler keeps its own copy of the id, as the loop variable is gone by the time
            // of a click.
            connect(pill, &QAbstractButton::clicked, this, [this, id = app.id] {
                if (_hooks.openApp) _hooks.openApp(id);
            });
            socialRow->addWidget(pill);
            ++shown;
        }
        socialRow->addStretch();
        // With no permitted app the row is deleted, so no empty line with its spacing remains
        // above the tiles.
        if (shown > 0) shortcutColumn->addWidget(social);
        else delete social;
    }
    auto *tiles = new QWidget(_shortcuts);
    auto *tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(6);
    // Takes a pointer to a member of the hooks rather than the function itself, so the click reads
    // the hook from _hooks. The lambda captures locals by reference and must not outlive this
    // method; the click handler inside it captures only the view and the member pointer.
    const auto addTile = [&](char32_t icon, QRgb color, const QString &label, std::function<void()> ConversationInboxHooks::*hook) {
        auto *tile = new ShortcutTile(icon, QColor::fromRgba(color), label, _wide, tiles);
        connect(tile, &QAbstractButton::clicked, this, [this, hook] {
            if (_hooks.*hook) (_hooks.*hook)();
        });
        // Equal stretch and ignored widths make equal columns: a row 312 wide less two gaps of 6
        // leaves 100 for each of the three tiles.
        tileRow->addWidget(tile, 1);
        return tile;
    };
    addTile(icons::kContacts, 0xFF3268C6, QStringLiteral("Contacts"), &ConversationInboxHooks::people);
    addTile(icons::kBookmark, 0xFFB58028, QStringLiteral("Saved"), &ConversationInboxHooks::saved);
    // Only this tile's badge is kept, since refresh() writes a count to no other tile.
    _approvalsBadge = addTile(icons::kApproval, 0xFF28867B, QStringLiteral("Approvals"), &ConversationInboxHooks::approvals)
                          ->badge();
    shortcutColumn->addWidget(tiles);
    inner->addWidget(_shortcuts);
    column->addWidget(block);
}

// Nests two stacks: _body swaps the inbox page with the search results, and _listOrEmpty swaps the
// list with one of two empty states. The filters, notices and progress line lie outside the inner
// stack and so stay above an empty list.
void ConversationInboxView::buildBody(QVBoxLayout *column) {
    _body = new QStackedWidget(this);
    _inboxPage = new QWidget(_body);
    auto *page = new QVBoxLayout(_inboxPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    _filterBar = new QWidget(_inboxPage);
    _filterBar->setObjectName(QStringLiteral("inboxFilters"));
    auto *filters = new QHBoxLayout(_filterBar);
    filters->setContentsMargins(_wide ? 14 : 14, 0, 14, 4);
    filters->setSpacing(14);
    // refresh() compares a tab's position with the filter's enum value, so kFilters must list the
    // filters in the enum's order, beginning with the one whose value is 0.
    for (const Filter filter : conversation_inbox::kFilters) {
        const QString label = conversation_inbox::filterLabel(filter);
        auto *tab = new FilterTab(label, _filterBar);
        tab->setObjectName(QStringLiteral("filter-") + label);
        connect(tab, &QAbstractButton::clicked, this, [this, filter] { setFilter(filter); });
        filters->addWidget(tab);
        _filterTabs.push_back(tab);
    }
    filters->addStretch();
    page->addWidget(_filterBar);

    // Guards the retry handler below, which is a plain function and is not cut off by Qt when the
    // view ends.
    QPointer<ConversationInboxView> self(this);
    _error = new Notice(QString(), [self] {
        if (self && self->_session) async::spawn(chat::inbox(*self->_session).reload());
    }, QMargins(10, 4, 10, 4), _inboxPage);
    _error->setObjectName(QStringLiteral("inboxError"));
    page->addWidget(_error);
    _offline = new Notice(QString(), {}, QMargins(10, 4, 10, 4), _inboxPage);
    _offline->setObjectName(QStringLiteral("inboxOffline"));
    page->addWidget(_offline);
    _progress = progressLine(_inboxPage);
    page->addWidget(_progress);

    _listOrEmpty = new QStackedWidget(_inboxPage);
    _list = new QScrollArea(_listOrEmpty);
    _list->setObjectName(QStringLiteral("inboxList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setWidgetResizable(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent yet; setWidget() below gives it to the scroll area.
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("inboxRows"));
    _rowsColumn = new QVBoxLayout(rows);
    _rowsColumn->setContentsMargins(_wide ? 6 : 0, 2, _wide ? 6 : 0, 8);
    _rowsColumn->setSpacing(_wide ? 2 : 0);
    // Holds the rows at the top when they do not fill the height. rebuildRows() inserts by index
    // in front of it, so it must stay the last item.
    _rowsColumn->addStretch();
    _list->setWidget(rows);
    _listOrEmpty->addWidget(_list);
    _noConversations = new EmptyState(QStringLiteral("No conversations"), QStringLiteral("Start a conversation with a teammate."),
                                      icons::kChat, false, nullptr, _listOrEmpty);
    _noMatches = new EmptyState(QStringLiteral("No matching conversations"), QStringLiteral("Try a different search or filter."),
                                icons::kChat, false, nullptr, _listOrEmpty);
    _listOrEmpty->addWidget(_noConversations);
    _listOrEmpty->addWidget(_noMatches);
    page->addWidget(_listOrEmpty, 1);
    _body->addWidget(_inboxPage);

    // The results pane comes from the chat search; a blank pane stands in without one.
    _results = _hooks.searchResults ? _hooks.searchResults(_body) : new QWidget(_body);
    // A pane that arrives with an object name of its own keeps it.
    _results->setObjectName(_results->objectName().isEmpty() ? QStringLiteral("searchResults") : _results->objectName());
    _body->addWidget(_results);
    column->addWidget(_body, 1);
}

// Null while the search results or the list are showing, so a result means that the user is
// looking at that empty state.
EmptyState *ConversationInboxView::emptyState() const {
    if (_body->currentWidget() != _inboxPage || _listOrEmpty->currentWidget() == _list) return nullptr;
    return qobject_cast<EmptyState *>(_listOrEmpty->currentWidget());
}

void ConversationInboxView::setFilter(Filter filter) {
    if (_filter == filter) {
        refresh(); // keeps the tab checked after a click on the selected one
        return;
    }
    _filter = filter;
    refresh();
}

QString ConversationInboxView::searchText() const { return _search->text(); }

// Only sets the field; the query and the panes follow through its textChanged signal and
// searchEdited(), as they do for typing.
void ConversationInboxView::setSearchText(const QString &text) { _search->setText(text); }

// The hook gets the text as typed while _query holds it trimmed, so a field of blanks counts as no
// search and leaves the inbox up.
void ConversationInboxView::searchEdited(const QString &text) {
    // Called before the panes are switched, so the results pane can take in the new text before it
    // appears.
    if (_hooks.searchChanged) _hooks.searchChanged(text);
    _query = text.trimmed();
    showSearchState();
}

// Emptying the field leads through its signal to searchEdited(), which clears the query, tells the
// hook and brings the inbox back. The lines after the check run only if the query is still set
// after that.
void ConversationInboxView::clearSearch() {
    _search->setText(QString());
    if (_query.isEmpty()) return;
    // The field was already empty in text but the query not (cannot happen through typing).
    _query.clear();
    if (_hooks.searchChanged) _hooks.searchChanged(QString());
    showSearchState();
}

// The clear button follows the raw text, the panes follow the trimmed query: after two typed
// blanks the button shows, yet the inbox and the shortcuts stay.
void ConversationInboxView::showSearchState() {
    _clear->setVisible(!_search->text().isEmpty());
    _shortcuts->setVisible(_query.isEmpty());
    _body->setCurrentWidget(_query.isEmpty() ? _inboxPage : _results);
}

bool ConversationInboxView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _search->lineEdit() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Escape is taken only while there is a query. Otherwise it goes on to the line edit,
        // which leaves the key free for other uses.
        if (key->key() == Qt::Key_Escape && !_query.isEmpty()) {
            clearSearch();
            key->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConversationInboxView::setSelectedId(std::optional<int64_t> id) {
    if (_selectedId == id) return;
    _selectedId = id;
    // Changes only the marks, since the choice and order of rows do not depend on the selection.
    // The phone marks no row, and the test of _selectedId guards the dereference after it.
    for (InboxRow *row : _rowOrder) row->setSelected(_wide && _selectedId && JsonValues(row->conversation()).number("id") == *_selectedId);
}

// Overrides belong to one inbox document, identified by its address. Once the inbox holds another
// document they are all dropped, so the newer server rows are not covered by older local ones.
// Const readers call this too, so it changes state that is only a cache to them.
void ConversationInboxView::dropStaleOverrides() const {
    const Json *current = _session ? chat::inbox(*_session).data().get() : nullptr;
    if (current == _overridesOf) return;
    _overrides.clear();
    _overridesOf = current;
}

// Gives the server's rows in their order, with an overridden row replaced whole. Filter and
// sorting come afterwards in rows(), so a local change takes effect there as well: a row marked
// read leaves the Unread filter before the server has answered.
Json ConversationInboxView::conversations() const {
    if (!_session) return Json::array();
    dropStaleOverrides();
    Json rows = conversation_inbox::conversationsOf(chat::inbox(*_session).data().get());
    if (_overrides.empty()) return rows;
    for (Json &row : rows) {
        const auto changed = _overrides.find(JsonValues(row).number("id"));
        if (changed != _overrides.end()) row = changed->second;
    }
    return rows;
}

Json ConversationInboxView::rows() const { return conversation_inbox::visibleRows(conversations(), _filter); }

// Searches the list before filtering, so a row is found even while the filter hides it.
std::optional<Json> ConversationInboxView::shownRow(int64_t id) const {
    for (const Json &row : conversations()) {
        if (JsonValues(row).number("id") == id) return row;
    }
    return std::nullopt;
}

// Finds only rows that have a widget under the current filter; of several with the same id, the
// first. A refresh may delete the widget, so callers should not keep the pointer.
InboxRow *ConversationInboxView::rowFor(int64_t id) const {
    for (InboxRow *row : _rowOrder) {
        if (JsonValues(row->conversation()).number("id") == id) return row;
    }
    return nullptr;
}

// Reads the shown state anew from its sources instead of applying single changes, so it does not
// matter which source called or how many changes came together.
void ConversationInboxView::refresh() {
    // After the session has closed the view stays as it last was.
    if (!_session || _session->isClosed()) return;
    Resource &inbox = chat::inbox(*_session);
    for (size_t i = 0; i < _filterTabs.size(); ++i) {
        static_cast<QAbstractButton *>(_filterTabs[i])->setChecked(static_cast<size_t>(_filter) == i);
        _filterTabs[i]->update();
    }
    _approvalsBadge->setCount(approvals::pendingCount(*_session));
    if (_activityBadge) _activityBadge->setCount(home::activityBadge(approvals::pendingCount(*_session), ActivityInbox::of(*_session).unread()));
    _error->setMessage(inbox.error());
    // Written in both cases, so that coming back online replaces the offline text.
    _offline->setMessage(inbox.offline() ? QStringLiteral("Offline · Showing saved conversations") : QString());
    _progress->setVisible(inbox.loading());
    rebuildRows();
    showSearchState();
}

// Matches widgets to the rows to be shown: one with the same key is reused, a missing one is made,
// and those left over are deleted. Reuse lets a row keep its focus, a running fade and a pending
// long press across a refresh.
void ConversationInboxView::rebuildRows() {
    const Json shown = rows();
    const bool loading = chat::inbox(*_session).loading();
    // While loading, an empty list stays up, so "No conversations" is not claimed before the
    // answer is there.
    if (shown.empty() && !loading) {
        _listOrEmpty->setCurrentWidget(_filter == Filter::all ? _noConversations : _noMatches);
    } else {
        _listOrEmpty->setCurrentWidget(_list);
    }

    std::map<std::pair<int64_t, int>, InboxRow *> kept;
    std::map<int64_t, int> seen;
    std::vector<InboxRow *> order;
    order.reserve(shown.size());
    for (const Json &conversation : shown) {
        const int64_t id = JsonValues(conversation).number("id");
        // The second part counts repeats of an id: two rows with id 7 get the keys (7, 0) and (7,
        // 1), so each has its own widget and neither claims the other's.
        const std::pair<int64_t, int> key{id, seen[id]++};
        InboxRow *row = nullptr;
        if (const auto found = _rowWidgets.find(key); found != _rowWidgets.end()) {
            row = found->second;
            // Taken out of the old map, so what is left there after the loop is exactly what has
            // to be deleted.
            _rowWidgets.erase(found);
        } else {
            row = new InboxRow(this, _wide, _list->widget());
        }
        const std::optional<QString> presence = _hooks.presenceFor ? _hooks.presenceFor(conversation) : std::nullopt;
        row->setConversation(conversation, presence);
        row->setSelected(_wide && _selectedId && id == *_selectedId);
        kept.emplace(key, row);
        order.push_back(row);
    }
    // _rowOrder still holds these pointers, but the comparison below only looks at their
    // addresses. New rows were allocated while the old ones still existed, so no address can match
    // by chance, and after any deletion the orders differ and _rowOrder is replaced.
    for (const auto &[key, row] : _rowWidgets) delete row;
    _rowWidgets = std::move(kept);

    if (order != _rowOrder) {
        // Re-insert in the new order before the closing stretch.
        for (InboxRow *row : order) _rowsColumn->removeWidget(row);
        // Every kept row was taken out first, so rows 0 to i − 1 are already in place and only the
        // stretch lies behind index i.
        for (size_t i = 0; i < order.size(); ++i) _rowsColumn->insertWidget(static_cast<int>(i), order[i]);
        _rowOrder = std::move(order);
    }
    // A widget made under a parent that is already visible starts hidden, so new rows have to be
    // shown.
    for (InboxRow *row : _rowOrder) row->show();
}

void ConversationInboxView::rowTapped(const Json &conversation) {
    if (_hooks.openChat) _hooks.openChat(conversation, std::nullopt, std::nullopt);
}

// Opens a profile only when there is a peer and the hook is set. Groups, the self note and a view
// without that hook treat it as a tap on the row.
void ConversationInboxView::avatarTapped(const Json &conversation) {
    const auto peer = conversation_inbox::peerOf(conversation);
    if (peer && _hooks.openProfile) {
        _hooks.openProfile(*peer);
        return;
    }
    rowTapped(conversation);
}

void ConversationInboxView::openSearchHit(const Json &conversation, std::optional<int64_t> message,
                                          std::optional<int64_t> parentId) {
    if (_hooks.openChat) _hooks.openChat(conversation, message, parentId);
    // Runs after the hook and does not wait for the result. The session is tested here because the
    // hook has run in between.
    if (_session && !_session->isClosed()) async::spawn(chat::inbox(*_session).reload());
}

// A plain function that hands over to a static coroutine. The coroutine holds a guarded pointer
// instead of a bare this, so it can find out that the view has ended during a wait.
QCoro::Task<> ConversationInboxView::rowMenu(Json conversation, std::optional<QPoint> globalPosition) {
    // Without a point the menu opens near the top left corner of the window.
    const QPoint at = globalPosition.value_or(window()->mapToGlobal(QPoint(80, 140)));
    return runRowMenu(QPointer(this), std::move(conversation), at);
}

// Shows the menu and waits for one answer from three sources: a choice, a dismissal, or the
// destruction of the menu. The handlers hold copies of the completer, and the first to complete it
// decides.
QCoro::Task<> ConversationInboxView::runRowMenu(QPointer<ConversationInboxView> self, Json conversation,
                                                QPoint globalPosition) {
    if (!self) co_return;
    async::Completer<std::optional<QString>> chosen;
    auto *menu = new QMenu(self);
    menu->setObjectName(QStringLiteral("inboxRowMenu"));
    for (const auto &entry : conversation_inbox::menuEntries(conversation)) {
        QAction *action = menu->addAction(entry.label);
        // The action word travels in the item's data, so the result does not depend on the label's
        // wording.
        action->setData(entry.action);
    }
    QObject::connect(menu, &QMenu::triggered, menu,
                     [chosen](QAction *action) mutable { chosen.complete(action->data().toString()); });
    // A choice is reported after the menu hides; dismissal waits a turn to let it come first.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu, chosen]() mutable {
        // The menu is the timer's context, so the timer lapses if the menu is destroyed first; the
        // destroyed handler below then ends the wait.
        QTimer::singleShot(0, menu, [menu, chosen]() mutable {
            chosen.complete(std::nullopt);
            menu->deleteLater();
        });
    });
    // When the view is destroyed with the menu open, its child menu goes too, and without this
    // handler the coroutine would wait for ever. The timer puts the answer off to a later turn, so
    // the coroutine does not resume in the middle of the destruction.
    QObject::connect(menu, &QObject::destroyed, [chosen]() mutable {
        QTimer::singleShot(0, [chosen]() mutable { chosen.complete(std::nullopt); });
    });
    menu->popup(globalPosition);
    const std::optional<QString> action = co_await chosen.future();
    // The view may have ended or been hidden while the menu was open; the choice is then dropped.
    if (!action || !self || !self->isVisible()) co_return;
    QCoro::Task<> running = runRowAction(self, std::move(conversation), *action);
    co_await std::move(running);
}

// Runs an action by the same path as a choice from the menu, so leaving still asks first.
QCoro::Task<> ConversationInboxView::rowAction(Json conversation, QString action) {
    return runRowAction(QPointer(this), std::move(conversation), std::move(action));
}

// Carries one action through: confirm a leave, claim the id, override the row, post and reload,
// then settle the result. After each co_await self must be tested again before use, as the view
// may have ended meanwhile.
QCoro::Task<> ConversationInboxView::runRowAction(QPointer<ConversationInboxView> self, Json conversation,
                                                  QString action) {
    if (!self || !self->_session) co_return;
    const int64_t id = JsonValues(conversation).number("id");
    if (action == QLatin1String("leave")) {
        const bool group = JsonValues(conversation).text("type") == QLatin1String("channel");
        const QString title = group ? QStringLiteral("Leave group") : QStringLiteral("Remove conversation");
        const QString message = group ? QStringLiteral("You will leave this group and it will disappear from your inbox.")
                                      : QStringLiteral("Remove this conversation from your inbox?");
        // The local copy keeps the function and what it captured alive in this coroutine while the
        // question is open, even if the view and its hooks end.
        std::function<QCoro::Task<bool>(QWidget *, QString, QString, QString)> ask = self->_hooks.confirm;
        if (!ask) ask = askToLeave;
        QCoro::Task<bool> asking = ask(self, title, message, QStringLiteral("Confirm"));
        const bool yes = co_await std::move(asking);
        if (!yes || !self || !self->isVisible()) co_return;
    }
    // Allows one action at a time for each conversation; a second is dropped, not queued. Nothing
    // is awaited between this test and the insert, so two questions open for the same row cannot
    // both get through.
    if (self->_running.contains(id)) co_return;
    self->_running.insert(id);

    // The row as shown now is what a failure puts back.
    const Json before = self->shownRow(id).value_or(api::object(conversation));
    // Brings _overridesOf up to the current document before it is recorded for the later
    // comparison.
    self->dropStaleOverrides();
    const Json *document = self->_overridesOf;
    const bool hadOverride = self->_overrides.contains(id);
    // Leaving gets no override, because an override can replace a row but not remove it. The row
    // stays until the inbox comes without it.
    if (action != QLatin1String("leave")) {
        self->_overrides[id] = conversation_inbox::optimistic(before, action);
        self->refresh();
    }

    // The exception is kept and dealt with after the try block, so the guard on the view and the
    // release of the id serve success and failure alike.
    std::exception_ptr failure;
    try {
        QCoro::Task<> finishing = finishRowAction(self, self->_session, id, action);
        co_await std::move(finishing);
    } catch (...) {
        failure = std::current_exception();
    }
    // The running ids and the overrides ended with the view, so there is nothing left to settle.
    if (!self) co_return;
    // Released on success and failure alike; otherwise the row would ignore further actions for as
    // long as the view lives.
    self->_running.remove(id);
    if (failure) {
        // The inbox may have changed during the wait, so _overridesOf is brought up to date before
        // it is compared.
        self->dropStaleOverrides();
        // Only while the row still comes from the document it was changed over.
        if (self->_overridesOf == document) {
            // Restores an override that was there before this action; without one the entry is
            // erased, which lets the server's row show again.
            if (hadOverride) self->_overrides[id] = before;
            else self->_overrides.erase(id);
        }
        self->refresh();
        // A hidden view reports no error, but the row has been put back either way.
        if (self->isVisible()) theme::showError(self, failure);
        co_return;
    }
    // The override is not erased here after a success; it goes once the inbox holds another
    // document.
    self->refresh();
}

// The server's side of an action. It needs the view only for the selection and carries on without
// it as long as the session lives. Failures leave as exceptions, which runRowAction() turns into
// the rollback.
QCoro::Task<> ConversationInboxView::finishRowAction(QPointer<ConversationInboxView> self, QPointer<Session> session,
                                                     int64_t id, QString action) {
    // Reported as a network error, so the caller has a single way of handling failure.
    if (!session || session->isClosed()) throw api::networkError();
    // For id 42 and the action "mute" the path ends in "42/mute".
    const QString path = QString::fromLatin1(conversation_inbox::kActionPath) + QString::number(id) + QLatin1Char('/') + action;
    QCoro::Task<Json> posting = session->client().request(path, {.method = QStringLiteral("POST")});
    co_await std::move(posting);
    if (!session) co_return;
    // Asked for only after the post has been answered, so the list is read after the change and
    // not alongside it.
    co_await chat::inbox(*session).reload();
    if (!session) co_return;
    // Compared only now, because the user may have opened another chat during the waits; that
    // selection then stays.
    if (action == QLatin1String("leave") && self && self->_selectedId == id) {
        self->_selectedId.reset();
        if (self->_hooks.clearSelection) self->_hooks.clearSelection();
    }
    session->refresh();
}

// ---- InboxRow ----

InboxRow::InboxRow(ConversationInboxView *view, bool wide, QWidget *parent)
    : QWidget(parent), _view(view), _wide(wide), _tintAnimation(new QVariantAnimation(this)), _longPress(new QTimer(this)) {
    setObjectName(QStringLiteral("inboxRow"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the mouse enters or leaves, which the underMouse() test in
    // paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
    _tintAnimation->setDuration(200);
    connect(_tintAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _tint = value.toReal();
        update();
    });
    _longPress->setSingleShot(true);
    _longPress->setInterval(500);
    connect(_longPress, &QTimer::timeout, this, [this] {
        // Set before the menu opens, so the release that ends this press does not count as a tap
        // as well. No point is passed on, so the menu opens at its default place in the window.
        _longPressed = true;
        if (_view) async::spawn(_view->rowMenu(_conversation));
    });
}

QString InboxRow::title() const { return JsonValues(_conversation).text("title"); }

bool InboxRow::mentioned() const { return JsonValues(_conversation).number("mentions") > 0; }

// Called for new and reused rows alike. It prepares the date and preview once, so paintEvent()
// need not parse them at each repaint.
void InboxRow::setConversation(const Json &conversation, std::optional<QString> presence) {
    const JsonValues values(conversation);
    // The leading element is made anew only when what it shows changed.
    Json leadingKey = {{"self", values.flag("is_self_note")}, {"title", values.text("title").toStdString()},
                       {"avatar", values.text("avatar_url").toStdString()}, {"type", values.text("type").toStdString()},
                       {"members", values.list("member_avatars")},
                       {"presence", presence ? Json(presence->toStdString()) : Json()}};
    // Must be stored before rebuildLeading() runs, since that reads the row from here.
    _conversation = conversation;
    _date = conversation_inbox::rowDate(values.text("last_message_at"));
    _preview = conversation_inbox::previewOf(conversation);
    if (!_leading || leadingKey != _leadingKey) {
        _leadingKey = std::move(leadingKey);
        rebuildLeading(presence);
    }
    // Has to follow the possible rebuild, which replaces the badge with a new one.
    _badge->setLabel(conversation_inbox::badgeOf(conversation));
    setAccessibleName(title());
    // The row paints its own text, so assistive tools learn its content from the name and this
    // description, for example "See you, 3 unread".
    QStringList description{_preview};
    if (values.number("unread") > 0) description << QStringLiteral("%1 unread").arg(values.number("unread"));
    setAccessibleDescription(description.join(QStringLiteral(", ")));
    updateGeometry();
    update();
}

void InboxRow::rebuildLeading(std::optional<QString> presence) {
    // There is no badge before the first call, and deleting null does nothing.
    delete _badge;
    const JsonValues values(_conversation);
    QWidget *leading;
    if (values.flag("is_self_note")) {
        leading = new AccentIcon(icons::kNote, QColor::fromRgba(theme::kAmber), 46);
    } else {
        leading = new OrvelAvatar(values.text("title"), values.text("avatar_url"),
                                  {.group = values.text("type") == QLatin1String("channel"),
                                   .members = values.list("member_avatars"),
                                   .size = 46,
                                   .presence = std::move(presence)});
    }
    leading->setObjectName(QStringLiteral("rowLeading"));
    // The picture and the badge let the mouse through, so the row gets the press and decides by
    // position whether the avatar was meant.
    leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    _leading = leading;
    _badge = new CornerBadge(leading, this);
    _badge->setObjectName(QStringLiteral("rowBadge"));
    _badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    _badge->show();
    // Positioned at once, as a rebuild need not be followed by a resize.
    place();
}

void InboxRow::setSelected(bool selected) {
    if (_selected == selected) return;
    _selected = selected;
    setProperty("selected", selected);
    _tintAnimation->stop();
    // Starts from the tint reached so far, so a change during a fade turns round without a jump: a
    // row deselected at 0.4 runs from 0.4 to 0.
    _tintAnimation->setStartValue(_tint);
    _tintAnimation->setEndValue(selected ? 1.0 : 0.0);
    _tintAnimation->start();
}

QSize InboxRow::sizeHint() const { return {200, _wide ? 56 : 72}; }

void InboxRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void InboxRow::place() {
    // A resize can arrive before the first setConversation(), when there is no badge yet.
    if (!_badge) return;
    const QSize size = _badge->sizeHint();
    // Centred, then raised by 2: a badge 50 high in a phone row of 72 has its top at 11 − 2 = 9.
    _badge->setGeometry(QRect(QPoint(_wide ? 8 : 14, (height() - size.height()) / 2 - 2), size));
}

void InboxRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    // Half a pixel inwards puts the 1 wide outline on whole pixels, which keeps it sharp under
    // antialiasing.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The selection tint goes before the hover fill, so while a selection fades out the hover fill
    // waits until the tint is 0.
    if (_tint > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent(0.08 * _tint));
        painter.drawRoundedRect(box, 8, 8);
    } else if (underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.isDark() ? QColor(255, 255, 255, 10) : QColor(0, 0, 0, 8));
        painter.drawRoundedRect(box, 8, 8);
    }
    if (hasFocus()) {
        painter.setPen(QPen(t.color(t.colors.primary), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 8, 8);
    }

    const JsonValues values(_conversation);
    const int left = (_badge ? _badge->geometry().right() : 40) + (_wide ? 6 : 10);
    const int right = width() - (_wide ? 10 : 16);
    const int middle = height() / 2;

    // First line: the title in bold, the date at the end.
    const QFont titleFont = theme::font(t.text.bodyLarge.withSize(_wide ? 13.5 : 15).withWeight(700), scale);
    const QFont smallFont = theme::font(t.text.bodySmall.withSize(_wide ? 11.5 : 12), scale);
    const QFont previewFont = theme::font(t.text.bodyMedium.withSize(_wide ? 12.5 : 13.5), scale);
    // The title gets what the date leaves: with right at 300 and a date 40 wide it ends at 300 −
    // 40 − 8 = 252, and without a date it runs to 300.
    int titleRight = right;
    if (!_date.isEmpty()) {
        painter.setFont(smallFont);
        const int dateWidth = QFontMetrics(smallFont).horizontalAdvance(_date);
        painter.setPen(t.muted());
        painter.drawText(QRect(right - dateWidth, middle - 22, dateWidth, 20), Qt::AlignRight | Qt::AlignBottom, _date);
        titleRight = right - dateWidth - 8;
    }
    painter.setFont(titleFont);
    painter.setPen(t.color(t.colors.onSurface));
    const QFontMetrics titleMetrics(titleFont);
    painter.drawText(QRect(left, middle - 22, qMax(0, titleRight - left), 20), Qt::AlignLeft | Qt::AlignBottom,
                     titleMetrics.elidedText(title(), Qt::ElideRight, qMax(0, titleRight - left)));

    // Second line: "@ " for mentions, the preview, then a star and a bell-off mark.
    int x = left;
    // The first line ends just above the middle and is aligned to its bottom, this one begins just
    // below and is aligned to its top, so the two stay together at either row height.
    const QRect line(left, middle + 1, right - left, 20);
    if (mentioned()) {
        const QFont mentionFont = theme::font(t.text.bodyMedium.withSize(_wide ? 12.5 : 13.5).withWeight(700), scale);
        painter.setFont(mentionFont);
        painter.setPen(accent());
        const QString at = QStringLiteral("@ ");
        painter.drawText(QRect(x, line.top(), line.width(), line.height()), Qt::AlignLeft | Qt::AlignTop, at);
        x += QFontMetrics(mentionFont).horizontalAdvance(at);
    }
    // Room for the marks is set aside before the preview is cut: 18 for each, so 36 when the row
    // is both favourite and muted.
    int marksWidth = 0;
    const int markSize = 14;
    if (values.flag("favorite")) marksWidth += markSize + 4;
    if (values.flag("muted")) marksWidth += markSize + 4;
    painter.setFont(previewFont);
    painter.setPen(t.muted());
    const int previewWidth = qMax(0, right - marksWidth - x);
    // Replaces line breaks in a copy, so a message of several lines fits the single line and
    // _preview stays as it is.
    const QString previewLine = QString(_preview).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString elided = QFontMetrics(previewFont).elidedText(previewLine, Qt::ElideRight, previewWidth);
    painter.drawText(QRect(x, line.top(), previewWidth, line.height()), Qt::AlignLeft | Qt::AlignTop, elided);
    // The marks follow the drawn text, so they stand close behind a short preview. Behind one that
    // fills its width, the last mark ends at the right limit, because the 4 added here is part of
    // the 18 set aside.
    int markX = x + QFontMetrics(previewFont).horizontalAdvance(elided) + 4;
    const auto mark = [&](char32_t glyph, QColor color) {
        icons::paint(painter, glyph, QRectF(markX, line.top() + 2, markSize, markSize), color);
        markX += markSize + 4;
    };
    if (values.flag("favorite")) mark(icons::kStarFilled, QColor::fromRgba(theme::kAmber));
    if (values.flag("muted")) mark(icons::kBellOff, t.muted());
}

void InboxRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        // Cleared at each left press; otherwise a past long press would block the next tap.
        _longPressed = false;
        _pressAt = event->position().toPoint();
        _longPress->start();
    }
    // Accepting the press keeps it from the parent and makes Qt send the matching release to this
    // row.
    event->accept();
}

void InboxRow::mouseReleaseEvent(QMouseEvent *event) {
    // Stopped before anything else, so the long-press menu cannot open after the button is up.
    _longPress->stop();
    event->accept();
    // Sliding off the row before letting go cancels the tap, and a long press has already had its
    // menu.
    if (event->button() != Qt::LeftButton || _longPressed || !rect().contains(event->position().toPoint())) return;
    if (!_view) return;
    // Press and release must both lie on the badge; pressing the picture and letting go over the
    // text counts as a tap on the row.
    const bool onAvatar = _badge && _badge->geometry().contains(_pressAt) && _badge->geometry().contains(event->position().toPoint());
    if (onAvatar) _view->avatarTapped(_conversation);
    else _view->rowTapped(_conversation);
}

// Passes the event's point along, so this menu opens there, unlike the one from a long press.
void InboxRow::contextMenuEvent(QContextMenuEvent *event) {
    event->accept();
    if (_view) async::spawn(_view->rowMenu(_conversation, event->globalPos()));
}

// Gives the keyboard the same effect as a tap on the row. Other keys go to the base class, which
// leaves them to the parent.
void InboxRow::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _view) {
        _view->rowTapped(_conversation);
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- InboxWelcomePane ----

InboxWelcomePane::InboxWelcomePane(Session &session, std::function<void()> people, QWidget *parent)
    : QWidget(parent), _people(std::move(people)) {
    setObjectName(QStringLiteral("welcomePane"));
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    auto *column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(10);

    auto *icon = new QLabel(this);
    icon->setFixedSize(32, 32);
    QPixmap mark(QString::fromLatin1(kIcon));
    QPixmap rounded(32, 32);
    // A new pixmap has undefined contents, which would show in the corners outside the rounded
    // clip.
    rounded.fill(Qt::transparent);
    {
        // The enclosing block ends the painter before the pixmap is given to the label.
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 32, 32), 8, 8);
        // The clip rounds the corners of the image and of the plain fill alike.
        painter.setClipPath(clip);
        if (!mark.isNull()) painter.drawPixmap(QRect(0, 0, 32, 32), mark);
        else painter.fillRect(QRect(0, 0, 32, 32), accent()); // the asset is missing from this build
    }
    icon->setPixmap(rounded);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto *brand = new QLabel(session.brand(), this);
    brand->setObjectName(QStringLiteral("welcomeBrand"));
    // The brand comes from the session, so it is shown literally and any markup in it is not
    // interpreted.
    brand->setTextFormat(Qt::PlainText);
    brand->setFont(theme::font(t.text.titleMedium.withWeight(600), scale));
    column->addWidget(brand, 0, Qt::AlignHCenter);
    auto *hint = new QLabel(QStringLiteral("Select a conversation to view messages and start a call."), this);
    hint->setFont(theme::font(t.text.bodyMedium, scale));
    // Starts from the label's own palette, so only the text colour changes.
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, t.muted());
    hint->setPalette(palette);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    auto *start = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("New conversation"), this);
    start->setObjectName(QStringLiteral("welcomeNewConversation"));
    start->setGlyph(icons::kAdd, 16);
    connect(start, &QAbstractButton::clicked, this, [this] {
        if (_people) _people();
    });
    column->addWidget(start, 0, Qt::AlignHCenter);
}
