/*
 * Joins a chat pane's message rows to MessageActions, which carries out what the user picks.
 * Requests come from the row delegate, the floating toolbar and the selection bar; MessageActions
 * calls back into this view, its host, for dialogs, the clipboard and the composer. The view
 * follows the pane's current list through an event filter and signals, and attachList() moves both
 * when the pane swaps lists. At most one toolbar is current, in _hover for the row in _hoverIndex;
 * replaced ones wait in _fading while they fade or their action still runs.
 */
#include "features/chat/message_actions_view.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/chat_paging.h"
#include "core/chat/chat_timeline.h"
#include "core/chat/composer_controller.h"
#include "core/store/storage.h"
#include "core/chat/message_model.h"
#include "core/chat/message_translation.h"
#include "features/chat/chat_pane.h"
#include "features/chat/composer.h"
#include "features/chat/desktop_message_hover.h"
#include "features/chat/message_tile_binding.h"
#include "features/chat/forward_dialog.h"
#include "features/chat/message_hover_cards.h"
#include "features/chat/chat_message_delegate.h"
#include "features/chat/reaction_details.h"
#include "features/chat/read_receipts.h"
#include "features/people/record_links.h"
#include "ui/anchored_message_list.h"
#include "ui/app_navigation.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/confirm_dialog.h"
#include "ui/emoji_picker.h"
#include "ui/focus_order.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

