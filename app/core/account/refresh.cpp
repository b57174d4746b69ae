/*
 * Decides when live JSON documents reload, and carries the reloads out. The session's update and
 * tick signals reach each Resource, which filters them by path, visibility and elapsed time before
 * it spawns reload(). _busy allows one load at a time, and a notice that arrives meanwhile is
 * remembered for a follow-up load. A reply is joined and trimmed if the options ask for it, then
 * compared with the shown document, so an equal one keeps the old pointer. The owner may destroy
 * the resource during a request, so the coroutines check a QPointer after suspending, before they
 * touch members.
 */
#include "core/account/refresh.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"

#include <QStringList>
#include <utility>

namespace refresh {

// The view points into the given string and is valid only as long as that string lives unchanged.
QStringView pathPart(const QString &path) {
    const auto mark = path.indexOf(QLatin1Char('?'));
    return mark < 0 ? QStringView(path) : QStringView(path).left(mark);
}

std::chrono::seconds resourcePollInterval(const QString &path, bool realtimeHealthy, bool offline) {
    using std::chrono::seconds;
    if (offline) return seconds(6);
    // The first match wins, so the order matters: a chat path ending in "/read-status" is polled
    // every 12 s even when realtime is healthy, not every 60 s. The suffix tests need the query
    // removed.
    const QStringView part = pathPart(path);
    if (part.endsWith(QLatin1String("/live"))) return seconds(6);
    if (part.endsWith(QLatin1String("/read-status"))) return seconds(12);
    if (part.contains(QLatin1String("/stickers")) || part.contains(QLatin1String("/emoji"))) return seconds(300);
    if (!part.startsWith(QLatin1String(kChatPrefix))) return seconds(30);
    return realtimeHealthy ? seconds(60) : seconds(6);
}

bool sameJson(const Json &a, const Json &b) {
    return &a == &b || json::same(a, b);
}

bool sameJson(const SharedJson &a, const SharedJson &b) {
    // Also covers two null pointers; a null and a document are never the same.
    if (a == b) return true;
    return a && b && json::same(*a, *b);
}

// Walks the existing items in order, then appends what was not placed. With after=9 and limit=100,
// "/m?limit=50&after=1&after=2" becomes "/m?limit=100&after=9".
QString withQuery(const QString &path, const query::Pairs &parameters) {
    const auto mark = path.indexOf(QLatin1Char('?'));
    const QString base = mark < 0 ? path : path.left(mark);
    const QString existing = mark < 0 ? QString() : path.mid(mark + 1);

    std::vector<bool> placed(parameters.size(), false);
    QStringList items;
    for (const QString &item : existing.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString name = item.section(QLatin1Char('='), 0, 0);
        bool replaced = false;
        for (size_t i = 0; i < parameters.size(); ++i) {
            // Existing items are still encoded, so the parameter's name is compared in its encoded
            // form.
            if (name != query::formComponent(parameters[i].first)) continue;
            // The first occurrence takes the new value; later ones of the same name would contradict it.
            if (!placed[i]) items << query::form({parameters[i]});
            placed[i] = true;
            replaced = true;
            break;
        }
        if (!replaced) items << item;
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (!placed[i]) items << query::form({parameters[i]});
    }
    return items.isEmpty() ? base : base + QLatin1Char('?') + items.join(QLatin1Char('&'));
}

} // namespace refresh

// --- ResourceUpdate ----------------------------------------------------------------------------

ResourceUpdate ResourceUpdate::exactly(QSet<QString> paths) {
    // affectsPathPart() looks up paths without a query, so a path stored with one would never be
    // found.
    QSet<QString> bare;
    bare.reserve(paths.size());
    for (const QString &path : paths) bare.insert(refresh::pathPart(path).toString());
    return ResourceUpdate(std::nullopt, false, std::make_shared<const QSet<QString>>(std::move(bare)));
}

