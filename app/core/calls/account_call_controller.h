#pragma once
// The voice and video calls of one signed-in account: the hub makes one per account (through
// calls::callControllerFactory) and the call overlay and the conversation header use it.
//
// It finds incoming calls by polling "/api/v1/chat/calls/incoming" (every 2 s while a call rings or
// runs, else every 30 s while realtime is healthy and 6 s while it is not, and at once on a realtime
// "call." event or (re)connection), starts calls in a conversation, answers, declines and leaves
// them, joins the media room the workspace hands out, follows the room's media, and reports how a
// call ended. Joins and leaves are ordered by a generation counter: a join whose generation has
// moved on stops at its next step, and one that loses the race after the server created the call
// posts a leave for it.

#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/calls/call_camera_lifecycle.h"
#include "core/communications/call_seams.h"
#include "core/media/media_room.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace calls {

inline constexpr auto kCallsPath = "/api/v1/chat/calls/";
inline constexpr auto kIncomingPath = "/api/v1/chat/calls/incoming";
// Under the account key prefix, followed by "microphone", "camera" or "output".
inline constexpr auto kDeviceKey = "call-device:";

inline constexpr int kActivePollSeconds = 2;
inline constexpr int kHealthyPollSeconds = 30;
inline constexpr int kUnhealthyPollSeconds = 6;
inline constexpr int kOutcomeSeconds = 6;

QString connectFailedPrefix();  // "Unable to connect the call. "
QString audioOnlyPrefix();      // "Call connected with audio. "
QString stoppedPrefix();        // "Audio and video stopped. "
QString sharePrefix();          // "Unable to share your screen. "

// "Call declined", "No answer", "Person is busy" or "Call ended" for a server status.
QString outcomeText(const QString &status);
// Whole minutes, ":" and two-digit seconds of the seconds held between 0 and 86400 (754 → "12:34").
QString elapsedText(qint64 seconds);

} // namespace calls

class AccountCallController final : public CallController {
    Q_OBJECT
public:
    struct Options {
        // Makes the media room of a call; media_room::create when none.
        media::MediaRoomFactory rooms{};
    };

    // Polls at once and then on its 2 s ticker (the session's clock).
    explicit AccountCallController(Session &session);
    AccountCallController(Session &session, Options options);
    ~AccountCallController() override;

    // ---- what the hub reads and sets
    Session &session() const override { return *_sessionRef; }
    void setHooks(Hooks hooks) override { _hooks = std::move(hooks); }
    std::optional<Json> activeCall() const override { return _active; }
    std::optional<Json> incomingCall() const override { return _incoming; }
    void setIncomingCall(std::optional<Json> call) override;
    bool busy() const override { return _busy; }
    QString error() const override { return _error; }
    QString outcome() const override { return _outcome; }

    // ---- the call
    // The workspace's "calls" setting says calls are available.
    bool available() const;
    QCoro::Task<> poll() override;
    // Polls when the cadence's interval has passed since the last poll.
    void pollIfDue();
    // Starts a call in the conversation and joins it.
    QCoro::Task<> start(int64_t conversationId, bool video = false);
    QCoro::Task<> answer() override;
    QCoro::Task<> decline() override;
    // Leaves the active call, or declines the pending one. Single flight.
    QCoro::Task<> leave() override;
    QCoro::Task<> close() override;
    void showOutcome(const QString &status);
    void dismissOutcome();
    void dismissError();
    void minimize(bool minimized);

    bool closed() const { return _closed; }
    bool minimized() const { return _minimized; }
    bool mediaBusy() const { return _mediaBusy; }
    bool answered() const { return _answered; }
    bool polling() const { return _polling; }
    uint64_t generation() const { return _generation; }
    const Json &details() const { return _details; }
    std::optional<QDateTime> startedAt() const { return _startedAt; }
    media::MediaRoom *room() const { return _room; }
    CallCameraLifecycle &cameraLifecycle() { return _camera; }

    // ---- media
    // Switches the microphone, or with camera the camera's wish.
    QCoro::Task<> toggle(bool camera = false);
    // Loudspeaker or earpiece (phones); none: the opposite of the present preference.
    QCoro::Task<> speaker(std::optional<bool> on = std::nullopt);
    // Chooses the camera or microphone over the context and remembers it for the account.
    QCoro::Task<> device(QWidget *context, bool camera);
    QCoro::Task<> audioDevice(QWidget *context);
    // Selects the remembered devices that are still attached on a room that just connected.
    QCoro::Task<> restoreDevices(QPointer<media::MediaRoom> room);
    QCoro::Task<> shareScreen(QWidget *context);
    // Starts or stops the server's recording, then polls.
    QCoro::Task<> record();
    // A fresh token and a new room for the active call.
    QCoro::Task<> reconnect();
    QCoro::Task<> diagnostics(QWidget *context);
    QString diagnosticsText() const;
    // "Connecting…", "Reconnecting…", "Disconnected", "Ringing…" or the elapsed time.
    QString status() const;
    // The camera is wanted but the application is in the background (phones only).
    bool cameraSuspended() const { return false; }
    bool recording() const;
    bool canRecord() const;

Q_SIGNALS:
    // Every 2 s while a call is active: the status text's elapsed time moved on.
    void clockTicked();

private:
    QCoro::Task<> pollBody();
    QCoro::Task<> join(QString path, std::optional<Json> body);
    QCoro::Task<> stopMedia();
    QCoro::Task<> leaveBody();
    QCoro::Task<> closeBody();
    QCoro::Task<> applyCamera(bool on);
    QCoro::Task<> postQuietly(QString path);
    void watchRoom(media::MediaRoom *room);
    void mediaChanged();
    void tick();
    void realtimeEvent(const QString &name);
    void notify();
    int pollInterval() const;
    bool current(uint64_t generation) const { return !_closed && generation == _generation; }

    QPointer<Session> _session;
    Session *_sessionRef;
    Options _options;
    Clock &_clock;
    Hooks _hooks;
    bool _answered = false;
    uint64_t _generation = 0;
    async::SingleFlight<> _leaving;
    CallCameraLifecycle _camera;
    std::optional<Json> _active;
    std::optional<Json> _incoming;
    Json _details = Json::object();
    bool _minimized = false;
    QString _outcome;
    QPointer<media::MediaRoom> _room;
    QString _error;
    bool _busy = false;
    bool _mediaBusy = false;
    bool _closed = false;
    bool _polling = false;
    bool _pollQueued = false;
    std::optional<QDateTime> _startedAt;
    ClockTimer *_ticker = nullptr;
    ClockTimer *_outcomeTimer = nullptr;
    std::optional<QString> _mediaSignature;
    std::optional<qint64> _lastPollMs;
    std::optional<async::Completer<>> _closing;
};
