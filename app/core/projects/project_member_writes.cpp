#include "core/projects/project_member_writes.h"

namespace {

QString keyOf(const QString &action, int64_t memberId) { return action + QLatin1Char(':') + QString::number(memberId); }

} // namespace

ProjectMemberWrites::ProjectMemberWrites() : _writes(std::make_shared<Writes>()) {}

bool ProjectMemberWrites::holds(const QString &action, int64_t memberId) const { return _writes->contains(keyOf(action, memberId)); }

QCoro::Task<Json> ProjectMemberWrites::run(ApiClient &client, QString action, int64_t memberId, QString path,
                                           BusinessWriteOptions options) {
    const QString key = keyOf(action, memberId);
    std::shared_ptr<BusinessWrite> &held = (*_writes)[key];
    if (!held) held = std::make_shared<BusinessWrite>();
    std::shared_ptr<BusinessWrite> write = held;
    return settle(_writes, key, write, write->run(client, std::move(path), std::move(options)));
}

QCoro::Task<Json> ProjectMemberWrites::settle(std::shared_ptr<Writes> writes, QString key, std::shared_ptr<BusinessWrite> write,
                                              QCoro::Task<Json> sending) {
    const auto forgetUnlessUncertain = [&] {
        const auto found = writes->constFind(key);
        if (found != writes->constEnd() && *found == write && !write->busy() && !write->uncertain()) writes->remove(key);
    };
    try {
        Json reply = co_await std::move(sending);
        forgetUnlessUncertain();
        co_return reply;
    } catch (...) {
        forgetUnlessUncertain();
        throw;
    }
}
