/*
 * Lays out one conversation as a column of header, notices, message list, quote preview and
 * composer, and keeps those widgets in step with a ChatPaneController. State flows down: signals
 * of the controller, its paging, timeline, read tracking and draft reach the sync methods, which
 * read the state again and redraw their own part. User input flows up through the header,
 * composer, list and menu into the controller, often as spawned coroutines that hold weak pointers
 * across their waits. A thread opened beside the conversation is a second ChatPane inside a drawer
 * of the first. The message list is replaced whenever the paging's list key changes, so the
 * floating controls and the scroll adapter move to each new list.
 */
#include "features/chat/chat_pane.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/calls/calls_module.h"
#include "core/base/async.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/chat_paging.h"
#include "core/chat/chat_presence.h"
#include "core/chat/chat_timeline.h"
#include "core/chat/composer_controller.h"
#include "core/chat/display_preference.h"
#include "core/chat/drafts.h"
#include "core/chat/message_model.h"
#include "core/files/upload_queue.h"
#include "core/store/storage.h"
#include "features/calls/call_scope.h"
#include "features/chat/attachment_drop.h"
#include "features/chat/chat_header.h"
#include "features/chat/chat_screen.h"
#include "features/chat/chat_panel_lists.h"
#include "features/chat/composer.h"
#include "features/chat/conversation_action_catalogue.h"
#include "features/chat/message_actions_view.h"
#include "features/chat/message_quote.h"
#include "features/chat/message_tile_binding.h"
#include "features/chat/plain_message_rows.h"
#include "features/chat/scoped_search.h"
#include "features/chat/thread_drawer.h"
#include "features/people/groups.h"
#include "features/people/person_profile.h"
#include "features/people/record_links.h"
#include "ui/app_navigation.h"
#include "ui/chat_typing.h"
#include "ui/context_message_list.h"
#include "ui/emoji_picker.h"
#include "ui/focus_order.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/stable_message_list.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The pane's view of the list it shows now.
class ChatPane::Scroll final : public ChatPaneScroll {
public:
    // Weak, because syncList replaces the list and the old one is deleted later. With no list the
    // getters answer zero or false and the moves do nothing, so the controller may hold this
    // adapter before the first list exists.
    QPointer<AnchoredMessageList> list;

    // Runs a pending layout first, so the answer fits the rows the model holds now and not those
    // of the last layout. Although const, the call can therefore change the list's state.
    bool hasPosition() const override {
        if (!list) return false;
        if (list->layoutPending()) list->layoutNow();
        return list->hasPosition();
    }
    // The direction is read from the list's type: syncList builds a StableMessageList when there
    // is no anchor row and a ContextMessageList otherwise. Without a list the cast gives null and
    // the answer is false.
    bool reversed() const override { return qobject_cast<StableMessageList *>(list.data()) != nullptr; }
    double position() const override { return list ? list->position() : 0; }
    double minExtent() const override { return list ? list->minExtent() : 0; }
    double maxExtent() const override { return list ? list->maxExtent() : 0; }
    bool scrolling() const override { return list && list->scrolling(); }
    void jumpTo(double position) override {
        if (list) list->jumpTo(position);
    }
    void animateTo(double position, std::chrono::milliseconds duration) override {
        if (list) list->animateTo(position, duration);
    }
};

