/*
 * Runs one calendar meeting's media session: it obtains a url and token, reserves through the
 * hooks, connects a room, and later releases both. Connecting, stopping, leaving and media actions
 * are each a single flight, and they wait for one another through settledMeetingRun(). Leaving,
 * disposing or a dropped connection raises the generation, and suspended work compares its own
 * generation after waking to learn that it is stale. Cleanup goes through stop(), which hands back
 * the room and the reservation.
 */
#include "core/calls/meeting_room.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/calendar/calendar_api.h"
#include "core/calls/call_dialogs.h"

namespace meeting_room {

QString joinFailedPrefix() { return QStringLiteral("Unable to join. "); }
QString notConfiguredMessage() { return QStringLiteral("Video meetings are not configured for this workspace."); }
QString droppedMessage() { return QStringLiteral("The meeting disconnected. Retry to rejoin."); }
QString droppedPrefix() { return QStringLiteral("The meeting disconnected. "); }

} // namespace meeting_room

namespace {

// The running operation of a single flight, or a completed task when none runs; its failure is the
// operation's own business.
QCoro::Task<> settledMeetingRun(async::SingleFlight<> &flight) {
    // The empty function passed below is never called: nothing suspends between this check and
    // run(), so run() only joins the operation already in flight.
    if (!flight.running()) co_return;
    try {
        co_await flight.run({});
    } catch (...) {
    }
}

} // namespace

CalendarMeetingController::CalendarMeetingController(Session &session, Json event)
    : CalendarMeetingController(session, std::move(event), Hooks(), Options()) {}

CalendarMeetingController::CalendarMeetingController(Session &session, Json event, Hooks hooks, Options options)
    : _session(&session), _sessionRef(&session), _event(std::move(event)), _hooks(std::move(hooks)),
      _options(std::move(options)), _camera([self = QPointer<CalendarMeetingController>(this)](bool on) {
          // The camera's drain shares its state and can outlive this controller, so a late switch
          // must find a null pointer and finish as a no-op.
          return self ? self->applyCamera(on) : async::done();
      }) {
    if (!_options.rooms) _options.rooms = [] { return media_room::create(); };
    // On the desktop the application always counts as resumed, hidden or minimised alike.
    _camera.setResumedFlag(true);
}

CalendarMeetingController::~CalendarMeetingController() {
    // attempt() takes the room out of its unique_ptr, so a room still held here has no other owner
    // to delete it.
    if (_room) _room->deleteLater();
}

void CalendarMeetingController::notify() {
    if (!_disposed) notifyChanged();
}

// Tells resumed work whether it may go on; it is asked again after suspensions because any of
// these conditions can change meanwhile. A null room skips the identity test, and an unset mayJoin
// hook counts as permission.
bool CalendarMeetingController::current(uint64_t generation, const media::MediaRoom *room) const {
    if (_disposed || !_session || _session->isClosed() || generation != _generation) return false;
    if (room && _room != room) return false;
    return !(_hooks.mayJoin && !_hooks.mayJoin());
}

// ---------------------------------------------------------------- connecting

QCoro::Task<> CalendarMeetingController::connect(std::optional<Json> bundle) {
    // A second caller joins the attempt in progress, and the bundle it passed is ignored.
    if (_connectingFlight.running()) return _connectingFlight.run({});
    // A room that is still held blocks a new attempt until stop() has taken it away.
    if (_disposed || _leaving.running() || _room) return async::done();
    if (_hooks.mayJoin && !_hooks.mayJoin()) {
        _error = call_seams::leaveCallFirstMessage();
        notify();
        return async::done();
    }
    // Raised before the flight starts, so the attempt carries a number that any later leave or
    // drop makes outdated.
    const uint64_t generation = ++_generation;
    _connecting = true;
    _error.clear();
    notify();
    const QPointer<CalendarMeetingController> self(this);
    return _connectingFlight.run([self, generation, bundle]() {
        return self ? self->connectBody(generation, bundle) : async::done();
    });
}

