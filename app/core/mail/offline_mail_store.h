#pragma once
// The device copy of mail attachments, as other modules see it: the mail module plugs its store
// under this kind; attachment viewers read and fill it through this seam.

#include "core/account/session_components.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

class OfflineMailStore : public SessionComponent {
public:
    // The saved bytes of the part, or none when nothing is saved or the entry cannot be decoded.
    virtual QCoro::Task<std::optional<QByteArray>> attachment(int64_t messageId, QString partId) = 0;
    // Keeps the bytes for reading without a connection. May fail.
    virtual QCoro::Task<> saveAttachment(int64_t messageId, int64_t mailboxId, QString partId, QByteArray bytes) = 0;

    // The account's store, made on first use; null while no mail module plugged one.
    static OfflineMailStore *of(Session &session);
};

namespace offline_mail_store {

inline constexpr SessionComponentKind kComponent{.name = "offline mail", .close = ClosePhase::Stored};

} // namespace offline_mail_store
