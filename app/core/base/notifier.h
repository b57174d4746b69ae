#pragma once
// The base of every controller that tells its views "something changed, look again". Views connect
// to changed() and read the state they need; a controller emits it once per change of state.

#include <QObject>

class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();

protected:
    void notifyChanged() { Q_EMIT changed(); }
};
