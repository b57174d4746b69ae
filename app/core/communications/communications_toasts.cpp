// The road of one notification payload through the hub: its account, its module's toast kind
// (what it refreshes, whether and how it raises a toast), and what the toast's actions do; the
// three notification settings.

#include "core/account/account_registry.h"
#include "core/account/module_descriptor.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/communications/communications.h"
#include "core/communications/communications_account_state.h"
#include "core/net/api_client.h"
#include "core/platform/desktop.h"
#include "core/store/storage.h"

namespace {

// With previews off the reminder's own text is withheld and the fallback shown. Otherwise the
// title is used, then the body, then the fallback.
QString reminderText(const Json &payload, bool preview, const QString &fallback) {
    if (!preview) return fallback;
    const JsonValues values(payload);
    QString text = values.text("title");
    if (text.isEmpty()) text = values.text("body");
    return text.isEmpty() ? fallback : text;
}

} // namespace

// --- toast keys ----------------------------------------------------------------------------------

void Communications::pruneToastKeys() {
    const qint64 now = _clock.nowMs();
    for (auto it = _toastKeys.begin(); it != _toastKeys.end();) {
        // Whole minutes, rounded down: an age of 119,999 ms counts as 1. A key therefore goes only
        // once a full minute beyond the limit has passed.
        const qint64 minutes = (now - it->second) / 60000;
        if (minutes > communications::kToastKeyMinutes) {
            // erase() returns the next entry, so the iterator advances by hand only when nothing
            // was removed.
            it = _toastKeys.erase(it);
        } else {
            ++it;
        }
    }
}

bool Communications::toastKeyRecorded(const QString &key) const {
    return _toastKeys.count(key) > 0;
}

// Recording a key again renews its time and so extends how long repeats are held back.
void Communications::recordToastKey(const QString &key) {
    _toastKeys[key] = _clock.nowMs();
}

// --- receiving -----------------------------------------------------------------------------------

std::optional<WorkspaceAccount> Communications::accountFor(const Json &payload) const {
    // The target picks among the accounts' saved records, and the id of the record it picks leads
    // back to the live account. Nothing is returned when the payload does not parse or no record
    // fits.
    const auto target = NotificationTarget::parse(payload);
    if (!target) return std::nullopt;
    const QList<WorkspaceAccount> accounts = _auth.accounts();
    Json records = Json::array();
    for (const WorkspaceAccount &account : accounts) records.push_back(account.saved());
    const auto record = target->account(records);
    if (!record) return std::nullopt;
    const QString id = JsonValues(*record).text("id");
    for (const WorkspaceAccount &account : accounts) {
        if (account.id == id) return account;
    }
    return std::nullopt;
}

// Matches the payload to an account, refreshes its session, handles calls here and passes
// everything else through its module's toast kind to showToast(). A payload without a matching
// account or an open session is dropped.
QCoro::Task<> Communications::receive(Json payload) {
    if (_closed) co_return;
    QPointer self(this);
    const std::optional<WorkspaceAccount> account = accountFor(payload);
    const std::optional<NotificationTarget> target = NotificationTarget::parse(payload);
    if (!account || !target || !account->session || account->session->isClosed()) co_return;
    const std::shared_ptr<Session> session = account->session;
    // Runs for every matched payload, including those that never lead to a toast.
    session->refresh();
    const QString type = JsonValues(payload).text("type");

    // Calls are the hub's own.
    AccountState *state = stateOf(account->id);
    const QPointer<CallController> controller = state ? state->controller.get() : nullptr;
    if (type == QLatin1String("call_cancelled")) {
        const std::optional<Json> incoming = controller ? controller->incomingCall() : std::nullopt;
        // A cancellation clears only the call it names, so one that arrives late cannot silence a
        // newer call.
        if (incoming && JsonValues(*incoming).number("call_id") == target->callId().value_or(0)) {
            // The ringing call is cleared at once and the poll runs in the background, so the hub
            // does not wait for the workspace.
            controller->setIncomingCall(std::nullopt);
            async::spawn(controller->poll());
            notify();
        }
        co_return;
    }
    if (type == QLatin1String("call")) {
        // The ringing follows from the controller's change.
        if (controller) co_await controller->poll();
        co_return;
    }

    std::optional<ModuleToastKind> kind = module_descriptor::toastKind(*target, payload);
    if (!kind) co_return;
    if (kind->refresh) {
        // The module's refresh has the last word: false means no toast. A kind without a refresh
        // goes straight on to the toast.
        const bool raise = co_await kind->refresh(session);
        if (!self || !raise) co_return;
    }
    co_await showToast(std::move(payload), *account, std::move(*kind));
}

