/*
 * Builds the bar above a conversation or thread: optional breadcrumbs or Back button, avatar,
 * title with subtitle, and for conversations the call, search and menu buttons. The free functions
 * derive menu entries, presence and subtitle from conversation JSON, and the widget turns them
 * into labels and actions. The constructor creates the fixed widgets and ends in refresh(), which
 * fills in whatever depends on the controller and runs again on each session refresh signal. User
 * input leaves as signals; nothing here carries out an action itself.
 */
#include "features/chat/chat_header.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/calls/calls_module.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/chat_presence.h"
#include "features/chat/conversation_action_catalogue.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace chat_header {

// Builds the list in display order from the conversation and the given state alone, without
// touching widgets. For a direct conversation on a wide touch window with no unseen mentions, it
// gives the five entries from "Linked records" to "Mark unread", then favourite, mute and
// "Members", less those marked unavailable.
QList<MenuEntry> menuEntries(const Json &conversation, const MenuState &state) {
    using conversation_action_catalogue::Action;
    const JsonValues row(conversation);
    const QString type = row.text("type");
    const bool channel = type == QLatin1String("channel");
    const QString role = row.text("my_role");
    QList<MenuEntry> entries;
    // Entries made through add are left out when their catalogue value is in state.unavailable.
    // Dividers, the layout caption, the layout choices and "Leave group" are appended directly and
    // do not pass this check.
    const auto add = [&](QString label, Action action, bool enabled = true) {
        QString value = conversation_action_catalogue::value(action);
        if (state.unavailable.contains(value)) return;
        MenuEntry entry;
        entry.label = std::move(label);
        entry.value = std::move(value);
        entry.enabled = enabled;
        entries << entry;
    };
    const auto divider = [&] { entries << MenuEntry{.kind = MenuEntry::Kind::divider}; };

    if (state.narrow) {
        add(QStringLiteral("Search this conversation"), Action::search);
        // Calls that are not available stay listed but disabled, matching the header's own call
        // buttons.
        add(QStringLiteral("Start voice call"), Action::voiceCall, state.callsAvailable);
        add(QStringLiteral("Start video call"), Action::videoCall, state.callsAvailable);
        divider();
    }
    if (channel && row.flag("can_manage")) add(QStringLiteral("Group settings"), Action::groupSettings);
    // An empty role marks someone who is not in the group, so joining needs that and open
    // visibility. "Leave group" below needs a role, so the two are never offered together.
    if (channel && role.isEmpty() && row.text("visibility") == QLatin1String("open")) {
        add(QStringLiteral("Join group"), Action::join);
    }
    add(QStringLiteral("Linked records"), Action::linkRecord);
    add(QStringLiteral("Pinned messages"), Action::pins);
    add(QStringLiteral("Scheduled messages"), Action::scheduled);
    add(QStringLiteral("Default reaction"), Action::defaultReaction);
    add(QStringLiteral("Mark unread"), Action::unread);
    if (state.unseenMentions > 0) add(QStringLiteral("Mark all mentions read"), Action::mentionsRead);
    if (state.desktop) {
        // The caption is a disabled heading. Each mode's value carries its name as well as the
        // action, so the receiver of menuChosen can tell the layouts apart.
        entries << MenuEntry{.kind = MenuEntry::Kind::caption, .label = QStringLiteral("Message layout"), .enabled = false};
        for (const ChatDisplayMode mode : chat_display::kModes) {
            entries << MenuEntry{.label = chat_display::label(mode),
                                 .value = conversation_action_catalogue::value(Action::display, chat_display::name(mode)),
                                 .description = chat_display::description(mode),
                                 .checkable = true,
                                 .checked = mode == state.displayMode};
        }
        divider();
    }
    add(row.flag("favorite") ? QStringLiteral("Remove favourite") : QStringLiteral("Add to favourites"),
        Action::favorite);
    add(row.flag("muted") ? QStringLiteral("Unmute notifications") : QStringLiteral("Mute notifications"),
        Action::mute);
    add(QStringLiteral("Members"), Action::members);
    if (channel && !role.isEmpty()) {
        divider();
        entries << MenuEntry{.label = QStringLiteral("Leave group"),
                             .value = conversation_action_catalogue::value(Action::leave),
                             .danger = true};
    }
    return entries;
}

