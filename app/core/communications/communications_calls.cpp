// Calls across accounts: one call at a time and none during a meeting, the ring tone and the
// incoming-call toast of the first ringing account, answering and declining from a toast, the
// controller the call overlay shows, and the reservation of a calendar meeting.

#include "core/account/account_registry.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/communications/communications.h"
#include "core/communications/communications_account_state.h"
#include "core/net/api_client.h"
#include "core/platform/desktop.h"

#include <QUuid>

namespace {

// A missing call reads as id 0, which lets answer() and callAction() compare ids without first
// checking that a call exists.
int64_t callIdOf(const std::optional<Json> &call) {
    return call ? JsonValues(*call).number("call_id") : 0;
}

// The payload a ringing call's tone and toast go by: the call record with its account added.
Json ringPayloadOf(const Json &call, const Session &session) {
    // The title falls through three sources: the call's own title, then the name under "from",
    // then a fixed text. A call with an empty title from {"name": "Ana"} rings as "Ana".
    Json payload = api::object(call);
    const JsonValues values(call);
    const Json &me = session.me();
    // The account's fields are written after the copy, so they replace fields of the same name in
    // the call record. ringingBody() parses its target from the result.
    payload["workspace_id"] = JsonValues(me).value("workspace_id");
    payload["workspace"] = json::fromQString(session.brand());
    payload["to_user_id"] = session.userId();
    QString title = values.text("title");
    if (title.isEmpty()) title = JsonValues(values.obj("from")).text("name");
    if (title.isEmpty()) title = QStringLiteral("Incoming call");
    payload["title"] = json::fromQString(title);
    return payload;
}

// The reserve step of a meeting room: refused once the room is no longer the reserved meeting.
QCoro::Task<> meetingReserveStep(bool stillReserved) {
    // The caller works out the flag when the hook runs, not when the meeting was reserved. The
    // throw happens inside a coroutine, so it surfaces where the task is awaited.
    if (!stillReserved) throw StateException(communications::meetingEndedMessage());
    co_return;
}

} // namespace

// Null when no account is active, and also when the active account has no record or no controller
// yet.
CallController *Communications::active() const {
    const auto &id = _auth.activeId();
    return id ? controllerOf(*id) : nullptr;
}

// The account's record keeps ownership. A caller that suspends must hold the result in a QPointer,
// because the account can leave in the meantime.
CallController *Communications::controllerOf(const QString &accountId) const {
    const AccountState *state = stateOf(accountId);
    return state ? state->controller.get() : nullptr;
}

// Two passes give a joined call priority over everything else: if the first account only rings and
// the second is in a call, the second one is returned. The later pass takes the first account with
// a ringing call, an error or an outcome to show, and with none of these the active account's
// controller is used, which may be null.
CallController *Communications::overlay() const {
    for (const auto &state : _accounts) {
        if (state->controller && state->controller->activeCall()) return state->controller.get();
    }
    for (const auto &state : _accounts) {
        const CallController *controller = state->controller.get();
        if (!controller) continue;
        if (controller->incomingCall() || !controller->error().isEmpty() || !controller->outcome().isEmpty()) {
            return state->controller.get();
        }
    }
    return active();
}

// A call that only rings counts here, while anyControllerBusy() looks at joined calls and busy()
// and ignores the ringing.
bool Communications::callsInProgress() const {
    return std::any_of(_accounts.begin(), _accounts.end(), [](const auto &state) {
        return state->controller && (state->controller->activeCall() || state->controller->incomingCall());
    });
}

// The controller that asks passes itself as the exception, so that its own state does not block
// it.
bool Communications::anyControllerBusy(const CallController *except) const {
    for (const auto &state : _accounts) {
        const CallController *controller = state->controller.get();
        if (!controller || controller == except) continue;
        if (controller->activeCall() || controller->busy()) return true;
    }
    return false;
}

