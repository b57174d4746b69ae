#pragma once
// A media engine for tests: records what the playback control asks, opens at once (or when the
// test says so), and lets the test report positions and errors.

#include "core/base/async.h"
#include "features/media_viewer/media_playback.h"

#include <QStringList>
#include <QWidget>
#include <memory>

class FakeMediaPlayer final : public MediaPlayer {
public:
    struct Log {
        QStringList calls;
        QStringList opened;
        int made = 0;
        int destroyed = 0;
        bool holdOpen = false;
        std::optional<async::Completer<>> gate;
        QPointer<FakeMediaPlayer> last;
    };

    explicit FakeMediaPlayer(std::shared_ptr<Log> log) : _log(std::move(log)) {
        ++_log->made;
        _log->last = this;
    }
    ~FakeMediaPlayer() override { ++_log->destroyed; }

    QCoro::Task<> open(QString address) override {
        _log->opened << address;
        _log->calls << QStringLiteral("open");
        if (_log->holdOpen) {
            _log->gate = async::Completer<>();
            auto waiting = _log->gate->future();
            co_await std::move(waiting);
        }
    }
    void play() override {
        _log->calls << QStringLiteral("play");
        setPlaying(true);
    }
    void pause() override {
        _log->calls << QStringLiteral("pause");
        setPlaying(false);
    }
    QCoro::Task<> seek(qint64 positionMs) override {
        _log->calls << QStringLiteral("seek %1").arg(positionMs);
        report(positionMs, _duration);
        co_return;
    }
    bool playing() const override { return _playing; }
    qint64 positionMs() const override { return _position; }
    qint64 durationMs() const override { return _duration; }
    QWidget *createVideoView(QWidget *parent) override {
        auto *view = new QWidget(parent);
        view->setObjectName(QStringLiteral("fakeVideoSurface"));
        return view;
    }

    void report(qint64 position, qint64 duration) {
        _position = position;
        _duration = duration;
        Q_EMIT durationChanged(duration);
        Q_EMIT positionChanged(position);
    }
    void fail() { Q_EMIT errorOccurred(QStringLiteral("decoder error")); }

private:
    void setPlaying(bool playing) {
        if (_playing == playing) return;
        _playing = playing;
        Q_EMIT playingChanged(playing);
    }

    std::shared_ptr<Log> _log;
    bool _playing = false;
    qint64 _position = 0;
    qint64 _duration = 0;
};

// Installs the fake engine for the test's lifetime.
struct FakeEngine {
    FakeEngine() {
        media_playback::setPlayerFactory([log = log](bool) { return std::make_unique<FakeMediaPlayer>(log); });
    }
    ~FakeEngine() { media_playback::setPlayerFactory({}); }
    std::shared_ptr<FakeMediaPlayer::Log> log = std::make_shared<FakeMediaPlayer::Log>();
};
