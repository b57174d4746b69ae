#pragma once
// One WebRTC peer connection on GStreamer's webrtcbin, in a pipeline of its own. The media room
// uses two: the publisher, which sends our microphone, camera and screen (we offer, the media server
// answers), and the subscriber, which receives the other participants' tracks (the server offers,
// we answer) and decodes their video into pictures.
//
// GStreamer calls back on its own threads; every event reaches this object on the thread it lives
// on (the UI thread) through queued calls that first check it still exists, so its signals and
// members are only ever touched there. Decoded pictures are handed over the same way, the newest
// one only, so a slow window never queues up frames.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

typedef struct _GstElement GstElement;

namespace webrtc_peer {

enum class Role { publisher, subscriber };
enum class Kind { audio, video };

struct Options {
    Role role = Role::publisher;
    // STUN and TURN servers as the media server hands them out ("stun:host:port",
    // "turn:host:port?transport=udp" with a user name and credential).
    QStringList stunServers;
    struct Turn {
        QString url;
        QString username;
        QString credential;
    };
    QList<Turn> turnServers;
    // Addresses ICE offers besides the machine's interfaces (tests: 127.0.0.1, which ICE skips).
    QStringList localAddresses;
    // The element that plays received audio (a factory name), e.g. "fakesink" in tests.
    QString audioSink = QStringLiteral("autoaudiosink");
};

// How a sent video track is encoded.
struct VideoFormat {
    QSize size{640, 360};
    int frameRate = 15;
    int maxBitrate = 800'000;
};

// The newest picture of a video, handed from GStreamer's threads to the UI thread: push() from any
// thread keeps the newest and posts one delivery unless one is on its way; the rest is the UI
// thread's.
class FrameSink : public std::enable_shared_from_this<FrameSink> {
public:
    void push(QImage image);
    // Called with every delivered picture (and at once with the last one, if any).
    void setTarget(std::function<void(const QImage &)> target);
    QImage shown() const { return _shown; }

private:
    void deliver();

    std::mutex _mutex;
    QImage _latest;
    bool _posted = false;
    QImage _shown;
    std::function<void(const QImage &)> _target;
};

} // namespace webrtc_peer

class WebRtcPeer : public QObject {
    Q_OBJECT
public:
    explicit WebRtcPeer(webrtc_peer::Options options, QObject *parent = nullptr);
    ~WebRtcPeer() override;

    // Whether GStreamer and every element a call needs are present; the reason when not.
    static QString missingElements();

    // ---- the publisher
    // Adds a track that sends what the source element produces (the peer takes it); returns the id
    // the offer will name it by, or an empty one when the track could not be built. The offer
    // follows requestNegotiation() (offerReady), so the server can be told of the track first.
    QString addTrack(webrtc_peer::Kind kind, GstElement *source, webrtc_peer::VideoFormat format);
    // Makes an offer now, or after the one under way is answered.
    void requestNegotiation();
    // Stops or resumes sending a track; a stopped track's source is shut (the camera's light goes off).
    void setSending(const QString &trackId, bool sending);
    // Puts another source in place of the track's (the peer takes it).
    void replaceSource(const QString &trackId, GstElement *source);
    // A local preview of a sent video track (pictures of the encoded size).
    std::shared_ptr<webrtc_peer::FrameSink> preview(const QString &trackId) const;
    // Applies the server's answer to our offer.
    void setAnswer(const QString &sdp);

    // ---- the subscriber
    // Applies the server's offer; answerReady follows.
    void setOffer(const QString &sdp);
    // The pictures of a received video track, by the track's id in the offer (the media server's
    // track id); made on first use, so the view can wait for a track whose media has not arrived.
    std::shared_ptr<webrtc_peer::FrameSink> frames(const QString &trackId);
    // The element that plays received audio from now on.
    void setAudioSink(const QString &factory, const QString &deviceId = {});

    // ---- both
    void addRemoteCandidate(int mLineIndex, const QString &candidate);

Q_SIGNALS:
    void offerReady(const QString &sdp);
    void answerReady(const QString &sdp);
    // A local ICE candidate, with the media section it belongs to.
    void candidateReady(int mLineIndex, const QString &mid, const QString &candidate);
    // The first media of a received track is flowing.
    void trackStarted(const QString &trackId, webrtc_peer::Kind kind);
    // ICE or DTLS failed: no media can flow on this connection any more.
    void failed(const QString &reason);

public:
    // What GStreamer's callbacks share with the peer (defined in the source).
    struct Shared;

private:
    struct SendTrack;

    void negotiate();
    void onNegotiationNeeded();
    void onOfferCreated(const QString &sdp);
    void onAnswerCreated(const QString &sdp);
    void onAnswerApplied();
    void onCandidate(int mLineIndex, const QString &candidate);
    void onIncomingPad(void *pad);

    webrtc_peer::Options _options;
    std::shared_ptr<Shared> _shared;
    GstElement *_pipeline = nullptr;
    GstElement *_webrtc = nullptr;
    QList<unsigned long> _handlers;
    QHash<QString, std::shared_ptr<SendTrack>> _tracks;
    bool _negotiating = false;
    bool _negotiateAgain = false;
    QString _localSdp;
    int _nextTrack = 0;
};
