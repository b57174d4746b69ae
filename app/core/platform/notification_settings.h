#pragma once
// What the Me page reads and changes of the application's notification hub: whether notifications
// are on, whether they play a sound and show message previews, the hub's last error and the status
// of the phone push registration (empty on the desktop), and the three switches and the retry.
//
// The hub implements it and is provided to every page of the window under this type
// (scope::provide on a widget above the pages); without one the Me page shows no notification
// switches. Listeners connect to changed().

#include "core/base/notifier.h"

#include <QString>
#include <qcoro/qcorotask.h>

class NotificationSettings : public Notifier {
    Q_OBJECT
public:
    using Notifier::Notifier;

    virtual bool enabled() const = 0;
    virtual bool sound() const = 0;
    virtual bool preview() const = 0;
    // The last failure of the hub, empty when none.
    virtual QString error() const = 0;
    // The phone push registration's status line, empty when there is nothing to say.
    virtual QString pushStatus() const = 0;

    // Each stores the setting before anything else; a failure of what follows fails the call.
    virtual QCoro::Task<> setEnabled(bool enabled) = 0;
    virtual QCoro::Task<> setSound(bool sound) = 0;
    virtual QCoro::Task<> setPreview(bool preview) = 0;
    // Starts the hub again (the Me page's "Retry").
    virtual QCoro::Task<> initialize() = 0;
};
