#pragma once
// The desktop's notification service (org.freedesktop.Notifications) as far as the client uses it,
// for a private bus: numbers notifications, keeps the open ones, records every call and sends the
// signals a user's clicks and replies make.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <set>

class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notified {
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;
    };

    explicit FakeNotificationServer(QDBusConnection bus)
        : _bus(std::move(bus)) {}

    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    QList<Notified> notified;
    QList<uint> closeCalls;
    std::set<uint> open;

    void invoke(uint id, const QString &action) { emitSignal(_bus, "ActionInvoked", {id, action}); }
    void reply(uint id, const QString &text) { emitSignal(_bus, "NotificationReplied", {id, text}); }
    // The user dismissed it (reason 2).
    void dismissByUser(uint id) {
        open.erase(id);
        emitSignal(_bus, "NotificationClosed", {id, 2u});
    }
    static void emitSignal(QDBusConnection bus, const char *name, const QVariantList &arguments) {
        QDBusMessage message =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), QLatin1String(name));
        message.setArguments(arguments);
        bus.send(message);
    }

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout) {
        const uint id = replaces != 0 && open.count(replaces) ? replaces : ++_lastId;
        open.insert(id);
        notified << Notified{replaces, summary, body, actions, hints, timeout, id};
        return id;
    }
    void CloseNotification(uint id) {
        closeCalls << id;
        if (!open.erase(id)) return;
        emitSignal(_bus, "NotificationClosed", {id, 3u});
    }

private:
    QDBusConnection _bus;
    uint _lastId = 100;
};


// Puts the server on the bus under the service's name and path; false when the bus refuses.
inline bool registerNotificationServer(QDBusConnection bus, FakeNotificationServer &server) {
    return bus.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
           bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots);
}
