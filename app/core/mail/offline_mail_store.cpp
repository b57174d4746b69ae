#include "core/mail/offline_mail_store.h"

#include "core/account/session.h"

OfflineMailStore *OfflineMailStore::of(Session &session) {
    return session.components().ensure<OfflineMailStore>(offline_mail_store::kComponent);
}