// The three styles differ mainly in when the toast key is recorded, and that decides whether a
// payload held back now may still show when it arrives again. Old keys are pruned first on each
// call.
QCoro::Task<> Communications::showToast(Json payload, WorkspaceAccount account, ModuleToastKind kind) {
    QPointer self(this);
    const std::optional<NotificationTarget> target = NotificationTarget::parse(payload);
    if (!target || !account.session || account.session->isClosed()) co_return;
    Session &session = *account.session;
    // Evaluated only where it is called. A kind without a shown check never counts as visible, so
    // its toast is raised even in front.
    const auto shownInFront = [&] { return inFront(account) && kind.shown && kind.shown(session, *target); };
    pruneToastKeys();

    switch (kind.style) {
    case ToastStyle::Reminder: {
        const QString key = *communications::reminderToastKey(*target, payload);
        // Tested before the key is recorded, so a reminder held back in the foreground can still
        // show on a later delivery.
        if (!_enabled || foreground() || toastKeyRecorded(key)) co_return;
        recordToastKey(key);
        native_notifications::Toast toast;
        // The id comes from the key, so the same reminder gets the same toast id each time.
        toast.id = native_notifications::notificationId(key);
        toast.title = kind.title;
        toast.body = reminderText(payload, _preview, kind.body);
        // The toast carries the target's data rather than the received payload;
        // notificationResponse() decodes it when the toast is used.
        toast.payload = QString::fromUtf8(json::dumpBytes(target->data()));
        toast.sound = _sound;
        for (const ModuleToastAction &action : kind.actions) {
            // An action without a label gets no button, but runAction() can still find it by its
            // id.
            if (!action.label.isEmpty()) toast.actions.append({action.id, action.label});
        }
        co_await _toasts.show(std::move(toast));
        co_return;
    }
    case ToastStyle::Message: {
        const QString key = *communications::chatToastKey(*target, payload);
        if (toastKeyRecorded(key)) co_return;
        // Recorded before the checks below, unlike a reminder: a message held back because it was
        // visible or notifications were off does not pop up when delivered again.
        recordToastKey(key);
        if (!_enabled || shownInFront()) co_return;
        const qint64 now = _clock.nowMs();
        // Spaces out the sounds of a burst. The difference is cut to whole seconds, so 2,900 ms
        // counts as 2.
        const bool sound = _sound && (!_lastSoundingMessageMs || (now - *_lastSoundingMessageMs) / 1000 >=
                                                                     communications::kSoundSpacingSeconds);
        // Only a sounding message moves the time on. Silent ones leave it, so a steady stream
        // still sounds now and then.
        if (sound) _lastSoundingMessageMs = now;
        std::optional<native_notifications::Toast> toast = native_notifications::chatToast(payload, _preview, sound);
        if (!toast) co_return;
        for (const ModuleToastAction &action : kind.actions) {
            if (!action.label.isEmpty()) toast->actions.append({action.id, action.label});
        }
        co_await _toasts.show(std::move(*toast));
        co_return;
    }
    case ToastStyle::Alert: {
        const std::optional<QString> key = notification_target::activityAlertEventKey(payload);
        // An alert without an event key cannot be recognised as a repeat, so it is neither held
        // back nor recorded.
        if (key && toastKeyRecorded(*key)) co_return;
        if (_enabled && !shownInFront()) {
            std::optional<native_notifications::Toast> toast =
                native_notifications::activityToast(payload, _preview, _sound);
            if (toast) {
                for (const ModuleToastAction &action : kind.actions) {
                    if (!action.label.isEmpty()) toast->actions.append({action.id, action.label});
                }
                co_await _toasts.show(std::move(*toast));
                if (!self) co_return;
            }
        }
        // Recorded last, also when the alert was held back or gave no toast. If showing throws,
        // the key stays unrecorded and the same alert can be tried again.
        if (key) recordToastKey(*key);
        co_return;
    }
    }
}

// --- the toast's actions -------------------------------------------------------------------------