bool ResourceUpdate::affects(const QString &path) const {
    const QStringView part = refresh::pathPart(path);
    // Equal sizes mean there was no query, and the given string is passed on without a copy.
    return affectsPathPart(part.size() == path.size() ? path : part.toString());
}

bool ResourceUpdate::affectsPathPart(const QString &part) const {
    // Tested from the most specific kind of notice to the widest: exact paths ignore the chat
    // fields, and a notice with neither covers everything.
    if (_paths) return _paths->contains(part);
    if (!_chat) return true;
    if (!part.startsWith(QLatin1String(refresh::kChatPrefix))) return false;
    if (!_conversationId) return true;
    if (part == QLatin1String(refresh::kConversationsPath)) return true;

    // A path of one conversation ("/conversations/<digits>" then "/" or the end) concerns that one only.
    static const QLatin1String marker("/conversations/");
    // For conversation 42, "/conversations/42/messages" matches and "/conversations/7" does not.
    // In "/conversations/search" or "/conversations/42x" no whole number follows the marker, so
    // the search goes on; a chat path without any such number counts as affected.
    for (qsizetype at = part.indexOf(marker); at >= 0; at = part.indexOf(marker, at + 1)) {
        const qsizetype start = at + marker.size();
        qsizetype end = start;
        while (end < part.size() && part.at(end).isDigit() && part.at(end).unicode() < 128) ++end;
        if (end == start || (end < part.size() && part.at(end) != QLatin1Char('/'))) continue;
        const auto id = api::tryParseInteger(part.mid(start, end - start).toStdString());
        // A number that cannot be parsed names no conversation, so the notice does not concern it.
        return id && *id == *_conversationId;
    }
    return true;
}

// --- Resource ----------------------------------------------------------------------------------

namespace {

bool marked(const Json &document, const char *marker) {
    if (!document.is_object()) return false;
    const auto found = document.find(marker);
    return found != document.end() && api::flagOf(*found);
}

// Returns a reference into the document, or to a shared empty array when there is no list. The
// document must outlive the reference and keep its list unchanged.
const Json &messagesOf(const Json &document) {
    static const Json empty = Json::array();
    if (!document.is_object()) return empty;
    const auto found = document.find("messages");
    return found != document.end() && found->is_array() ? *found : empty;
}

int64_t idOf(const Json &message) {
    return JsonValues(message).number("id");
}

} // namespace

Resource::Resource(Session &session, QString path, ResourceOptions options, QObject *parent)
    : Notifier(parent)
    , _session(&session)
    , _path(std::move(path))
    , _pathOnly(refresh::pathPart(_path).toString())
    , _options(std::move(options))
    , _pollHealthy(refresh::resourcePollInterval(_path, true, false))
    , _pollUnhealthy(refresh::resourcePollInterval(_path, false, false)) {
    // The initializers above read _path rather than the moved-from parameter, which works because
    // _path is declared before the members derived from it.
    connect(&session, &Session::updates, this, &Resource::onUpdate);
    connect(&session, &Session::ticks, this, &Resource::onTick);
    // The device copy and the first load race; showSavedCopy() gives way if the load finishes
    // first.
    if (_options.cache) async::spawn(showSavedCopy());
    startReload();
}

Resource::~Resource() = default;

bool Resource::sessionOpen() const {
    return _session && !_session->isClosed();
}

void Resource::setData(SharedJson data) {
    // The markers are read here once, so stale() and offline() need no lookup. Every change of
    // _data has to go through this method, and null clears both flags.
    _data = std::move(data);
    _dataOffline = _data && marked(*_data, "_offline");
    _dataCached = _data && marked(*_data, "_cached");
}

bool Resource::stale() const {
    return _dataOffline || _dataCached;
}

bool Resource::offline() const {
    return _dataOffline;
}

bool Resource::autoRefresh() const {
    if (!_alive || !sessionOpen()) return false;
    // A background resource skips the foreground and visibility tests, but still needs an open
    // session.
    if (_options.background) return true;
    return _active && _session->foreground() && (!_options.visibleWhen || _options.visibleWhen());
}

