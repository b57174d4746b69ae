#pragma once
// Live documents and the notices that keep them fresh.
//  - ResourceUpdate: "something under these paths changed", sent by the session on realtime events,
//    delivered outbox entries, read-state changes and refreshes;
//  - Resource: the JSON document of one API path of one account, shown from the device copy at
//    once, reloaded on notices and on a poll interval, unchanged replies kept out of sight;
//  - refresh::resourcePollInterval, refresh::sameJson: the rules both follow.

#include "core/account/chat_paths.h"
#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/base/query.h"

#include <QMetaType>
#include <QPointer>
#include <QSet>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

// A change notice. Immutable once made; build one with the named constructors.
class ResourceUpdate {
public:
    // Every path of the account (a refresh).
    static ResourceUpdate everything() { return ResourceUpdate(std::nullopt, false, nullptr); }
    // Every chat path (the realtime connection (re)subscribed).
    static ResourceUpdate allChat() { return ResourceUpdate(std::nullopt, true, nullptr); }
    // The chat paths of one conversation, the conversation list and the chat paths of no
    // particular conversation (a new message in it).
    static ResourceUpdate conversation(int64_t conversationId) {
        return ResourceUpdate(conversationId, true, nullptr);
    }
    // Exactly these paths, compared without their queries.
    static ResourceUpdate exactly(QSet<QString> paths);

    ResourceUpdate() = default; // every path, like everything()

    const std::optional<int64_t> &conversationId() const { return _conversationId; }
    bool chat() const { return _chat; }
    // The exact paths (without queries), or null when the notice is not about exact paths.
    const QSet<QString> *paths() const { return _paths.get(); }

    // Whether a resource of this path (a query is ignored) must reload.
    bool affects(const QString &path) const;
    // The same for a path already without its query (what a resource keeps at hand).
    bool affectsPathPart(const QString &pathPart) const;

private:
    ResourceUpdate(std::optional<int64_t> conversationId, bool chat, std::shared_ptr<const QSet<QString>> paths)
        : _conversationId(conversationId), _chat(chat), _paths(std::move(paths)) {}

    std::optional<int64_t> _conversationId;
    bool _chat = false;
    std::shared_ptr<const QSet<QString>> _paths;
};
Q_DECLARE_METATYPE(ResourceUpdate)

namespace refresh {

inline constexpr auto kChatPrefix = chat_paths::kChatPrefix;
inline constexpr auto kConversationsPath = chat_paths::kConversationsPath;
// The most messages one back-fill page asks for.
inline constexpr int kBackfillPageSize = 100;

// How long a resource of the path waits between polls: 6 s while offline, else by the path (its
// query ignored) and, for chat paths, by the health of the realtime connection.
std::chrono::seconds resourcePollInterval(const QString &path, bool realtimeHealthy, bool offline);

// Deep equality; object key order does not matter, a whole number equals a real number of the
// same value, a map never equals a list.
bool sameJson(const Json &a, const Json &b);
// The same object, or deeply equal.
bool sameJson(const SharedJson &a, const SharedJson &b);

// The path without its query.
QStringView pathPart(const QString &path);

// The path with the parameters set in its query: a parameter already there takes the new value in
// its place, the others are appended in order. Existing parameters are kept as they were written.
QString withQuery(const QString &path, const query::Pairs &parameters);

} // namespace refresh

struct ResourceOptions {
    // Load through Session::cached (device copy, offline fallback) and show the device copy before
    // the first reply.
    bool cache = false;
    // Keep polling and reacting while the account is not in front and nobody shows it.
    bool background = false;
    // The document is a chat message list ({"messages": ascending by id, "has_more"}): a new page
    // is joined to the shown list instead of replacing it.
    bool messageStream = false;
    // With a message list, the most messages kept (the newest).
    std::optional<int> maxMessages{};
    // Whether the owner shows the resource now; none counts as shown.
    std::function<bool()> visibleWhen{};
};

// The live JSON document of one API path. Views connect to changed() and read data(), error(),
// loading(), stale() and offline(). The owner disposes of it (Session::close disposes of its own).
class Resource : public Notifier {
    Q_OBJECT
public:
    Resource(Session &session, QString path, ResourceOptions options = {}, QObject *parent = nullptr);
    ~Resource() override;

    // Loads the path once. Completes when the load has finished (a failure sets error() and does
    // not fail the call), or at once when the resource is dead, the session closed or a load is
    // already running.
    QCoro::Task<> reload();
    // Final: no more loads, notices, polls or signals. A load in flight finishes without effect.
    void dispose();
    // Shows a document the owner already holds (a newer copy of the same list) as if it had loaded,
    // when nothing is shown yet; the loads go on as usual and a message stream joins its replies to it.
    void prefill(SharedJson data);
    // Shows a locally changed copy of the shown document at once (a saved edit patched in), without
    // a load; the next reply replaces it as usual.
    void replace(SharedJson data);

    const QString &path() const { return _path; }
    const ResourceOptions &options() const { return _options; }

    // The shown document, or null. The pointer stays the same while replies equal it.
    const SharedJson &data() const { return _data; }
    // The one-line text of the last failure; empty after a success.
    const QString &error() const { return _error; }
    bool loading() const { return _loading; }
    bool alive() const { return _alive; }
    bool busy() const { return _busy; }
    // When the last live reply (neither a device copy nor an offline fallback) was taken in.
    std::optional<qint64> loadedAtMs() const { return _loadedAtMs; }

    // Whether the owner's page is on screen; the owner reloads when it turns true in front.
    bool active() const { return _active; }
    void setActive(bool active) { _active = active; }

    // The shown data is the device copy: offline, or "_cached" before the first reply.
    bool stale() const;
    // The shown data is the device copy (or the kept list) after a failure for lack of network.
    bool offline() const;
    // Whether the resource polls and reacts to notices now.
    bool autoRefresh() const;

Q_SIGNALS:
    // At the end of every load, successful or not, while alive.
    void loaded();

private:
    QCoro::Task<> showSavedCopy();
    // The newest page joined to the shown messages, with any missing ones between fetched.
    QCoro::Task<Json> joinNewestPage(Json reply);
    void onUpdate(const ResourceUpdate &update);
    void onTick();
    bool sessionOpen() const;
    void startReload();
    void setData(SharedJson data);

    QPointer<Session> _session;
    const QString _path;
    const QString _pathOnly;
    const ResourceOptions _options;
    // Poll intervals of this path, computed once: while realtime is healthy and while it is not.
    const std::chrono::milliseconds _pollHealthy;
    const std::chrono::milliseconds _pollUnhealthy;

    bool _active = true;
    SharedJson _data;
    // The markers of _data, read once when it is set.
    bool _dataOffline = false;
    bool _dataCached = false;
    std::optional<qint64> _loadedAtMs;
    QString _error;
    bool _loading = true;
    bool _alive = true;
    bool _busy = false;
    bool _reloadPending = false;
    bool _offlineFallback = false;
    bool _loadedOnce = false;
    qint64 _lastPollMs = 0;
};
