/*
 * Finds the store among the session's components by its slot.
 */
#include "core/account/offline_mail_store.h"

#include "core/account/session.h"

OfflineMailStore *OfflineMailStore::of(Session &session) {
    return session.components().ensure<OfflineMailStore>(SessionSlot::OfflineMail);
}
