#pragma once
// The workspace suite's applications as the client offers them.
//  - WorkspaceApp (core/account/workspace_app.h): one entry of the catalogue, with the module and
//    the permission (gate) an account needs for it; each module lists its own in its descriptor;
//  - app_hub::catalogue: every entry, in the one order all places that offer applications use;
//  - AppHub: the launcher's model for one account: the pinned applications saved on the device
//    under the account's key prefix, what the launcher offers, and a fresh read of the account's
//    modules and gates from the server.

#include "core/account/workspace_app.h"
#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace app_hub {

inline constexpr auto kStorageSuffix = "app-hub";

// The catalogue: every registered module's entries, in order.
const QList<WorkspaceApp> &catalogue();
// The entry with the id, or none.
std::optional<WorkspaceApp> find(const QString &id);
// The pins of an account that never chose any.
QStringList defaultPins();

QString loadFailedMessage();    // "Saved app preferences could not be loaded."
QString saveFailedMessage();    // "App preferences could not be saved. Try again."
QString refreshFailedMessage(); // "Application access could not be refreshed."

} // namespace app_hub

class AppHub : public Notifier {
    Q_OBJECT
public:
    // Starts restoring the account's saved pins at once.
    explicit AppHub(Session &session, QObject *parent = nullptr);
    ~AppHub() override;

    // Completes when the saved pins have been read (or found missing or unreadable).
    QCoro::Task<> ready() const;

    // The entries the launcher offers, in catalogue order: allowed for the capabilities, without
    // those that have places of their own in the main window.
    QList<WorkspaceApp> available() const;
    // The offered entries among the pins, in pin order.
    QList<WorkspaceApp> pinned() const;
    // The capabilities available() decides by: the account's "me" until refresh() replaces them.
    Json capabilities() const;

    const QStringList &pins() const { return _pins; }
    bool saving() const { return _saving; }
    bool refreshing() const { return _refreshing; }
    // What the launcher reports; empty when there is nothing to report.
    const QString &error() const { return _error; }
    // The account key prefix followed by "app-hub".
    QString storageKey() const;

    // Pins an offered entry at the end, or unpins it. Never fails.
    QCoro::Task<> toggle(QString id);
    // Saves a new pin order (unknown ids and repeats dropped); the previous pins come back when the
    // write fails. Nothing while a save runs. Never fails.
    QCoro::Task<> setPins(QStringList ids);
    // Reads the account's modules and gates again. Never fails.
    QCoro::Task<> refresh();

    // Final: no more notifications, saves or refreshes.
    void dispose();

private:
    bool closed() const;
    void notify();
    QCoro::Task<> restore();

    QPointer<Session> _session;
    async::Completer<> _ready;
    mutable std::optional<Json> _capabilities;
    QStringList _pins;
    bool _saving = false;
    bool _refreshing = false;
    bool _disposed = false;
    QString _error;
};
