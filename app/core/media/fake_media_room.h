#pragma once
// A media room without a media engine, driven by a script: each operation can be delayed, held
// until released, or made to fail; the connection state, remote participants joining and leaving,
// speaking, mutes, devices and the screen chooser's answer are set from outside. It records every
// operation asked of it. Tests drive the call and meeting controllers with it, and the local
// stand-in builds on it.
//
//     auto room = std::make_unique<FakeMediaRoom>();
//     room->fail(FakeMediaRoom::kConnect, QStringLiteral("No route to the media server."));
//     room->hold(FakeMediaRoom::kCamera);           // the camera switch waits for release()
//     room->addRemote(QStringLiteral("u-2"), QStringLiteral("Sam"));

#include "core/base/clock.h"
#include "core/media/media_room.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

class FakeMediaRoom;

// A video track whose frame is set from outside.
class FakeVideoTrack final : public media::VideoTrack {
    Q_OBJECT
public:
    using VideoTrack::VideoTrack;
    QImage frame() const override { return _frame; }
    void setFrame(QImage frame);

private:
    QImage _frame;
};

// A participant of the fake room; the local one also switches its tracks through the room's script.
class FakeParticipant final : public media::LocalParticipant {
    Q_OBJECT
public:
    FakeParticipant(FakeMediaRoom *room, QString identity, QString name, QObject *parent = nullptr);

    QString identity() const override { return _identity; }
    QString name() const override { return _name; }
    bool speaking() const override { return _speaking; }
    std::optional<media::Publication> publication(media::TrackSource source) const override;

    bool microphoneEnabled() const override { return published(media::TrackSource::microphone); }
    bool cameraEnabled() const override { return published(media::TrackSource::camera); }
    bool screenShareEnabled() const override { return published(media::TrackSource::screenShare); }
    QCoro::Task<> setMicrophoneEnabled(bool on) override;
    QCoro::Task<> setCameraEnabled(bool on) override;
    QCoro::Task<> setScreenShareEnabled(bool on, std::optional<media::ScreenShareSettings> settings) override;

    // What the script changes.
    void setName(QString name);
    void setSpeaking(bool speaking);
    // Publishes a track of the source (a video track for camera and screen share), or mutes an existing one.
    void publish(media::TrackSource source, bool muted = false);
    void setMuted(media::TrackSource source, bool muted);
    void unpublish(media::TrackSource source);
    FakeVideoTrack *video(media::TrackSource source) const;

private:
    bool published(media::TrackSource source) const;
    void announce();

    QPointer<FakeMediaRoom> _room;
    QString _identity;
    QString _name;
    bool _speaking = false;
    std::map<media::TrackSource, media::Publication> _publications;
};

class FakeMediaRoom : public media::MediaRoom {
    Q_OBJECT
public:
    // The operations a script can delay, hold or fail.
    static constexpr auto kConnect = "connect";
    static constexpr auto kDisconnect = "disconnect";
    static constexpr auto kMicrophone = "microphone";
    static constexpr auto kCamera = "camera";
    static constexpr auto kScreenShare = "screenShare";
    static constexpr auto kDevices = "devices";
    static constexpr auto kSelectDevice = "selectDevice";
    static constexpr auto kPickScreen = "pickScreen";
    static constexpr auto kSpeaker = "speaker";

    explicit FakeMediaRoom(QObject *parent = nullptr);
    ~FakeMediaRoom() override;

    // ---- the room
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

    // ---- the script
    // The operation waits this long (on the clock) before it acts.
    void delay(const QString &operation, std::chrono::milliseconds by);
    // The operation fails with a StateException of the message (after its delay), every time until
    // cleared with an empty message.
    void fail(const QString &operation, const QString &message);
    // The next runs of the operation wait until release() (each run waits for one release).
    void hold(const QString &operation);
    void release(const QString &operation);
    // How many runs of the operation wait for a release now.
    int holding(const QString &operation) const;
    void setClock(Clock &clock) { _clock = &clock; }

    // The state changes as the media server would report it: reconnecting, connected again, a drop.
    void setState(media::ConnectionState state);
    FakeParticipant *addRemote(const QString &identity, const QString &name);
    void removeRemote(const QString &identity);
    FakeParticipant *remote(const QString &identity) const;
    FakeParticipant *local() const { return _local; }
    void setDevices(media::DeviceKind kind, QList<media::Device> devices);
    // What the chooser of screens answers (none: the user dismissed it).
    void setPickedScreen(std::optional<media::ScreenSource> source) { _picked = std::move(source); }
    // The local participant's name and identity once connected.
    void setLocalIdentity(QString identity, QString name);

    // Every operation asked, in order: "connect <url> <token>", "disconnect", "microphone true",
    // "camera false", "screenShare true <source> 1920x1080@15 2500000 audio=false", "devices videoInput",
    // "selectDevice audioOutput <id>", "pickScreen", "speaker true".
    QStringList log;
    // The address and token of the last connect.
    QString url;
    QString token;
    // The last screen-share settings given.
    std::optional<media::ScreenShareSettings> shareSettings;

    // Runs an operation's script (delay, hold, failure); the participants' switches use it too.
    QCoro::Task<> perform(QString operation, QString entry);

protected:
    // Called once the room is connected, before it announces it (the stand-in adds its peers here).
    virtual void connected() {}

private:
    struct Gate;

    void announce() { Q_EMIT changed(); }

    Clock *_clock = &Clock::system();
    media::ConnectionState _state = media::ConnectionState::disconnected;
    QPointer<FakeParticipant> _local;
    QString _localIdentity = QStringLiteral("u-0");
    QString _localName = QStringLiteral("You");
    QList<QPointer<FakeParticipant>> _remotes;
    QHash<QString, int> _holds;
    QHash<QString, std::chrono::milliseconds> _delays;
    QHash<QString, QString> _failures;
    QHash<QString, std::vector<std::shared_ptr<Gate>>> _gates;
    QMap<media::DeviceKind, QList<media::Device>> _devices;
    QMap<media::DeviceKind, QString> _selected;
    std::optional<media::ScreenSource> _picked;
    bool _speaker = false;
};