namespace {

// Compact rows need both the desktop layout and the preference; on other layouts the stored
// preference has no effect.
bool compactLayout(Session &session, bool desktop) {
    return desktop && ChatDisplayPreference::of(session).mode() == ChatDisplayMode::compact;
}

// The tint and the framed sentence over a pane while files are dragged over it.
class DropOverlay : public QWidget {
public:
    // Mouse events pass through the overlay to the widgets under it. It starts hidden and
    // setDropping shows it.
    DropOverlay(QString text, QWidget *parent) : QWidget(parent), _text(std::move(text)) {
        setObjectName(QStringLiteral("dropOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(_text);
        hide();
    }
    const QString &text() const { return _text; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = QColor::fromRgba(theme::kBrand);
        tint.setAlpha(26);
        painter.fillRect(rect(), tint);
        const theme::Theme &look = theme::of(this);
        QFont font = painter.font();
        font.setPixelSize(15);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        // Measured after setFont, so the box fits the font that is drawn. A text of 200 by 18
        // pixels gets a box of 248 by 50: 24 pixels free on the left and right, 16 above and
        // below. The box is then moved so that its centre lies on the overlay's centre.
        const QSize text = painter.fontMetrics().size(Qt::TextSingleLine, _text);
        const QRectF box(QPointF(0, 0), QSizeF(text.width() + 48, text.height() + 32));
        const QRectF placed = box.translated(rect().center() - box.center());
        painter.setBrush(look.color(look.colors.surface));
        QPen pen(QColor::fromRgba(theme::kBrand));
        pen.setWidthF(1.5);
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawRoundedRect(placed, 10, 10);
        painter.setPen(look.color(look.colors.onSurface));
        painter.drawText(placed, Qt::AlignCenter, _text);
    }

private:
    QString _text;
};

QProgressBar *progressLine(int height, const QString &name, QWidget *parent) {
    auto *line = new QProgressBar(parent);
    // Equal limits of 0 make QProgressBar show a moving busy state instead of a share of work
    // done, since no total is known here.
    line->setRange(0, 0);
    line->setTextVisible(false);
    line->setFixedHeight(height);
    line->setAccessibleName(name);
    line->hide();
    return line;
}

std::optional<int64_t> idOf(const std::optional<Json> &message) {
    if (!message) return std::nullopt;
    return JsonValues(*message).number("id");
}

} // namespace

// The controller is built before the header and the composer, which take it or read the
// conversation from it, and the signals are connected before the first sync at the end. The error
// notice's retry callback reads _controller when it is pressed, so it can be bound in the
// initialiser list before the controller is made.
ChatPane::ChatPane(Session &session, Options options, QWidget *parent)
    : QWidget(parent), _session(session), _options(std::move(options)), _desktop(theme::desktopLayout(this)),
      _scroll(std::make_unique<Scroll>()), _body(new QWidget(this)), _column(new QVBoxLayout(_body)),
      _errorNotice(new Notice(QString(), [this] { _controller->reload(); }, std::nullopt, _body)),
      _offlineNotice(new Notice(QString(), {}, std::nullopt, _body)),
      _progress(progressLine(2, QStringLiteral("Working"), _body)),
      _missingNotice(new Notice(QString(), {}, std::nullopt, _body)), _listArea(new QWidget(_body)),
      _backToLatest(new QPushButton(_listArea)), _mentionBadge(new QPushButton(_listArea)),
      _newerProgress(progressLine(3, QStringLiteral("Loading newer messages"), _listArea)),
      _typing(new ChatTypingIndicator(_body)), _quoteHolder(new QWidget(_body)),
      _plainRows(new PlainMessageRows({.desktop = _desktop, .compact = compactLayout(session, _desktop)}, this)),
      _delegate(_plainRows) {
    setObjectName(isThread() ? QStringLiteral("threadPane") : QStringLiteral("chatPane"));
    setAcceptDrops(true);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    auto *area = new QVBoxLayout(_listArea);
    area->setContentsMargins(0, 0, 0, 0);
    // The list area can change size while the pane does not, for instance when a notice appears
    // above it, so its own resize events are watched to put the floating controls back in place.
    _listArea->installEventFilter(this);
    auto *quoteRow = new QVBoxLayout(_quoteHolder);
    quoteRow->setContentsMargins(_desktop ? 12 : 16, 4, _desktop ? 12 : 16, 0);
    _quoteHolder->hide();

    _backToLatest->setObjectName(QStringLiteral("backToLatest"));
    _backToLatest->setCursor(Qt::PointingHandCursor);
    _backToLatest->setFixedHeight(_desktop ? 32 : 40);
    _backToLatest->hide();
    connect(_backToLatest, &QPushButton::clicked, this, [this] { _controller->latestMessages(); });
    _mentionBadge->setObjectName(QStringLiteral("mentionBadge"));
    _mentionBadge->setCursor(Qt::PointingHandCursor);
    _mentionBadge->hide();
    connect(_mentionBadge, &QPushButton::clicked, this, [this] { async::spawn(_controller->nextMention()); });
    _mentionIcon = new OrvelMentionIcon(16, _mentionBadge);
    // The icon is a child of the badge and lies over part of it. Without this attribute a click on
    // the icon would go to the icon and not to the button.
    _mentionIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Over the list, the pointer on a floating control is not on the row under it.
    for (QWidget *overlay : overlays()) overlay->setAttribute(Qt::WA_NoMousePropagation);
    // stylePills colours the mention icon too, so the icon has to exist before this point.
    theme::follow(_listArea, [this] { stylePills(); });
    _offlineNotice->setObjectName(QStringLiteral("offlineNotice"));
    _missingNotice->setObjectName(QStringLiteral("missingNotice"));
    _progress->setObjectName(QStringLiteral("writeProgress"));

    // The controller keeps the visibility callback made below, so the callback holds the pane
    // weakly and answers false once the pane is gone. It asks isHidden, which concerns a hide of
    // the pane itself, and leaves the state of the surrounding page to appPageVisible.
    QPointer<ChatPane> self(this);
    _controller = new ChatPaneController(
        session,
        {.conversation = _options.conversation,
         .parentId = _options.parentId,
         .message = _options.message,
         .thread = _options.thread,
         .openSerial = _options.openSerial,
         .desktop = _desktop,
         .visible = [self] { return self && !self->isHidden() && app_navigation::appPageVisible(self); }},
        this);
    // Handed over while the adapter still has no list; syncList fills it in during the first
    // refresh. The pane owns the adapter through _scroll and the controller gets a plain pointer.
    _controller->setScroll(_scroll.get());

    _header = new ChatHeader(*_controller,
                             {.desktop = _desktop,
                              .thread = isThread(),
                              .closable = bool(_options.onClose),
                              .closableThread = bool(_options.onCloseThread)},
                             _body);
    connect(_header, &ChatHeader::closeRequested, this, [this] {
        if (_options.onClose) _options.onClose();
    });
    connect(_header, &ChatHeader::closeThreadRequested, this, [this] {
        if (_options.onCloseThread) _options.onCloseThread();
    });
    connect(_header, &ChatHeader::titleActivated, this, &ChatPane::openTitleDetails);
    connect(_header, &ChatHeader::avatarActivated, this, &ChatPane::showPerson);
    connect(_header, &ChatHeader::searchRequested, this, [this] { async::spawn(searchHere()); });
    connect(_header, &ChatHeader::callRequested, this, [this](bool video) { async::spawn(startCall(video)); });
    connect(_header, &ChatHeader::menuChosen, this, &ChatPane::menuAction);

    const Json conversation = _controller->conversation();
    const QString type = JsonValues(conversation).text("type");
    // Kept as the last value given to the composer, so that syncComposer can compare against it
    // and leave the composer alone while the members stay the same.
    _composerMembers = api::rows(JsonValues(conversation).value("members"));
    // Mentioning everyone is ruled out for the two one-to-one types: "direct" and "dm" give false,
    // any other type gives true.
    _composer = new Composer(session,
                             {.conversationId = _controller->id(),
                              .parentId = _options.parentId,
                              .members = _composerMembers,
                              .canPost = JsonValues(conversation).flag("can_post"),
                              .allowEveryone = type != QLatin1String("direct") && type != QLatin1String("dm")},
                             _body);
    _composer->setObjectName(QStringLiteral("chatComposer"));
    {
        QPointer<ChatPaneController> controller(_controller);
        // The composer's controller keeps this callback, so the pane's controller is held weakly
        // and a late call gets no message instead of reaching a deleted object.
        _composer->controller().setLastOwnMessage([controller]() -> std::optional<Json> {
            return controller ? controller->lastOwnMessage() : std::nullopt;
        });
    }
    connect(_composer, &Composer::latest, _controller, &ChatPaneController::latestMessages);
    connect(_composer, &Composer::sent, _controller, &ChatPaneController::sent);
    connect(_composer, &Composer::cancelEditRequested, this, [this] { _controller->setEditing(std::nullopt); });
    // Editing is mirrored both ways: the composer's change goes to the controller here, and the
    // controller's editingChanged, connected below, sets it on the composer and updates the quote.
    // A value already held must not be signalled again, or the two would keep calling each other.
    connect(_composer, &Composer::editingChanged, this, [this] { _controller->setEditing(_composer->editing()); });
    connect(_composer, &Composer::edited, _controller, &ChatPaneController::edited);

    // This order is the order on screen from top to bottom. The list area alone has a stretch
    // factor, so it takes the height the other parts leave over. setSelectionBar later inserts its
    // bar relative to the error notice.
    _column->addWidget(_header);
    _column->addWidget(_errorNotice);
    _column->addWidget(_offlineNotice);
    _column->addWidget(_progress);
    _column->addWidget(_missingNotice);
    _column->addWidget(_listArea, 1);
    _column->addWidget(_typing);
    _column->addWidget(_quoteHolder);
    _column->addWidget(_composer);

    // A child of the list area but not in its layout: placeOverlays gives it the area's full size,
    // and syncRows shows either it or the list.
    _empty = new EmptyState(QStringLiteral("No messages yet"), QStringLiteral("Send a message to start this conversation."),
                            icons::kChat, false, nullptr, _listArea);
    _empty->setObjectName(QStringLiteral("noMessages"));
    _empty->hide();

    // A child of the pane and not of _body, so it can cover the drawer as well. layoutDrawer sizes
    // it and keeps it on top.
    _dropOverlay = new DropOverlay(QString::fromLatin1(isThread() ? chat_pane::kDropHereThread : chat_pane::kDropHere), this);

    connect(_controller, &Notifier::changed, this, &ChatPane::refresh);
    connect(&_controller->reads(), &ChatReadTracking::readStateChanged, this, &ChatPane::syncReadState);
    // A page load, a joined feed or a position change redraw what they change, not the whole pane.
    connect(&_controller->timeline(), &ChatTimeline::messagesChanged, this, &ChatPane::syncRows);
    connect(&_controller->paging(), &ChatPaging::windowReplaced, this, &ChatPane::syncList);
    connect(&_controller->paging(), &ChatPaging::pagingChanged, this, &ChatPane::syncPaging);
    connect(&_controller->paging(), &ChatPaging::positionChanged, this, &ChatPane::syncPosition);
    connect(_controller, &ChatPaneController::threadPageRequested, this, &ChatPane::openThreadPage);
    connect(_controller, &ChatPaneController::threadChanged, this, &ChatPane::syncThread);
    connect(_controller, &ChatPaneController::editingChanged, this, [this] {
        _composer->setEditing(_controller->editing());
        syncQuote();
    });
    connect(_plainRows, &PlainMessageRows::retryRequested, this,
            [this](const QString &ref) { async::spawn(_controller->retry(ref)); });
    connect(_plainRows, &PlainMessageRows::removeRequested, this,
            [this](const QString &ref) { async::spawn(_controller->remove(ref)); });
    // The compact flag is worked out again from the preference; the desktop flag was fixed when
    // the pane was built.
    connect(&ChatDisplayPreference::of(session), &Notifier::changed, this, [this] {
        _plainRows->setOptions({.desktop = _desktop, .compact = compactLayout(_session, _desktop)});
    });
    // The controller may have no draft. Then nothing is connected and syncQuote finds no quote to
    // show.
    if (ChatDraft *draft = _controller->draft()) connect(draft, &Notifier::changed, this, &ChatPane::syncQuote);

    // The message rows: the tile, with the plain rows kept for queued messages.
    _binding = new MessageTileBinding(*this, session);
    // The tile's controls and menus, the hover toolbar and multi-select run through the actions.
    _actions = MessageActionsView::attach(*this);

    _visibility = new VisibilityWatch(this);
    connect(_visibility, &VisibilityWatch::visibilityChanged, this, [this] { _controller->visibilityChanged(); });
    // Draws the first state by hand. refresh builds the first list; the thread drawer and the
    // quote are not part of refresh and follow their own signals, so each needs its own first
    // call.
    refresh();
    syncThread();
    syncQuote();
}

// The widget's children are deleted in the base class's destructor, after members such as _scroll
// have gone. The parts that use one another are therefore taken down here by hand, with the
// controller closed last while the adapter still exists but has no list.
ChatPane::~ChatPane() {
    // The list reads the model while it goes: it goes first, then the pane's state closes. The
    // thread pane in the drawer closes with the drawer, before this pane's state.
    _scroll->list = nullptr;
    delete _actions.data();
    // The floating controls live in the list's viewport; they outlive it, as the pane's members.
    hostOverlays(_listArea);
    if (_list) delete _list.data();
    delete _drawer;
    // threadPane, syncThread and layoutDrawer all test this pointer, so it must not keep the
    // deleted drawer's address while the controller closes.
    _drawer = nullptr;
    _controller->close();
}

ChatPane *ChatPane::threadPane() const { return _drawer ? qobject_cast<ChatPane *>(_drawer->content()) : nullptr; }

// Null brings back the plain rows, so there is a delegate at all times. It is also stored for the
// lists that syncList builds later, not only set on the present one.
void ChatPane::setRowDelegate(MessageRowDelegate *delegate) {
    _delegate = delegate ? delegate : _plainRows;
    if (_list) _list->setDelegate(_delegate);
}

// Moves an existing pane to another message or thread without building it anew; syncThread uses it
// on the pane in the drawer.
void ChatPane::retarget(std::optional<int64_t> message, std::optional<int64_t> thread, int openSerial) {
    _controller->retarget(message, thread, openSerial);
}

// The pane deletes the bar it had, which is why passing the same bar again must return first: it
// would otherwise be deleted and then inserted. Null just removes the bar.
void ChatPane::setSelectionBar(QWidget *bar) {
    if (_selectionBar == bar) return;
    delete _selectionBar.data();
    _selectionBar = bar;
    // Right below the error notice. With the header at index 0 and the notice at 1, the bar goes
    // in at 2 and the offline notice moves down to 3.
    if (bar) _column->insertWidget(_column->indexOf(_errorNotice) + 1, bar);
    syncTabOrder();
}

void ChatPane::setActionHandler(ActionHandler handler) { _actionHandler = std::move(handler); }

// An installed handler gets the action in place of paneAction, with the pane as its first
// argument. This is a plain function that returns the chosen coroutine's task, so the arguments
// can be moved on.
QCoro::Task<> ChatPane::action(QString actionId, Json message) {
    if (_actionHandler) return _actionHandler(*this, std::move(actionId), std::move(message));
    return paneAction(std::move(actionId), std::move(message));
}

// The parameters are taken by value so that the coroutine's own frame keeps them alive while it
// waits. An id that matches none of the branches ends without doing anything.
QCoro::Task<> ChatPane::paneAction(QString actionId, Json message) {
    const JsonValues values(message);
    if (actionId == QLatin1String("thread")) {
        // On the desktop a main pane opens the thread beside itself. A thread pane, or another
        // layout, asks for a page instead; the 0 means that no particular message in the thread is
        // wanted.
        if (_desktop && !isThread()) {
            openThread(values.number("id"));
        } else {
            openThreadPage(values.number("id"), 0);
        }
    } else if (actionId == QLatin1String("edit")) {
        // An edit does not start while the composer is busy.
        if (!_composer->controller().busy()) _controller->setEditing(message);
    } else if (actionId == QLatin1String("quote")) {
        if (ChatDraft *draft = _controller->draft()) draft->setQuote(message);
    } else if (actionId == QLatin1String("jump-quote")) {
        const int64_t quoted = JsonValues(values.value("quoted")).number("id");
        // Runs for a positive id only, so a message whose quote yields no usable id leaves the
        // list where it is.
        if (quoted > 0) co_await _controller->paging().jumpTo(quoted);
    }
}

// Looks only at the rows the model holds now. An id below 1, or a message that is not among those
// rows, gives no value, and nothing is loaded to find it.
std::optional<Json> ChatPane::messageById(int64_t messageId) const {
    if (messageId < 1) return std::nullopt;
    MessageModel *model = _controller->model();
    const int row = model->rowOfId(messageId);
    if (row < 0) return std::nullopt;
    return model->message(row);
}

// ---------------------------------------------------------------- the list

void ChatPane::syncList() {
    // The key names the window of messages on show. While it stays the same the list is kept,
    // along with its scroll position, which makes the method cheap to call from syncRows on each
    // change. A new key means a new list.
    const QString key = _controller->paging().listKey();
    if (_list && key == _listKey) return;
    // Read before the old list is hidden, since hiding a widget takes the focus from it.
    const bool hadFocus = _list && _list->hasFocus();
    if (_list) {
        _list->hide();
        // Deleted later, not at once: this call may stem from one of the old list's own signals,
        // and the floating controls are still children of its viewport until hostOverlays moves
        // them below. Deleting it here would delete them too.
        _list->deleteLater();
    }
    _listKey = key;
    const int anchor = _controller->paging().anchorRow();
    AnchoredMessageList *list = nullptr;
    // No anchor row means the window rests on the latest messages' list type; with one, the list
    // is built around that row. The row is passed on as its key, because row numbers shift when
    // messages are added before it.
    if (anchor < 0) {
        auto *stable = new StableMessageList(_listArea);
        stable->setEndPadding(_desktop ? 10 : 16);
        list = stable;
    } else {
        auto *context = new ContextMessageList(_listArea);
        context->setTargetKey(_controller->model()->key(anchor));
        context->setBottomPadding(_desktop ? 10 : 16);
        list = context;
    }
    list->setObjectName(key);
    list->setHorizontalPadding(_desktop ? 0 : 20);
    list->setRoles({.key = MessageModel::KeyRole, .revision = MessageModel::RevisionRole});
    list->setModel(_controller->model());
    list->setDelegate(_delegate);
    connect(list, &AnchoredMessageList::scrolled, _controller, &ChatPaneController::scrolled);
    // A drag that starts and a scroll by the user are reported to the paging alike, while plain
    // scrolled and metricsChanged go to the controller, as they can also come from moves the
    // program makes.
    connect(list, &AnchoredMessageList::dragStarted, &_controller->paging(), &ChatPaging::userScrolled);
    connect(list, &AnchoredMessageList::userScrolled, &_controller->paging(), &ChatPaging::userScrolled);
    connect(list, &AnchoredMessageList::metricsChanged, _controller, &ChatPaneController::received);
    // The old list may still be in this layout, but a hidden widget takes no room there, so the
    // new one gets the whole area at once.
    _listArea->layout()->addWidget(list);
    _list = list;
    _scroll->list = list;
    list->show();
    // Sent when _list and the scroll adapter both name the new list, so receivers that ask the
    // pane for its list get this one. The floating controls and the tab order follow only after
    // it.
    Q_EMIT listReplaced();
    // The list takes the focus when it had it, or when nothing in the window holds it yet; the
    // composer keeps the focus it has.
    QWidget *focused = window()->focusWidget();
    if (hadFocus || !focused || !focused->isVisible()) list->setFocus();
    // Changing a widget's parent hides it. The three syncs below therefore also serve to show the
    // floating controls again where the state calls for them: position for the way back, read
    // state for the mentions, paging for the progress line.
    hostOverlays(list->viewport());
    // The new list has no button above its rows yet.
    _earlier.clear();
    syncPosition();
    syncReadState();
    syncPaging();
    syncTabOrder();
}

// The full redraw for a general change of the controller. The rows come first, since syncRows may
// replace the list that the later steps work on. The thread drawer and the quote are left out;
// they have signals of their own.
void ChatPane::refresh() {
    syncRows();
    _header->refresh();
    _errorNotice->setMessage(_controller->errorLine());
    const Resource *messages = _controller->paging().messages();
    _offlineNotice->setMessage(messages && messages->offline() ? QString::fromUtf8(chat_pane::kOfflineMessage) : QString());
    // The thin line under the notices stands for two kinds of work: loading messages and deleting
    // one.
    _progress->setVisible((messages && messages->loading()) || _controller->deleting());
    syncPaging();
    syncPosition();
    _typing->setLive(_controller->liveData());
    syncComposer();
    syncReadState();
}

// Begins with syncList, because a change of rows may come with a new list key and the visibility
// set at the end must land on the current list.
void ChatPane::syncRows() {
    syncList();
    const Resource *messages = _controller->paging().messages();
    const bool missing = _controller->paging().missingTarget();
    _missingNotice->setMessage(missing ? QString::fromLatin1(chat_pane::kMessagesUnavailable) : QString());
    // No rows while a load runs does not count as empty, so the "No messages yet" text does not
    // flash up before the first page arrives. Without a message resource nothing can be loading,
    // and zero rows are enough.
    const bool empty = _controller->model()->rowCount() == 0 && !(messages && messages->loading());
    _empty->setVisible(empty);
    if (_list) _list->setVisible(!empty);
}

void ChatPane::syncPaging() {
    ChatPaging &paging = _controller->paging();
    // The earlier button heads the list while earlier messages exist.
    if (_list) {
        if (paging.showEarlier()) {
            // The button is made once and then reused, so repeated calls change only its text and
            // state. A new list starts without one: syncList clears _earlier and calls this method
            // again.
            if (!_earlier) {
                auto *button = new QPushButton(tr("Load earlier messages"));
                button->setObjectName(QStringLiteral("earlierMessages"));
                button->setFlat(true);
                connect(button, &QPushButton::clicked, this, [this] { async::spawn(_controller->paging().history()); });
                _list->setHeader(button);
                _earlier = button;
                styleEarlier();
                syncTabOrder();
            }
            const bool loading = paging.loadingHistory();
            _earlier->setText(loading ? tr("Loading…") : tr("Load earlier messages"));
            // Disabled while a load runs, so a second click cannot start another one.
            _earlier->setEnabled(!loading);
        } else if (_earlier) {
            _list->setHeader(nullptr);
            // Forgotten together with the header, so that a fresh button is made if earlier
            // messages turn up again.
            _earlier.clear();
        }
    }
    _newerProgress->setVisible(paging.loadingNewer());
}

void ChatPane::syncPosition() {
    _backToLatest->setVisible(_controller->paging().showLatest());
}

// The labels are set before placeOverlays, which takes the widths from the size hints: a longer
// label or a count going from 9 to 10 changes the width, and the pills must be centred or
// right-aligned anew. A count of 0 hides the badge.
void ChatPane::syncReadState() {
    _backToLatest->setText(_controller->backToLatestLabel());
    _backToLatest->setObjectName(_controller->backToLatestKey());
    _backToLatest->setAccessibleName(_controller->backToLatestLabel());
    const int mentions = _controller->reads().mentionCount();
    _mentionBadge->setVisible(mentions > 0);
    _mentionBadge->setText(QString::number(mentions));
    _mentionBadge->setAccessibleName(mentions == 1 ? tr("1 unread mention") : tr("%1 unread mentions").arg(mentions));
    placeOverlays();
}

// Members are passed on only when they differ from the last list given. The right to post and the
// quoted id are set on each call, and without a draft there is no quoted id.
void ChatPane::syncComposer() {
    const Json conversation = _controller->conversation();
    const JsonValues row(conversation);
    Json members = api::rows(row.value("members"));
    if (members != _composerMembers) {
        _composerMembers = members;
        _composer->setMembers(std::move(members));
    }
    _composer->setCanPost(row.flag("can_post"));
    ChatDraft *draft = _controller->draft();
    _composer->setQuotedId(draft ? idOf(draft->quote()) : std::nullopt);
}

void ChatPane::syncQuote() {
    ChatDraft *draft = _controller->draft();
    // While a message is being edited the preview is hidden but the draft keeps its quote, so the
    // preview comes back when editing ends. A JSON null counts as no quote.
    std::optional<Json> quote = draft && !_controller->editing() ? draft->quote() : std::nullopt;
    if (quote && quote->is_null()) quote.reset();
    // Returns when the same quote is already shown, or when there is none and no preview exists.
    // Comparing the widget as well as the value makes sure a quote without its preview still gets
    // one built.
    if (quote == _shownQuote && (_quote != nullptr) == quote.has_value()) return;
    _shownQuote = quote;
    delete _quote;
    _quote = nullptr;
    if (quote) {
        QPointer<ChatPane> self(this);
        // The id is copied for the tap callback, so a tap jumps to the message this preview was
        // built for. Both callbacks hold the pane weakly.
        const int64_t quotedId = JsonValues(*quote).number("id");
        _quote = new MessageQuote(*quote, _session.userId(),
                                  {.onTap =
                                       [self, quotedId] {
                                           if (self) async::spawn(self->_controller->paging().jumpTo(quotedId));
                                       },
                                   .onCancel =
                                       [self] {
                                           if (!self) return;
                                           if (ChatDraft *draft = self->_controller->draft()) draft->setQuote(std::nullopt);
                                       }},
                                  _quoteHolder);
        _quote->setObjectName(QStringLiteral("quotePreview"));
        _quoteHolder->layout()->addWidget(_quote);
    }
    _quoteHolder->setVisible(_quote != nullptr);
    // A new preview was created after the composer, so without this Tab would reach it in the
    // wrong place.
    syncTabOrder();
}

void ChatPane::syncTabOrder() {
    // Tab walks the pane as it is drawn, top to bottom. Widgets made after the composer (the list,
    // the button above its rows, the quote, a selection bar) would otherwise come after it, and the
    // pills made before the header before the header. Each stop is put after the one above it, from
    // the header's first on; the composer, made after the header, is left where it is: it is one
    // piece whose focus proxy is its editor, and Tab enters it through that piece.
    QList<QWidget *> order = focus_order::stopsIn(_header);
    for (QWidget *block : {_selectionBar.data(), static_cast<QWidget *>(_errorNotice), static_cast<QWidget *>(_offlineNotice),
                           static_cast<QWidget *>(_missingNotice), static_cast<QWidget *>(_backToLatest)})
        order += focus_order::stopsIn(block);
    if (_list) {
        // The button above the rows keeps its place while out of view, where it is no Tab stop.
        if (QWidget *header = _list->header(); header && header->focusPolicy() != Qt::NoFocus) order << header;
        order << _list;
    }
    order += focus_order::stopsIn(_mentionBadge);
    order += focus_order::stopsIn(_quote);
    // The order matters as much as the contents: the list was filled from the header down to the
    // quote, and the chain links each stop to the one before it.
    focus_order::chain(order);
}

void ChatPane::stylePills() {
    // Rounded pills floating over the messages, in the theme's colours: the way back to the latest
    // messages on the surface colour, the waiting mentions as a tonal button: the mention icon and
    // their count on the secondary container colour.
    const theme::Theme &look = theme::of(this);
    const int height = _desktop ? 32 : 40;
    // A radius of half the height makes the ends round: 16 pixels for a height of 32, 20 for 40.
    // The height repeats the fixed one set in the constructor, so the two have to be changed
    // together.
    _backToLatest->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
                       " padding: 0 16px; font-weight: 600; }"
                       "QPushButton:hover { background: %5; }")
            .arg(look.color(look.colors.surface).name(), look.color(look.colors.onSurface).name(), look.outline().name())
            .arg(height / 2)
            .arg(look.color(look.colors.surfaceContainerHigh).name()));
    const QColor onTonal = look.color(look.colors.onSecondaryContainer);
    // The left padding of 34 leaves room for the icon, which the layout does not know about: it
    // starts at 12 and is 16 wide, so it ends at 28 and 6 pixels remain before the count.
    _mentionBadge->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                                                " padding: 0 14px 0 34px; font-weight: 600; }")
                                     .arg(look.color(look.colors.secondaryContainer).name(), onTonal.name()));
    _mentionBadge->setFixedHeight(28);
    _mentionIcon->setColor(onTonal);
    // Centred by height: (28 - 16) / 2 puts the icon 6 pixels from the top of the 28 pixel badge.
    _mentionIcon->setGeometry(12, (28 - 16) / 2, 16, 16);
    styleEarlier();
}

