#pragma once
// An agreement's HTML body made ready to show, off the user-interface thread.
//
// Two rules hold for what the body may reach. Its links are resolved against the workspace's base
// address and made harmless (safe_address::link); the page opens only http(s) ones. Its pictures
// show only when the workspace's API serves them: each such img element is renamed to a resource
// of the document and listed, so the client fetches it itself, asynchronously, with the account's
// token (fetchImage); every other picture (another host, file:, data:, anything unreadable) is
// blocked and renders as nothing. The document itself (AgreementDocument) loads nothing.
//
// Parsing a megabyte of HTML and building its document takes several hundred milliseconds, so it
// runs on a worker (worker::pool), and the finished document moves to the calling thread (the view
// lays it out in slices, AgreementBodyView):
//
//     AgreementDocument *document = co_await agreement_body::prepare(html, client.base(), font, width);
//     for (const agreement_body::Image &image : document->images()) ... fetchImage(session, image.path)

#include "core/agreements/agreement_document.h"

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class Session;

namespace agreement_body {

// The stand-in of a blocked picture.
inline constexpr auto kBlockedImage = "agreement-image:blocked";
// The body's text size and line height.
inline constexpr int kTextPixels = 15;
inline constexpr int kLineHeightPercent = 160;

using Image = AgreementImage;

struct Rewritten {
    QString html;
    QList<Image> images; // in document order, one per img element
};

// The body with its links resolved and made safe and its pictures renamed or blocked (see the top
// of this file). Any thread.
Rewritten rewrite(const QString &html, const QString &base);

// The API path of an address the workspace's API serves, when the address (resolved against the
// base) is one: http(s), the base's scheme, host and port, no user information, under the base's
// "/api/v1/". Empty otherwise.
QString workspaceApiPath(const QString &address, const QString &base);

// Rewrites and builds the document for the width on a worker; the document returned lives
// on the calling thread, has no parent and is the caller's. Every listed picture shows as a
// transparent stand-in until setImage.
QCoro::Task<AgreementDocument *> prepare(QString html, QString base, QFont font, qreal width);

// The workspace's base address, which the body resolves against.
QString workspaceBase(const Session &session);

// The bytes of one listed picture, fetched with the account's token (fails as ApiClient::bytes does).
QCoro::Task<QByteArray> fetchImage(Session &session, QString path);

} // namespace agreement_body
