#pragma once
// A media item read for the player by our own HTTP client, in ranges from where the player reads.
//
// The player's threads call read() and seek(), which block; the requests themselves run on the UI
// thread (the client lives there), which the blocked thread asks for them with queued calls and
// waits on a condition. One request runs at a time, from the read position to the end
// ("Range: bytes=N-"); a seek outside what has arrived replaces it. At most kWindow bytes wait
// unread: the request's socket is not read further until the player has taken some, so a paused
// video does not go on downloading. A server that ignores the range answers with the whole body,
// of which the bytes before the position are skipped.
//
// The request headers (the bearer token) go only to the item's address: redirects are not
// followed, and the player never sees the headers or the address.
//
// The UI thread must not wait for the player while a read may be blocked on it: cancel() ends every
// wait at once, and the player cancels its streams before it stops.

#include "core/files/download.h"
#include "core/files/media_stream.h"

#include <QUrl>
#include <memory>

class QNetworkAccessManager;
class QObject;
class Session;

namespace http_range_stream {

// How many bytes may wait unread.
inline constexpr qint64 kWindow = 1 << 20;

// A stream of the address. Make it on the UI thread, with the client that lives there.
std::shared_ptr<MediaStream> open(QNetworkAccessManager *http, QUrl address, download::Headers headers);
// The same with the account's client; a stream of an account that has gone meanwhile (null) fails
// at start.
std::shared_ptr<MediaStream> open(Session *session, QUrl address, download::Headers headers);
// The same with a client of the owner's own, made with its first stream and gone with the owner:
// for a player that was given no account.
std::shared_ptr<MediaStream> open(QObject &owner, QUrl address, download::Headers headers);

} // namespace http_range_stream