void ChatPane::styleEarlier() {
    // A flat button above the oldest row; with the keyboard's focus it shows a ring.
    if (!_earlier) return;
    const theme::Theme &look = theme::of(this);
    QColor ring = look.color(look.colors.primary);
    ring.setAlphaF(0.6);
    // The border is there without focus too, only transparent, so the button keeps its size when
    // the ring appears. The ring's colour is written with HexArgb because the plain name drops the
    // alpha set above.
    _earlier->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 2px solid transparent;"
                                           " border-radius: 8px; padding: 4px 12px; }"
                                           "QPushButton:hover { background: %1; }"
                                           "QPushButton:focus { border-color: %2; }")
                                .arg(look.color(look.colors.surfaceContainerHigh).name(), ring.name(QColor::HexArgb)));
}

// The controls that move with each new list. The empty state is not among them: it stays in the
// list area, since it must show while the list itself is hidden.
QList<QWidget *> ChatPane::overlays() const {
    return {_backToLatest, _mentionBadge, _newerProgress};
}

void ChatPane::hostOverlays(QWidget *host) {
    // The floating controls are children of the list's viewport, not widgets over the list: a
    // widget over the viewport keeps it from scrolling by moving its pixels, and every scroll step
    // would paint the whole list. The list keeps them in place while its rows scroll.
    for (QWidget *overlay : overlays()) {
        if (overlay->parentWidget() != host) overlay->setParent(host); // hidden until shown again
        overlay->raise();
    }
    placeOverlays();
}