// Tells "not known" apart from "offline". Without a peer, or before there is any live data, the
// result is nullopt; once live data exists, a peer with no status in it counts as offline. With
// peer 42 and live data that has no "42" under "presence", the result is offline.
std::optional<QString> currentPresence(const Json &conversation, const Json &liveData) {
    const std::optional<int64_t> peer = ChatPresence::peer(conversation);
    if (!peer || !liveData.is_object() || liveData.empty()) return std::nullopt;
    // JSON object keys are text, so the numeric peer id is converted before the lookup.
    const Json entry = JsonValues(JsonValues(liveData).value("presence")).value(std::to_string(*peer));
    const QString status = JsonValues(entry).text("status");
    return status.isEmpty() ? QString::fromLatin1(chat_presence::kOffline) : status;
}

// The thread case comes first, so a thread in a direct conversation shows the conversation's title
// rather than presence. In other conversations the members array is counted, and anything that is
// not an array counts as 0.
QString subtitle(const Json &conversation, bool thread, const std::optional<QString> &presence) {
    const JsonValues row(conversation);
    if (thread) return row.text("title");
    if (row.text("type") == QLatin1String("direct")) return chat_presence::presenceLabel(presence);
    const Json &members = row.value("members");
    const auto count = members.is_array() ? members.size() : 0;
    return QString::number(count) + QStringLiteral(" members");
}

} // namespace chat_header

