#include "core/chat/display_preference.h"

#include "core/base/async.h"
#include "core/store/storage.h"

#include <QPointer>

namespace chat_display {

QString name(ChatDisplayMode mode) {
    return mode == ChatDisplayMode::compact ? QStringLiteral("compact") : QStringLiteral("expanded");
}

std::optional<ChatDisplayMode> fromName(const QString &name) {
    for (const auto mode : kModes) {
        if (chat_display::name(mode) == name) return mode;
    }
    return std::nullopt;
}

QString label(ChatDisplayMode mode) {
    return mode == ChatDisplayMode::compact ? QStringLiteral("Compact") : QStringLiteral("Expanded");
}

QString description(ChatDisplayMode mode) {
    return mode == ChatDisplayMode::compact ? QStringLiteral("One flat column, grouped by sender")
                                            : QStringLiteral("Bubbles, with your messages on the right");
}

} // namespace chat_display

ChatDisplayPreference::ChatDisplayPreference(Store &store, QObject *parent) : Notifier(parent), _store(store) {
    async::spawn(readStored());
}

ChatDisplayPreference::~ChatDisplayPreference() = default;

QCoro::Task<> ChatDisplayPreference::readStored() {
    QPointer self(this);
    std::optional<QString> stored;
    try {
        stored = co_await _store.read(QLatin1String(chat_display::kKey));
    } catch (...) {
        // Unreadable: the layout stays expanded.
    }
    // A choice made meanwhile is newer than anything stored.
    if (!self || _disposed || _settled) co_return;
    _settled = true;
    const auto mode = stored ? chat_display::fromName(*stored) : std::nullopt;
    if (!mode || *mode == _mode) co_return;
    _mode = *mode;
    notifyChanged();
}

QCoro::Task<> ChatDisplayPreference::setMode(ChatDisplayMode mode) {
    const bool changed = mode != _mode;
    _mode = mode;
    _settled = true;
    auto writing = _store.write(QLatin1String(chat_display::kKey), chat_display::name(mode));
    if (changed && !_disposed) notifyChanged();
    return writing;
}

void ChatDisplayPreference::dispose() {
    _disposed = true;
}