QCoro::Task<> Communications::notificationResponse(native_notifications::NotificationResponse response) {
    // A missing or undecodable payload becomes an empty object, so the handlers below decide what
    // to do with it.
    const auto decoded = json::decode(response.payload.value_or(QStringLiteral("{}")).toUtf8());
    Json payload = decoded ? api::object(*decoded) : Json::object();
    const QString action = response.actionId.value_or(QString());
    if (action == QLatin1String(native_notifications::kAnswerAction)) {
        co_await answer(std::move(payload));
    } else if (action == QLatin1String(native_notifications::kDeclineAction)) {
        // callAction() reads its verb from the payload, so the button's meaning is written there.
        payload["action"] = "decline";
        co_await callAction(std::move(payload));
    } else if (action == QLatin1String(native_notifications::kReplyAction) ||
               action == QLatin1String(native_notifications::kReadAction)) {
        // The message toast's own actions: nothing to open when its kind does not know them.
        co_await runAction(std::move(payload), action, native_notifications::responseText(response));
    } else if (action.isEmpty() || !co_await runAction(payload, action, native_notifications::responseText(response))) {
        co_await open(std::move(payload));
    }
}

QCoro::Task<> Communications::open(Json payload) {
    // Kept for drainBody() until the accounts are restored; a later click replaces an earlier one.
    if (_auth.restoring()) {
        _pendingOpen = std::move(payload);
        co_return;
    }
    QPointer self(this);
    const std::optional<WorkspaceAccount> account = accountFor(payload);
    const std::optional<NotificationTarget> target = NotificationTarget::parse(payload);
    // The click came from the user, so a payload that fits no account here is answered with an
    // error text rather than dropped.
    if (!account || !target) {
        _error = communications::otherAccountMessage();
        notify();
        co_return;
    }
    // The window comes up before the target is opened in it, and the hub may be gone after that
    // wait.
    if (QPointer<DesktopHost> host = _host) {
        co_await host->show();
        if (!self) co_return;
    }
    if (_open) co_await _open(account->id, *target);
}

QCoro::Task<> Communications::reply(Json payload, QString text) {
    co_await runAction(std::move(payload), QLatin1String(native_notifications::kReplyAction), std::move(text));
}

QCoro::Task<> Communications::markRead(Json payload) {
    co_await runAction(std::move(payload), QLatin1String(native_notifications::kReadAction), QString());
}

// True means that the kind knew the action, not that it succeeded. A failed action becomes the
// error text and still returns true, so notificationResponse() does not open the target on top of
// it.
QCoro::Task<bool> Communications::runAction(Json payload, QString action, QString text) {
    QPointer self(this);
    const std::optional<WorkspaceAccount> account = accountFor(payload);
    const std::optional<NotificationTarget> target = NotificationTarget::parse(payload);
    if (!account || !target) co_return false;
    const std::optional<ModuleToastKind> kind = module_descriptor::toastKind(*target, payload);
    if (!kind) co_return false;
    const auto found = std::find_if(kind->actions.begin(), kind->actions.end(),
                                    [&action](const ModuleToastAction &known) { return known.id == action; });
    if (found == kind->actions.end() || !found->run) co_return false;
    // A shared copy keeps the session alive while the action runs, even if the account leaves.
    const std::shared_ptr<Session> session = account->session;
    try {
        co_await found->run(session, *target, std::move(text));
    } catch (...) {
        if (!self) co_return true;
        fail(std::current_exception());
        notify();
    }
    co_return true;
}

QCoro::Task<> Communications::drainPending() {
    // One drain at a time; a call that comes while one runs returns at once.
    if (_auth.restoring() || _closed || _draining) co_return;
    QPointer self(this);
    _draining = true;
    try {
        co_await drainBody();
    } catch (...) {
        // The flag must fall before the failure goes on, or no later drain would ever start.
        if (self) _draining = false;
        throw;
    }
    if (self) _draining = false;
}

QCoro::Task<> Communications::drainBody() {
    QPointer self(this);
    // The slot is emptied before open() runs, so a payload that open() has to put back is not
    // wiped afterwards.
    if (auto pending = std::exchange(_pendingOpen, std::nullopt)) {
        co_await open(std::move(*pending));
        if (!self) co_return;
    }
    if (auto pending = std::exchange(_pendingAnswer, std::nullopt)) {
        co_await answer(std::move(*pending));
        if (!self) co_return;
    }
    // What a phone's background handler left for this start.
    const std::shared_ptr<Store> store = _auth.store();
    // A stored notification is opened before a stored call is answered, so the answered call comes
    // last.
    for (const char *key : {native_notifications::kPendingNotificationKey, native_notifications::kPendingCallKey}) {
        const std::optional<QString> text = co_await store->read(QLatin1String(key));
        if (!self) co_return;
        if (!text) continue;
        // Removed before it is handled, so a payload whose handling fails is not replayed at the
        // next start.
        co_await store->remove(QLatin1String(key));
        if (!self) co_return;
        const auto decoded = json::decode(text->toUtf8());
        Json payload = decoded ? api::object(*decoded) : Json::object();
        if (QLatin1String(key) == QLatin1String(native_notifications::kPendingCallKey)) {
            co_await answer(std::move(payload));
        } else {
            co_await open(std::move(payload));
        }
        if (!self) co_return;
    }
}

