#pragma once
// The signalling connection to the media server: one WebSocket carrying the server's protobuf
// messages. join() opens it with the access token and completes with the server's join reply; the
// requests go out with send(), every reply after the join arrives through received(). While joined
// it pings at the interval the server asked for and reports the connection lost (dropped()) when the
// socket closes or no pong comes back in time. A token the server refreshes replaces the one the
// next join uses.
//
//     LiveKitSignal signal;
//     const livekit::JoinResponse join = co_await signal.join(url, token);
//     connect(&signal, &LiveKitSignal::received, this, &Room::handle);

#include "livekit_signal.pb.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <qcoro/qcorotask.h>

class QWebSocket;

class LiveKitSignal : public QObject {
    Q_OBJECT
public:
    explicit LiveKitSignal(QObject *parent = nullptr);
    ~LiveKitSignal() override;

    // The address the socket opens for a media server address ("wss://host", "https://host/", a
    // path prefix kept) and a token. Throws FormatException for an address that is not one.
    static QUrl joinAddress(const QString &serverUrl, const QString &token);

    // Opens the connection and completes with the join reply; fails with the one-line reason when
    // the server cannot be reached, refuses the token, sends a leave instead, or does not answer
    // within the join timeout. A join while connected closes the old connection first.
    QCoro::Task<livekit::JoinResponse> join(QString serverUrl, QString token);
    bool joined() const { return _joined; }
    // The token the last join used, or the newer one the server handed out since.
    QString token() const { return _token; }

    // Sends a request; dropped while not joined.
    void send(const livekit::SignalRequest &request);
    // Sends a leave (when joined) and closes the socket; no dropped() follows.
    void leave();

    // How long a join waits for the reply.
    void setJoinTimeout(int milliseconds) { _joinTimeout = milliseconds; }

Q_SIGNALS:
    // Every server message after the join reply (pongs and token refreshes are handled here too,
    // and passed on).
    void received(const livekit::SignalResponse &response);
    // The connection was lost without a leave of ours: the socket closed or pongs stopped.
    void dropped(const QString &reason);

private:
    void onBinary(const QByteArray &data);
    void onClosed();
    void ping();
    void closeSocket();

    std::unique_ptr<QWebSocket> _socket;
    struct PendingJoin;
    std::shared_ptr<PendingJoin> _pending;
    QString _token;
    bool _joined = false;
    int _joinTimeout = 15'000;
    QTimer _pingTimer;
    QTimer _pongDeadline;
    int _pingTimeout = 0;
};
