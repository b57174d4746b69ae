#pragma once
// The hub's record of one account, shared by the sources that make up the hub (the toasts, the calls
// and the native channel each live in a file of their own). Not for use outside the hub.

#include "core/activity/activity_inbox.h"
#include "core/communications/call_seams.h"
#include "core/communications/communications.h"

#include <QMetaObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

// Everything the hub keeps for one signed-in account, from its first appearance until it leaves or
// signs in again with a new session.
struct Communications::AccountState {
    QString id;
    std::shared_ptr<Session> session;
    std::unique_ptr<CallController> controller;
    QPointer<ActivityInbox> activity;
    // The last chat item id seen; read from the store by the first ping.
    std::optional<int64_t> cursor;
    std::optional<qint64> lastPingMs;
    std::optional<qint64> lastFeedMs;
    bool pinging = false;
    bool pingAgain = false;
    // The calendar reminders' poller runs once per account, however often the accounts change.
    bool remindersStarted = false;
    std::optional<QString> tokenSignature;
    std::vector<QMetaObject::Connection> connections;

    void disconnectAll() {
        for (const auto &connection : connections) QObject::disconnect(connection);
        connections.clear();
    }
};
