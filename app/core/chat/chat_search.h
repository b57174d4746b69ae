#pragma once
// One chat search of one account: a query, three result categories (messages, people, groups)
// loaded one at a time on demand, typing debounced by 300 ms, replies to an older query dropped,
// and the opening of a hit, which resolves it to a conversation. The main window's inbox keeps one
// unscoped controller; the in-conversation search makes one scoped to a conversation, which
// searches its messages only.
//
//     ChatSearchController search(session);
//     search.setQuery(text);                                // every keystroke
//     view->setModel(&search.model());                      // the current category's hits
//     if (auto to = co_await search.open(hit)) openChat(to->conversation, to->messageId, ...);
//
// Replies are the server's: a reply that is not a list shows no hits, and a hit without a usable
// id is left out, so nothing malformed reaches a row.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/chat/chat_search_model.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace chat_search {

inline constexpr std::array kCategories{ChatSearchCategory::messages, ChatSearchCategory::people,
                                        ChatSearchCategory::groups};
inline constexpr auto kDebounce = std::chrono::milliseconds(300);
// Longer queries are refused before any request, counted in code points.
inline constexpr int kMaxQueryLength = 255;

inline constexpr auto kSearchPath = "/api/v1/chat/search";
inline constexpr auto kPeoplePath = "/api/v1/chat/people";
inline constexpr auto kOpenChannelsPath = "/api/v1/chat/channels/open";

// "Use 255 characters or fewer."
QString tooLongMessage();
// "This conversation is no longer available."
QString unavailableMessage();

// The groups of the account (the conversations of type "channel", joined) and the open channels
// (not necessarily joined) whose title or topic contains the query, best match first: the title
// equal to the query, then starting with it, then containing it, then a topic-only match; equal
// ranks by title. Direct conversations never appear.
Json searchGroups(const Json &conversations, const Json &openChannels, const QString &query);

// The hits of a reply's list with a usable id (a whole number of at least 1), each id once.
Json usableHits(const Json &list);

} // namespace chat_search

// Where an opened hit leads.
struct ChatSearchDestination {
    Json conversation;
    std::optional<int64_t> messageId;
    // The thread of a reply hit.
    std::optional<int64_t> parentMessageId;
};

class ChatSearchController : public Notifier {
    Q_OBJECT
public:
    explicit ChatSearchController(Session &session, std::optional<int64_t> conversationId = std::nullopt,
                                  QObject *parent = nullptr);
    ~ChatSearchController() override;

    bool scoped() const { return _conversationId.has_value(); }
    const QString &query() const { return _query; }
    ChatSearchCategory category() const { return _category; }
    // The query is not empty.
    bool active() const { return !_query.isEmpty(); }
    // The current category's hits; empty when none.
    Json results() const;
    // The current category's error; empty when none.
    QString error() const;
    // A debounce waits, or the current category's request runs.
    bool loading() const;
    // The current category has a limit and at least that many hits.
    bool limited() const;
    const std::optional<QString> &opening() const { return _opening; }
    const std::optional<QString> &opened() const { return _opened; }
    const QString &openError() const { return _openError; }

    // The current category's hits as rows.
    ChatSearchResultModel &model() { return _model; }
    const ChatSearchResultModel &model() const { return _model; }

    void setQuery(const QString &text);
    void selectCategory(ChatSearchCategory category);
    // Drops the current category's hits and loads it again.
    QCoro::Task<> retry();
    // Resolves the hit to its conversation; none when disposed, when another open runs, when the
    // query or category changed meanwhile, or on failure (then openError() tells).
    QCoro::Task<std::optional<ChatSearchDestination>> open(Json result);
    // "people:12": the category's name and the hit's id.
    QString resultKey(const Json &result) const;
    // Final: replies in flight are dropped, nothing is notified any more.
    void dispose();

private:
    QCoro::Task<> load(ChatSearchCategory category);
    QCoro::Task<Json> request(ChatSearchCategory category, QString query);
    QCoro::Task<Json> openRequest(ChatSearchCategory category, Json result);
    void debounced();
    void showCurrent();
    // Notifies unless disposed.
    void report();

    QPointer<Session> _session;
    std::optional<int64_t> _conversationId;
    QString _query;
    ChatSearchCategory _category = ChatSearchCategory::messages;
    QHash<ChatSearchCategory, Json> _results;
    QHash<ChatSearchCategory, QString> _errors;
    QSet<ChatSearchCategory> _loading;
    async::Debouncer *_debounce;
    bool _pending = false;
    async::Generation _generation;
    bool _disposed = false;
    std::optional<QString> _opening;
    std::optional<QString> _opened;
    QString _openError;
    ChatSearchResultModel _model;
};
