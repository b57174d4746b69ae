#pragma once
// The presence of the other person of every direct conversation in the account's inbox, for the
// dots on the inbox's avatars. Loads after every load of the conversation list and on the session's
// tick at most every 12 s, in requests of at most 200 ids, and only while the owner wants it (the
// chat page is shown) and the account is in front. A failed request clears every status until the
// next load succeeds. Statuses are the server's words: the client shows any text it gets and counts
// a missing one as "offline".
//
//     ChatPresence presence(session, [page] { return page && page->isVisible(); });
//     connect(&presence, &Notifier::changed, view, &InboxView::repaintDots);
//     presence.statusFor(conversation);   // "online", "away", … or none

#include "core/base/json.h"
#include "core/base/notifier.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class Resource;
class Session;

namespace chat_presence {

inline constexpr auto kPath = "/api/v1/chat/presence";
inline constexpr int kBatch = 200;
inline constexpr auto kTickInterval = std::chrono::seconds(12);
inline constexpr auto kOffline = "offline";

// The status as a label: trimmed, its first letter in upper case; empty for none or blank text.
QString presenceLabel(const std::optional<QString> &status);

} // namespace chat_presence

class ChatPresence : public Notifier {
    Q_OBJECT
public:
    ChatPresence(Session &session, std::function<bool()> shouldLoad, QObject *parent = nullptr);
    ~ChatPresence() override;

    // The direct peer of a conversation ("peer_id" of a "direct" one that is no self note, above 0).
    static std::optional<int64_t> peer(const Json &conversation);
    std::optional<QString> statusFor(const Json &conversation) const;
    const QHash<int64_t, QString> &statuses() const { return _statuses; }
    bool loading() const { return _loading; }

    QCoro::Task<> reload();
    // Final: no more loads or notifications.
    void dispose();

private:
    void update();
    void replace(QHash<int64_t, QString> statuses);
    bool open() const;

    QPointer<Session> _session;
    std::function<bool()> _shouldLoad;
    QPointer<Resource> _inbox;
    QHash<int64_t, QString> _statuses;
    bool _alive = true;
    bool _loading = false;
    bool _loadAgain = false;
    std::optional<qint64> _lastLoadMs;
    QMetaObject::Connection _refresh;
    QMetaObject::Connection _tick;
};
