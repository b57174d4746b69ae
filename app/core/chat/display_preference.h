#pragma once
// How chat conversations are laid out, one choice for every account of the device: bubbles with
// the user's own messages on the right ("expanded") or one flat column grouped by sender
// ("compact"). The stored choice is read in the background; until it arrives the layout is
// expanded. Views listen to changed().

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <array>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;
class Store;

enum class ChatDisplayMode { expanded, compact };

namespace chat_display {

// The preferences key, shared by all accounts.
inline constexpr auto kKey = "orvel-chat-display";
// The modes in the order a list offers them.
inline constexpr std::array kModes{ChatDisplayMode::expanded, ChatDisplayMode::compact};

// "expanded" or "compact", the stored form.
QString name(ChatDisplayMode mode);
std::optional<ChatDisplayMode> fromName(const QString &name);
// The dropdown entry: "Expanded", "Compact".
QString label(ChatDisplayMode mode);
// One line telling what the mode looks like.
QString description(ChatDisplayMode mode);

// A message's "created_at" in local time: an ISO 8601 time with or without milliseconds; none when
// it is missing or does not parse. The rows' times, day dividers and blocks all read it so.
std::optional<QDateTime> createdAt(const Json &message);

// Whether the message starts a new visual block after the previous one (none: the first message):
// it does unless both are live text messages of the same author (id not 0), sent on the same local
// day, the later less than 300 s after the earlier; a deleted or non-text message, or a time that
// does not parse, always starts one.
bool startsMessageBlock(const Json &message, const Json *previous);

} // namespace chat_display

class ChatDisplayPreference : public Notifier {
    Q_OBJECT
public:
    // Starts reading the stored mode at once.
    explicit ChatDisplayPreference(Store &store, QObject *parent = nullptr);
    ~ChatDisplayPreference() override;
    // The account's preference, made on first use (chat_module.h plugs it into every session).
    static ChatDisplayPreference &of(Session &session);

    ChatDisplayMode mode() const { return _mode; }
    // Whether the stored mode has been read (or the user chose one first).
    bool settled() const { return _settled; }

    // Shows the mode at once and stores it after the writes before it; completes when stored
    // (fails when the store does; the failure is also written to the debug log). Nothing after
    // dispose().
    QCoro::Task<> setMode(ChatDisplayMode mode);
    // Final: no more notifications; a read still running changes nothing.
    void dispose();

private:
    QCoro::Task<> readStored();
    static QCoro::Task<> writeMode(Store &store, QString name);

    Store &_store;
    ChatDisplayMode _mode = ChatDisplayMode::expanded;
    bool _settled = false;
    bool _disposed = false;
    async::WriteChain _writes;
};
