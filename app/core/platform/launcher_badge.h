#pragma once
// The unread count on the application's launcher icon. The notification hub sends it on every
// platform; it reaches the icon through the native channel's "badge" method, which nothing answers
// on the desktop, so the call fails there and the failure is dropped.

#include "core/base/json.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace launcher_badge {

inline constexpr auto kMethod = "badge";

} // namespace launcher_badge

class LauncherBadge {
public:
    // Calls a method on the native channel "co.sevrand.orvel/native" with its arguments.
    using Channel = std::function<QCoro::Task<Json>(QString method, Json arguments)>;

    // Passed by the hub; they do not change what is sent.
    struct UpdateOptions {
        Json accounts = Json::array();
        bool preview = true;
        bool sound = true;
    };

    // Without a channel (the desktop) every call fails as the missing native side would.
    explicit LauncherBadge(Channel channel = {});
    ~LauncherBadge();
    LauncherBadge(const LauncherBadge &) = delete;
    LauncherBadge &operator=(const LauncherBadge &) = delete;

    // Queued after the previous update. Sends the count (below 0 counts as 0) when enabled, else 0,
    // unless it equals the last count sent. Fails when the channel call fails; the count sent is
    // then unchanged and the next update runs all the same.
    QCoro::Task<> update(int64_t count, bool enabled);
    QCoro::Task<> update(int64_t count, bool enabled, UpdateOptions options);

    // The last count the channel took; none before the first.
    std::optional<int64_t> count() const;

private:
    struct State;
    std::shared_ptr<State> _state;
};
