#pragma once
// The guards of a project's member actions: a BusinessWrites keyed by action and member ("add" sam,
// "role" of Ada, "remove" Noah), kept for as long as its outcome is unknown. A retried "Add
// member" after a time-out therefore goes out under the same "Idempotency-Key" and the server adds
// the person once; another change to the same member is refused until that retry settles it,
// while actions on other members go ahead. A write that succeeded or failed for certain is
// forgotten, so the next action on that member starts afresh.
//
//     ProjectMemberWrites _writes;
//     BusinessWriteOptions options{.method = QStringLiteral("PUT"), .body = {{"role", "viewer"}}};
//     co_await _writes.run(client, QStringLiteral("role"), memberId, path, std::move(options));

#include "core/base/json.h"
#include "core/net/business_write.h"

#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class ApiClient;

class ProjectMemberWrites {
public:
    // Runs the write of the action on the member; the object may go while it runs.
    QCoro::Task<Json> run(ApiClient &client, QString action, int64_t memberId, QString path, BusinessWriteOptions options);
    // Whether a write of the action on the member is held (running, or its outcome unknown).
    bool holds(const QString &action, int64_t memberId) const;

private:
    BusinessWrites _writes;
};
