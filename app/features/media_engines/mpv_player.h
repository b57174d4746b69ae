#pragma once
// The media engine: libmpv, driven through its client API, drawing video through its render API
// into an OpenGL widget. Events come from mpv's own threads and are handled on the UI thread.
//
// The player is given addresses only, never request headers (see media_playback.h), and mpv's own
// configuration files and scripts are not read. Items the application reads for it come in as
// "orvel-stream://<n>" addresses, which mpv reads through the stream's callbacks.

#include "features/media_viewer/media_playback.h"

#include <QOpenGLWidget>
#include <QPointer>
#include <memory>
#include <optional>

struct mpv_handle;
struct mpv_render_context;

class MpvPlayer final : public MediaPlayer {
    Q_OBJECT
public:
    struct Options {
        bool video = false;
        // "null" outputs play without a screen or a sound card (tests, CI).
        QString audioOutput{};
        QString videoOutput{};
    };

    explicit MpvPlayer(Options options, QObject *parent = nullptr);
    ~MpvPlayer() override;

    QCoro::Task<> open(QString address) override;
    QCoro::Task<> openStream(std::shared_ptr<MediaStream> stream) override;
    void play() override;
    void pause() override;
    QCoro::Task<> seek(qint64 positionMs) override;
    bool playing() const override { return _playing; }
    qint64 positionMs() const override { return _positionMs; }
    qint64 durationMs() const override { return _durationMs; }
    QWidget *createVideoView(QWidget *parent) override;

    mpv_handle *handle() const { return _mpv; }

private:
    void drainEvents();
    void settleOpen(std::optional<QString> failure);

    Options _options;
    mpv_handle *_mpv = nullptr;
    bool _paused = true;
    bool _idle = true;
    bool _playing = false;
    qint64 _positionMs = 0;
    qint64 _durationMs = 0;
    struct Pending;
    std::shared_ptr<Pending> _opening;
    struct Streams;
    std::unique_ptr<Streams> _streams;
};

// The video surface: mpv's render context in an OpenGL widget.
class MpvVideoView final : public QOpenGLWidget {
    Q_OBJECT
public:
    MpvVideoView(MpvPlayer *player, QWidget *parent);
    ~MpvVideoView() override;

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    QPointer<MpvPlayer> _player;
    mpv_render_context *_render = nullptr;
};