namespace {

IconButton *headerButton(char32_t glyph, const QString &label, QWidget *parent) {
    auto *button = new IconButton(glyph, label, parent);
    button->setIconSize(18);
    // StrongFocus lets the button take focus by Tab as well as by click.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

// The order of addWidget calls fixes the row: Back, title block, then the buttons. The avatar is
// not made here; refresh() at the end inserts it before the title block.
ChatHeader::ChatHeader(ChatPaneController &controller, Options options, QWidget *parent)
    : QWidget(parent), _controller(&controller), _opts(options), _outer(new QVBoxLayout(this)), _row(new QHBoxLayout),
      _titleBlock(new QWidget(this)), _title(new QLabel(_titleBlock)), _subtitle(new QLabel(_titleBlock)) {
    setObjectName(QStringLiteral("chatHeader"));
    _outer->setContentsMargins(0, 0, 0, 0);
    _outer->setSpacing(0);
    const Json conversation = controller.conversation();
    const QString title = JsonValues(conversation).text("title");

    if (_opts.desktop && _opts.closable) {
        // In a thread the breadcrumb reads conversation title, then "Thread"; otherwise
        // "Messages", then the conversation title. refresh() later updates only the second form's
        // last crumb.
        _crumbTitle = new QLabel(_opts.thread ? QStringLiteral("Thread") : title);
        // The breadcrumb keeps this callback, so it holds a guarded pointer and does nothing once
        // the header is gone.
        QPointer<ChatHeader> self(this);
        const OrvelBreadcrumb ancestor{_opts.thread ? title : QStringLiteral("Messages"), [self] {
                                           if (self) Q_EMIT self->closeRequested();
                                       }};
        _outer->addWidget(new OrvelBreadcrumbs({ancestor}, _crumbTitle, this));
    }
    _row->setContentsMargins(_opts.desktop ? 12 : 8, 8, 8, 8);
    _row->setSpacing(10);
    _outer->addLayout(_row);

    if (!_opts.desktop && _opts.closable) {
        _back = headerButton(icons::kBack, QStringLiteral("Back"), this);
        connect(_back, &QAbstractButton::clicked, this, &ChatHeader::closeRequested);
        _row->addWidget(_back);
    }

    auto *titleColumn = new QVBoxLayout(_titleBlock);
    // Room for the focus ring around the texts.
    titleColumn->setContentsMargins(6, 2, 6, 2);
    titleColumn->setSpacing(0);
    _title->setObjectName(QStringLiteral("chatTitle"));
    _subtitle->setObjectName(QStringLiteral("chatSubtitle"));
    // Titles are data from the conversation; plain text stops QLabel from rendering markup in
    // them.
    _title->setTextFormat(Qt::PlainText);
    _subtitle->setTextFormat(Qt::PlainText);
    // An explicit minimum replaces the label's own, which is as wide as its text, so a long title
    // cannot force the header wider.
    _title->setMinimumWidth(40);
    _subtitle->setMinimumWidth(40);
    const qreal titleSize = _opts.desktop ? 13 : 18;
    theme::styleLabel(_title, [titleSize](const theme::Theme &look) {
        return theme::TextStyle{.size = titleSize, .weight = 600, .color = look.color(look.colors.onSurface)};
    });
    theme::styleLabel(_subtitle, [](const theme::Theme &look) { return theme::TextStyle{.size = 12, .color = look.muted()}; });
    titleColumn->addWidget(_title);
    titleColumn->addWidget(_subtitle);
    // The block is a plain QWidget without signals, so its clicks, keys and focus ring are handled
    // in eventFilter.
    _titleBlock->installEventFilter(this);
    if (!_opts.thread) {
        _titleBlock->setCursor(Qt::PointingHandCursor);
        // Without a focus policy the block would get no key presses, and Return, Enter and Space
        // could not open the details.
        _titleBlock->setFocusPolicy(Qt::TabFocus);
    }
    // The title block has the row's only stretch, so it takes the spare width and keeps the
    // buttons at the far end.
    _row->addWidget(_titleBlock, 1);

    if (_opts.thread && _opts.closableThread) {
        _closeThread = headerButton(icons::kClose, QStringLiteral("Close thread"), this);
        _closeThread->setObjectName(QStringLiteral("closeThread"));
        connect(_closeThread, &QAbstractButton::clicked, this, &ChatHeader::closeThreadRequested);
        _row->addWidget(_closeThread);
    }
    if (!_opts.thread) {
        // Touch layouts narrower than 360 px move these into the menu; the desktop header never is.
        _search = headerButton(icons::kSearch, QStringLiteral("Search this conversation"), this);
        _search->setObjectName(QStringLiteral("searchConversation"));
        _voice = headerButton(icons::kPhone, QStringLiteral("Start voice call"), this);
        _voice->setObjectName(QStringLiteral("startVoiceCall"));
        _video = headerButton(icons::kVideo, QStringLiteral("Start video call"), this);
        _video->setObjectName(QStringLiteral("startVideoCall"));
        connect(_search, &QAbstractButton::clicked, this, &ChatHeader::searchRequested);
        connect(_voice, &QAbstractButton::clicked, this, [this] { Q_EMIT callRequested(false); });
        connect(_video, &QAbstractButton::clicked, this, [this] { Q_EMIT callRequested(true); });
        _row->addWidget(_search);
        _row->addWidget(_voice);
        _row->addWidget(_video);

        _options = new QToolButton(this);
        _options->setObjectName(QStringLiteral("conversationOptions"));
        _options->setAccessibleName(QStringLiteral("Conversation options"));
        _options->setToolTip(QStringLiteral("Conversation options"));
        _options->setAutoRaise(true);
        theme::follow(_options, [button = _options] {
            button->setIcon(icons::icon(icons::kMore, 18, theme::of(button).muted()));
        });
        _options->setPopupMode(QToolButton::InstantPopup);
        _options->setFocusPolicy(Qt::StrongFocus);
        _menu = new QMenu(this);
        _menu->setObjectName(QStringLiteral("conversationOptionsMenu"));
        _menu->setToolTipsVisible(true);
        _options->setMenu(_menu);
        // The entries are made anew each time the menu is about to open, so mentions, layout,
        // favourite and mute state are current without refresh() having to touch the menu.
        connect(_menu, &QMenu::aboutToShow, this, &ChatHeader::fillMenu);
        connect(_menu, &QMenu::triggered, this, [this](QAction *action) {
            const QString value = action->data().toString();
            // Only actions that carry a catalogue value are reported; a section heading has none.
            if (!value.isEmpty()) Q_EMIT menuChosen(value);
        });
        _row->addWidget(_options);
    }
    // The account's calls come and go with its profile, which a refresh of the session re-reads.
    if (Session *session = controller.session()) connect(session, &Session::refreshes, this, &ChatHeader::refresh);
    // This must stay last: it writes to the labels, the breadcrumb and the call buttons, and
    // places the avatar by whether Back exists.
    refresh();
}

// Takes values as conversation_action_catalogue::value gives them. The menu reads the set when it
// next opens, so no refresh is needed.
void ChatHeader::setUnavailable(QSet<QString> values) { _unavailable = std::move(values); }

// Stores the answer in _callsAvailable, which menuState() also reads, so the buttons and the
// narrow menu agree. Without a controller or session, calls count as unavailable.
void ChatHeader::showCallsAvailable() {
    const Session *session = _controller ? _controller->session() : nullptr;
    _callsAvailable = session && calls::available(*session);
    // A disabled call button says why when pointed at; its accessible name still names the action.
    for (IconButton *button : {_voice, _video}) {
        // A thread header makes no call buttons.
        if (!button) continue;
        button->setEnabled(_callsAvailable);
        button->setToolTip(_callsAvailable ? button->accessibleName()
                                           : QStringLiteral("Calls are not available in this workspace."));
    }
}

void ChatHeader::refresh() {
    // The controller may be gone before the header; the last shown texts then stay.
    if (!_controller) return;
    const Json conversation = _controller->conversation();
    const JsonValues row(conversation);
    const QString title = _opts.thread ? QStringLiteral("Thread") : row.text("title");
    _title->setText(title);
    _title->setToolTip(title);
    const std::optional<QString> presence = chat_header::currentPresence(conversation, _controller->liveData());
    const QString sub = chat_header::subtitle(conversation, _opts.thread, presence);
    _subtitle->setText(sub);
    _subtitle->setVisible(!sub.isEmpty());
    // A screen reader hears both lines as one name, such as "Thread, Design team", or the title
    // alone when there is no subtitle.
    _titleBlock->setAccessibleName(sub.isEmpty() ? title : title + QStringLiteral(", ") + sub);
    if (_crumbTitle && !_opts.thread) _crumbTitle->setText(row.text("title"));
    rebuildAvatar(conversation, presence);
    showCallsAvailable();
}

// Replaces the avatar widget only when something in its key has changed, since refresh() may run
// often with the same data.
void ChatHeader::rebuildAvatar(const Json &conversation, const std::optional<QString> &presence) {
    const JsonValues row(conversation);
    const QString name = row.text("title");
    const QString url = row.text("avatar_url");
    const bool group = row.text("type") == QLatin1String("channel");
    const Json members = row.value("member_avatars");
    // Name, picture address, presence and the dumped member avatars are joined with newlines into
    // one comparison key. A peer going from one status to another changes the third part and so
    // causes a rebuild. Anything new that the avatar should follow has to be added here as well.
    const QString key = name + QLatin1Char('\n') + url + QLatin1Char('\n') + presence.value_or(QString()) +
                        QLatin1Char('\n') + QString::fromStdString(members.dump());
    if (_avatar && key == _avatarKey) return;
    _avatarKey = key;
    // The position is read before the old avatar is deleted, so the new one takes the same slot.
    // The first time there is none: it goes to 0, or to 1 behind the Back button.
    const int index = _avatar ? _row->indexOf(_avatar) : (_back ? 1 : 0);
    // Deleting the widget also takes it out of the layout; on the first run the pointer is null
    // and this does nothing.
    delete _avatar;
    _avatar = new OrvelAvatar(name, url,
                              {.group = group,
                               .members = members.is_array() ? members : Json::array(),
                               .size = qreal(_opts.desktop ? 28 : 40),
                               .presence = presence},
                              this);
    _avatar->setObjectName(QStringLiteral("chatAvatar"));
    // Event filters belong to the widget object, so each new avatar needs its own or clicks on it
    // would go unnoticed.
    _avatar->installEventFilter(this);
    if (ChatPresence::peer(conversation)) _avatar->setCursor(Qt::PointingHandCursor);
    _row->insertWidget(index, _avatar);
}

// Gathers what menuEntries needs from the options, the window, the controller and the value cached
// by showCallsAvailable(). Where the controller or its session is missing, the display mode keeps
// its default.
chat_header::MenuState ChatHeader::menuState() const {
    chat_header::MenuState state;
    state.desktop = _opts.desktop;
    state.narrow = false;
    if (!_opts.desktop) {
        const QWidget *top = window();
        // The whole window is measured, not the header: at 359 px the menu takes in search and
        // calls, at 360 px it does not. On desktop narrow stays false at any width.
        state.narrow = top && top->width() < 360;
    }
    state.callsAvailable = _callsAvailable;
    state.unseenMentions = _controller ? _controller->reads().mentionCount() : 0;
    state.unavailable = _unavailable;
    if (_controller && _controller->session()) state.displayMode = ChatDisplayPreference::of(*_controller->session()).mode();
    return state;
}

QList<chat_header::MenuEntry> ChatHeader::menuEntries() const {
    if (!_controller) return {};
    return chat_header::menuEntries(_controller->conversation(), menuState());
}

void ChatHeader::fillMenu() {
    // Clearing first keeps entries from piling up over repeated openings; the menu owns its
    // actions and deletes them here.
    _menu->clear();
    const theme::Theme &look = theme::of(this);
    for (const chat_header::MenuEntry &entry : menuEntries()) {
        switch (entry.kind) {
        case chat_header::MenuEntry::Kind::divider: _menu->addSeparator(); break;
        case chat_header::MenuEntry::Kind::caption: _menu->addSection(entry.label); break;
        case chat_header::MenuEntry::Kind::action: {
            QAction *action = _menu->addAction(entry.label);
            // The value is the link back to the triggered handler in the constructor, which reads
            // it from the action's data.
            action->setData(entry.value);
            action->setEnabled(entry.enabled);
            action->setCheckable(entry.checkable);
            action->setChecked(entry.checked);
            if (!entry.description.isEmpty()) {
                action->setToolTip(entry.description);
                action->setStatusTip(entry.description);
            }
            if (entry.danger) action->setIcon(icons::icon(icons::kSignOut, 16, look.color(look.colors.error)));
            break;
        }
        }
    }
}

// Serves both the title block and the avatar. Returning true ends the event there; focus and paint
// events are only observed and go on to the widget's usual handling.
bool ChatHeader::eventFilter(QObject *watched, QEvent *event) {
    // The event type is tested before the cast, as only then is the event known to be a mouse or
    // key event. A click counts on release of the left button.
    const bool click = event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    const bool key = event->type() == QEvent::KeyPress &&
                     (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return ||
                      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter ||
                      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space);
    // In a thread the title opens nothing, so its clicks and keys fall through to the default
    // handling.
    if (watched == _titleBlock && (click || key) && !_opts.thread) {
        Q_EMIT titleActivated();
        return true;
    }
    if (watched == _titleBlock) {
        // The title opens the details: with the keyboard's focus it shows a ring around it.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) _titleBlock->update();
        // The ring is painted from the filter, before the block's own paint event, and the labels
        // inside are painted afterwards on top of it.
        if (event->type() == QEvent::Paint && _titleBlock->hasFocus()) {
            QPainter painter(_titleBlock);
            painter.setRenderHint(QPainter::Antialiasing);
            const theme::Theme &look = theme::of(this);
            QColor ring = look.color(look.colors.primary);
            ring.setAlphaF(0.6);
            painter.setPen(QPen(ring, 2));
            // A 2 px pen reaches 1 px to either side of its path, so the rectangle is drawn in by
            // 1 to keep the stroke whole. In a 100 by 40 block the path is 98 by 38, and the
            // stroke ends exactly at the edges.
            painter.drawRoundedRect(QRectF(_titleBlock->rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
    }
    if (watched == _avatar && click) {
        Q_EMIT avatarActivated();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ChatHeader::paintEvent(QPaintEvent *) {
    // The rule under the header.
    QPainter painter(this);
    // The bottom pixel row is filled, y = 55 in a header 56 high. The row layout's bottom margin
    // of 8 keeps child widgets from covering it.
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme::of(this).outline());
}
