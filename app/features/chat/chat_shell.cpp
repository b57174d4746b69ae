#include "features/chat/chat_shell.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/chat/chat_client.h"
#include "core/chat/chat_module.h"
#include "features/chat/chat_page.h"
#include "features/chat/chat_screen.h"
#include "features/chat/chat_uploads.h"
#include "features/chat/forward_dialog.h"
#include "features/home/home_screen.h"
#include "features/people/saved_screen.h"

#include <any>

namespace {

const QString kChat = QLatin1String(chat::kAppId);
const QString kSaved = QStringLiteral("saved");

std::optional<int64_t> positive(int64_t value) {
    if (value >= 1) return value;
    return std::nullopt;
}

// Saved messages over the current page; the message the user opens is shown in its conversation
// (the inbox's row when the inbox lists it, else what the saved message says of it).
QCoro::Task<> openSaved(QPointer<HomeScreen> home) {
    if (!home) co_return;
    QPointer<Session> owner(&home->session());
    const ShellModule::Crumbs crumbs{home->homeBreadcrumb()};
    auto pushed = home->pushWithin([owner, crumbs] { return chat_shell::savedScreen(*owner, crumbs); });
    const std::any result = co_await std::move(pushed);
    const Json *message = std::any_cast<Json>(&result);
    if (!home || !owner || !message || !message->is_object()) co_return;
    const JsonValues values(*message);
    const int64_t conversationId = values.number("conversation_id");
    Json conversation = Json{{"id", conversationId}, {"title", values.textUtf8("conversation_title")}};
    if (const SharedJson &inbox = chat::inbox(*owner).data()) {
        for (const Json &row : JsonValues(*inbox).list("conversations")) {
            if (JsonValues(row).number("id") == conversationId) {
                conversation = row;
                break;
            }
        }
    }
    home->openChat(conversation, values.number("id"), positive(values.number("parent_message_id")));
}

// The conversation of a notification, read from the workspace, at its message or thread.
QCoro::Task<> openConversation(QPointer<HomeScreen> home, NotificationTarget target, ShellModule::Current current) {
    if (!home || target.conversationId() < 1) co_return;
    auto reading = chat::conversation(home->session(), target.conversationId());
    const Json conversation = co_await std::move(reading);
    if (!current()) co_return;
    home->openChat(conversation, target.messageId(), target.parentMessageId());
}

// Forwarding from saved messages: the user picks the conversations, and the first one opens.
QCoro::Task<> forwardSaved(QPointer<QWidget> screen, QPointer<Session> account, int64_t messageId) {
    if (!screen || !account) co_return;
    QList<int64_t> messages{messageId};
    co_await chat_tools::forwardMessages(screen, *account, std::move(messages));
}

} // namespace

namespace chat_shell {

QWidget *savedScreen(Session &session, QList<OrvelBreadcrumb> crumbs) {
    auto *screen = new SavedScreen(session, std::move(crumbs));
    const QPointer<QWidget> context(screen);
    const QPointer<Session> account(&session);
    screen->forward = [context, account](int64_t messageId) { return forwardSaved(context, account, messageId); };
    return screen;
}

ShellModule module() {
    // The chat stores and the upload queue its composer feeds, joined to the drafts here.
    ModuleDescriptor core = chat::module();
    core.stores.push_back(chat_uploads::store());
    return {
        .name = QStringLiteral("chat"),
        .core = std::move(core),
        .apps = {kChat, kSaved},
        .openers = {{kChat, [](HomeScreen &home, const WorkspaceApp &) { home.setPage(home::ChatPage); }},
                    {kSaved, [](HomeScreen &home, const WorkspaceApp &) { async::spawn(openSaved(&home)); }}},
        .notifications = {{
            .takes = [](const NotificationTarget &target) { return !target.app(); },
            .open = openConversation,
        }},
        .pages = {{home::ChatPage, [](HomeScreen &home) -> QWidget * { return new ChatPage(home); }}},
        .conversation = [](Session &session, const Json &conversation, std::optional<int64_t> parentId,
                           std::optional<int64_t> messageId) -> QWidget * {
            return new ChatScreen(session, conversation, parentId, messageId);
        },
    };
}

} // namespace chat_shell