// The bar keeps no selection of its own: its buttons act on MessageActions, whose changed signal
// brings the count and the button states up to date. The first refresh() is called by hand because
// no signal has come yet.
MessageSelectionBar::MessageSelectionBar(MessageActions &actions, QWidget *parent)
    : QWidget(parent), _actions(&actions), _count(new QLabel(this)),
      _forward(new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Forward"), this)),
      _delete(new IconButton(icons::kDelete, QStringLiteral("Delete selected"), this)),
      _cancel(new IconButton(icons::kClose, QStringLiteral("Cancel selection"), this)) {
    setObjectName(QStringLiteral("selectionBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 8, 4);
    row->addWidget(_count, 1);
    _forward->setObjectName(QStringLiteral("forwardSelected"));
    _forward->setGlyph(icons::kSend);
    row->addWidget(_forward);
    _delete->setObjectName(QStringLiteral("deleteSelected"));
    row->addWidget(_delete);
    _cancel->setObjectName(QStringLiteral("cancelSelection"));
    row->addWidget(_cancel);
    connect(_forward, &QAbstractButton::clicked, this, [this] {
        if (_actions) async::spawn(_actions->forwardSelected());
    });
    connect(_delete, &QAbstractButton::clicked, this, [this] {
        if (_actions) async::spawn(_actions->deleteSelected());
    });
    connect(_cancel, &QAbstractButton::clicked, this, [this] {
        if (_actions) _actions->cancelSelection();
    });
    connect(&actions, &Notifier::changed, this, &MessageSelectionBar::refresh);
    refresh();
}

void MessageSelectionBar::refresh() {
    if (!_actions) return;
    _count->setText(QString::number(_actions->selected().size()) + QStringLiteral(" selected"));
    _forward->setEnabled(_actions->canForwardSelected());
    _delete->setEnabled(_actions->canDeleteSelected());
    // Selection mode cannot be left while a deletion is running.
    _cancel->setEnabled(!_actions->deleting());
}

// The tile may be null. Then no row actions, translations or hover cards are wired, and hoverRow()
// shows no toolbar, but the selection bar still works.
MessageActionsView::MessageActionsView(ChatPane &pane, Session &session, ChatMessageDelegate *tile, Hooks hooks)
    : QObject(&pane), _pane(&pane), _session(session), _tile(tile), _hooks(std::move(hooks)),
      _actions(new MessageActions(*pane.controller(), this)) {
    _actions->setHost(this);
    if (_tile) {
        connect(_tile, &ChatMessageDelegate::actionRequested, this,
                [this](const QString &actionId, qint64 messageId) { async::spawn(run(actionId, messageId)); });
        connect(_tile, &ChatMessageDelegate::voteRequested, this, [this](qint64 messageId, qint64 optionId) {
            async::spawn(_actions->vote(messageById(messageId), optionId));
        });
        // Translations show under their message while its body is the one translated.
        QPointer<MessageActions> actions = _actions;
        // The delegate keeps this function, so it captures a guarded pointer instead of the view:
        // once the actions object is gone, it answers that there is no translation.
        _tile->setTranslationSource([actions](int64_t messageId) -> std::optional<ChatMessageDelegate::TranslationLook> {
            MessageTranslation *translation = actions ? actions->translation(messageId) : nullptr;
            if (!translation || !translation->visible()) return std::nullopt;
            return ChatMessageDelegate::TranslationLook{.source = translation->sourceText(),
                                                .text = translation->translatedText(),
                                                .error = translation->errorText(),
                                                .loading = translation->loading()};
        });
        // Only the translated message's row is invalidated; a message that is no longer in the
        // model has no row and is skipped.
        connect(_actions, &MessageActions::translationChanged, this, [this](qint64 messageId) {
            const Json message = messageById(messageId);
            if (_tile && !message.empty()) _tile->invalidateRow(MessageModel::keyOf(message));
        });
        connect(_tile, &ChatMessageDelegate::translationHideRequested, this, [this](qint64 messageId) {
            if (MessageTranslation *translation = _actions->translation(messageId)) translation->hide();
        });
        connect(_tile, &ChatMessageDelegate::translationRetryRequested, this, [this](qint64 messageId) {
            if (MessageTranslation *translation = _actions->translation(messageId)) async::spawn(translation->show());
        });
        _cards = new MessageHoverCards(session, _tile, pane.window(), [this](qint64 id) { return messageById(id); }, this);
        // A reaction pill is read with the people who reacted once a card has loaded them.
        QPointer<MessageHoverCards> cards = _cards;
        _tile->setReactorsSource([cards](int64_t messageId, const QString &emoji) {
            return cards ? cards->reactors(messageId, emoji) : QStringList();
        });
        connect(_tile, &ChatMessageDelegate::selectionToggled, _actions, &MessageActions::toggleSelected);
    }
    // The toolbar floats over the window: it goes when the pane is no longer on screen (hidden for
    // another pane, or its page covered), and comes back with the pointer or the focus.
    pane.installEventFilter(this);
    auto *watch = new VisibilityWatch(&pane);
    connect(watch, &VisibilityWatch::visibilityChanged, this, [this](bool visible) {
        if (!visible) dropHover();
    });
    connect(_actions, &Notifier::changed, this, &MessageActionsView::selectionChanged);
    // Both this signal and listReplaced may announce a new list. attachList() returns at once when
    // the list is the one it already follows, so hearing of the same swap twice does no harm.
    connect(&pane.controller()->paging(), &ChatPaging::windowReplaced, this, &MessageActionsView::attachList);
    connect(&pane, &ChatPane::listReplaced, this, &MessageActionsView::attachList);
    connect(pane.controller(), &Notifier::changed, this, &MessageActionsView::placeHover);
    // Rows that come or go beside the hovered one move it.
    connect(&pane.controller()->timeline(), &ChatTimeline::messagesChanged, this, &MessageActionsView::placeHover);
    // Picks up a list the pane already has, for which no signal will come.
    attachList();
}

// Builds the view for a pane and wires both directions: the pane's action handler leads to
// MessageActions, and the hooks lead back to the pane. The view is a child of the pane and goes
// with it, so the caller must not delete the result. The callbacks hold guarded pointers because
// they may be called after either side is gone.
MessageActionsView *MessageActionsView::attach(ChatPane &pane) {
    QPointer<ChatPane> owner(&pane);
    Hooks hooks;
    hooks.composerBusy = [owner] { return owner && owner->composer() && owner->composer()->controller().busy(); };
    hooks.edit = [owner](const Json &message) {
        if (owner) async::spawn(owner->paneAction(QStringLiteral("edit"), message));
    };
    hooks.openThread = [owner](int64_t messageId) {
        if (!owner) return;
        // A message the pane cannot find opens no thread.
        if (const std::optional<Json> message = owner->messageById(messageId)) {
            async::spawn(owner->paneAction(QStringLiteral("thread"), *message));
        }
    };
    // This lambda hands on a task without being a coroutine itself. The captures of a coroutine
    // lambda live in the closure and would be lost if the closure were destroyed while the task is
    // suspended; the action handlers below follow the same pattern.
    hooks.linkRecord = [owner](int64_t messageId) -> QCoro::Task<> {
        if (!owner) return async::done();
        return record_links::linkChatRecord(owner, owner->session(), messageId);
    };
    ChatMessageDelegate *tile = pane.tileBinding() ? pane.tileBinding()->tile() : nullptr;
    auto *view = new MessageActionsView(pane, pane.session(), tile, std::move(hooks));
    QPointer<MessageActionsView> actions(view);
    pane.setActionHandler([actions](ChatPane &, QString actionId, Json message) -> QCoro::Task<> {
        if (!actions) return async::done();
        return actions->actions()->action(std::move(actionId), std::move(message));
    });
    // The pane takes a new bar under its header; one that goes deletes itself once its own click
    // has been handled (the pane would delete it at once).
    connect(view, &MessageActionsView::selectionBarChanged, &pane, [owner](QWidget *bar) {
        if (owner && bar) owner->setSelectionBar(bar);
    });
    return view;
}

DesktopMessageHover *MessageActionsView::hover() const { return _hover; }

// Toolbars are created on the window, not on this view, so they are deleted here, including those
// whose action still runs. The guarded pointers have turned null for any the window destroyed
// first.
MessageActionsView::~MessageActionsView() {
    if (_hover) delete _hover.data();
    for (const QPointer<DesktopMessageHover> &toolbar : std::as_const(_fading)) delete toolbar.data();
}

// Gives an empty object when the pane is gone or the model has no row for the id; callers test
// empty() before they rely on it.
Json MessageActionsView::messageById(int64_t messageId) const {
    if (!_pane) return Json::object();
    const MessageModel *model = _pane->controller()->model();
    const int row = model->rowOfId(messageId);
    return row < 0 ? Json::object() : model->message(row);
}

// Runs an action asked for by a row and shows its failure in a snack bar. The id is taken by value
// because the coroutine can outlive the signal arguments it was started with.
QCoro::Task<> MessageActionsView::run(QString actionId, int64_t messageId) {
    QPointer self(this);
    const Json message = messageById(messageId);
    if (message.empty()) co_return;
    try {
        co_await _actions->action(actionId, message);
    } catch (...) {
        // The view may have been destroyed during the await, so self is tested before the member
        // _pane is read.
        if (self && _pane) {
            if (OverlayLayer *layer = OverlayLayer::of(_pane)) layer->showSnackBar(api::errorText(std::current_exception()));
        }
    }
}

// --- what the dispatcher asks of the view --------------------------------------------------------

QCoro::Task<std::optional<QString>> MessageActionsView::pickEmoji() {
    if (!_pane) co_return std::nullopt;
    // The user may close the pane while the picker is open. The result goes into a local and no
    // member is touched after the await; forward() and confirm() do the same.
    const std::optional<QString> chosen = co_await emoji::pickEmoji(_pane.data(), _session);
    co_return chosen;
}

QCoro::Task<> MessageActionsView::showReactions(int64_t messageId) {
    if (!_pane) co_return;
    co_await message_reactions::showMessageReactions(_pane.data(), _session, messageId);
}

QCoro::Task<> MessageActionsView::showReadStatus(int64_t messageId, int64_t senderId) {
    if (!_pane) co_return;
    ChatPaneController *controller = _pane->controller();
    co_await read_receipts::showReadStatus(_pane.data(), _session, controller->id(), messageId, controller->parentId(), senderId);
}

QCoro::Task<> MessageActionsView::linkRecord(int64_t messageId) {
    // Thrown rather than ignored so that the user learns of it: run() turns the exception into a
    // snack bar.
    if (!_hooks.linkRecord) throw StateException(QStringLiteral("Linking a message to a record is not available here."));
    co_await _hooks.linkRecord(messageId);
}

QCoro::Task<bool> MessageActionsView::forward(QList<int64_t> messageIds) {
    if (!_pane) co_return false;
    const bool forwarded = co_await chat_tools::forwardMessages(_pane.data(), _session, std::move(messageIds));
    co_return forwarded;
}

QCoro::Task<bool> MessageActionsView::confirm(QString title, QString text, QString confirmLabel) {
    if (!_pane) co_return false;
    ConfirmDialog::Options options{.title = title, .message = text, .confirmLabel = confirmLabel};
    const bool yes = co_await confirmAction(_pane.data(), std::move(options));
    co_return yes;
}

void MessageActionsView::copyText(const QString &text) {
    QGuiApplication::clipboard()->setText(text);
}

void MessageActionsView::openThread(int64_t messageId) {
    // The signal goes out whether or not a hook is set, so listeners hear of the thread in both
    // cases.
    if (_hooks.openThread) _hooks.openThread(messageId);
    Q_EMIT threadRequested(messageId);
}

bool MessageActionsView::composerBusy() const {
    // Without a hook the composer counts as idle.
    return _hooks.composerBusy && _hooks.composerBusy();
}

void MessageActionsView::edit(const Json &message) {
    if (_hooks.edit) _hooks.edit(message);
}

// --- the hover toolbar ---------------------------------------------------------------------------

void MessageActionsView::selectionChanged() {
    // Runs on every change of the actions, so the rows' ticks follow each toggle, while the bar is
    // created only when selection mode begins and removed only when it ends.
    if (_tile) _tile->setSelection(_actions->selecting(), _actions->selected());
    if (_actions->selecting() && !_bar && _pane) {
        _bar = new MessageSelectionBar(*_actions, _pane);
        Q_EMIT selectionBarChanged(_bar);
    } else if (!_actions->selecting() && _bar) {
        // Later, not now: this runs inside the bar's own buttons ("Cancel selection").
        _bar->hide();
        _bar->deleteLater();
        // Cleared before the signal, so that selection mode starting again gets a new bar instead
        // of the one waiting for deletion.
        _bar = nullptr;
        Q_EMIT selectionBarChanged(nullptr);
    }
    // Removes the toolbar already shown; offersToolbar() refuses new ones as long as selection
    // mode lasts.
    if (_actions->selecting()) dropHover();
}

// Takes the current toolbar away at once and sweeps up those left over from earlier rows. It is
// moved to _fading first, so one loop treats them all alike.
void MessageActionsView::dropHover() {
    // Later, not now: this may run inside the toolbar's own menu or button (a chosen "Select
    // messages" starts selection mode, which takes the toolbar away).
    if (_hover) _fading << _hover;
    _hover = nullptr;
    _hoverIndex = QPersistentModelIndex();
    QList<QPointer<DesktopMessageHover>> running;
    for (const QPointer<DesktopMessageHover> &toolbar : std::as_const(_fading)) {
        if (!toolbar) continue;
        toolbar->dismiss();
        // A toolbar whose action still runs is dismissed but kept, and is looked at again on the
        // next dropHover(). With A busy and B idle, B is scheduled for deletion and A stays in
        // _fading.
        if (toolbar->busy()) running << toolbar;
        else toolbar->deleteLater();
    }
    _fading = running;
}

void MessageActionsView::forwardWheel(QWheelEvent *wheel) {
    if (!_list) return;
    QWidget *viewport = _list->viewport();
    const QPointF global = wheel->globalPosition();
    // A new event is needed because the original's local position is relative to the toolbar; the
    // viewport needs its own coordinates for the same global point.
    QWheelEvent forwarded(viewport->mapFromGlobal(global), global, wheel->pixelDelta(), wheel->angleDelta(),
                          wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
    QCoreApplication::sendEvent(viewport, &forwarded);
}

// Moves the event filters and connections from the old list to the pane's current one. The old
// list is released before _list is overwritten; otherwise its scrolling and focus signals would
// still act on the new list.
void MessageActionsView::attachList() {
    if (!_pane) return;
    AnchoredMessageList *list = _pane->list();
    if (list == _list) return;
    if (_list) {
        _list->viewport()->removeEventFilter(this);
        _list->removeEventFilter(this);
        disconnect(_list, nullptr, this, nullptr);
    }
    _list = list;
    // The stored position belongs to the old viewport, and a scroll of the new list would raise a
    // toolbar from it.
    _pointer.reset();
    dropHover();
    if (_cards) {
        _cards->close();
        _cards->setList(_list);
    }
    if (!_list) return;
    _list->viewport()->installEventFilter(this);
    _list->installEventFilter(this);
    connect(_list, &AnchoredMessageList::scrolled, this, &MessageActionsView::listScrolled);
    connect(_list, &AnchoredMessageList::currentChanged, this, [this](const QModelIndex &index) {
        // A current row that changes while the focus is elsewhere raises no toolbar; only keyboard
        // movement within the list should.
        if (_list && _list->hasFocus()) hoverRow(index, false);
    });
}

// Excludes rows that are no ordinary, sent message: deleted or pending ones, those without a
// positive id, and system and call entries.
bool MessageActionsView::offersToolbar(const Json &message) const {
    const JsonValues values(message);
    const QString type = values.text("type");
    return !message.empty() && !values.flag("deleted") && !values.flag("_pending") && values.number("id") > 0 &&
           type != QLatin1String("system") && type != QLatin1String("call") && !_actions->selecting();
}

// Makes the given row the one with the toolbar. The pointer argument says why: true for the mouse,
// false for keyboard focus. The toolbar tracks the two reasons separately, so the mouse leaving
// does not clear the focus reason. An invalid index only retires the current toolbar.
void MessageActionsView::hoverRow(const QModelIndex &index, bool pointer) {
    if (!_pane || !_list || !_tile || !theme::desktopLayout(_pane)) return;
    const QPersistentModelIndex next(index);
    // On the same row the existing toolbar just gets its reason renewed. The index is persistent,
    // so the comparison still holds after rows were inserted above.
    if (next == _hoverIndex && _hover) {
        pointer ? _hover->setMessageHovered(true) : _hover->setFocused(true);
        return;
    }
    // The previous toolbar fades out on its own timer, unless its action still runs.
    if (_hover) {
        QPointer<DesktopMessageHover> old = _hover;
        old->setMessageHovered(false);
        old->setFocused(false);
        if (!old->counted() && !old->busy()) {
            old->deleteLater();
        } else {
            // Deletion waits until the toolbar reports that it no longer counts. If its action is
            // still running at that moment, it stays in _fading and a later dropHover() or the
            // destructor removes it.
            connect(old, &DesktopMessageHover::countedChanged, old, [old](bool counted) {
                if (!counted && old && !old->busy()) old->deleteLater();
            });
            // Entries turn null when their toolbar is deleted; dropping them here keeps the list
            // from growing with every row crossed.
            _fading.removeAll(nullptr);
            _fading << old;
        }
        _hover = nullptr;
    }
    // Recorded even when no toolbar follows. The shortcut above also requires _hover, so a row
    // refused now, such as a pending message, is examined again on the next mouse move.
    _hoverIndex = next;
    if (!index.isValid()) return;
    const Json message = _pane->controller()->model()->message(index.row());
    if (!offersToolbar(message)) return;
    const ChatMessageDelegate::Context &context = _tile->context();
    DesktopMessageHover::Options options;
    options.message = message;
    options.mine = JsonValues(JsonValues(message).obj("author")).number("id") == context.userId;
    options.canManage = context.canManage;
    options.canPost = context.canPost;
    options.member = context.member;
    options.topLevel = context.topLevel;
    options.compact = context.compact;
    options.moreActions = _tile->desktopActions(message);
    options.clock = &_session.clock();
    QPointer self(this);
    const int64_t id = JsonValues(message).number("id");
    // Captures the id rather than the message, so the action gets the message as it is when the
    // button is pressed, with any edit made since the toolbar appeared.
    _hover = new DesktopMessageHover(_pane->window(), std::move(options), [self, id](QString actionId) -> QCoro::Task<> {
        if (!self) return async::done();
        return self->_actions->action(std::move(actionId), self->messageById(id));
    });
    // A wheel over it scrolls the list, as over the row it stands on.
    _hover->installEventFilter(this);
    // Leaving the window (another application, a dialog) takes the toolbar away: the pointer's
    // leaving would not be seen while the window is inactive.
    if (QWidget *window = _pane->window(); window != _window) {
        // The pane may have moved to another window since the last toolbar; only the current one
        // is watched.
        if (_window) _window->removeEventFilter(this);
        _window = window;
        _window->installEventFilter(this);
    }
    // Its buttons float over the row: Tab reaches them right after the list.
    focus_order::chain(QList<QWidget *>{_list} + focus_order::stopsIn(_hover));
    placeHover();
    pointer ? _hover->setMessageHovered(true) : _hover->setFocused(true);
}

// Puts the toolbar back on its row after a scroll, a change in the timeline or a change of the
// controller.
void MessageActionsView::placeHover() {
    if (!_hover || !_list || !_pane) return;
    // The persistent index turns invalid when its row is removed. Both reasons are withdrawn,
    // which lets the toolbar fade instead of standing over another message.
    if (!_hoverIndex.isValid()) {
        _hover->setMessageHovered(false);
        _hover->setFocused(false);
        return;
    }
    // The toolbar stays over the list: a row out of its viewport (laid out in the margin, or not
    // at all) has none drawn.
    QWidget *viewport = _list->viewport();
    // The toolbar lives in window coordinates, so the list's rectangles are mapped there: with the
    // viewport at (300, 120), a row at (0, 40) lands at (300, 160).
    const QRect area(viewport->mapTo(_pane->window(), QPoint()), viewport->size());
    const QRect row = _list->rowRect(_hoverIndex);
    const QRect message = row.isEmpty() ? QRect() : QRect(viewport->mapTo(_pane->window(), row.topLeft()), row.size());
    _hover->setMessageRect(message, area);
}

void MessageActionsView::listScrolled() {
    // Scrolling moves the rows without a mouse move event, so the last known pointer position is
    // tested again. It is empty when the pointer is outside the viewport.
    if (_pointer && _list) {
        // The rows moved under a pointer that did not: the toolbar of the row that went from under
        // it goes at once (it would stand over another row while fading), unless its action runs.
        const QModelIndex under = _list->indexAt(*_pointer);
        if (_hover && QPersistentModelIndex(under) != _hoverIndex && !_hover->busy()) dropHover();
        hoverRow(under, true);
    }
    // Still needed after hoverRow(), which does not reposition the toolbar of an unchanged row,
    // and for a toolbar raised by the keyboard.
    placeHover();
}

// Watches the pane, its window, the toolbars, the list and its viewport. Events pass on to their
// receiver except a wheel over a toolbar and an Escape the toolbar used. The first three tests
// come before the check for a list because they concern the pane, the window and the toolbars.
bool MessageActionsView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _pane && event->type() == QEvent::Hide) dropHover();
    // A menu taking the activation (the toolbar's own React or "More actions") is part of using
    // the toolbar, not leaving the window.
    if (watched == _window && event->type() == QEvent::WindowDeactivate && !QApplication::activePopupWidget())
        dropHover();
    if (event->type() == QEvent::Wheel && qobject_cast<DesktopMessageHover *>(watched)) {
        forwardWheel(static_cast<QWheelEvent *>(event));
        // Stops the toolbar from handling the wheel as well. The forwarded copy passes through
        // this filter again, but with the viewport as its receiver, so it is not forwarded twice.
        return true;
    }
    if (!_list) return QObject::eventFilter(watched, event);
    if (watched == _list->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // Kept in viewport coordinates, the ones indexAt() expects when listScrolled() uses it
            // later.
            _pointer = mouse->position().toPoint();
            hoverRow(_list->indexAt(*_pointer), true);
            break;
        }
        case QEvent::Leave:
            // Without this, a wheel or keyboard scroll after the pointer left would bring up a
            // toolbar at its last position.
            _pointer.reset();
            if (_hover) _hover->setMessageHovered(false);
            if (_tile) _tile->pointerLeft();
            break;
        default:
            break;
        }
    } else if (watched == _list) {
        if (event->type() == QEvent::FocusOut && _hover) _hover->setFocused(false);
        // Returning to the list by keyboard shows the toolbar for its current row, with no pointer
        // involved.
        if (event->type() == QEvent::FocusIn) hoverRow(_list->currentIndex(), false);
        // escape() is asked last, so it is called only for an Escape press with a toolbar present.
        // When it returns false, the key goes on to the list.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && _hover &&
            _hover->escape()) {
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
