#pragma once
// The device copy of attachments kept for reading without a connection, as the viewers of any
// module read and fill it: one per account, a session component of the kind below, made by the
// module that keeps the copy (mail's offline store). A viewer finds it by this kind and never
// names the module behind it.

#include "core/account/session_components.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

class OfflineAttachments : public SessionComponent {
public:
    // The account's copy, made on first use; null while no module plugged one.
    static OfflineAttachments *of(Session &session);

    // The saved bytes of the part (the raw message when partId is empty), or none when nothing is
    // saved or the entry cannot be decoded.
    virtual QCoro::Task<std::optional<QByteArray>> attachment(int64_t messageId, QString partId) = 0;
    // Keeps the bytes for reading without a connection. May fail.
    virtual QCoro::Task<> saveAttachment(int64_t messageId, int64_t mailboxId, QString partId, QByteArray bytes) = 0;
};

namespace offline_attachments {

// The kind the keeping module plugs its store under.
inline constexpr SessionComponentKind kComponent{.name = "offline mail", .close = ClosePhase::Stored};

} // namespace offline_attachments
