#include "core/chat/display_preference.h"

#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/debug_log.h"
#include "core/base/errors.h"
#include "core/base/local_time.h"
#include "core/store/storage.h"

#include <QDateTime>
#include <QPointer>
#include <exception>
#include <string>
#include <unordered_map>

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

std::optional<QDateTime> createdAt(const Json &message) {
    const Json &value = JsonValues(message).value("created_at");
    if (!value.is_string()) return std::nullopt;
    // A row's layout reads its own time and its neighbour's several times, and a scroll lays out
    // the same rows again: each text is parsed once. The moment is kept as parsed, so the local
    // zone is applied afresh on every call and a zone change still shows.
    thread_local std::unordered_map<std::string, std::optional<QDateTime>> parsed;
    const std::string &text = value.get_ref<const std::string &>();
    auto found = parsed.find(text);
    if (found == parsed.end()) {
        if (parsed.size() >= 4096) parsed.clear();
        found = parsed.emplace(text, api::isoTime(json::toQString(text))).first;
    }
    if (!found->second) return std::nullopt;
    // Converted through the zone's cached offsets, not by asking the C library per call.
    return local_time::of(*found->second);
}

namespace {

bool blockStandsApart(const JsonValues &message) {
    const QString type = message.text("type");
    return message.flag("deleted") || (!type.isEmpty() && type != QLatin1String("text"));
}

} // namespace

bool startsMessageBlock(const Json &message, const Json *previous) {
    if (!previous) return true;
    const JsonValues current(message);
    const JsonValues before(*previous);
    if (blockStandsApart(current) || blockStandsApart(before)) return true;
    const int64_t author = JsonValues(current.value("author")).number("id");
    if (author == 0 || author != JsonValues(before.value("author")).number("id")) return true;
    const auto at = createdAt(message);
    const auto earlier = createdAt(*previous);
    if (!at || !earlier) return true;
    if (at->date() != earlier->date()) return true;
    const qint64 gap = earlier->msecsTo(*at);
    return gap < 0 || gap >= 300'000;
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
        // Unreadable: the layout stays as it is.
        debug_log::line(QStringLiteral("Chat display preference could not be loaded: ") +
                        api::errorText(std::current_exception()));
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
    if (_disposed) return async::done();
    const bool changed = mode != _mode;
    _mode = mode;
    _settled = true;
    if (changed) notifyChanged();
    // Writes go one after another, so the last choice is the one stored.
    Store *store = &_store;
    const QString name = chat_display::name(mode);
    return _writes.enqueue([store, name]() -> QCoro::Task<> { return writeMode(*store, name); });
}

QCoro::Task<> ChatDisplayPreference::writeMode(Store &store, QString name) {
    const QString key = QLatin1String(chat_display::kKey);
    try {
        co_await store.write(key, name);
    } catch (...) {
        debug_log::line(QStringLiteral("Chat display preference could not be saved: ") +
                        api::errorText(std::current_exception()));
        throw;
    }
}

void ChatDisplayPreference::dispose() {
    _disposed = true;
}
