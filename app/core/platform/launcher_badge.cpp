#include "core/platform/launcher_badge.h"

#include "core/base/async.h"
#include "core/base/errors.h"

#include <algorithm>

// Shared with the updates in the chain, which may outlive the badge: they hold it weakly.
struct LauncherBadge::State {
    Channel channel;
    std::optional<int64_t> count;
    // Updates run one after the other; a failed one does not hold up the next.
    async::WriteChain chain;

    // One update, when its turn has come; nothing once the badge is gone.
    static QCoro::Task<> apply(std::weak_ptr<State> weak, int64_t value) {
        const auto state = weak.lock();
        if (!state || state->count == value) co_return;
        if (!state->channel) {
            throw PlatformException(QStringLiteral("unavailable"), QStringLiteral("No launcher badge is available."));
        }
        const Json arguments{{"count", value}};
        co_await state->channel(QLatin1String(launcher_badge::kMethod), arguments);
        state->count = value;
    }
};

LauncherBadge::LauncherBadge(Channel channel)
    : _state(std::make_shared<State>()) {
    _state->channel = std::move(channel);
}

LauncherBadge::~LauncherBadge() = default;

std::optional<int64_t> LauncherBadge::count() const {
    return _state->count;
}

QCoro::Task<> LauncherBadge::update(int64_t count, bool enabled) {
    return update(count, enabled, UpdateOptions{});
}

QCoro::Task<> LauncherBadge::update(int64_t count, bool enabled, UpdateOptions) {
    const int64_t value = enabled ? std::max<int64_t>(count, 0) : 0;
    const std::weak_ptr<State> weak = _state;
    return _state->chain.enqueue([weak, value] { return State::apply(weak, value); });
}
