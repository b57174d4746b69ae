#pragma once
// A media engine for tests: records what the playback control asks, opens at once (or when the
// test says so), and lets the test report positions and errors. A stream is started on a worker
// thread, as an engine would, and the test can read it whole the same way.

#include "core/base/async.h"
#include "core/base/errors.h"
#include "features/media_viewer/media_playback.h"

#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <QWidget>
#include <memory>
#include <qcoro/qcorofuture.h>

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
    ~FakeMediaPlayer() override {
        ++_log->destroyed;
        if (_stream) _stream->cancel();
    }

    // What open() records for a stream.
    static QString streamed() { return QStringLiteral("(stream)"); }

    QCoro::Task<> open(QString address) override {
        _log->opened << address;
        _log->calls << QStringLiteral("open");
        if (_log->holdOpen) {
            _log->gate = async::Completer<>();
            auto waiting = _log->gate->future();
            co_await std::move(waiting);
        }
    }
    QCoro::Task<> openStream(std::shared_ptr<MediaStream> stream) override {
        _stream = stream;
        auto starting = QtConcurrent::run([stream] { return stream->start(); });
        const bool started = co_await std::move(starting);
        if (!started) throw StateException(QStringLiteral("This media could not be played."));
        auto opening = open(streamed());
        co_await std::move(opening);
    }
    // The opened stream read to its end on a worker thread; empty on a failure.
    QCoro::Task<QByteArray> readStream() {
        std::shared_ptr<MediaStream> stream = _stream;
        auto reading = QtConcurrent::run([stream] {
            QByteArray all;
            char chunk[4096];
            for (;;) {
                const int64_t count = stream ? stream->read(chunk, sizeof chunk) : -1;
                if (count < 0) return QByteArray();
                if (count == 0) return all;
                all.append(chunk, count);
            }
        });
        co_return co_await std::move(reading);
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
    std::shared_ptr<MediaStream> _stream;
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
