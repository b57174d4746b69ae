/*
 * Keeps call state in public members that a test can set and inspect, and answers the hub from
 * them. In FakeCallController, the methods that alter a call end in notifyChanged(), while a
 * direct write to a member such as isBusy notifies nobody. The coroutines await nothing, so their
 * effects come in one go. RingCounter stands apart from the calls: the players it hands out report
 * back to its two counters.
 */
#pragma once
// Stand-ins for the calls module behind the hub's seams: a call controller whose incoming and
// active calls a test sets, which records what the hub asks of it, and a meeting room.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/communications/call_seams.h"
#include "core/communications/ring_tone.h"

#include <QStringList>
#include <memory>
#include <optional>

class FakeCallController final : public CallController {
    Q_OBJECT
public:
    explicit FakeCallController(Session &session) : _session(session) {}

    Session &session() const override { return _session; }
    void setHooks(Hooks hooks) override { this->hooks = std::move(hooks); }
    std::optional<Json> activeCall() const override { return active; }
    std::optional<Json> incomingCall() const override { return incoming; }
    void setIncomingCall(std::optional<Json> call) override {
        // Logged before the move below empties the argument; a call with id 7 gives "set incoming
        // 7", and clearing gives "set incoming 0".
        log << QStringLiteral("set incoming %1").arg(call ? JsonValues(*call).number("call_id") : 0);
        incoming = std::move(call);
        notifyChanged();
    }
    bool busy() const override { return isBusy; }
    QString error() const override { return errorText; }
    QString outcome() const override { return QString(); }

    QCoro::Task<> poll() override {
        log << QStringLiteral("poll");
        co_return;
    }
    // Joins the incoming call, unless the hub's test says no.
    QCoro::Task<> answer() override {
        log << QStringLiteral("answer %1").arg(incoming ? JsonValues(*incoming).number("call_id") : 0);
        // An unset hook counts as permission. On refusal the incoming call keeps ringing and the
        // active one is untouched; only the error text changes.
        if (hooks.mayStart && !hooks.mayStart()) {
            errorText = call_seams::ongoingCallMessage();
        } else {
            active = incoming;
            incoming.reset();
        }
        notifyChanged();
        co_return;
    }
    QCoro::Task<> leave() override {
        log << QStringLiteral("leave");
        active.reset();
        incoming.reset();
        notifyChanged();
        co_return;
    }
    // Shares leave(), so a declined call shows up in the log as "leave" and an active call is
    // cleared too.
    QCoro::Task<> decline() override { return leave(); }
    QCoro::Task<> close() override {
        log << QStringLiteral("close");
        co_return;
    }

    // Rings with a call of that id (a hang-up or an answer elsewhere when none).
    void ring(std::optional<int64_t> callId, const QString &title = QStringLiteral("Ada")) {
        // Not logged, since the log is for what the hub asks: after ring(7) it holds no new entry
        // of its own.
        incoming = callId ? std::optional<Json>(Json{{"call_id", *callId}, {"conversation_id", 5}, {"kind", "audio"},
                                                     {"title", title.toStdString()}})
                          : std::nullopt;
        notifyChanged();
    }
    // Leaves incoming alone, so a test can have one call active while another rings.
    void joinCall(std::optional<int64_t> callId) {
        active = callId ? std::optional<Json>(Json{{"call_id", *callId}, {"conversation_id", 5}}) : std::nullopt;
        notifyChanged();
    }

    Hooks hooks;
    std::optional<Json> incoming;
    std::optional<Json> active;
    bool isBusy = false;
    QString errorText;
    QStringList log;

private:
    Session &_session;
};

class FakeMeetingRoom final : public MeetingRoomController {
    Q_OBJECT
public:
    FakeMeetingRoom(Session &session, Hooks hooks) : hooks(std::move(hooks)), _session(session) {}

    Session &session() const override { return _session; }
    QCoro::Task<> leave() override {
        ++leaves;
        co_return;
    }
    QCoro::Task<> dispose() override {
        disposed = true;
        co_return;
    }

    Hooks hooks;
    int leaves = 0;
    bool disposed = false;

private:
    Session &_session;
};

// Counts the tones started and how many still play.
struct RingCounter {
    int started = 0;
    int playing = 0;

    RingPlayerFactory factory() {
        // The players refer back to this counter, so it must stay in place and outlive both the
        // factory and the players.
        return [this]() -> std::unique_ptr<RingPlayer> { return std::make_unique<Player>(*this); };
    }

private:
    struct Player final : RingPlayer {
        explicit Player(RingCounter &counter) : _counter(counter) {}
        // A player that is destroyed while looping no longer counts as playing.
        ~Player() override { stop(); }
        void loop() override {
            ++_counter.started;
            ++_counter.playing;
            _on = true;
        }
        void stop() override {
            // Makes stopping repeatable: loop() brings playing from 0 to 1, stop() back to 0, and
            // the destructor's second stop() subtracts nothing.
            if (_on) --_counter.playing;
            _on = false;
        }
        RingCounter &_counter;
        bool _on = false;
    };
};
