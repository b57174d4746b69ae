/*
 * Fetches the server's translation of one message in a coroutine and reports each change through
 * the notifier. show() keeps at most one request running, and hide() only changes the visibility,
 * so a fetch under way still stores its result. After dispose() a late reply finds the flag set
 * and leaves the fields alone.
 */
#include "core/chat/message_translation.h"

#include "core/account/chat_paths.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"

namespace message_translation {

QString path(int64_t messageId) {
    return chat_paths::message(messageId, u"translation");
}

} // namespace message_translation

MessageTranslation::MessageTranslation(Session &session, int64_t messageId, QString sourceText, QObject *parent)
    : Notifier(parent), _session(&session), _messageId(messageId), _source(std::move(sourceText)) {}

QCoro::Task<> MessageTranslation::show() {
    if (_disposed) co_return;
    _visible = true;
    // A failed fetch leaves _translated empty, so the next show() asks again. Without a session
    // only the visibility changes.
    if (_loading || !_translated.isEmpty() || !_session) {
        notifyChanged();
        co_return;
    }
    _loading = true;
    _error.clear();
    notifyChanged();

    QPointer self(this);
    const QPointer<Session> session = _session;
    QString translated;
    QString error;
    try {
        const Json reply = co_await session->client().request(message_translation::path(_messageId));
        translated = JsonValues(reply).text("text");
        // Nothing usable counts as a failure, so that a retry asks again.
        if (translated.trimmed().isEmpty()) throw FormatException(QString::fromLatin1(message_translation::kNoTranslation));
    } catch (...) {
        error = api::errorText(std::current_exception());
        translated.clear();
    }
    // The object may be destroyed during the request, so self is tested before _disposed, itself a
    // member, is read.
    if (!self || _disposed) co_return;
    _translated = translated;
    _error = error;
    _loading = false;
    notifyChanged();
}

void MessageTranslation::hide() {
    if (_disposed) return;
    _visible = false;
    notifyChanged();
}

void MessageTranslation::dispose() {
    if (_disposed) return;
    _disposed = true;
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}