QCoro::Task<> CalendarMeetingController::connectBody(uint64_t generation, std::optional<Json> bundle) {
    QPointer self(this);
    // The failure is kept for later because co_await is not allowed inside a catch handler and the
    // cleanup has to suspend.
    std::exception_ptr failure;
    try {
        co_await attempt(generation, std::move(bundle));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // A failed attempt leaves no room and gives back its reservation.
        try {
            co_await stop();
        } catch (...) {
        }
        if (!self) co_return;
        // Only a failure of the newest generation is shown. If the attempt began as 3 and leave()
        // raised the counter to 4, the error caused by leaving stays silent.
        if (!_disposed && generation == _generation) {
            _error = meeting_room::joinFailedPrefix() + api::errorText(failure);
        }
    }
    // A superseded attempt never leaves a room behind.
    if (!current(generation)) {
        // This also covers an attempt that returned quietly halfway, for example after reserving
        // but before it made a room.
        try {
            co_await stop();
        } catch (...) {
        }
        if (!self) co_return;
    }
    if (_disposed) co_return;
    // Cleared only after the cleanup, so the controller counts as connecting until the room and
    // reservation are given back.
    _connecting = false;
    notify();
}

QCoro::Task<> CalendarMeetingController::attempt(uint64_t generation, std::optional<Json> bundle) {
    QPointer self(this);
    QPointer<Session> session = _session;
    // A stop that is still releasing the old room looks at _reserved only afterwards; reserving
    // before it ends could make it give back the new reservation.
    co_await settledMeetingRun(_stopping);
    if (!self) co_return;
    co_await settledMeetingRun(_mediaAction);
    if (!self || !current(generation)) co_return;
    // The desktop asks for no microphone permission before joining.
    Json join = bundle ? *bundle : Json::object();
    // A bundle from the caller replaces the server request, so its url and token are used as they
    // are.
    if (!bundle) {
        CalendarApi api(session->client());
        join = co_await api.join(_joinWrite, JsonValues(_event).number("id"));
        if (!self || !current(generation)) co_return;
    }
    const JsonValues values(join);
    const QString url = values.text("url");
    const QString token = values.text("token");
    // Checked before reserving, so a workspace without meetings fails with nothing to give back.
    if (url.isEmpty() || token.isEmpty()) throw FormatException(meeting_room::notConfiguredMessage());
    if (_hooks.reserve) {
        // A local copy keeps the function alive while it is suspended, even if the controller and
        // its hooks are destroyed meanwhile.
        const std::function<QCoro::Task<>()> reserve = _hooks.reserve;
        co_await reserve();
        if (!self) co_return;
        // Recorded before the generation check below, so that a superseded attempt still has its
        // reservation released by stop().
        _reserved = true;
    }
    if (!current(generation)) co_return;

    // Ownership passes to the controller here; from now on stop() or the destructor must dispose
    // of the room.
    QPointer<media::MediaRoom> room = _options.rooms().release();
    if (!room) throw StateException(QStringLiteral("No media engine is available on this device."));
    _wasConnected = false;
    _room = room;
    // Connected before the room starts connecting, so that state changes during the connect are
    // seen too.
    QObject::connect(room, &media::MediaRoom::changed, this, &CalendarMeetingController::changed);
    notify();
    co_await room->connect(url, token);
    if (!self || !current(generation, room)) co_return;
    // Called by hand so that the connected state is recorded even if no signal has reported it. If
    // the room has already dropped again, this raises the generation and the next check ends the
    // attempt.
    changed();
    if (!current(generation, room)) co_return;
    co_await room->preferSpeaker(true);
    if (!self || !current(generation, room)) co_return;
    // The meeting starts unmuted, with the camera off.
    if (QPointer<media::LocalParticipant> local = room->localParticipant()) {
        co_await local->setMicrophoneEnabled(true);
        if (!self || !current(generation, room)) co_return;
    }
    // Only the flag is written; no switch runs until the user toggles the camera.
    _camera.setWantedFlag(false);
}

// Drop detection: a room that was connected and reports disconnected is stopped, and the user is
// offered to rejoin. A room that never connected is not a drop: its connect fails instead.
void CalendarMeetingController::changed() {
    if (_disposed) return;
    if (_room && _room->state() == media::ConnectionState::connected) _wasConnected = true;
    if (_wasConnected && _room && _room->state() == media::ConnectionState::disconnected) {
        // Cleared first, so a repeated disconnected signal does not count as a second drop and
        // start another stop.
        _wasConnected = false;
        // Makes a connect or media action still suspended on this room outdated, so it ends at its
        // next check.
        ++_generation;
        _error = meeting_room::droppedMessage();
        async::spawn(stopAfterDrop());
    }
    notify();
}

QCoro::Task<> CalendarMeetingController::stopAfterDrop() {
    QPointer self(this);
    try {
        // When the stop succeeds, the message set by changed() stays; only a failing stop replaces
        // it with the reason.
        co_await stop();
    } catch (...) {
        if (!self || _disposed) co_return;
        _error = meeting_room::droppedPrefix() + api::errorText(std::current_exception());
        notify();
    }
}