void Resource::startReload() {
    async::spawn(reload());
}

void Resource::dispose() {
    if (!_alive) return;
    // A running load sees this flag when it resumes and then leaves the data and error as they
    // are.
    _alive = false;
    if (_session) _session->disconnect(this);
    disconnect(this, &Notifier::changed, nullptr, nullptr);
    disconnect(this, &Resource::loaded, nullptr, nullptr);
}

void Resource::prefill(SharedJson data) {
    // Shown data wins over a prefill. Once prefilled, showSavedCopy() finds _data set and does not
    // overwrite it.
    if (!_alive || _data || !data) return;
    setData(std::move(data));
    _loading = false;
    notifyChanged();
}

void Resource::replace(SharedJson data) {
    if (!_alive || !data) return;
    setData(std::move(data));
    notifyChanged();
}

void Resource::onUpdate(const ResourceUpdate &update) {
    if (!autoRefresh() || !update.affectsPathPart(_pathOnly)) return;
    if (_busy) {
        // The running request may have been answered before the change, so one more load follows
        // it. Several notices during one load lead to a single extra load.
        _reloadPending = true;
    } else {
        startReload();
    }
}

void Resource::onTick() {
    if (!autoRefresh()) return;
    const auto interval = (_dataOffline || _offlineFallback) ? std::chrono::milliseconds(std::chrono::seconds(6))
                          : _session->realtimeHealthy()      ? _pollHealthy
                                                             : _pollUnhealthy;
    // Measured from the start of the last load, not its end. With a 60 s interval, a load started
    // at 100,000 ms is repeated on the first tick at or after 160,000 ms; during a running load
    // reload() returns at once.
    if (_session->clock().nowMs() - _lastPollMs >= interval.count()) startReload();
}

QCoro::Task<> Resource::showSavedCopy() {
    QPointer self(this);
    std::optional<Json> saved = co_await _session->readCached(_path);
    if (!self || !saved) co_return;
    // Checked again after the wait: a load may have finished, or the owner may have prefilled, and
    // an older device copy must not replace either.
    if (!_alive || !sessionOpen() || _loadedOnce || _data) co_return;
    (*saved)["_cached"] = true;
    setData(json::share(std::move(*saved)));
    notifyChanged();
}

QCoro::Task<Json> Resource::joinNewestPage(Json reply) {
    QPointer self(this);
    // Requires a shown document, which reload() checks. This shared pointer keeps the old list
    // alive while pages are fetched, even if _data is replaced meanwhile.
    const SharedJson shown = _data;
    const QPointer<Session> session = _session;
    const QString path = _path;

    const Json &old = messagesOf(*shown);
    const Json &newest = messagesOf(reply);
    int64_t after = old.empty() ? 0 : idOf(old.back());
    const int64_t last = newest.empty() ? 0 : idOf(newest.back());

    // Messages are missing between the shown list and the newest page: fetch them page by page.
    Json missing = Json::array();
    // Nothing is fetched when the newest page reaches back to the last shown message. With
    // consecutive ids, a list ending at 120 and a newest page of 301 to 350 take pages ending at
    // 220, 320 and then 350 or later.
    if (after >= 1 && !newest.empty() && after < idOf(newest.front())) {
        while (self && _alive && session && !session->isClosed() && after < last) {
            const QString pagePath =
                refresh::withQuery(path, {{QStringLiteral("after"), QString::number(after)},
                                          {QStringLiteral("limit"), QString::number(refresh::kBackfillPageSize)}});
            const Json page = co_await session->client().request(pagePath);
            const Json &messages = messagesOf(page);
            // A page that does not advance past the last id would make the loop ask for it
            // forever.
            if (messages.empty() || idOf(messages.back()) <= after) break;
            for (const auto &message : messages) missing.push_back(message);
            after = idOf(messages.back());
        }
    }

    // Copied, not moved, because the newest list still refers into the reply and is merged below.
    Json joined = reply;
    const auto shownMore = shown->find("has_more");
    // The joined list begins where the shown one began, so whether older messages exist is taken
    // from the shown document, not from the newest page.
    if (shownMore != shown->end() && !shownMore->is_null()) joined["has_more"] = *shownMore;
    joined["messages"] = api::mergeMessages(api::mergeMessages(old, missing), newest);
    co_return joined;
}

