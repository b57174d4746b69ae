#pragma once
// The hub's record of one account, shared by the sources that make up the hub (the toasts, the calls
// and the native channel each live in a file of their own). Not for use outside the hub.

#include "core/communications/call_seams.h"
#include "core/communications/communications.h"

#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// One alert feed of one account: when it was last polled, whether a poll runs, and whether a
// forced poll asked while it ran (one more runs right after it).
struct Communications::FeedState {
    std::optional<qint64> lastMs;
    bool running = false;
    bool again = false;
};

// Everything the hub keeps for one signed-in account, from its first appearance until it leaves or
// signs in again with a new session.
struct Communications::AccountState {
    QString id;
    std::shared_ptr<Session> session;
    std::unique_ptr<CallController> controller;
    // Each alert feed of the modules, by feed key (feedKey()).
    std::map<QString, FeedState> feeds;
    // The modules whose watch has started for this account; each starts once per session.
    QSet<QString> watched;
    std::optional<QString> tokenSignature;
    std::vector<QMetaObject::Connection> connections;

    void disconnectAll() {
        for (const auto &connection : connections) QObject::disconnect(connection);
        connections.clear();
    }
};
