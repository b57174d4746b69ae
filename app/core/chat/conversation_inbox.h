#pragma once
// The account's conversation inbox as the chat screens use it: the session's conversation list
// resource kept as a list model (ConversationListModel), and the row actions (favourite, mute,
// mark read or unread, leave) that show at once, are sent, and are undone when the server refuses
// them. Screens read the model and call the controller; only the controller talks to the server.
//
//     ConversationInbox inbox(session);
//     view->setModel(&inbox.model());                       // through a ConversationFilterModel
//     co_await inbox.run(id, QStringLiteral("mute"));       // throws the failure after the roll-back
//
// The rules a row is shown and filtered by live here too, in conversation_inbox::.

#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/chat/conversation_list_model.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Resource;
class Session;

namespace conversation_inbox {

enum class Filter { all = 0, unread = 1, favourites = 2, groups = 3 };
inline constexpr std::array kFilters{Filter::all, Filter::unread, Filter::favourites, Filter::groups};
// "All", "Unread", "Favourites", "Groups".
QString filterLabel(Filter filter);

// The conversation maps of an inbox document; an empty list without one.
Json conversationsOf(const Json *document);
bool passes(const Json &conversation, Filter filter);

// The direct peer of a conversation: "peer_id" of a "direct" conversation that is not a self note,
// when above 0.
std::optional<int64_t> peerOf(const Json &conversation);
// The second line's text: "preview", or "topic" when "preview" is absent or null.
QString previewOf(const Json &conversation);
// The day of "last_message_at" in local time as month abbreviation and day; empty when it does not
// parse.
QString rowDate(const QString &isoTime);

struct MenuEntry {
    QString label;
    QString action; // "favorite", "mute", "read", "unread", "leave"
};
// The row menu for the row's current values.
std::vector<MenuEntry> menuEntries(const Json &conversation);
// The row as it shows the moment the action is chosen ("leave" changes nothing).
Json optimistic(Json conversation, const QString &action);

} // namespace conversation_inbox

class ConversationInbox : public Notifier {
    Q_OBJECT
public:
    // Follows the session's conversation list from now on; the model holds its rows at once.
    explicit ConversationInbox(Session &session, QObject *parent = nullptr);
    ~ConversationInbox() override;

    ConversationListModel &model() { return _model; }
    const ConversationListModel &model() const { return _model; }

    // The list resource's state, for the notices and the progress line; changed() tells when it moves.
    bool loading() const;
    QString error() const;
    bool offline() const;
    // Whether the resource has had data (a device copy or a reply).
    bool hasData() const;

    // Loads the list again; completes when the load finished (a failure shows as error()).
    QCoro::Task<> reload();
    // The same without waiting.
    void startReload();

    // The conversations whose row action is running.
    const QSet<int64_t> &running() const { return _running; }

    // Runs a row action ("favorite", "mute", "read", "unread", "leave") on the conversation: shown
    // at once, posted, then the list reloaded and the whole account refreshed. One action per
    // conversation at a time: false, with nothing sent, while one runs. When the post or the reload
    // fails the row is put back (unless newer inbox data replaced it meanwhile) and the failure is
    // thrown.
    QCoro::Task<bool> run(int64_t id, QString action);

Q_SIGNALS:
    // Leaving the conversation succeeded and the list has reloaded.
    void left(int64_t id);

private:
    void documentChanged();
    Resource *resource() const;

    QPointer<Session> _session;
    ConversationListModel _model;
    // The document the model holds, to tell new data from a notice about the same data.
    SharedJson _document;
    QSet<int64_t> _running;
};
