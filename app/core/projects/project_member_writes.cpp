/*
 * Keys a project's member writes by action and member id, so that running a write and asking
 * whether it is held look under the same key.
 */
#include "core/projects/project_member_writes.h"

namespace {

// Action "role" on member 42 gives "role:42".
QString keyOf(const QString &action, int64_t memberId) { return action + QLatin1Char(':') + QString::number(memberId); }

} // namespace

bool ProjectMemberWrites::holds(const QString &action, int64_t memberId) const { return _writes.holds(keyOf(action, memberId)); }

QCoro::Task<Json> ProjectMemberWrites::run(ApiClient &client, QString action, int64_t memberId, QString path,
                                           BusinessWriteOptions options) {
    return _writes.run(client, keyOf(action, memberId), std::move(path), std::move(options));
}
