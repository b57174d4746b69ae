#pragma once
// How any page reaches the call controller of the account in front: the root view provides one
// CallScope above every page and points it at the hub's active controller; a view below finds it
// by walking up its parents. The conversation header starts its calls through startCall.

#include "core/calls/account_call_controller.h"

#include <QObject>
#include <QPointer>
#include <cstdint>

class QWidget;

namespace call_scope {

// What a call button says while no controller is there yet (the hub has not made it).
inline constexpr auto kCallsStartingMessage = "Call services are still starting. Try again in a moment.";

// Starts a voice or video call in the conversation with the controller of the scope above the
// context; without one, the error toast above. Failures show in the call overlay.
void startCall(QWidget *context, int64_t conversationId, bool video = false);

} // namespace call_scope

class CallScope : public QObject {
    Q_OBJECT
public:
    // Attaches a scope to the host, which owns it from then on.
    static CallScope *provide(QWidget *host);
    // The controller of the nearest scope above the view, or none.
    static AccountCallController *of(const QWidget *view);
    static CallScope *scopeOf(const QWidget *view);

    AccountCallController *controller() const { return _controller; }
    // Dependants hear of it only when the controller is another one.
    void setController(CallController *controller);

Q_SIGNALS:
    void controllerChanged();

private:
    using QObject::QObject;

    QPointer<AccountCallController> _controller;
};