void ChatPane::placeOverlays() {
    // Placed over the list's area, wherever they live.
    const auto place = [this](QWidget *overlay, const QRect &rect) {
        // Positions are worked out in the list area's coordinates and turned into the host's when
        // the control lives in a viewport. mapFrom needs the list area to be an ancestor of the
        // host, which holds for a list inside that area.
        QWidget *host = overlay->parentWidget();
        overlay->setGeometry(QRect(host == _listArea ? rect.topLeft() : host->mapFrom(_listArea, rect.topLeft()), rect.size()));
    };
    const QSize button = _backToLatest->sizeHint();
    // Centred 8 pixels from the top: in an area 800 wide, a button 180 wide starts at (800 - 180)
    // / 2 = 310. The width follows the label and the height is the fixed one.
    place(_backToLatest, QRect((_listArea->width() - button.width()) / 2, 8, button.width(), _backToLatest->height()));
    const QSize badge(_mentionBadge->sizeHint().width(), _mentionBadge->height());
    // Kept to the bottom right corner. A badge of 60 by 28 in an area of 800 by 600 goes to x =
    // 800 - 14 - 60 = 726 and y = 600 - 12 - 28 = 560. The progress line below takes the last 3
    // pixels, from y = 597.
    place(_mentionBadge, QRect(_listArea->width() - 14 - badge.width(), _listArea->height() - 12 - badge.height(),
                               badge.width(), badge.height()));
    place(_newerProgress, QRect(0, _listArea->height() - 3, _listArea->width(), 3));
    _empty->setGeometry(_listArea->rect());
}