// ---------------------------------------------------------------- stopping and leaving

QCoro::Task<> CalendarMeetingController::stop() {
    const QPointer<CalendarMeetingController> self(this);
    // Callers that overlap, such as a drop and a leave, share one run and its outcome.
    return _stopping.run([self]() { return self ? self->stopBody() : async::done(); });
}

QCoro::Task<> CalendarMeetingController::stopBody() {
    QPointer self(this);
    // The room is detached before the first suspension, so signals it sends while being released
    // are no longer taken for a drop, and current() rejects work bound to it.
    QPointer<media::MediaRoom> room = std::exchange(_room, nullptr);
    _wasConnected = false;
    _camera.reset();
    std::exception_ptr failure;
    if (room) {
        const media_room::Released released = co_await media_room::release(room, this);
        failure = released.failure;
        if (!self) co_return;
    }
    if (_reserved) {
        // Cleared before the hook is awaited, so one reservation is released once even if another
        // stop follows.
        _reserved = false;
        if (const std::function<QCoro::Task<>()> release = _hooks.release) {
            co_await release();
            if (!self) co_return;
        }
    }
    notify();
    // Rethrown last, so a room that fails to release does not keep the reservation from being
    // given back.
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> CalendarMeetingController::leave() {
    const QPointer<CalendarMeetingController> self(this);
    return _leaving.run([self]() { return self ? self->leaveBody() : async::done(); });
}

QCoro::Task<> CalendarMeetingController::leaveBody() {
    QPointer self(this);
    // Raised before anything is awaited, so a running connect sees that it is stale and cannot
    // install a room after its next check.
    ++_generation;
    std::exception_ptr failure;
    try {
        co_await stop();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Waiting for the connect and then the media action ensures that neither is still using a room
    // when the final stop runs.
    co_await settledMeetingRun(_connectingFlight);
    if (!self) co_return;
    co_await settledMeetingRun(_mediaAction);
    if (!self) co_return;
    // Removes a room that the stale connect made meanwhile.
    try {
        co_await stop();
    } catch (...) {
        // The first failure wins, as the second stop is only a follow-up.
        if (!failure) failure = std::current_exception();
    }
    if (!self) co_return;
    if (!_disposed) {
        _connecting = false;
        notify();
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> CalendarMeetingController::dispose() {
    if (_disposed) co_return;
    // Set before leave() starts: listeners get no more notifications and new connects are refused,
    // while the leave itself still releases the room and reservation. Its end is not awaited, so
    // dispose() can complete earlier.
    _disposed = true;
    ++_generation;
    async::spawn(leave());
    QObject::disconnect(this, &Notifier::changed, nullptr, nullptr);
}

// ---------------------------------------------------------------- media actions

QCoro::Task<> CalendarMeetingController::mediaAction(std::function<QCoro::Task<>()> work) {
    // An action requested while another runs is dropped, not queued, so a quick second press on a
    // button has no effect.
    if (_disposed || !_session || _session->isClosed() || _leaving.running() || _mediaAction.running() || !_room) {
        return async::done();
    }
    const QPointer<CalendarMeetingController> self(this);
    return _mediaAction.run([self, work]() { return self ? self->mediaBody(work) : async::done(); });
}

QCoro::Task<> CalendarMeetingController::mediaBody(std::function<QCoro::Task<>()> work) {
    QPointer self(this);
    _mediaBusy = true;
    _error.clear();
    notify();
    // A failure ends up in the error text and is not passed to the caller, so the busy flag is
    // cleared on both paths.
    try {
        co_await work();
    } catch (...) {
        if (!self) co_return;
        if (!_disposed) _error = api::errorText(std::current_exception());
    }
    if (!self || _disposed) co_return;
    _mediaBusy = false;
    notify();
}

QCoro::Task<> CalendarMeetingController::toggle(bool video) {
    const QPointer<CalendarMeetingController> self(this);
    // Captured at the moment of the request, so the work can tell whether the room it was meant
    // for is still the current one.
    const uint64_t generation = _generation;
    const QPointer<media::MediaRoom> room = _room;
    if (video) {
        return mediaAction([self, generation, room]() {
            return self ? self->cameraWork(generation, room) : async::done();
        });
    }
    return mediaAction([self, generation, room]() {
        return self ? self->microphoneWork(generation, room) : async::done();
    });
}

QCoro::Task<> CalendarMeetingController::share(QWidget *context) {
    const QPointer<CalendarMeetingController> self(this);
    const uint64_t generation = _generation;
    const QPointer<media::MediaRoom> room = _room;
    const QPointer<QWidget> view(context);
    return mediaAction([self, generation, room, view]() {
        return self ? self->shareWork(generation, room, view) : async::done();
    });
}

QCoro::Task<> CalendarMeetingController::output(QWidget *context) {
    const QPointer<CalendarMeetingController> self(this);
    const uint64_t generation = _generation;
    const QPointer<media::MediaRoom> room = _room;
    const QPointer<QWidget> view(context);
    return mediaAction([self, generation, room, view]() {
        return self ? self->outputWork(generation, room, view) : async::done();
    });
}

QCoro::Task<> CalendarMeetingController::microphoneWork(uint64_t generation, QPointer<media::MediaRoom> room) {
    if (!room || !current(generation, room)) co_return;
    QPointer<media::LocalParticipant> local = room->localParticipant();
    if (!local) co_return;
    // The new state is the opposite of what the participant reports now, not of a flag kept here.
    co_await local->setMicrophoneEnabled(!local->microphoneEnabled());
}

QCoro::Task<> CalendarMeetingController::cameraWork(uint64_t generation, QPointer<media::MediaRoom> room) {
    // The desktop asks for no camera permission.
    if (!room || !current(generation, room)) co_return;
    // Flips the wish rather than the camera's actual state, then waits until the lifecycle has
    // applied it.
    co_await _camera.setWanted(!_camera.wanted());
}

QCoro::Task<> CalendarMeetingController::applyCamera(bool on) {
    if (_disposed || !_room) co_return;
    QPointer<media::MediaRoom> room = _room;
    QPointer<media::LocalParticipant> local = room->localParticipant();
    // Skips the switch when the room is not connected or the camera is already as asked; the wish
    // itself stays recorded in the lifecycle.
    if (!local || room->state() != media::ConnectionState::connected || local->cameraEnabled() == on) co_return;
    co_await local->setCameraEnabled(on);
}

QCoro::Task<> CalendarMeetingController::shareWork(uint64_t generation, QPointer<media::MediaRoom> room,
                                                   QPointer<QWidget> view) {
    QPointer self(this);
    if (!room) co_return;
    QPointer<media::LocalParticipant> local = room->localParticipant();
    if (!local) co_return;
    // The same action stops a running share, without asking for a screen.
    if (local->screenShareEnabled()) {
        co_await local->setScreenShareEnabled(false);
        co_return;
    }
    const std::optional<media::ScreenSource> source = co_await room->pickScreen(view);
    // The picker can stay open for long: it may be dismissed, or the participant or meeting may be
    // gone by the time it answers.
    if (!self || !source || !local || !current(generation, room)) co_return;
    media::ScreenShareSettings settings{.sourceId = source->id};
    co_await local->setScreenShareEnabled(true, settings);
    if (!self) co_return;
    if (!current(generation, room) && local) {
        // Superseded while the share started: take it back.
        try {
            co_await local->setScreenShareEnabled(false);
        } catch (...) {
        }
    }
}

QCoro::Task<> CalendarMeetingController::outputWork(uint64_t generation, QPointer<media::MediaRoom> room,
                                                    QPointer<QWidget> view) {
    QPointer self(this);
    if (!room) co_return;
    const QList<media::Device> devices = co_await room->devices(media::DeviceKind::audioOutput);
    // The view is checked as well, because the window that asked may have closed while the devices
    // were listed.
    if (!self || !view || !room || !current(generation, room)) co_return;
    QStringList labels;
    for (const media::Device &device : devices) {
        // One label is added per device, even for a nameless one, so that positions in the chooser
        // match positions in the device list.
        labels << (device.label.isEmpty() ? QStringLiteral("Default output") : device.label);
    }
    const std::optional<int> chosen = co_await call_dialogs::choose(view, QStringLiteral("Audio output"), labels);
    // The index refers to the list read before the dialog opened: with 3 devices, 0 to 2 are
    // accepted and 3 is ignored. The room is checked again because the meeting may have ended
    // while the dialog was open.
    if (!self || !chosen || *chosen < 0 || *chosen >= devices.size() || !room || !current(generation, room)) co_return;
    co_await room->selectDevice(media::DeviceKind::audioOutput, devices.at(*chosen));
}
