/*
 * Runs the calls of one account: it polls the server for an incoming or active call, joins and
 * leaves calls, and drives the media room of the call in progress. A joined call lives in _active
 * and _room, its polled state in _details, and notify() tells listeners of changes. The work runs
 * in coroutines that the controller or the call may not outlast, so after a wait they check a
 * QPointer to this, and then the room, the call id or _generation. _busy holds off polls and new
 * joins during a server action; _mediaBusy keeps track and speaker changes apart.
 */
#include "core/calls/account_call_controller.h"

#include "core/account/chat_paths.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/calls/call_dialogs.h"
#include "core/calls/calls_module.h"
#include "core/net/api_client.h"
#include "core/store/storage.h"

#include <algorithm>

namespace calls {

QString connectFailedPrefix() { return QStringLiteral("Unable to connect the call. "); }
QString audioOnlyPrefix() { return QStringLiteral("Call connected with audio. "); }
QString stoppedPrefix() { return QStringLiteral("Audio and video stopped. "); }
QString sharePrefix() { return QStringLiteral("Unable to share your screen. "); }

QString outcomeText(const QString &status) {
    if (status == QLatin1String("declined")) return QStringLiteral("Call declined");
    if (status == QLatin1String("missed")) return QStringLiteral("No answer");
    if (status == QLatin1String("busy")) return QStringLiteral("Person is busy");
    // Any other status lands here, including the "ended" that pollBody() fills in when the server
    // names none.
    return QStringLiteral("Call ended");
}

QString elapsedText(qint64 seconds) {
    // A local clock behind the server's would give a negative time, shown as 0:00. Hours are not
    // split off: 3725 seconds read 62:05, and the cap of one day reads 1440:00.
    const qint64 held = std::clamp<qint64>(seconds, 0, 86400);
    return QStringLiteral("%1:%2").arg(held / 60).arg(held % 60, 2, 10, QLatin1Char('0'));
}

} // namespace calls

