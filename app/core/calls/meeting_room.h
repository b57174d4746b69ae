#pragma once
// One calendar meeting of one account in a media room. It gets the room's address and token from
// the workspace's join call (or from its opener), connects, keeps the microphone, camera, screen
// share and audio output under the user's control, notices when an established room drops, and
// leaves. Connect, stop and leave are single flight; media actions are exclusive by refusal; a
// generation counter makes superseded work stale, and the hub's may-join test is asked at every
// step, so a call that becomes live on any account stops a connect under way.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/calls/call_camera_lifecycle.h"
#include "core/communications/call_seams.h"
#include "core/media/media_room.h"
#include "core/net/business_write.h"

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace meeting_room {

QString joinFailedPrefix();       // "Unable to join. "
QString notConfiguredMessage();   // "Video meetings are not configured for this workspace."
QString droppedMessage();         // "The meeting disconnected. Retry to rejoin."
QString droppedPrefix();          // "The meeting disconnected. "

} // namespace meeting_room

class CalendarMeetingController final : public MeetingRoomController {
    Q_OBJECT
public:
    struct Options {
        // Makes the media room; media_room::create when none.
        media::MediaRoomFactory rooms{};
    };

    // Without hooks the meeting may always join and reserves nothing (a screen's own controller).
    CalendarMeetingController(Session &session, Json event);
    CalendarMeetingController(Session &session, Json event, Hooks hooks, Options options);
    ~CalendarMeetingController() override;

    Session &session() const override { return *_sessionRef; }
    const Json &event() const { return _event; }

    // Starts a connect, or joins the one that runs; completes when it has ended (read the state for
    // the outcome). Without a bundle ("url", "token") the join call fetches one.
    QCoro::Task<> connect(std::optional<Json> bundle = std::nullopt);
    QCoro::Task<> leave() override;
    QCoro::Task<> dispose() override;

    // The microphone, or with video the camera's wish.
    QCoro::Task<> toggle(bool video = false);
    // Screen share on (through the chooser over the context) or off.
    QCoro::Task<> share(QWidget *context);
    // Chooses the room's audio output over the context (not remembered).
    QCoro::Task<> output(QWidget *context);

    media::MediaRoom *room() const { return _room; }
    bool connecting() const { return _connecting; }
    bool mediaBusy() const { return _mediaBusy; }
    bool disposed() const { return _disposed; }
    bool reserved() const { return _reserved; }
    QString error() const { return _error; }
    uint64_t generation() const { return _generation; }
    CallCameraLifecycle &camera() { return _camera; }

private:
    QCoro::Task<> connectBody(uint64_t generation, std::optional<Json> bundle);
    QCoro::Task<> attempt(uint64_t generation, std::optional<Json> bundle);
    QCoro::Task<> stop();
    QCoro::Task<> stopBody();
    QCoro::Task<> leaveBody();
    QCoro::Task<> stopAfterDrop();
    QCoro::Task<> mediaAction(std::function<QCoro::Task<>()> work);
    QCoro::Task<> mediaBody(std::function<QCoro::Task<>()> work);
    QCoro::Task<> microphoneWork(uint64_t generation, QPointer<media::MediaRoom> room);
    QCoro::Task<> cameraWork(uint64_t generation, QPointer<media::MediaRoom> room);
    QCoro::Task<> shareWork(uint64_t generation, QPointer<media::MediaRoom> room, QPointer<QWidget> view);
    QCoro::Task<> outputWork(uint64_t generation, QPointer<media::MediaRoom> room, QPointer<QWidget> view);
    QCoro::Task<> applyCamera(bool on);
    void changed();
    bool current(uint64_t generation, const media::MediaRoom *room = nullptr) const;
    void notify();

    QPointer<Session> _session;
    Session *_sessionRef;
    Json _event;
    Hooks _hooks;
    Options _options;
    BusinessWrite _joinWrite;
    QPointer<media::MediaRoom> _room;
    bool _connecting = false;
    bool _mediaBusy = false;
    bool _disposed = false;
    bool _reserved = false;
    QString _error;
    uint64_t _generation = 0;
    async::SingleFlight<> _stopping;
    async::SingleFlight<> _connectingFlight;
    async::SingleFlight<> _leaving;
    async::SingleFlight<> _mediaAction;
    bool _wasConnected = false;
    CallCameraLifecycle _camera;
};
