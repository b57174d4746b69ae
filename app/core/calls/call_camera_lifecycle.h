#pragma once
// Whether the local camera of a call or meeting is on, applied one switch at a time. The camera is
// on exactly when the user wants it and the application is resumed (on the desktop it always is).
// A change that arrives while a switch runs is folded into one more switch with the latest values,
// so the media engine never gets overlapping camera switches and no change is lost.

#include "core/base/async.h"

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CallCameraLifecycle {
public:
    // Switches the camera to the state given; owned by the lifecycle's owner.
    using Apply = std::function<QCoro::Task<>(bool on)>;

    explicit CallCameraLifecycle(Apply apply);
    CallCameraLifecycle(const CallCameraLifecycle &) = delete;
    CallCameraLifecycle &operator=(const CallCameraLifecycle &) = delete;

    bool wanted() const { return _state->wanted; }
    bool resumed() const { return _state->resumed; }
    bool dirty() const { return _state->dirty; }
    bool running() const { return _state->running.has_value(); }
    // Written directly by the owner; takes effect at the next synchronisation.
    void setWantedFlag(bool wanted) { _state->wanted = wanted; }
    void setResumedFlag(bool resumed) { _state->resumed = resumed; }

    // Sets the wish and synchronises.
    QCoro::Task<> setWanted(bool wanted);
    // The application's state (Qt::ApplicationActive is resumed); synchronises.
    QCoro::Task<> lifecycle(Qt::ApplicationState state);
    // Marks a change and returns the running drain (starting one when none runs). Every caller of
    // one drain gets its outcome, and the drain has applied the caller's change when it completes.
    QCoro::Task<> sync();
    // Camera off at the next switch, without starting one.
    void reset();

private:
    struct State {
        Apply apply;
        bool wanted = false;
        bool resumed = true;
        bool dirty = false;
        std::optional<async::Completer<>> running;
    };
    static QCoro::Task<> drain(std::shared_ptr<State> state, async::Completer<> done);

    std::shared_ptr<State> _state;
};
