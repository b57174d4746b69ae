#pragma once
// The media room of a call or a meeting, as narrow as the call and meeting controllers use it:
// connect with the media server's address and an access token, follow the connection state, the
// local participant's microphone, camera and screen share, the remote participants and their
// published tracks, the device lists and the chooser of screens to share. A room announces every
// change of what it shows with one signal, changed().
//
// Which room a controller gets is decided in one place, media_room::create(): the real media
// back-end installs its factory there (the application loads its library, core/media/livekit, the
// first time a room is asked for: core/base/engine_library.h); until one is installed, or while the
// environment says
// ORVEL_MEDIA_ROOM=stand-in, the local stand-in (a scripted room with a test pattern for a camera)
// serves, so calls can be tried against the local test workspace.

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace media {

enum class ConnectionState { connecting, connected, reconnecting, disconnected };
// "connecting", "connected", "reconnecting", "disconnected".
QString stateName(ConnectionState state);

enum class TrackSource { camera, microphone, screenShare };
enum class DeviceKind { audioInput, audioOutput, videoInput };

// A device as the media engine lists it; the id stays the same across runs (it is remembered).
struct Device {
    QString id;
    QString label; // may be empty
    bool operator==(const Device &) const = default;
};

// A screen or window the user chose to share.
struct ScreenSource {
    QString id;
    QString name;
};

// How a screen is captured: the chosen source at 1920 × 1080, 15 frames per second, at most
// 2.5 Mb/s, without the screen's audio.
struct ScreenShareSettings {
    QString sourceId;
    int maxFrameRate = 15;
    QSize size{1920, 1080};
    int frameRate = 15;
    int maxBitrate = 2'500'000;
    bool captureAudio = false;
};

// The frames of one video track, newest first; a view paints frame() whenever it changes.
class VideoTrack : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QImage frame() const = 0;

Q_SIGNALS:
    void frameChanged();
};

// One published track of a participant. An audio track has no video.
struct Publication {
    TrackSource source = TrackSource::camera;
    bool muted = false;
    QPointer<VideoTrack> video;
};

class Participant : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // "u-" followed by the user id for a workspace user.
    virtual QString identity() const = 0;
    virtual QString name() const = 0;
    virtual bool speaking() const = 0;
    // The track published from the source, or none.
    virtual std::optional<Publication> publication(TrackSource source) const = 0;

Q_SIGNALS:
    // Speaking, a track published, muted or removed, the name.
    void changed();
};

class LocalParticipant : public Participant {
    Q_OBJECT
public:
    using Participant::Participant;

    virtual bool microphoneEnabled() const = 0;
    virtual bool cameraEnabled() const = 0;
    virtual bool screenShareEnabled() const = 0;
    virtual QCoro::Task<> setMicrophoneEnabled(bool on) = 0;
    virtual QCoro::Task<> setCameraEnabled(bool on) = 0;
    // Without settings the engine's defaults apply (phones).
    virtual QCoro::Task<> setScreenShareEnabled(bool on, std::optional<ScreenShareSettings> settings = std::nullopt) = 0;
};

class MediaRoom : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual ConnectionState state() const = 0;
    // Completes once the room is connected; fails with the reason otherwise.
    virtual QCoro::Task<> connect(QString url, QString token) = 0;
    virtual QCoro::Task<> disconnect() = 0;

    // None until connected.
    virtual LocalParticipant *localParticipant() const = 0;
    // In the order the room learned of them.
    virtual QList<Participant *> remoteParticipants() const = 0;

    virtual QCoro::Task<QList<Device>> devices(DeviceKind kind) = 0;
    virtual QCoro::Task<> selectDevice(DeviceKind kind, Device device) = 0;
    // The id of the device in use for the kind, or none for the default.
    virtual std::optional<QString> selectedDevice(DeviceKind kind) const = 0;

    // The engine's chooser of screens and windows, over the context; none when dismissed.
    virtual QCoro::Task<std::optional<ScreenSource>> pickScreen(QWidget *context) = 0;

    // Loudspeaker rather than earpiece; honoured on phones only.
    virtual bool speakerPreferred() const = 0;
    virtual QCoro::Task<> preferSpeaker(bool on) = 0;

Q_SIGNALS:
    // The connection state, a participant came or went, a local or remote track changed.
    void changed();
};

using MediaRoomFactory = std::function<std::unique_ptr<MediaRoom>()>;

} // namespace media

namespace media_room {

// A new room from the installed factory, or the local stand-in when none is installed or
// ORVEL_MEDIA_ROOM=stand-in is set; none when neither exists.
std::unique_ptr<media::MediaRoom> create();
// Installs the media engine's factory, which every later create() uses; an empty one restores the
// stand-in.
void setFactory(media::MediaRoomFactory factory);
// Run once, the first time a room (or standIn()) is asked for while no factory is installed: loads
// the media engine, whose entry installs its factory.
void setLoader(std::function<void()> loader);
// The room create() makes while no media engine is installed (the calls module's local stand-in).
void setStandIn(media::MediaRoomFactory factory);
// Whether rooms are the local stand-in (no media engine installed, or the stand-in asked for).
bool standIn();

// What letting a room go left to report: the failure of its disconnect, or none.
struct Released {
    std::exception_ptr failure;
};
// Lets a room go once its call or meeting is over: the listener stops hearing the room first (so
// this disconnect is never taken for a dropped connection), the room disconnects, and it is
// deleted on a later turn of the event loop (it may be the sender of the very change that led
// here). The disconnect's failure is handed back rather than thrown, so that the caller can finish
// its own clean-up before it reports it. Nothing to do for no room.
QCoro::Task<Released> release(QPointer<media::MediaRoom> room, const QObject *listener);

} // namespace media_room
