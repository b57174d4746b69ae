#pragma once
// The media room of a real call: the media server's signal protocol (LiveKitSignal) with two
// WebRTC peers (WebRtcPeer): the publisher sends the local microphone, camera and screen, the
// subscriber receives the other participants' tracks. The server's reports keep the participant
// list, their tracks, mutes and who speaks. A lost signalling connection is rejoined with the
// newest token (the state reads "reconnecting" meanwhile) and what was on is published again.
//
// Devices come from GStreamer's device monitor; a device's id is built from what identifies the
// hardware (its node or path), so it stays the same across runs and can be remembered. Screens are
// captured on X11.

#include "core/media/media_room.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QTimer>
#include <map>
#include <memory>

class LiveKitSignal;
class WebRtcPeer;
namespace livekit {
class SignalResponse;
class JoinResponse;
class ParticipantInfo;
} // namespace livekit
namespace webrtc_peer {
class FrameSink;
}
class LiveKitRoom;
typedef struct _GstElement GstElement;
typedef struct _GstDevice GstDevice;

namespace livekit_room {

struct Options {
    // Test sources (a tone, a moving picture) instead of the microphone and camera.
    bool testSources = false;
    // Addresses offered to ICE besides the machine's interfaces (tests: "127.0.0.1").
    QStringList localAddresses;
    // The element that plays received audio ("fakesink" in tests).
    QString audioSink = QStringLiteral("autoaudiosink");
    // The camera's encoding.
    QSize cameraSize{640, 360};
    int cameraFrameRate = 15;
    // Attempts to rejoin after a lost connection, and the first pause between them (doubled each time).
    int rejoinAttempts = 5;
    int rejoinPauseMs = 500;
};

// Installs the real room as the factory media_room::create() uses. The library of the real room
// exports it (with the default options) as its entry, kLibrary's.
void install(Options options = {});

// The real room's library in the application's folder and its entry (core/base/engine_library.h).
inline constexpr auto kLibrary = "liborvel_media_room.so";
inline constexpr auto kEntry = "orvel_install_media_room";

} // namespace livekit_room

// The pictures of one video track, from the peer's frame sink.
class LiveKitVideoTrack final : public media::VideoTrack {
    Q_OBJECT
public:
    using VideoTrack::VideoTrack;
    QImage frame() const override { return _frame; }
    void attach(const std::shared_ptr<webrtc_peer::FrameSink> &sink);

private:
    QImage _frame;
    std::shared_ptr<webrtc_peer::FrameSink> _sink;
};

// A participant as the server reports it; the local one also switches its tracks.
class LiveKitParticipant final : public media::LocalParticipant {
    Q_OBJECT
public:
    struct Track {
        QString sid;
        media::TrackSource source = media::TrackSource::camera;
        bool video = false;
        bool muted = false;
        QPointer<LiveKitVideoTrack> picture;
    };

    LiveKitParticipant(LiveKitRoom *room, bool local, QObject *parent);

    QString identity() const override { return _identity; }
    QString name() const override { return _name; }
    bool speaking() const override { return _speaking; }
    std::optional<media::Publication> publication(media::TrackSource source) const override;

    bool microphoneEnabled() const override { return enabled(media::TrackSource::microphone); }
    bool cameraEnabled() const override { return enabled(media::TrackSource::camera); }
    bool screenShareEnabled() const override { return enabled(media::TrackSource::screenShare); }
    QCoro::Task<> setMicrophoneEnabled(bool on) override;
    QCoro::Task<> setCameraEnabled(bool on) override;
    QCoro::Task<> setScreenShareEnabled(bool on, std::optional<media::ScreenShareSettings> settings) override;

    // What the room learns from the server.
    QString sid() const { return _sid; }
    // Returns whether anything shown changed.
    bool update(const livekit::ParticipantInfo &info);
    bool setSpeaking(bool speaking);
    const std::map<media::TrackSource, Track> &tracks() const { return _tracks; }
    std::map<media::TrackSource, Track> &tracks() { return _tracks; }
    void announce() { Q_EMIT changed(); }

private:
    bool enabled(media::TrackSource source) const;

    QPointer<LiveKitRoom> _room;
    bool _local = false;
    QString _sid;
    QString _identity;
    QString _name;
    bool _speaking = false;
    uint32_t _version = 0;
    std::map<media::TrackSource, Track> _tracks;
};

class LiveKitRoom : public media::MediaRoom {
    Q_OBJECT
public:
    explicit LiveKitRoom(livekit_room::Options options = {}, QObject *parent = nullptr);
    ~LiveKitRoom() override;

    media::ConnectionState state() const override { return _state; }
    QCoro::Task<> connect(QString url, QString token) override;
    QCoro::Task<> disconnect() override;
    media::LocalParticipant *localParticipant() const override { return _local; }
    QList<media::Participant *> remoteParticipants() const override;
    QCoro::Task<QList<media::Device>> devices(media::DeviceKind kind) override;
    QCoro::Task<> selectDevice(media::DeviceKind kind, media::Device device) override;
    std::optional<QString> selectedDevice(media::DeviceKind kind) const override;
    QCoro::Task<std::optional<media::ScreenSource>> pickScreen(QWidget *context) override;
    bool speakerPreferred() const override { return _speaker; }
    QCoro::Task<> preferSpeaker(bool on) override;

    // The local participant's tracks switched on or off (its setters come here).
    QCoro::Task<> setEnabled(media::TrackSource source, bool on, std::optional<media::ScreenShareSettings> settings);

    // Milliseconds from our answer to the server's offer to the first decoded remote picture, once
    // one was shown (the call's start-up time).
    std::optional<qint64> firstPictureAfterAnswerMs() const { return _firstPictureMs; }

private:
    struct Sending;

    QCoro::Task<> joinOnce(QString url, QString token);
    void adopt(const livekit::JoinResponse &join);
    void makePeers(const livekit::JoinResponse &join);
    void dropPeers();
    void handle(const livekit::SignalResponse &response);
    void onDropped();
    QCoro::Task<> rejoin();
    void clearRemotes();
    LiveKitParticipant *participantBySid(const QString &sid) const;
    void updateParticipant(const livekit::ParticipantInfo &info);
    void setState(media::ConnectionState state);
    void announce() { Q_EMIT changed(); }
    QCoro::Task<> publish(media::TrackSource source, std::optional<media::ScreenShareSettings> settings);
    void sendMute(const QString &sid, bool muted);
    // A new source element for the track (the selected device, a test source, the chosen screen).
    GstElement *sourceFor(media::TrackSource source, const std::optional<media::ScreenShareSettings> &settings);
    void attachRemotePictures(LiveKitParticipant *participant);
    void firstPicture();

    livekit_room::Options _options;
    std::unique_ptr<LiveKitSignal> _signal;
    std::unique_ptr<WebRtcPeer> _publisher;
    std::unique_ptr<WebRtcPeer> _subscriber;
    media::ConnectionState _state = media::ConnectionState::disconnected;
    QPointer<LiveKitParticipant> _local;
    QList<QPointer<LiveKitParticipant>> _remotes;
    QString _url;
    bool _leaving = false;
    bool _rejoining = false;
    std::map<media::TrackSource, std::shared_ptr<Sending>> _sending;
    struct Pending;
    QHash<QString, std::shared_ptr<Pending>> _pendingPublish;
    QMap<media::DeviceKind, QString> _selected;
    // The devices last listed, by id (each holds a reference).
    QHash<QString, GstDevice *> _devices;
    bool _speaker = false;
    QElapsedTimer _sinceAnswer;
    std::optional<qint64> _firstPictureMs;
};
