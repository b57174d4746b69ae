/*
 * Builds the context a chat pane's message tile draws with and pushes it again when the pane's
 * state changes. The constructor wires the tile to the pane's model, plain rows and session, sets
 * a first context, then makes it the pane's row delegate. After that the pane controller, the read
 * tracking, the timeline and the display preference share one slot: it computes the whole context
 * afresh, compares it with the last one pushed and stops if they are equal. Signals may therefore
 * arrive often or in any order.
 */
#include "features/chat/message_tile_binding.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/base/api.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/chat_paging.h"
#include "core/chat/chat_timeline.h"
#include "core/chat/display_preference.h"
#include "core/chat/message_model.h"
#include "features/chat/chat_pane.h"
#include "features/chat/message_avatar_hover.h"
#include "features/chat/plain_message_rows.h"
#include "ui/theme.h"

#include <QDesktopServices>

namespace {

// A Context field left out of this comparison would not reach the tile when it alone changes, so a
// new field belongs here as well as in context().
bool sameContext(const ChatMessageDelegate::Context &a, const ChatMessageDelegate::Context &b) {
    return a.userId == b.userId && a.userAvatarUrl == b.userAvatarUrl && a.workspace == b.workspace &&
           a.canManage == b.canManage && a.canPost == b.canPost && a.member == b.member && a.topLevel == b.topLevel &&
           a.compact == b.compact && a.desktop == b.desktop && a.translationAvailable == b.translationAvailable &&
           a.defaultReaction == b.defaultReaction && a.parentId == b.parentId && a.firstUnreadId == b.firstUnreadId &&
           a.highlightedId == b.highlightedId && a.receiptMembers == b.receiptMembers;
}

} // namespace

MessageTileBinding::MessageTileBinding(ChatPane &pane, Session &session)
    : QObject(&pane), _pane(&pane), _session(session), _tile(new ChatMessageDelegate(this)) {
    ChatPaneController *controller = pane.controller();
    QPointer<MessageModel> model = controller->model();
    // The source holds a guarded pointer, so a model that is gone, or a row outside 0 to
    // rowCount() - 1, gives null. Otherwise it returns the address of the model's own message, not
    // a copy.
    _tile->setMessageSource([model](int row) -> const Json * {
        if (!model || row < 0 || row >= model->rowCount()) return nullptr;
        return &model->message(row);
    });
    _tile->setModel(model, MessageModel::KeyRole);
    _tile->setPendingRows(pane.plainRows());
    _tile->setSession(&session);
    connect(controller, &Notifier::changed, this, &MessageTileBinding::refresh);
    // The "New messages" divider and the receipts follow the read state.
    connect(&controller->reads(), &ChatReadTracking::readStateChanged, this, &MessageTileBinding::refresh);
    // The divider stands above the first unread row, which a page or a window can bring.
    connect(&controller->timeline(), &ChatTimeline::messagesChanged, this, &MessageTileBinding::refresh);
    connect(&ChatDisplayPreference::of(session), &Notifier::changed, this, &MessageTileBinding::refresh);
    connect(_tile, &ChatMessageDelegate::linkRequested, this, [](const QUrl &url) { QDesktopServices::openUrl(url); });
    message_avatar_hover::attach(_tile, session);
    // The first context goes in before the pane gets the tile, and _shown keeps it as the baseline
    // for refresh().
    _shown = context();
    _tile->setContext(_shown);
    pane.setRowDelegate(_tile);
}

ChatMessageDelegate::Context MessageTileBinding::context() const {
    ChatMessageDelegate::Context out;
    // The binding is the pane's child and the pointer clears as the pane is destroyed; a late call
    // then gets a default context.
    if (!_pane) return out;
    ChatPaneController *controller = _pane->controller();
    const JsonValues me(_session.me());
    const JsonValues user(me.value("user"));
    out.userId = _session.userId();
    out.userAvatarUrl = user.text("avatar_url");
    out.workspace = workspace_address::of(_session);
    out.canManage = _session.can(QStringLiteral("manage-chat"));
    out.desktop = theme::desktopLayout(_pane);
    // Compact needs both the desktop layout and the preference; a narrow layout ignores the
    // preference.
    out.compact = out.desktop && ChatDisplayPreference::of(_session).mode() == ChatDisplayMode::compact;
    out.translationAvailable =
        JsonValues(JsonValues(JsonValues(me.value("settings")).value("translation"))).flag("available");
    const Json conversation = controller->conversation();
    const JsonValues row(conversation);
    out.canPost = row.flag("can_post");
    // Any one of three signs makes a member: the right to post, a non-empty role, or the user's id
    // in the members list. A reader with can_post false and no role still counts if listed.
    bool member = out.canPost || !row.text("my_role").isEmpty();
    for (const auto &person : row.list("members")) {
        if (JsonValues(person).number("user_id") == out.userId) member = true;
    }
    out.member = member;
    const QString reaction = row.text("default_reaction");
    out.defaultReaction = reaction.isEmpty() ? QStringLiteral("👍") : reaction;
    out.topLevel = !controller->isThread();
    out.parentId = controller->parentId();
    out.firstUnreadId = controller->reads().firstUnread();
    out.highlightedId = controller->paging().windowAnchor();
    // Receipts: the read status's members in the main timeline, the thread document's readers in a
    // thread pane; none while not loaded.
    const Resource *source = out.topLevel ? controller->receipts() : controller->paging().messages();
    // Data that is null or not an object leaves receiptMembers at its default.
    if (source && source->data() && source->data()->is_object()) {
        const Json &data = *source->data();
        out.receiptMembers = api::rows(JsonValues(data).value(out.topLevel ? "members" : "readers"));
    }
    return out;
}

void MessageTileBinding::refresh() {
    ChatMessageDelegate::Context now = context();
    if (sameContext(now, _shown)) return;
    _shown = std::move(now);
    _tile->setContext(_shown);
}
