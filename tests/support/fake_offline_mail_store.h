#pragma once
// The mail module's offline attachment store as the attachment viewers see it: bytes in memory by
// (message id, part id), with a switch that makes saves fail.

#include "core/mail/offline_mail_store.h"

#include <QMap>
#include <stdexcept>

class FakeOfflineMailStore final : public OfflineMailStore {
public:
    QCoro::Task<std::optional<QByteArray>> attachment(int64_t messageId, QString partId) override {
        const auto found = saved.constFind({messageId, partId});
        if (found == saved.cend()) co_return std::nullopt;
        co_return *found;
    }
    QCoro::Task<> saveAttachment(int64_t messageId, int64_t mailboxId, QString partId, QByteArray bytes) override {
        ++saves;
        lastMailbox = mailboxId;
        if (failSaves) throw std::runtime_error("disk full");
        saved.insert({messageId, partId}, bytes);
        co_return;
    }

    QMap<std::pair<int64_t, QString>, QByteArray> saved;
    bool failSaves = false;
    int saves = 0;
    int64_t lastMailbox = 0;
};