// --- settings ------------------------------------------------------------------------------------

QCoro::Task<> Communications::setEnabled(bool on) {
    QPointer self(this);
    const std::shared_ptr<Store> store = _auth.store();
    // Stored first: if the write throws, the hub's flag and the host's stay as they were.
    co_await store->write(QLatin1String(native_notifications::kNotificationsKey),
                          on ? QStringLiteral("true") : QStringLiteral("false"));
    if (!self) co_return;
    _enabled = on;
    if (_host) _host->notificationsEnabled = on;
    co_await syncLauncherBadge();
    if (!self) co_return;
    if (on) {
        if (_options.push.mobile) {
            co_await _push->initialize();
            if (!self) co_return;
        }
        // registerTokens() skips accounts whose signature still matches, so clearing them makes it
        // post to each open account again.
        for (auto &state : _accounts) state->tokenSignature.reset();
        co_await registerTokens();
    } else {
        // Must come before the signatures are cleared, because removePushTokens() uses them to
        // tell which accounts registered.
        co_await removePushTokens();
        if (!self) co_return;
        for (auto &state : _accounts) state->tokenSignature.reset();
        try {
            co_await native_notifications::cancelAllNotifications(_toasts);
        } catch (...) {
            // A toast service that is gone has no toasts left to show.
        }
        if (!self) co_return;
        // The call toast went with the others. A kept id would make ringingBody() believe it is
        // still on screen.
        _shownCallToast.reset();
        try {
            co_await _badge.update(0, false);
        } catch (...) {
            // Nothing answers the badge on the desktop.
        }
        if (!self) co_return;
    }
    notify();
}

// Removes the push token of every signed-in account that registered one. A device that never
// registered a token (every desktop) has none to remove; one account's unreachable workspace must
// not keep the other accounts' tokens, so each is removed on its own and a failure only becomes
// the error text.
QCoro::Task<> Communications::removePushTokens() {
    QPointer self(this);
    if (!_options.push.mobile) co_return;
    // With a device token every open account counts as registered; without one, only those that
    // still hold a signature.
    const bool deviceHasToken = _push->pushToken().has_value();
    std::exception_ptr first;
    for (const WorkspaceAccount &account : _auth.accounts()) {
        const AccountState *state = stateOf(account.id);
        const bool registered = deviceHasToken || (state && state->tokenSignature);
        if (!registered || !account.session || account.session->isClosed()) continue;
        const std::shared_ptr<Session> session = account.session;
        try {
            RequestOptions options{.method = QStringLiteral("DELETE")};
            co_await session->client().request(QLatin1String(communications::kPushTokenPath), std::move(options));
        } catch (...) {
            // The loop goes on after a failure, and only the first one is reported.
            if (!first) first = std::current_exception();
        }
        if (!self) co_return;
    }
    if (first) fail(first);
}

QCoro::Task<> Communications::setSound(bool on) {
    QPointer self(this);
    const std::shared_ptr<Store> store = _auth.store();
    co_await store->write(QLatin1String(native_notifications::kSoundKey), on ? QStringLiteral("true") : QStringLiteral("false"));
    if (!self) co_return;
    _sound = on;
    // A call that still rings starts again with the new choice.
    stopRinging();
    co_await syncDesktopRinging();
    if (!self) co_return;
    co_await syncLauncherBadge();
    if (!self) co_return;
    // The sound flag is part of the signature, so a changed setting registers the accounts again.
    co_await registerTokens();
    if (!self) co_return;
    notify();
}

// Follows the order of setSound() without touching the ringing, since neither the tone nor the
// decision to show a call toast depends on the preview.
QCoro::Task<> Communications::setPreview(bool on) {
    QPointer self(this);
    const std::shared_ptr<Store> store = _auth.store();
    co_await store->write(QLatin1String(native_notifications::kPreviewKey), on ? QStringLiteral("true") : QStringLiteral("false"));
    if (!self) co_return;
    _preview = on;
    co_await syncLauncherBadge();
    if (!self) co_return;
    co_await registerTokens();
    if (!self) co_return;
    notify();
}