QCoro::Task<> Resource::reload() {
    if (!_alive || !sessionOpen() || _busy) co_return;
    QPointer self(this);
    // Set before the first suspension; it is what keeps a second load from starting.
    _busy = true;
    _lastPollMs = _session->clock().nowMs();
    const SharedJson previousData = _data;
    const QString previousError = _error;
    const bool previousLoading = _loading;
    const QPointer<Session> session = _session;
    const bool messageStream = _options.messageStream;
    const auto maxMessages = _options.maxMessages;

    std::exception_ptr failure;
    Json result;
    try {
        if (_options.cache) {
            result = co_await session->cached(_path);
        } else {
            result = co_await session->client().request(_path);
        }
        // Checked before _data is read again; the resource may have been destroyed during the
        // request.
        if (!self) co_return;
        if (messageStream && marked(result, "_offline")) {
            // Keep the shown list as it is, marked offline.
            if (_data) {
                Json kept = *_data;
                kept["_offline"] = true;
                result = std::move(kept);
            }
        } else if (messageStream && _data && !marked(result, "_cached")) {
            // Only a live reply is joined; a reply marked as a device copy replaces the shown list
            // as it is.
            result = co_await joinNewestPage(std::move(result));
        }
        if (maxMessages && result.is_object()) {
            const Json &messages = messagesOf(result);
            // A negative maximum counts as zero; converted directly, it would become a huge limit
            // and nothing would be trimmed.
            const auto limit = static_cast<size_t>(std::max(*maxMessages, 0));
            if (messages.size() > limit) {
                // Keeps the end of the ascending list: of 250 messages with a limit of 200, the
                // first 50 go. They are copied out before the list they come from is overwritten.
                Json newest(messages.end() - static_cast<std::ptrdiff_t>(limit), messages.end());
                result["has_more"] = true;
                result["messages"] = std::move(newest);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return; // destroyed meanwhile: nothing to touch

    if (!failure) {
        if (_alive && sessionOpen()) {
            _offlineFallback = marked(result, "_offline");
            const bool live = !_offlineFallback && !marked(result, "_cached");
            // An equal reply keeps the present pointer, which is what the pointer comparison at
            // the end uses to detect a change.
            if (!_data || !refresh::sameJson(*_data, result)) setData(json::share(std::move(result)));
            if (live) _loadedAtMs = session ? session->clock().nowMs() : _lastPollMs;
            _error.clear();
        }
    } else if (_alive) {
        int status = -1;
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException &error) {
            status = error.status();
        } catch (...) {
        }
        // Status 0 shortens the poll interval to 6 s until a later load ends differently.
        _offlineFallback = status == 0;
        _error = api::errorText(failure);
        // A refusal hides what was shown; other failures keep it.
        if (status > 0) setData(nullptr);
    }

    // Set after failures too, so a slow device copy cannot appear after a refusal has cleared the
    // data.
    _loadedOnce = true;
    // Cleared before the follow-up load, which would otherwise return at once.
    _busy = false;
    if (_reloadPending) {
        _reloadPending = false;
        if (autoRefresh()) startReload();
    }
    if (!_alive) co_return;
    _loading = false;
    Q_EMIT loaded();
    // A slot connected to loaded() may have destroyed the resource.
    if (!self) co_return;
    // The first completed load notifies even when neither data nor error changed, because the
    // loading state did.
    if (_data != previousData || _error != previousError || previousLoading) notifyChanged();
}
