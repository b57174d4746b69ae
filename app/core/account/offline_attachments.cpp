/*
 * Finds the store among the session's components, keyed by its kind, kComponent.
 */
#include "core/account/offline_attachments.h"

#include "core/account/session.h"

OfflineAttachments *OfflineAttachments::of(Session &session) {
    return session.components().ensure<OfflineAttachments>(offline_attachments::kComponent);
}
