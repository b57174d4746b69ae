#pragma once
// The translation of one chat message by the workspace server: fetched on the first show, kept
// while it is hidden, and shown under the message while its source text is the message's body.
// The pane owns one per translated message and disposes of it when the body changes, the message
// goes, or the pane closes; a reply after disposal changes nothing.
//
//     auto *translation = new MessageTranslation(session, id, body, pane);
//     connect(translation, &Notifier::changed, row, &Row::update);
//     async::spawn(translation->show());

#include "core/base/notifier.h"

#include <QPointer>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class Session;

namespace message_translation {
inline constexpr auto kNoTranslation = "No translation was returned.";
// "/api/v1/chat/messages/<id>/translation"
QString path(int64_t messageId);
} // namespace message_translation

class MessageTranslation : public Notifier {
    Q_OBJECT
public:
    MessageTranslation(Session &session, int64_t messageId, QString sourceText, QObject *parent = nullptr);

    int64_t messageId() const { return _messageId; }
    const QString &sourceText() const { return _source; }
    const QString &translatedText() const { return _translated; }
    const QString &errorText() const { return _error; }
    bool visible() const { return _visible; }
    bool loading() const { return _loading; }
    bool disposed() const { return _disposed; }

    // Makes the translation visible and fetches it unless it is held or being fetched; completes
    // when this call's fetch has ended (at once otherwise).
    QCoro::Task<> show();
    void hide();
    // Final: later replies are dropped and nobody is told anything more.
    void dispose();

private:
    QPointer<Session> _session;
    const int64_t _messageId;
    const QString _source;
    QString _translated;
    QString _error;
    bool _visible = false;
    bool _loading = false;
    bool _disposed = false;
};
