// The native channel "co.sevrand.orvel/native" and the push tokens: the phone build's native side
// calls nativeEvent() with share, push and call-screen events; the hub registers the device's push
// token with every account. The desktop has no native side: nothing arrives and no token exists.

#include "core/account/account_registry.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/communications/communications.h"
#include "core/communications/communications_account_state.h"
#include "core/net/api_client.h"

namespace {

QString signatureFlag(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// Dispatches by method name, and an unknown name does nothing. Most branches hand the payload on
// by move, so whatever they still need from it must be read first.
QCoro::Task<> Communications::nativeEvent(QString method, Json arguments) {
    QPointer self(this);
    Json payload = api::object(arguments);
    const JsonValues values(payload);
    if (method == QLatin1String("share")) {
        const QString id = values.text("id");
        // An id stays in the set while its callback runs, so the same share delivered twice
        // meanwhile is handled once.
        if (_auth.accounts().isEmpty() || id.isEmpty() || _sharesInProgress.contains(id) || !shareCallback) co_return;
        _sharesInProgress.insert(id);
        std::exception_ptr failure;
        std::optional<bool> handled;
        try {
            handled = co_await shareCallback(payload);
        } catch (...) {
            // The id has to leave the set before the failure goes on to the caller; otherwise that
            // share would be ignored from then on.
            failure = std::current_exception();
        }
        if (!self) co_return;
        _sharesInProgress.remove(id);
        if (failure) std::rethrow_exception(failure);
        // Only a callback that returned true lets the native side discard the share. False or no
        // answer sends no discard.
        if (handled.value_or(false) && _options.nativeChannel) {
            const Json discard{{"id", json::fromQString(id)}};
            co_await _options.nativeChannel(QStringLiteral("discardShare"), discard);
        }
    } else if (method == QLatin1String("push")) {
        const Json alert = JsonValues(values.obj("aps")).obj("alert");
        // Only a missing key is filled in: an empty title already in the payload stays empty. The
        // alert's text comes first, then the fixed default.
        if (!payload.contains("title")) {
            const QString title = JsonValues(alert).text("title");
            payload["title"] = json::fromQString(title.isEmpty() ? QStringLiteral("Orvel") : title);
        }
        if (!payload.contains("body")) {
            const QString body = JsonValues(alert).text("body");
            payload["body"] = json::fromQString(body.isEmpty() ? QStringLiteral("New message") : body);
        }
        co_await receive(std::move(payload));
    } else if (method == QLatin1String("remoteUpdate")) {
        // Refreshes the account's session without raising a toast.
        if (const auto account = accountFor(payload)) account->session->refresh();
    } else if (method == QLatin1String("open")) {
        co_await open(std::move(payload));
    } else if (method == QLatin1String("reply")) {
        // Taken as a copy before the payload is moved into reply().
        const QString text = values.text("reply");
        co_await reply(std::move(payload), text);
    } else if (method == QLatin1String("read")) {
        co_await markRead(std::move(payload));
    } else if (method == QLatin1String("token")) {
        co_await _push->refreshToken();
    } else if (method == QLatin1String("answer")) {
        co_await answer(std::move(payload));
    } else if (method == QLatin1String("callAction")) {
        co_await callAction(std::move(payload));
    } else if (method == QLatin1String("callReset")) {
        if (QPointer<MeetingRoomController> meeting = _meeting.get()) {
            co_await meeting->leave();
            if (!self) co_return;
        }
        // leave() suspends, and accounts may come or go meanwhile, which would break a loop over
        // _accounts. The controllers are therefore collected first, and each is checked again
        // before its turn.
        std::vector<QPointer<CallController>> inCall;
        for (const auto &state : _accounts) {
            if (state->controller && state->controller->activeCall()) inCall.emplace_back(state->controller.get());
        }
        for (const QPointer<CallController> &controller : inCall) {
            if (controller) co_await controller->leave();
        }
    }
}

// Phones only: posts the device's push token to every account whose registration changed.
QCoro::Task<> Communications::registerTokens() {
    // The flag keeps two runs from overlapping, since each would post the same token before the
    // other had recorded its signature.
    if (!_options.push.mobile || !_enabled || _registeringTokens || _closed) co_return;
    const std::optional<QString> pushToken = _push->pushToken();
    if (!pushToken || pushToken->isEmpty()) co_return;
    QPointer self(this);
    _registeringTokens = true;
    const QString voip = _push->voipToken().value_or(QString());
    // Everything that calls for a new registration when it changes. Token "abc" without a voip
    // token, with sound on and preview off, gives "abc::true:false".
    const QString signature = *pushToken + QLatin1Char(':') + voip + QLatin1Char(':') + signatureFlag(_sound) +
                              QLatin1Char(':') + signatureFlag(_preview);
    try {
        for (const WorkspaceAccount &account : _auth.accounts()) {
            AccountState *state = stateOf(account.id);
            // An account that already holds this signature is skipped, so a repeated run posts
            // only where something changed.
            if (!state || state->tokenSignature == signature || account.session->isClosed()) continue;
            const std::shared_ptr<Session> session = account.session;
            Json body{{"push_token", json::fromQString(*pushToken)}, {"push_provider", "fcm"}};
            if (!voip.isEmpty()) body["voip_token"] = json::fromQString(voip);
            RequestOptions options{.method = QStringLiteral("POST"), .body = std::move(body)};
            co_await session->client().request(QLatin1String(communications::kPushTokenPath), std::move(options));
            if (!self) co_return;
            // The record is looked up again after the await, because the account may have left or
            // signed in anew. A new session must not inherit the mark, or it would never be
            // registered.
            if (AccountState *now = stateOf(account.id); now && now->session == session) now->tokenSignature = signature;
        }
    } catch (...) {
        if (!self) co_return;
        // The first failure ends the loop. Accounts not yet reached keep their old signature, so
        // the next run tries them again.
        fail(std::current_exception());
    }
    // Reached after success and after a failure alike; a flag left set would block every later
    // registration.
    _registeringTokens = false;
    notify();
}