// A reserved meeting blocks every account's calls, including those of the controller that asks.
bool Communications::mayStartCall(const CallController *controller) const {
    return !_meeting && !anyControllerBusy(controller);
}

// The ringing sync starts before the overlay is compared, because the early return below would
// otherwise skip ring changes that leave the overlay as it was.
void Communications::callsChanged() {
    if (_closed) return;
    async::spawn(syncDesktopRinging());
    CallController *shown = overlay();
    // The flag beside the pointer catches a ringing call that becomes a joined one on the same
    // controller. Without it the pair would stay equal and no one would be notified.
    const std::pair<const CallController *, bool> now{shown, shown && shown->activeCall().has_value()};
    if (now == _lastOverlay) return;
    _lastOverlay = now;
    notify();
}

// Clearing the key as well makes the next ringingBody() treat even the same call as new, so it
// decides afresh about the tone. The toast id is left alone, and that run uses it to dismiss the
// old toast.
void Communications::stopRinging() {
    _ringPlayer.reset();
    _ringingKey.reset();
}

// --- ringing -------------------------------------------------------------------------------------

QCoro::Task<> Communications::syncDesktopRinging() {
    if (!_options.desktop || _closed) return async::done();
    // A change that arrives while a sync runs (an answer, a hang-up) is synced right after it, so
    // the tone and the toast never stay behind the calls.
    const QPointer<Communications> self(this);
    return _ringing.run([self]() { return self ? self->ringingBody() : async::done(); });
}

// Works out which call should ring now and compares its key with _ringingKey, so repeated runs for
// the same call neither restart the tone nor repeat the toast. Failures become the hub's error
// text.
QCoro::Task<> Communications::ringingBody() {
    if (_closed) co_return;
    QPointer self(this);
    native_notifications::ToastService &toasts = _toasts;
    try {
        std::optional<Json> ring;
        // During a meeting the ring stays empty. That counts as a changed key below, which stops a
        // running tone and takes down its toast.
        if (!_meeting) {
            for (const WorkspaceAccount &account : _auth.accounts()) {
                const AccountState *state = stateOf(account.id);
                // After a new sign-in the record can still belong to the earlier session; its
                // calls must not ring for the new one.
                if (!state || !state->controller || state->session != account.session) continue;
                if (const auto incoming = state->controller->incomingCall()) {
                    ring = ringPayloadOf(*incoming, *account.session);
                    break;
                }
            }
        }
        const std::optional<NotificationTarget> target = ring ? NotificationTarget::parse(*ring) : std::nullopt;
        const std::optional<QString> key = target ? std::optional<QString>(target->callKey()) : std::nullopt;

        // The old tone stops before the first await, so it does not play on while the toast is
        // being dismissed.
        if (key != _ringingKey) {
            _ringPlayer.reset();
            _ringingKey = key;
            // The id is taken out of the field before suspending, so no other code can dismiss the
            // same toast a second time.
            if (const auto shown = std::exchange(_shownCallToast, std::nullopt)) {
                co_await native_notifications::dismissIncomingCallNotification(*shown, toasts);
                if (!self) co_return;
            }
            if (key && _sound) {
                _ringPlayer = _options.ringPlayer();
                if (_ringPlayer) _ringPlayer->loop();
            }
        }
        // The toast is for a hub in the background; in the foreground only the tone plays. The
        // last condition keeps one toast per ringing call.
        if (key && _enabled && !foreground() && !_shownCallToast) {
            const int32_t id = native_notifications::callNotificationId(*target);
            co_await native_notifications::showIncomingCallNotification(*ring, toasts);
            if (!self) co_return;
            // Recorded only once the toast was shown. If showing throws, the field stays empty and
            // a later sync can try again.
            _shownCallToast = id;
        } else if ((foreground() || !_enabled) && _shownCallToast) {
            // Coming to the front or switching notifications off removes the toast only. The key
            // has not changed, so the tone continues.
            const int32_t shown = *std::exchange(_shownCallToast, std::nullopt);
            co_await native_notifications::dismissIncomingCallNotification(shown, toasts);
        }
    } catch (...) {
        if (!self) co_return;
        fail(std::current_exception());
        notify();
    }
}

