/*
 * Keeps one page per conversation in a stacked layout, with the bookkeeping in a vector ordered by
 * last use. show() takes a conversation's entry out or builds one, puts it last, trims the front
 * and ends in updateScopes(), which raises the last page and tells each scope whether its pane may
 * run. Parent scope changes and this widget's show event lead to updateScopes() too, while memory
 * pressure first discards all but the last entry. Since "current" is simply the last entry, code
 * that reorders the vector must call updateScopes() afterwards.
 */
#include "features/chat/recent_chat_panes.h"

#include "core/base/api.h"
#include "features/chat/chat_pane.h"
#include "ui/app_navigation.h"

#include <QEvent>
#include <QStackedLayout>

RecentChatPanes::RecentChatPanes(Session &session, MemoryPressure *pressure, QWidget *parent)
    : QWidget(parent), _session(session) {
    setObjectName(QStringLiteral("recentChatPanes"));
    auto *stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    if (pressure) connect(pressure, &MemoryPressure::pressure, this, &RecentChatPanes::memoryPressure);
}

RecentChatPanes::~RecentChatPanes() {
    // Panes close with their pages, newest last, before the host's children go in any order.
    for (Kept &kept : _panes) delete kept.host;
    _panes.clear();
}

// Moves the conversation to the end of the list, so the front is what goes when the list is too
// long. With 1, 2, 3 kept, showing 2 gives 1, 3, 2; showing 4 after that drops 1 and leaves 3, 2,
// 4.
void RecentChatPanes::show(const Request &request) {
    const int64_t conversationId = JsonValues(request.conversation).number("id");
    const bool target = request.message.has_value() || request.parentId.has_value();
    Kept current;
    for (auto it = _panes.begin(); it != _panes.end(); ++it) {
        if (it->conversationId != conversationId) continue;
        // Copied out before the erase, which invalidates the iterator; the loop must end right
        // after.
        current = *it;
        _panes.erase(it);
        break;
    }
    if (!current.pane) {
        current.conversationId = conversationId;
        current.host = new QWidget(this);
        current.host->setObjectName(QStringLiteral("recentPane-") + QString::number(conversationId));
        auto *column = new QStackedLayout(current.host);
        column->setContentsMargins(0, 0, 0, 0);
        // The scope goes onto the host before the pane is built inside it and starts inactive, so
        // a new pane does not run until updateScopes() has put its page on screen.
        current.scope = AppNavigationScope::install(current.host, {.active = false});
        current.pane = new ChatPane(_session,
                                    {.conversation = api::object(request.conversation),
                                     .message = target ? request.message : std::nullopt,
                                     .thread = target ? request.parentId : std::nullopt,
                                     .openSerial = request.openSerial},
                                    current.host);
        column->addWidget(current.pane);
        static_cast<QStackedLayout *>(layout())->addWidget(current.host);
    } else if (target) {
        // A new target opens the kept pane anew around it; without one it stays exactly as it was.
        current.pane->retarget(request.message, request.parentId, request.openSerial);
    }
    // Added before trimming, so the entry just shown is last and cannot be the one dropped.
    _panes.push_back(current);
    while (_panes.size() > std::size_t(kMaxPanes)) {
        drop(_panes.front());
        _panes.erase(_panes.begin());
    }
    updateScopes();
}

ChatPane *RecentChatPanes::current() const { return _panes.empty() ? nullptr : _panes.back().pane; }

QList<ChatPane *> RecentChatPanes::panes() const {
    QList<ChatPane *> out;
    for (const Kept &kept : _panes) out << kept.pane;
    return out;
}

ChatPane *RecentChatPanes::paneOf(int64_t conversationId) const {
    for (const Kept &kept : _panes) {
        if (kept.conversationId == conversationId) return kept.pane;
    }
    return nullptr;
}

AppNavigationScope *RecentChatPanes::scopeOf(const ChatPane *pane) const {
    for (const Kept &kept : _panes) {
        if (kept.pane == pane) return kept.scope;
    }
    return nullptr;
}

// Deleting the host takes the pane with it as a child. The entry is only blanked, so the caller
// must still remove it from the list.
void RecentChatPanes::drop(Kept &kept) {
    kept.host->hide();
    delete kept.host;
    kept = {};
}

void RecentChatPanes::memoryPressure() {
    if (_panes.size() <= 1) return;
    Kept current = _panes.back();
    _panes.pop_back();
    for (Kept &kept : _panes) drop(kept);
    _panes = {current};
    updateScopes();
}

void RecentChatPanes::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The page around this host may have found its place after the host was made.
    updateScopes();
}

// Recomputes every scope from the enclosing one. The lookup starts at the parent widget, and a
// pane is active only when it is the last entry and the enclosing scope, if there is one, is
// active.
void RecentChatPanes::updateScopes() {
    AppNavigationScope *outer = parentWidget() ? AppNavigationScope::maybeOf(parentWidget()) : nullptr;
    if (outer != _outer) {
        // Without this, a scope left behind after a move to another parent would go on triggering
        // updates here.
        if (_outer) disconnect(_outer, nullptr, this, nullptr);
        _outer = outer;
        if (outer) connect(outer, &AppNavigationScope::changed, this, &RecentChatPanes::updateScopes);
    }
    auto *stack = static_cast<QStackedLayout *>(layout());
    for (std::size_t i = 0; i < _panes.size(); ++i) {
        Kept &kept = _panes[i];
        const bool isCurrent = i + 1 == _panes.size();
        AppNavigationScope::Values values{
            .active = isCurrent && (!outer || outer->active()),
            .current = !outer || outer->current(),
        };
        if (outer) {
            values.backToApp = outer->values().backToApp;
            values.openForwardedChat = outer->values().openForwardedChat;
        }
        // The hidden pages first: a pane that leaves the screen stops before the next one starts.
        if (!isCurrent) {
            kept.host->setFocusPolicy(Qt::NoFocus);
            kept.scope->update(values);
        }
    }
    if (!_panes.empty()) {
        Kept &shown = _panes.back();
        stack->setCurrentWidget(shown.host);
        AppNavigationScope::Values values{.active = !outer || outer->active(), .current = !outer || outer->current()};
        if (outer) {
            values.backToApp = outer->values().backToApp;
            values.openForwardedChat = outer->values().openForwardedChat;
        }
        // Activated after its page is raised, so the pane starts working when it is already the
        // visible one.
        shown.scope->update(values);
    }
}
