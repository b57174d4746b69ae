#pragma once
// The replies of the approvals routes' recorded writes, kept per user and Idempotency-Key: a
// request repeated under a key that already succeeded gets the first reply again and changes
// nothing. Only success is kept, so a refused request may be sent again, changed.
//
//     if (std::optional<FakeReply> again = replies.repeated(name, request)) return *again;
//     FakeReply reply = ...;
//     replies.keep(name, request, reply);

#include "core/base/json.h"
#include "fake_workspace_server.h"

#include <QHash>
#include <QString>
#include <optional>
#include <string>

class ApprovalReplies {
public:
    std::optional<FakeReply> repeated(const std::string &user, const FakeRequest &request) const {
        const QString key = keyOf(user, request);
        if (key.isEmpty()) return std::nullopt;
        const auto stored = _replies.constFind(key);
        if (stored == _replies.constEnd()) return std::nullopt;
        return FakeReply::json(stored->body, stored->status);
    }
    void keep(const std::string &user, const FakeRequest &request, const FakeReply &reply) {
        const QString key = keyOf(user, request);
        if (key.isEmpty() || reply.status != 200) return;
        _replies.insert(key, {json::decode(reply.body).value_or(Json::object()), reply.status});
    }

private:
    struct Stored {
        Json body;
        int status = 200;
    };
    static QString keyOf(const std::string &user, const FakeRequest &request) {
        const QByteArray idempotencyKey = request.header("Idempotency-Key");
        if (idempotencyKey.isEmpty()) return {};
        return QString::fromStdString(user) + QLatin1Char('\n') + QString::fromLatin1(idempotencyKey);
    }

    QHash<QString, Stored> _replies;
};