// --- answering and declining ---------------------------------------------------------------------

QCoro::Task<> Communications::answer(Json payload) {
    // Accounts cannot be matched reliably until they are restored, so the payload waits for
    // drainBody(). There is one slot, and a later answer replaces an earlier one.
    if (_auth.restoring()) {
        _pendingAnswer = std::move(payload);
        co_return;
    }
    QPointer self(this);
    const std::optional<WorkspaceAccount> account = accountFor(payload);
    const std::optional<NotificationTarget> target = NotificationTarget::parse(payload);
    if (!account || !target || !target->callId()) co_return;
    QPointer<CallController> controller = controllerOf(account->id);
    if (!controller) co_return;
    const int64_t callId = *target->callId();
    // A second click on the toast of a call that is already joined changes nothing.
    if (callIdOf(controller->activeCall()) == callId) co_return;
    co_await _auth.switchAccount(account->id);
    // Both the hub and the controller can be gone after each await, hence the repeated checks.
    if (!self || !controller) co_return;
    if (QPointer<DesktopHost> host = _host) {
        co_await host->show();
        if (!self || !controller) co_return;
    }
    Json call = api::object(payload);
    // The parsed id replaces whatever the payload carried, so later comparisons through callIdOf()
    // see the same number.
    call["call_id"] = callId;
    // answer() takes no argument, so the call has to be the controller's incoming one first.
    controller->setIncomingCall(std::move(call));
    co_await controller->answer();
}

// "decline" from a toast, and "decline" or "leave" from the phone's call screen.
QCoro::Task<> Communications::callAction(Json payload) {
    QPointer self(this);
    const JsonValues values(payload);
    if (values.text("type") == QLatin1String(mobile_push::kMeetingType)) {
        // Only the current reservation's id matches; an action left over from an earlier meeting
        // is dropped.
        if (_meeting && _nativeMeetingId && values.text("native_meeting_id") == *_nativeMeetingId) {
            QPointer<MeetingRoomController> meeting = _meeting.get();
            co_await meeting->leave();
        }
        co_return;
    }
    const QString action = values.text("action");
    const std::optional<WorkspaceAccount> account = accountFor(payload);
    const std::optional<NotificationTarget> target = NotificationTarget::parse(payload);
    if (!account || !target || !target->callId()) co_return;
    // The word becomes part of the request path below, so nothing but these two may pass.
    if (action != QLatin1String("decline") && action != QLatin1String("leave")) co_return;
    const int64_t callId = *target->callId();
    QPointer<CallController> controller = controllerOf(account->id);
    if (controller && (callIdOf(controller->activeCall()) == callId || callIdOf(controller->incomingCall()) == callId)) {
        // Leaves a joined call, declines one that was not joined.
        co_await controller->leave();
        co_return;
    }
    // The call is no longer the controller's (it moved on meanwhile): tell the workspace by id.
    const std::shared_ptr<Session> session = account->session;
    try {
        RequestOptions options{.method = QStringLiteral("POST")};
        // For call 42 and "decline" the path ends in "42/decline".
        co_await session->client().request(
            QLatin1String(communications::kCallsPath) + QString::number(callId) + QLatin1Char('/') + action,
            std::move(options));
        // The poll sits inside the try, so its failure too becomes the error text.
        if (controller) co_await controller->poll();
    } catch (...) {
        if (!self) co_return;
        fail(std::current_exception());
        notify();
    }
}

// --- meetings ------------------------------------------------------------------------------------

