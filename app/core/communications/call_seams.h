#pragma once
// What the notification hub needs of the calls and meetings module, as two small interfaces the
// module implements: one call controller per signed-in account, and the room controller of one
// calendar meeting. The hub makes them through factories it is given; without the module no
// account has a call controller and no meeting can be reserved, and everything else of the hub
// works the same.
//
// Both notify their listeners with changed() after every change of the state read here.

#include "core/base/json.h"
#include "core/base/notifier.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace call_seams {

// The refusal of a call controller whose may-start test says no.
QString ongoingCallMessage(); // "End your ongoing call before starting another."
// The refusal of a meeting room whose may-join test says no, and of a reservation while a call runs.
QString leaveCallFirstMessage(); // "Leave your current call before joining this meeting."

} // namespace call_seams

// One account's calls: it polls for incoming calls, answers, declines and leaves them.
class CallController : public Notifier {
    Q_OBJECT
public:
    // Set once by the hub right after the controller is made.
    struct Hooks {
        // Whether a call may start or be joined now; the controller refuses with
        // call_seams::ongoingCallMessage() when not.
        std::function<bool()> mayStart{};
        // The call that was joined, and the call that ended.
        std::function<void(const Json &call)> joined{};
        std::function<void(const Json &call)> ended{};
    };

    using Notifier::Notifier;

    virtual Session &session() const = 0;
    virtual void setHooks(Hooks hooks) = 0;

    // The call in progress, and the incoming call that rings, each a call record with "call_id".
    virtual std::optional<Json> activeCall() const = 0;
    virtual std::optional<Json> incomingCall() const = 0;
    // The hub sets it before answering from a toast and clears it when the caller hung up.
    virtual void setIncomingCall(std::optional<Json> call) = 0;
    // A join, decline or leave runs.
    virtual bool busy() const = 0;
    virtual QString error() const = 0;
    virtual QString outcome() const = 0;

    // One poll; a poll asked for during one runs after it.
    virtual QCoro::Task<> poll() = 0;
    // Accepts the incoming call and joins it.
    virtual QCoro::Task<> answer() = 0;
    // Leaves the active call, or declines the incoming one that was not joined. Single flight.
    virtual QCoro::Task<> leave() = 0;
    virtual QCoro::Task<> decline() = 0;
    // Stops for good.
    virtual QCoro::Task<> close() = 0;
};

// The room of one calendar meeting.
class MeetingRoomController : public Notifier {
    Q_OBJECT
public:
    struct Hooks {
        // Whether the room may connect now (refused with call_seams::leaveCallFirstMessage() when not).
        std::function<bool()> mayJoin{};
        // Awaited once the join data are complete, before the room connects.
        std::function<QCoro::Task<>()> reserve{};
        // Run when the room stops after a completed reserve step.
        std::function<QCoro::Task<>()> release{};
    };

    using Notifier::Notifier;

    virtual Session &session() const = 0;
    // Single flight: stops the room and waits for what was pending.
    virtual QCoro::Task<> leave() = 0;
    // Leaves (failures dropped) and disposes of the room.
    virtual QCoro::Task<> dispose() = 0;
};

using CallControllerFactory = std::function<std::unique_ptr<CallController>(Session &session)>;
using MeetingRoomFactory = std::function<std::unique_ptr<MeetingRoomController>(
    Session &session, Json event, MeetingRoomController::Hooks hooks)>;