// ---------------------------------------------------------------- the thread drawer

void ChatPane::openThread(int64_t parentId) {
    // A thread pane has no drawer of its own, so a request to open one beside it is dropped.
    if (isThread()) return;
    QWidget *focused = QApplication::focusWidget();
    // Noted before the controller is asked, because syncThread then moves the focus into the
    // drawer's composer. Focus outside this pane is not noted, and so is not brought back on
    // closing.
    _restoreFocus = focused && isAncestorOf(focused) ? focused : nullptr;
    _controller->openThreadBeside(parentId);
}

// The controller drops the thread and its threadChanged signal lets syncThread remove the drawer.
// The focus goes back in a separate task, after that work.
void ChatPane::closeThread() {
    _controller->closeThread();
    async::spawn(restoreFocusLater());
}

QCoro::Task<> ChatPane::restoreFocusLater() {
    QPointer self(this);
    co_await async::nextTurn();
    // The pane or the noted widget may have gone during the wait. The line below also checks that
    // the widget is still visible and in the same window before it takes the focus.
    if (!self || !_restoreFocus) co_return;
    if (_restoreFocus->window() == window() && _restoreFocus->isVisible()) _restoreFocus->setFocus(Qt::OtherFocusReason);
}

// Brings the drawer in line with the controller. No thread removes it; the same thread only moves
// its pane to the wanted message; another thread gets a new pane in the existing drawer. With
// thread 7 open, asking for message 9 in 7 calls retarget, while asking for thread 8 builds a
// pane.
void ChatPane::syncThread() {
    if (isThread()) return;
    const std::optional<int64_t> thread = _controller->openThread();
    const std::optional<int64_t> message = _controller->openThreadMessage();
    if (!thread) {
        if (_drawer) {
            // Deleted later because the request to close may come from the header of the pane
            // inside this drawer, whose code is then still running. Hiding it takes it off the
            // screen at once.
            _drawer->deleteLater();
            _drawer->hide();
            _drawer = nullptr;
        }
        _drawerThread.reset();
        // Gives _body the full width again now that the drawer is gone.
        layoutDrawer();
        return;
    }
    if (_drawer && _drawerThread == thread) {
        if (ChatPane *pane = threadPane()) pane->retarget(message, std::nullopt, _controller->paging().openSerial());
        return;
    }
    if (!_drawer) _drawer = new ThreadDrawer(this);
    _drawerThread = thread;
    QPointer<ChatPane> self(this);
    // The same class is used for the thread, told apart by its options. Its header reports a close
    // through onCloseThread, which leads back to this pane's closeThread; the weak pointer covers
    // a call after this pane has gone.
    auto *pane = new ChatPane(_session,
                              {.conversation = _controller->conversation(),
                               .onCloseThread =
                                   [self] {
                                       if (self) self->closeThread();
                                   },
                               .parentId = thread,
                               .message = message,
                               .openSerial = _controller->paging().openSerial()},
                              _drawer);
    _drawer->setContent(pane);
    _drawer->show();
    _drawer->raise();
    layoutDrawer();
    // The drawer takes the focus at once: its composer, where the reply is typed.
    if (isVisible() && pane->composer()->editor()) pane->composer()->editor()->setFocus(Qt::OtherFocusReason);
}