MeetingRoomController *Communications::reserveMeeting(Session &session, Json event) {
    // Refusals are thrown straight to the caller. The returned pointer is borrowed: the hub owns
    // the room until releaseMeeting() has finished.
    if (_closed || session.isClosed() || !session.can(QStringLiteral("view-calendar")) || !_options.meetingRooms) {
        throw FormatException(communications::calendarUnavailableMessage());
    }
    if (_meeting || anyControllerBusy()) throw FormatException(call_seams::leaveCallFirstMessage());
    const QList<WorkspaceAccount> accounts = _auth.accounts();
    // Compared by address, so a session that was replaced by a new sign-in no longer counts.
    const bool signedIn = std::any_of(accounts.begin(), accounts.end(), [&session](const WorkspaceAccount &account) {
        return account.session.get() == &session;
    });
    if (!signedIn) throw FormatException(communications::accountGoneMessage());

    const QPointer<Communications> self(this);
    const QPointer<Session> guard(&session);
    // The hooks are built before the room exists, so they share this cell, which is filled after
    // the factory returns. Until then mayJoin is false and the reserve step refuses.
    auto room = std::make_shared<QPointer<MeetingRoomController>>();
    MeetingRoomController::Hooks hooks{
        .mayJoin = [self, guard, room] {
            return self && guard && !guard->isClosed() && *room && self->_meeting.get() == room->data() &&
                   !self->anyControllerBusy();
        },
        .reserve = [self, room]() { return meetingReserveStep(self && *room && self->_meeting.get() == room->data()); },
        // The phone's call screen holds the meeting; the desktop has nothing to release.
        .release = []() { return async::done(); },
    };
    std::unique_ptr<MeetingRoomController> meeting = _options.meetingRooms(session, std::move(event), std::move(hooks));
    if (!meeting) throw FormatException(communications::calendarUnavailableMessage());
    *room = meeting.get();
    _meeting = std::move(meeting);
    // Each reservation gets a fresh id, which callAction() matches against.
    _nativeMeetingId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    connect(_meeting.get(), &Notifier::changed, this, &Communications::notify);
    // A reservation silences any ring.
    async::spawn(syncDesktopRinging());
    notify();
    return _meeting.get();
}

// Callers that ask while a release runs share its future, so the room is left once. A null or no
// longer reserved room is done at once.
QCoro::Task<> Communications::releaseMeeting(MeetingRoomController *meeting) {
    if (!meeting || meeting != _meeting.get()) return async::done();
    const auto running = _releases.find(meeting);
    if (running != _releases.end()) return running->second.future();
    async::Completer<> done;
    // The entry goes in before the body starts. releaseBody() may finish without suspending and
    // erases the entry itself, so adding it afterwards would leave a stale one.
    _releases.emplace(meeting, done);
    async::completeWith(done, releaseBody(meeting));
    return done.future();
}

QCoro::Task<> Communications::releaseBody(QPointer<MeetingRoomController> meeting) {
    QPointer self(this);
    // The QPointer turns null if the room is destroyed; the raw address still finds the map entry
    // and is never dereferenced.
    const MeetingRoomController *key = meeting.data();
    if (!meeting || _meeting.get() != meeting) {
        _releases.erase(key);
        co_return;
    }
    // From here on the room's own changes no longer notify; one notification follows when the
    // release is complete.
    disconnect(meeting, nullptr, this, nullptr);
    std::exception_ptr failure;
    try {
        co_await meeting->leave();
    } catch (...) {
        // Held back so that the cleanup below still runs, then rethrown at the end to whoever
        // waits.
        failure = std::current_exception();
    }
    if (self && meeting) {
        try {
            co_await meeting->dispose();
        } catch (...) {
        }
    }
    if (!self) co_return;
    std::unique_ptr<MeetingRoomController> released;
    if (meeting && _meeting.get() == meeting) {
        // _meeting stays set until the room was left, which keeps calls and new reservations out.
        // It is emptied before notify(), so listeners already see no meeting.
        released = std::move(_meeting);
        _nativeMeetingId.reset();
    }
    _releases.erase(key);
    notify();
    // Deletion waits for the event loop, so code further up the stack can still finish with the
    // room.
    if (released) released.release()->deleteLater();
    if (failure) std::rethrow_exception(failure);
}