namespace {

int64_t callIdIn(const Json &call) { return JsonValues(call).number("call_id"); }

QString callPath(int64_t callId, const char *suffix = "") {
    return QLatin1String(calls::kCallsPath) + QString::number(callId) + QLatin1String(suffix);
}

std::optional<QDateTime> parseCallStartedAt(const Json &details) {
    const auto time = api::isoTime(JsonValues(details).text("started_at"));
    // No start time is a normal state: status() shows such a call as ringing.
    if (!time) return std::nullopt;
    return time->toUTC();
}

QString callJsonText(const std::optional<Json> &value) {
    // No value gives empty text, which no dumped JSON equals, so a call that appears or vanishes
    // counts as a change.
    return value ? json::toQString(json::dump(*value)) : QString();
}

QString callDeviceKindName(media::DeviceKind kind) {
    switch (kind) {
    case media::DeviceKind::audioInput: return QStringLiteral("microphone");
    case media::DeviceKind::videoInput: return QStringLiteral("camera");
    case media::DeviceKind::audioOutput: break;
    }
    // Audio output arrives here through its break. These names are part of the stored keys, so
    // changing one loses the choices saved under it.
    return QStringLiteral("output");
}

QString callDeviceKey(const Session &session, media::DeviceKind kind) {
    // device() and audioDevice() write under this key and restoreDevices() reads it. The session's
    // prefix comes first, then the kind, so each kind has its own entry.
    return session.keyPrefix() + QLatin1String(calls::kDeviceKey) + callDeviceKindName(kind);
}

QStringList callDeviceLabels(const QList<media::Device> &devices, const QString &fallback) {
    QStringList labels;
    for (const media::Device &device : devices) labels << (device.label.isEmpty() ? fallback : device.label);
    return labels;
}

QString callFlagText(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

AccountCallController::AccountCallController(Session &session) : AccountCallController(session, Options()) {}

AccountCallController::AccountCallController(Session &session, Options options)
    : _session(&session), _sessionRef(&session), _options(std::move(options)), _clock(session.clock()),
      _camera([self = QPointer<AccountCallController>(this)](bool on) {
          // The weak pointer makes a callback that comes after the controller is gone finish at
          // once.
          return self ? self->applyCamera(on) : async::done();
      }) {
    // A factory given in the options wins; the default engine is used only when there is none.
    if (!_options.rooms) _options.rooms = [] { return media_room::create(); };
    // On the desktop the application always counts as resumed: the camera follows the wish alone.
    _camera.setResumedFlag(true);
    connect(&session, &Session::refreshes, this, &AccountCallController::pollIfDue);
    connect(&session, &Session::events, this, &AccountCallController::realtimeEvent);
    _ticker = _clock.createTimer(this);
    connect(_ticker, &ClockTimer::timeout, this, &AccountCallController::tick);
    // Ticks at the active-call rate at all times; pollIfDue() decides on each tick whether the
    // present interval has passed.
    _ticker->start(std::chrono::seconds(calls::kActivePollSeconds));
    _outcomeTimer = _clock.createTimer(this);
    _outcomeTimer->setSingleShot(true);
    connect(_outcomeTimer, &ClockTimer::timeout, this, &AccountCallController::dismissOutcome);
    async::spawn(poll());
}

AccountCallController::~AccountCallController() {
    // A destructor cannot wait for a release, so a room still held is only queued for deletion.
    // The orderly way is close(), which goes through stopMedia().
    if (_room) _room->deleteLater();
}

void AccountCallController::notify() {
    // Silent once closed, so coroutines that finish late can call it without checking _closed.
    if (!_closed) notifyChanged();
}

bool AccountCallController::available() const { return _session && !_session->isClosed() && calls::available(*_session); }

void AccountCallController::setIncomingCall(std::optional<Json> call) {
    _incoming = std::move(call);
    notify();
}

// ---------------------------------------------------------------- polling

int AccountCallController::pollInterval() const {
    // A call that rings or runs is polled at the active rate whatever the state of the realtime
    // link.
    if (_active || _incoming) return calls::kActivePollSeconds;
    const bool healthy = _session && _session->realtime() && _session->realtimeHealthy();
    return healthy ? calls::kHealthyPollSeconds : calls::kUnhealthyPollSeconds;
}

void AccountCallController::pollIfDue() {
    // The division drops the fraction: 4999 ms count as 4 seconds. Without an earlier poll the
    // first one is due at once.
    if (_lastPollMs && (_clock.nowMs() - *_lastPollMs) / 1000 < pollInterval()) return;
    async::spawn(poll());
}

void AccountCallController::tick() {
    pollIfDue();
    if (!_closed && _active) Q_EMIT clockTicked();
}

void AccountCallController::realtimeEvent(const QString &name) {
    // A new connection polls as well, because call events may have passed while the link was down.
    if (!name.startsWith(QLatin1String("call.")) && name != QLatin1String("connected")) return;
    if (_polling) {
        // The reply on its way may be older than this event, so pollBody() runs once more when it
        // is done. Several events during one poll still give a single extra round.
        _pollQueued = true;
        return;
    }
    async::spawn(poll());
}

QCoro::Task<> AccountCallController::poll() {
    // A poll refused here is dropped, not queued. _lastPollMs stays as it was, so a due poll is
    // tried again on the next tick.
    if (_closed || _busy || _polling || !available()) return async::done();
    return pollBody();
}

QCoro::Task<> AccountCallController::pollBody() {
    QPointer self(this);
    QPointer<Session> session = _session;
    // Set before the request, so a failing server is asked no more often than a working one.
    _lastPollMs = _clock.nowMs();
    _polling = true;
    try {
        if (!_active) {
            const Json reply = co_await session->client().request(QString::fromLatin1(calls::kIncomingPath));
            if (!self) co_return;
            // A join or leave may have begun during the request; the list then describes an
            // earlier state and must not overwrite _incoming.
            if (!_closed && !_active && !_busy) {
                const Json rows = JsonValues(reply).list("incoming");
                // Only the first ringing call is offered. An empty list gives none, which takes a
                // call that stopped ringing off the screen.
                std::optional<Json> first = rows.empty() ? std::nullopt : std::optional<Json>(rows.front());
                if (callJsonText(first) != callJsonText(_incoming)) {
                    _incoming = std::move(first);
                    notify();
                }
            }
        } else {
            const int64_t callId = callIdIn(*_active);
            const Json reply = co_await session->client().request(callPath(callId));
            if (!self) co_return;
            // The user may have left, or joined another call, during the request; a reply for the
            // old id is ignored.
            if (!_closed && _active && callIdIn(*_active) == callId) {
                Json details = JsonValues(reply).obj("call");
                const std::optional<QDateTime> started = parseCallStartedAt(details);
                // Must be worked out before details is moved into _details below.
                const bool changed = callJsonText(details) != callJsonText(_details) || started != _startedAt;
                const JsonValues values(details);
                const bool live = values.flag("is_live");
                const QString status = values.text("status", QStringLiteral("ended"));
                _details = std::move(details);
                if (live) {
                    _startedAt = started;
                    if (changed) notify();
                } else {
                    // Over on the server: show how it ended and stop here; no leave is sent.
                    showOutcome(status.isEmpty() ? QStringLiteral("ended") : status);
                    // Clears _active and notifies, which also brings the outcome just set to the
                    // listeners. _busy is not set here, and the local room is released without a
                    // request to the server.
                    co_await stopMedia();
                }
            }
        }
    } catch (...) {
        // A failed poll changes nothing; the next tick polls again.
    }
    if (!self) co_return;
    // Has to be cleared before the queued poll below, since poll() refuses while it is set.
    _polling = false;
    if (_pollQueued) {
        _pollQueued = false;
        co_await poll();
    }
}

// ---------------------------------------------------------------- joining

QCoro::Task<> AccountCallController::start(int64_t conversationId, bool video) {
    // The body does more than carry the kind: join() takes a call with a body as placed by this
    // side and one without as answered.
    Json body = {{"kind", video ? "video" : "audio"}};
    return join(chat_paths::conversation(conversationId, u"calls"), std::move(body));
}

QCoro::Task<> AccountCallController::answer() {
    // Nothing rings any more, for example after a poll cleared the call: this is no error, and
    // nothing is sent.
    if (!_incoming) return async::done();
    return join(callPath(callIdIn(*_incoming), "/accept"), std::nullopt);
}

QCoro::Task<> AccountCallController::join(QString path, std::optional<Json> body) {
    if (_busy || _active || !available() || _closed) co_return;
    // The hook can refuse a call before anything is sent or any state but the error has changed.
    if (_hooks.mayStart && !_hooks.mayStart()) {
        _error = call_seams::ongoingCallMessage();
        notify();
        co_return;
    }
    QPointer self(this);
    QPointer<Session> session = _session;
    // leaveBody() and closeBody() raise the number too. An attempt that finds another number no
    // longer owns _busy or the error text and must not touch them.
    const uint64_t generation = ++_generation;
    _busy = true;
    _error.clear();
    _outcome.clear();
    _outcomeTimer->stop();
    _minimized = false;
    notify();

    std::exception_ptr failure;
    try {
        // The desktop asks for no microphone or camera permission before joining.
        RequestOptions options{.method = QStringLiteral("POST"), .body = body};
        const Json reply = co_await session->client().request(path, std::move(options));
        if (!self) co_return;
        if (!current(generation)) {
            // Left (or closed) while the server made the call: the call is not kept.
            async::spawn(postQuietly(callPath(callIdIn(reply), "/leave")));
        } else {
            const JsonValues values(reply);
            const bool video = values.text("kind") == QLatin1String("video");
            _active = reply;
            // Only answer() passes no body.
            _answered = !body.has_value();
            // Notes the wish while there is no room yet; _camera.sync() below acts on it once the
            // room is connected and the microphone is on.
            _camera.setWantedFlag(video);
            if (_hooks.joined) _hooks.joined(reply);
            _incoming.reset();
            // Drops the details of an earlier call. Until the first poll fills them, canRecord()
            // falls back to the flag in _active.
            _details = Json::object();
            // release() hands ownership to the controller, and a QPointer deletes nothing. The
            // room must therefore end in stopMedia(), reconnect() or the destructor.
            QPointer<media::MediaRoom> room = _options.rooms().release();
            if (!room) throw StateException(QStringLiteral("No media engine is available on this device."));
            _room = room;
            // Connected before connect() is called, so the state changes on the way to connected
            // reach mediaChanged().
            watchRoom(room);
            notify();
            if (video) co_await room->preferSpeaker(true);
            if (!self) co_return;
            // leave() may have run during the wait. It takes _room away, and connecting the old
            // room then would bring back a call the user has ended.
            if (room && _room == room && current(generation)) {
                co_await room->connect(values.text("url"), values.text("token"));
                if (!self) co_return;
            }
            if (!_closed && room && _room == room) {
                // Comes before the microphone is switched on, so that it opens on the stored
                // device and not first on the default one.
                co_await restoreDevices(room);
                if (!self) co_return;
            }
            if (!_closed && room && _room == room && current(generation)) {
                QPointer<media::LocalParticipant> local = room->localParticipant();
                // Thrown to reach the common failure path below, which stops the media and tells
                // the server.
                if (!local) throw StateException(QStringLiteral("The media room did not admit this device."));
                co_await local->setMicrophoneEnabled(true);
                if (!self) co_return;
                if (current(generation) && _room == room) {
                    // A camera that fails costs only the picture: the error is shown and the call
                    // goes on with audio. A microphone that fails above ends the whole attempt.
                    try {
                        co_await _camera.sync();
                    } catch (...) {
                        if (!self) co_return;
                        _error = calls::audioOnlyPrefix() + api::errorText(std::current_exception());
                    }
                    if (!self) co_return;
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // After a leave the number differs, and a request that broke off because of it is not reported
    // as a failed call.
    if (failure && generation == _generation) {
        // Read now because stopMedia() clears _active. If the first request failed there is no id,
        // and so no leave to send.
        const std::optional<int64_t> callId = _active ? std::optional<int64_t>(callIdIn(*_active)) : std::nullopt;
        try {
            co_await stopMedia();
        } catch (...) {
        }
        if (!self) co_return;
        if (callId) {
            co_await postQuietly(callPath(*callId, "/leave"));
            if (!self) co_return;
        }
        _error = calls::connectFailedPrefix() + api::errorText(failure);
    }
    // With a newer number the flag belongs to leaveBody(), which may still be waiting and clears
    // it itself.
    if (generation == _generation) _busy = false;
    notify();
}

// Tells the server; its failure is of no interest to anyone.
QCoro::Task<> AccountCallController::postQuietly(QString path) {
    // No member is used after this copy, so the request can be spawned and may finish after the
    // controller is gone.
    QPointer<Session> session = _session;
    if (!session) co_return;
    try {
        RequestOptions options{.method = QStringLiteral("POST")};
        co_await session->client().request(path, std::move(options));
    } catch (...) {
    }
}

void AccountCallController::watchRoom(media::MediaRoom *room) {
    // An empty signature equals no text, so the first change of a new room is always passed on,
    // even if it looks like the last state of the old one.
    _mediaSignature.reset();
    QObject::connect(room, &media::MediaRoom::changed, this, &AccountCallController::mediaChanged);
}

QCoro::Task<> AccountCallController::stopMedia() {
    QPointer self(this);
    // Call and room are taken out before the first wait. A second stopMedia() running meanwhile
    // finds neither, so the ended hook runs once for a call.
    const std::optional<Json> call = std::exchange(_active, std::nullopt);
    QPointer<media::MediaRoom> room = std::exchange(_room, nullptr);
    _startedAt.reset();
    _answered = false;
    _mediaSignature.reset();
    _camera.reset();
    notify();
    // Copied because the controller may be deleted during the release; from there on only locals
    // are used.
    const std::function<void(const Json &)> ended = _hooks.ended;
    const media_room::Released released = co_await media_room::release(room, this);
    const std::exception_ptr failure = released.failure;
    // Runs before the failure is thrown on, so whoever was told of the joined call also hears of
    // its end when the media stopped badly.
    if (call && ended) ended(*call);
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- leaving

QCoro::Task<> AccountCallController::leave() {
    const QPointer<AccountCallController> self(this);
    return _leaving.run([self]() { return self ? self->leaveBody() : async::done(); });
}

QCoro::Task<> AccountCallController::leaveBody() {
    QPointer self(this);
    // Makes a join still waiting for its reply give up; when the reply comes, join() itself posts
    // the leave for the call the server made.
    ++_generation;
    const bool wasActive = _active.has_value();
    // Copied before both members are cleared. An active call is left and a ringing one declined;
    // with neither, only the local state is reset.
    const std::optional<Json> target = wasActive ? _active : _incoming;
    _incoming.reset();
    // Holds off polls until the server has been told; otherwise one could bring the call just
    // declined back into _incoming.
    _busy = true;
    std::exception_ptr failure;
    try {
        co_await stopMedia();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // The server hears of it even when the local media did not stop cleanly.
    if (target) {
        QPointer<Session> session = _session;
        try {
            if (!session) throw api::cancelledError();
            RequestOptions options{.method = QStringLiteral("POST")};
            co_await session->client().request(callPath(callIdIn(*target), wasActive ? "/leave" : "/decline"),
                                               std::move(options));
        } catch (...) {
            // The first failure is kept, so one from the media is not replaced by one from the
            // request.
            if (!failure) failure = std::current_exception();
        }
        if (!self) co_return;
    }
    if (failure) _error = calls::stoppedPrefix() + api::errorText(failure);
    _busy = false;
    notify();
}

QCoro::Task<> AccountCallController::decline() {
    if (!_incoming || _busy) co_return;
    QPointer self(this);
    QPointer<Session> session = _session;
    // Kept by value, because _incoming can change during the request.
    const int64_t callId = callIdIn(*_incoming);
    _busy = true;
    notify();
    try {
        if (!session) throw api::cancelledError();
        RequestOptions options{.method = QStringLiteral("POST")};
        co_await session->client().request(callPath(callId, "/decline"), std::move(options));
        if (!self) co_return;
        // setIncomingCall() may have put another call here meanwhile; only the declined one is
        // removed.
        if (_incoming && callIdIn(*_incoming) == callId) _incoming.reset();
    } catch (...) {
        if (!self) co_return;
        // The call stays on screen with the reason.
        _error = api::errorText(std::current_exception());
    }
    _busy = false;
    notify();
}

QCoro::Task<> AccountCallController::close() {
    // Later calls get the same future, so closing twice runs the steps once and both callers learn
    // the result.
    if (_closing) return _closing->future();
    async::Completer<> done;
    // Stored before closeBody() starts, so a close() that comes from within it finds the first
    // one.
    _closing = done;
    async::completeWith(done, closeBody());
    return done.future();
}

QCoro::Task<> AccountCallController::closeBody() {
    QPointer self(this);
    // Set first: it silences notify(), refuses new polls and joins, and makes waiting coroutines
    // stop at their next check.
    _closed = true;
    ++_generation;
    _ticker->stop();
    _outcomeTimer->stop();
    if (_session) QObject::disconnect(_session, nullptr, this, nullptr);
    std::exception_ptr failure;
    try {
        co_await stopMedia();
    } catch (...) {
        failure = std::current_exception();
    }
    // Listeners are cut off only after the media has stopped, and only if the controller still
    // exists.
    if (self) QObject::disconnect(this, &Notifier::changed, nullptr, nullptr);
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- outcome, error, minimized

void AccountCallController::showOutcome(const QString &status) {
    // Does not notify; in pollBody() the stopMedia() that follows does, so the outcome and the end
    // of the call show up together.
    _outcome = status;
    _outcomeTimer->start(std::chrono::seconds(calls::kOutcomeSeconds));
}

void AccountCallController::dismissOutcome() {
    // Needed when the user dismisses it early: a timer left running could clear the outcome of a
    // later call too soon.
    _outcomeTimer->stop();
    _outcome.clear();
    notify();
}

void AccountCallController::dismissError() {
    _error.clear();
    notify();
}

void AccountCallController::minimize(bool minimized) {
    _minimized = minimized;
    notify();
}

// ---------------------------------------------------------------- media

void AccountCallController::mediaChanged() {
    if (_closed) return;
    // The room may signal changes that alter nothing shown here. The signature holds the
    // connection state, the own participant with its three switches and the identities of the
    // others; listeners hear only when one of these differs. A new state to be displayed must be
    // added to it.
    QString signature;
    if (_room) {
        signature = media::stateName(_room->state());
        if (const media::LocalParticipant *local = _room->localParticipant()) {
            signature += QStringLiteral("|%1|%2|%3|%4")
                             .arg(quintptr(local))
                             .arg(local->cameraEnabled())
                             .arg(local->microphoneEnabled())
                             .arg(local->screenShareEnabled());
        }
        QStringList keys;
        for (const media::Participant *remote : _room->remoteParticipants()) keys << remote->identity();
        signature += QLatin1Char('|') + keys.join(QLatin1Char(','));
    }
    if (_mediaSignature == signature) return;
    _mediaSignature = signature;
    notify();
}

QCoro::Task<> AccountCallController::applyCamera(bool on) {
    // Without a room this is no failure: the wish stays with _camera, and join() and reconnect()
    // call its sync() after connecting.
    if (_closed || !_room) co_return;
    QPointer<media::MediaRoom> room = _room;
    QPointer<media::LocalParticipant> local = room->localParticipant();
    // Does nothing before the room is connected or when the camera is already as wanted, so
    // repeated calls are harmless.
    if (!local || room->state() != media::ConnectionState::connected || local->cameraEnabled() == on) co_return;
    co_await local->setCameraEnabled(on);
}

QCoro::Task<> AccountCallController::toggle(bool camera) {
    if (!_room || !_room->localParticipant() || _mediaBusy) co_return;
    QPointer self(this);
    QPointer<media::LocalParticipant> local = _room->localParticipant();
    _mediaBusy = true;
    notify();
    try {
        if (camera) {
            // Changes the wish and not the track directly, so a later sync(), such as the one in
            // reconnect(), applies the same choice.
            co_await _camera.setWanted(!_camera.wanted());
        } else {
            // The microphone has no stored wish; the participant's own state is what gets flipped.
            co_await local->setMicrophoneEnabled(!local->microphoneEnabled());
        }
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    if (!self) co_return;
    _mediaBusy = false;
    notify();
}

QCoro::Task<> AccountCallController::speaker(std::optional<bool> on) {
    if (!_room || _mediaBusy) co_return;
    QPointer self(this);
    QPointer<media::MediaRoom> room = _room;
    _mediaBusy = true;
    notify();
    try {
        // Without an argument the present preference is flipped.
        co_await room->preferSpeaker(on.value_or(!room->speakerPreferred()));
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    if (!self) co_return;
    _mediaBusy = false;
    notify();
}

QCoro::Task<> AccountCallController::device(QWidget *context, bool camera) {
    // _mediaBusy is tested but not set, so the other controls keep working while the chooser is
    // open. This is why the state is checked again after it closes.
    if (!_room || _mediaBusy) co_return;
    QPointer self(this);
    QPointer<QWidget> view(context);
    QPointer<Session> session = _session;
    QPointer<media::MediaRoom> listing = _room;
    const media::DeviceKind kind = camera ? media::DeviceKind::videoInput : media::DeviceKind::audioInput;
    try {
        const QList<media::Device> devices = co_await listing->devices(kind);
        if (!self || !view) co_return;
        const std::optional<int> chosen =
            co_await call_dialogs::choose(view, camera ? QStringLiteral("Camera") : QStringLiteral("Microphone"),
                                          callDeviceLabels(devices, QStringLiteral("Default device")));
        if (!self) co_return;
        // No choice or an index outside the list ends quietly, as does a call that ended while the
        // dialog was open.
        if (!chosen || *chosen < 0 || *chosen >= devices.size() || _closed || !_room || !session) co_return;
        const media::Device picked = devices.at(*chosen);
        // Read again rather than taken from listing: a reconnect during the dialog has put a new
        // room here, and the choice must go to that one.
        QPointer<media::MediaRoom> room = _room;
        co_await room->selectDevice(kind, picked);
        if (!self || !session) co_return;
        // Written only after the switch worked, so a device that could not be selected is not
        // remembered.
        co_await session->store().write(callDeviceKey(*session, kind), picked.id);
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
        notify();
    }
}

QCoro::Task<> AccountCallController::audioDevice(QWidget *context) {
    if (!_room || _mediaBusy) co_return;
    QPointer self(this);
    QPointer<QWidget> view(context);
    QPointer<Session> session = _session;
    QPointer<media::MediaRoom> listing = _room;
    const media::DeviceKind kind = media::DeviceKind::audioOutput;
    try {
        const QList<media::Device> devices = co_await listing->devices(kind);
        if (!self || !view) co_return;
        const std::optional<int> chosen = co_await call_dialogs::choose(
            view, QStringLiteral("Audio output"), callDeviceLabels(devices, QStringLiteral("Default output")));
        if (!self) co_return;
        // Unlike in device(), a missing room is no reason to stop.
        if (!chosen || *chosen < 0 || *chosen >= devices.size() || _closed || !session) co_return;
        const media::Device picked = devices.at(*chosen);
        if (QPointer<media::MediaRoom> room = _room) {
            co_await room->selectDevice(kind, picked);
            if (!self || !session) co_return;
        }
        // Remembered even when the call ended meanwhile: the next call uses it.
        co_await session->store().write(callDeviceKey(*session, kind), picked.id);
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
        notify();
    }
}

QCoro::Task<> AccountCallController::restoreDevices(QPointer<media::MediaRoom> room) {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session) co_return;
    // Shared ownership keeps the store alive through the waits, whatever happens to the session.
    const std::shared_ptr<Store> store = session->sharedStore();
    for (const media::DeviceKind kind :
         {media::DeviceKind::audioInput, media::DeviceKind::videoInput, media::DeviceKind::audioOutput}) {
        try {
            const std::optional<QString> stored = co_await store->read(callDeviceKey(*session, kind));
            if (!self || !session) co_return;
            // Nothing stored leaves the engine's default. A replaced room makes the remaining
            // rounds pass without selecting anything.
            if (!stored || _closed || !room || _room != room) continue;
            const QList<media::Device> devices = co_await room->devices(kind);
            if (!self || !session) co_return;
            if (_closed || !room || _room != room) continue;
            const auto found = std::find_if(devices.begin(), devices.end(),
                                            [&stored](const media::Device &device) { return device.id == *stored; });
            // A device no longer attached: the engine's default serves, and the choice stays stored.
            if (found == devices.end()) continue;
            co_await room->selectDevice(kind, *found);
            if (!self || !session) co_return;
        } catch (...) {
            // A failure concerns one kind only and the loop goes on, so a camera that cannot be
            // selected neither stops the audio output from being restored nor makes the join fail.
            if (!self) co_return;
        }
    }
}

QCoro::Task<> AccountCallController::shareScreen(QWidget *context) {
    if (!_room || !_room->localParticipant() || _mediaBusy) co_return;
    QPointer self(this);
    QPointer<QWidget> view(context);
    QPointer<media::MediaRoom> room = _room;
    QPointer<media::LocalParticipant> local = room->localParticipant();
    _mediaBusy = true;
    _error.clear();
    notify();
    try {
        // One command serves both ways: a running share is stopped, otherwise the picker opens.
        if (local->screenShareEnabled()) {
            co_await local->setScreenShareEnabled(false);
        } else {
            const std::optional<media::ScreenSource> source = co_await room->pickScreen(view);
            if (!self) co_return;
            // The picker can stay open for long. Sharing starts only if the room and the
            // participant are still those it was opened for; picking nothing is no error.
            if (source && !_closed && room && _room == room && local && room->localParticipant() == local) {
                media::ScreenShareSettings settings{.sourceId = source->id};
                co_await local->setScreenShareEnabled(true, settings);
            }
        }
    } catch (...) {
        if (!self) co_return;
        _error = calls::sharePrefix() + api::errorText(std::current_exception());
    }
    if (!self) co_return;
    _mediaBusy = false;
    notify();
}

bool AccountCallController::recording() const {
    return JsonValues(_details).text("recording_status") == QLatin1String("recording");
}

bool AccountCallController::canRecord() const {
    // The polled value wins even when it is false; the flag from the join reply counts only while
    // the details have none.
    if (_details.is_object() && _details.contains("can_record")) return JsonValues(_details).flag("can_record");
    return _active && JsonValues(*_active).flag("can_record");
}

QCoro::Task<> AccountCallController::record() {
    if (_busy || !_active || !canRecord()) co_return;
    QPointer self(this);
    QPointer<Session> session = _session;
    const int64_t callId = callIdIn(*_active);
    // Decided from the last poll before the request goes out: DELETE ends a recording, POST begins
    // one.
    const bool stopping = recording();
    _busy = true;
    _error.clear();
    notify();
    try {
        if (!session) throw api::cancelledError();
        RequestOptions options{.method = stopping ? QStringLiteral("DELETE") : QStringLiteral("POST")};
        co_await session->client().request(callPath(callId, "/recording"), std::move(options));
    } catch (...) {
        if (!self) co_return;
        _error = api::errorText(std::current_exception());
    }
    if (!self) co_return;
    // Cleared before the poll below, which would be refused while the flag is set.
    _busy = false;
    if (_closed) co_return;
    // The menu follows what the server reports, not what was asked.
    co_await poll();
    if (!self) co_return;
    // The poll notifies only if the server's answer changed, but the end of _busy has to be shown
    // in either case.
    notify();
}

QCoro::Task<> AccountCallController::reconnect() {
    if (!_active || _busy || _closed) co_return;
    QPointer self(this);
    QPointer<Session> session = _session;
    const media::LocalParticipant *before = _room ? _room->localParticipant() : nullptr;
    // Remembered so that a muted user comes back muted; without a participant to ask, the
    // microphone goes on.
    const bool microphone = before ? before->microphoneEnabled() : true;
    const Json previous = *_active;
    _busy = true;
    _error.clear();
    notify();
    try {
        if (!session) throw api::cancelledError();
        RequestOptions options{.method = QStringLiteral("POST")};
        const Json reply = co_await session->client().request(callPath(callIdIn(previous), "/token"), std::move(options));
        if (!self) co_return;
        // Compares the whole call with the one at the start, so it turns false after a leave or
        // when another call took its place. It is asked again after the old room's release, which
        // waits too.
        const auto stillActive = [this, &previous] { return !_closed && _active && json::same(*_active, previous); };
        if (stillActive()) {
            if (QPointer<media::MediaRoom> old = std::exchange(_room, nullptr)) {
                // Keeps the old room's last state changes from reaching mediaChanged(), where they
                // would pass for changes of the call.
                QObject::disconnect(old, nullptr, this, nullptr);
                notify();
                // Awaited before the new room is made, so the two do not hold the microphone and
                // camera at the same time.
                const media_room::Released released = co_await media_room::release(old, this);
                if (!self) co_return;
                if (released.failure) std::rethrow_exception(released.failure);
            }
        }
        if (stillActive()) {
            QPointer<media::MediaRoom> room = _options.rooms().release();
            if (!room) throw StateException(QStringLiteral("No media engine is available on this device."));
            _room = room;
            watchRoom(room);
            // From here stillActive() no longer serves, as _active may differ from previous; the
            // checks below compare the room instead.
            _active = reply;
            notify();
            const JsonValues values(reply);
            co_await room->connect(values.text("url"), values.text("token"));
            if (!self) co_return;
            if (!_closed && room && _room == room) {
                // Same order as in join(): devices first, then the microphone, then the camera.
                co_await restoreDevices(room);
                if (!self) co_return;
                if (!_closed && room && _room == room) {
                    if (QPointer<media::LocalParticipant> local = room->localParticipant()) {
                        co_await local->setMicrophoneEnabled(microphone);
                        if (!self) co_return;
                    }
                    co_await _camera.sync();
                    if (!self) co_return;
                }
            }
        }
    } catch (...) {
        if (!self) co_return;
        // Unlike in join(), the call stays active after a failure, possibly without a room, so
        // reconnect() can be tried again or the user can leave.
        _error = api::errorText(std::current_exception());
    }
    _busy = false;
    notify();
}

QString AccountCallController::diagnosticsText() const {
    QStringList lines;
    lines << QStringLiteral("Workspace: ") + (_session ? _session->client().base() : QString());
    // Without a call the id reads 0, so the line is there in every text.
    lines << QStringLiteral("Call: ") + QString::number(_active ? callIdIn(*_active) : 0);
    lines << QStringLiteral("Connection: ") + (_room ? media::stateName(_room->state()) : QStringLiteral("idle"));
    const media::LocalParticipant *local = _room ? _room->localParticipant() : nullptr;
    lines << QStringLiteral("Microphone: ") + callFlagText(local && local->microphoneEnabled());
    lines << QStringLiteral("Camera: ") + callFlagText(local && local->cameraEnabled());
    // The own participant counts as one: two others and this device give 3.
    const qsizetype connected = _room ? _room->remoteParticipants().size() + (local ? 1 : 0) : 0;
    lines << QStringLiteral("Participants connected: ") + QString::number(connected);
    if (!_error.isEmpty()) lines << QStringLiteral("Last error: ") + _error;
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> AccountCallController::diagnostics(QWidget *context) {
    // The text is made once at this point and does not follow later changes while it is shown.
    return call_dialogs::showText(context, QStringLiteral("Call diagnostics"), diagnosticsText());
}

QString AccountCallController::status() const {
    // The media connection comes first: ringing and elapsed time are shown only once it stands. No
    // room yet reads as connecting, as does any state not named below.
    if (!_room || _room->state() != media::ConnectionState::connected) {
        if (_room && _room->state() == media::ConnectionState::reconnecting) return QStringLiteral("Reconnecting…");
        if (_room && _room->state() == media::ConnectionState::disconnected) return QStringLiteral("Disconnected");
        return QStringLiteral("Connecting…");
    }
    // Takes the place of the ringing text and the timer for as long as the camera is paused.
    if (cameraSuspended()) return QStringLiteral("Audio call · camera paused");
    if (!_startedAt) return QStringLiteral("Ringing…");
    // Counts from the server's start time and not from joining, so whoever joins two minutes late
    // begins near 2:00.
    return calls::elapsedText((_clock.nowMs() - _startedAt->toMSecsSinceEpoch()) / 1000);
}