// In the wide case the body gives up the drawer's width; otherwise it keeps the full width and the
// raised drawer covers its right part. For a pane 1000 wide and a drawer of 360, the drawer starts
// at 640 both times, while the body is 640 wide in the first case and 1000 in the second.
void ChatPane::layoutDrawer() {
    const QRect all = rect();
    if (!_drawer || isThread()) {
        _body->setGeometry(all);
    } else {
        const thread_drawer::Geometry geometry = thread_drawer::geometry(width());
        const int d = geometry.drawerWidth;
        _body->setGeometry(geometry.wide ? QRect(0, 0, std::max(0, width() - d), height()) : all);
        _drawer->setRaised(!geometry.wide);
        _drawer->setGeometry(width() - d, 0, d, height());
        _drawer->raise();
    }
    _dropOverlay->setGeometry(all);
    // Raised after the drawer, so the drop overlay stays above both the body and the drawer.
    _dropOverlay->raise();
}

// ---------------------------------------------------------------- keys and drops

void ChatPane::keyPressEvent(QKeyEvent *event) {
    // Only a main pane with an open thread uses Escape. In a thread pane the key goes to QWidget,
    // which leaves it unaccepted, and Qt then offers it to the parent widgets, so it can reach the
    // main pane from there.
    if (event->key() == Qt::Key_Escape && !isThread() && _controller->openThread() &&
        app_navigation::appPageVisible(this)) {
        closeThread();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Asked when a drag enters and again at the drop, as the state may change in between: an edit may
// begin, the session may close or the right to post may go. A wide drawer stands beside the body,
// so the main pane still takes drops then.
bool ChatPane::acceptsDrops() const {
    // A main pane under a raised drawer leaves the drops to the thread.
    const bool covered = !isThread() && _drawer && !thread_drawer::geometry(width()).wide;
    const Json conversation = _controller->conversation();
    return !covered && !_controller->editing() && JsonValues(conversation).flag("can_post") &&
           !_session.isClosed() && app_navigation::appPageVisible(this);
}

void ChatPane::setDropping(bool dropping) {
    _dropping = dropping;
    _dropOverlay->setVisible(dropping);
    if (dropping) _dropOverlay->raise();
}

void ChatPane::dragEnterEvent(QDragEnterEvent *event) {
    // Only drags that carry URLs, as files do, are taken; dragged plain text is left to others.
    if (!acceptsDrops() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropping(true);
}

void ChatPane::dragLeaveEvent(QDragLeaveEvent *event) {
    setDropping(false);
    QWidget::dragLeaveEvent(event);
}

void ChatPane::dropEvent(QDropEvent *event) {
    // The overlay goes first, so it also disappears when the drop is refused below.
    setDropping(false);
    if (!acceptsDrops()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    QList<QString> paths;
    QList<QString> names;
    QList<bool> folders;
    // The items are read out here because the mime data belongs to the event and cannot be relied
    // on after this handler returns, while the coroutine may run on. The three lists run in
    // parallel: index i is one item in each.
    for (const attachment_drop::DroppedItem &item : attachment_drop::droppedItems(event->mimeData())) {
        paths << item.path;
        names << item.name;
        folders << item.folder;
    }
    async::spawn(runDrop(std::move(paths), std::move(names), std::move(folders)));
}

QCoro::Task<> ChatPane::runDrop(QList<QString> paths, QList<QString> names, QList<bool> folders) {
    QPointer self(this);
    QList<attachment_drop::DroppedItem> items;
    for (qsizetype i = 0; i < paths.size(); ++i) items << attachment_drop::DroppedItem{.path = paths.at(i), .name = names.at(i), .folder = folders.at(i)};
    // The queue, the conversation and the thread are noted before any wait, so the files go where
    // they were dropped and the upload does not need the pane to live on. If the queue itself has
    // gone, the action ends without doing anything.
    const QPointer<UploadQueue> uploads = &UploadQueue::of(_session);
    const int64_t conversationId = _controller->id();
    const std::optional<int64_t> parentId = _options.parentId;
    // Not a coroutine itself: it returns the queue's task, so its captures need to last only for
    // the call.
    attachment_drop::Action add = [uploads, conversationId, parentId](QList<attachment_drop::DroppedItem> dropped) -> QCoro::Task<> {
        QList<NamedFile> files;
        for (const auto &item : dropped) files.push_back(NamedFile(item.path, item.name));
        return uploads ? uploads->add(std::move(files), conversationId, parentId) : async::done();
    };
    try {
        co_await attachment_drop::withDroppedFiles(std::move(items), std::move(add));
    } catch (...) {
        // Without the pane there is nowhere to show the error, so it is dropped.
        if (self) _controller->showError(api::errorText(std::current_exception()));
    }
}

// ---------------------------------------------------------------- the header's actions

void ChatPane::showPerson() {
    // A conversation without a peer, or with an id that is not positive, opens nothing.
    const std::optional<int64_t> peer = ChatPresence::peer(_controller->conversation());
    if (peer && *peer > 0) async::spawn(chat_people::showPerson(this, _session, *peer));
}

// A conversation of type "direct" opens the other person's profile; any other type opens the
// member list.
void ChatPane::openTitleDetails() {
    const Json conversation = _controller->conversation();
    if (JsonValues(conversation).text("type") == QLatin1String("direct")) {
        showPerson();
        return;
    }
    async::spawn(chat_groups::manageMembers(this, _session, _controller->id()));
}

QCoro::Task<> ChatPane::searchHere() {
    QPointer self(this);
    const std::optional<ChatSearchDestination> to = co_await scoped_search::searchConversation(this, _session, _controller->id());
    // Ends quietly when the pane closed during the search, when nothing was chosen, or when the
    // choice names no message.
    if (!self || !to || !to->messageId) co_return;
    co_await _controller->paging().jumpTo(*to->messageId, to->parentMessageId);
}

void ChatPane::menuAction(const QString &value) { async::spawn(runMenuAction(value)); }

// Splits the entry's value into an action and an argument, then runs the first handler for that
// action. A value the catalogue does not know, or an action without a handler, does nothing.
QCoro::Task<> ChatPane::runMenuAction(QString value) {
    const std::optional<conversation_action_catalogue::Chosen> chosen = conversation_action_catalogue::chosen(value);
    if (!chosen) co_return;
    for (const MenuHandler &handler : menuHandlers()) {
        if (handler.action == chosen->action) {
            co_await handler.run(*this, chosen->argument);
            co_return;
        }
    }
}

// What each entry of the "Conversation options" menu does. The handlers are plain functions of the
// pane: after a co_await they reach it only through a QPointer.
const QList<ChatPane::MenuHandler> &ChatPane::menuHandlers() {
    using conversation_action_catalogue::Action;
    // Built once and shared by all panes, so a handler must take its state from the pane it is
    // given and not capture any. The argument matters only to the display entry; the others ignore
    // it.
    static const QList<MenuHandler> handlers{
        {Action::search, [](ChatPane &pane, QString) { return pane.searchHere(); }},
        {Action::voiceCall, [](ChatPane &pane, QString) { return pane.startCall(false); }},
        {Action::videoCall, [](ChatPane &pane, QString) { return pane.startCall(true); }},
        {Action::display, [](ChatPane &pane, QString mode) { return pane.setDisplayMode(std::move(mode)); }},
        {Action::pins, [](ChatPane &pane, QString) { return pane.showPinnedMessages(); }},
        {Action::scheduled, [](ChatPane &pane, QString) { return pane.showScheduledMessages(); }},
        {Action::linkRecord, [](ChatPane &pane, QString) { return pane.linkRecord(); }},
        {Action::members, [](ChatPane &pane, QString) { return pane.manageMembers(); }},
        {Action::mentionsRead, [](ChatPane &pane, QString) { return pane._controller->reads().acknowledgeMentions(true); }},
        {Action::defaultReaction, [](ChatPane &pane, QString) { return pane.pickDefaultReaction(); }},
        {Action::unread, [](ChatPane &pane, QString) { return pane.markUnread(); }},
        {Action::groupSettings, [](ChatPane &pane, QString) { return pane.editGroup(); }},
        {Action::leave, [](ChatPane &pane, QString) { return pane.leaveGroup(); }},
        {Action::join, [](ChatPane &pane, QString) { return pane.writeConversation(Action::join); }},
        {Action::favorite, [](ChatPane &pane, QString) { return pane.writeConversation(Action::favorite); }},
        {Action::mute, [](ChatPane &pane, QString) { return pane.writeConversation(Action::mute); }},
    };
    return handlers;
}

// Nothing here waits: co_return makes this a coroutine, so that it has the same return type as the
// other menu handlers. Where calls are not available the request is ignored.
QCoro::Task<> ChatPane::startCall(bool video) {
    if (calls::available(_session)) call_scope::startCall(this, _controller->id(), video);
    co_return;
}

// An unknown name changes nothing. The new mode is not applied here: the preference's changed
// signal, connected in the constructor, passes it to the rows.
QCoro::Task<> ChatPane::setDisplayMode(QString name) {
    if (const auto mode = chat_display::fromName(name)) {
        async::spawn(ChatDisplayPreference::of(_session).setMode(*mode));
    }
    co_return;
}

// The view runs as a task of its own, so the menu action ends at once instead of lasting as long
// as the view. linkRecord and manageMembers work the same way.
QCoro::Task<> ChatPane::showScheduledMessages() {
    async::spawn(chat_tools::scheduledMessages(this, _session, _controller->id()));
    co_return;
}

QCoro::Task<> ChatPane::linkRecord() {
    async::spawn(record_links::linkChatRecord(this, _session, _controller->id(), true));
    co_return;
}

QCoro::Task<> ChatPane::manageMembers() {
    async::spawn(chat_groups::manageMembers(this, _session, _controller->id()));
    co_return;
}

// The writes whose path is the conversation's followed by the entry's value.
QCoro::Task<> ChatPane::writeConversation(conversation_action_catalogue::Action action) {
    co_await _controller->mutate(chat_pane::conversationPath(_controller->id()) + QLatin1Char('/') +
                                 conversation_action_catalogue::value(action));
}

QCoro::Task<> ChatPane::showPinnedMessages() {
    QPointer self(this);
    const QString path = chat_pane::conversationPath(_controller->id());
    const std::optional<Json> message = co_await chat_tools::messageCollection(this, _session, path + QStringLiteral("/pinned"));
    if (!self || !message) co_return;
    const int64_t parent = JsonValues(*message).number("parent_message_id");
    co_await _controller->paging().jumpTo(JsonValues(*message).number("id"),
                                 parent >= 1 ? std::optional<int64_t>(parent) : std::nullopt);
}

QCoro::Task<> ChatPane::pickDefaultReaction() {
    QPointer self(this);
    const QPointer<ChatPaneController> controller = _controller;
    // Worked out before the picker opens, so nothing needs to be read from the pane for it after
    // the wait. Closing the picker without a choice sends nothing.
    const QString path = chat_pane::conversationPath(_controller->id());
    const std::optional<QString> emoji = co_await emoji::pickEmoji(this, _session);
    if (!self || !controller || !emoji) co_return;
    const Json body{{"emoji", emoji->toStdString()}};
    co_await controller->mutate(path + QStringLiteral("/default-reaction"), body);
}

QCoro::Task<> ChatPane::markUnread() {
    // The read tracking is told before the request is sent, so its part does not wait for the
    // answer.
    _controller->reads().markedUnread();
    co_await _controller->mutate(chat_pane::conversationPath(_controller->id()) + QStringLiteral("/unread"));
}

QCoro::Task<> ChatPane::editGroup() {
    const QPointer<ChatPaneController> controller = _controller;
    co_await chat_groups::editGroup(this, _session, _controller->conversation());
    // Reloaded however the dialog ended, as its result is not looked at. Only the controller is
    // used after the wait, so a weak pointer to it is enough.
    if (controller && controller->detail()) co_await controller->detail()->reload();
}

QCoro::Task<> ChatPane::leaveGroup() {
    QPointer self(this);
    const QPointer<ChatPaneController> controller = _controller;
    const QString path = chat_pane::conversationPath(_controller->id());
    const bool confirmed = co_await chat_groups::confirmChatAction(
        this, QStringLiteral("Leave this group?"), QStringLiteral("You will stop receiving messages from this group."),
        QStringLiteral("Leave"));
    // The request is sent only after a clear yes and while the pane and the controller both still
    // exist.
    if (!self || !controller || !confirmed) co_return;
    co_await controller->mutate(path + QStringLiteral("/leave"));
}

// ---------------------------------------------------------------- geometry

QSize ChatPane::sizeHint() const { return _body->sizeHint(); }

// Asked of _body, as is the size hint: the pane has no layout of its own, because layoutDrawer
// places its children by hand, and QWidget alone would have no useful size to give.
QSize ChatPane::minimumSizeHint() const { return _body->minimumSizeHint(); }

// The drawer and the body are placed first, since the floating controls are measured against the
// list area inside the body.
void ChatPane::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutDrawer();
    placeOverlays();
}

// Only watches: the event is passed on to the base class and not consumed, so the list area still
// handles its own resize.
bool ChatPane::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _listArea && event->type() == QEvent::Resize) placeOverlays();
    return QWidget::eventFilter(watched, event);
}

void ChatPane::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    stylePills(); // the theme around the pane may have changed while it was hidden
    layoutDrawer();
    placeOverlays();
}

// Without a navigator around the pane the request goes out as a signal for the pane's owner to
// handle. With one, a new screen is pushed, and a message id of 0 becomes no message, so the
// thread opens without a target.
void ChatPane::openThreadPage(int64_t parentId, int64_t messageId) {
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        Q_EMIT threadRequested(parentId, messageId);
        return;
    }
    const std::optional<int64_t> message = messageId > 0 ? std::optional<int64_t>(messageId) : std::nullopt;
    // The page stays alive under later pages; its result is not needed.
    async::spawn(navigator->pushPage(new ChatScreen(_session, _controller->conversation(), parentId, message)));
}
