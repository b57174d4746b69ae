#include "features/media_engines/mpv_player.h"

#include "core/base/async.h"
#include "core/base/errors.h"

#include <QMetaObject>
#include <QOpenGLContext>
#include <clocale>
#include <mpv/client.h>
#include <mpv/render_gl.h>

namespace {

enum PropertyId : uint64_t { kPause = 1, kIdle, kTime, kDuration };

QString playFailure() { return QStringLiteral("This media could not be played."); }

void *procAddress(void *, const char *name) {
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

} // namespace

struct MpvPlayer::Pending {
    async::Completer<> done;
};

MpvPlayer::MpvPlayer(Options options, QObject *parent) : MediaPlayer(parent), _options(std::move(options)) {
    // mpv reads numbers with the C library, which must use the C locale for them.
    std::setlocale(LC_NUMERIC, "C");
    _mpv = mpv_create();
    if (!_mpv) throw StateException(QStringLiteral("The media player could not start."));
    mpv_set_option_string(_mpv, "config", "no");
    mpv_set_option_string(_mpv, "load-scripts", "no");
    mpv_set_option_string(_mpv, "ytdl", "no");
    mpv_set_option_string(_mpv, "terminal", "no");
    mpv_set_option_string(_mpv, "input-default-bindings", "no");
    mpv_set_option_string(_mpv, "keep-open", "yes");
    mpv_set_option_string(_mpv, "idle", "yes");
    mpv_set_option_string(_mpv, "pause", "yes");
    const QByteArray video = _options.videoOutput.isEmpty() ? QByteArray(_options.video ? "libmpv" : "null")
                                                            : _options.videoOutput.toUtf8();
    mpv_set_option_string(_mpv, "vo", video.constData());
    if (!_options.video) mpv_set_option_string(_mpv, "vid", "no");
    if (!_options.audioOutput.isEmpty()) mpv_set_option_string(_mpv, "ao", _options.audioOutput.toUtf8().constData());
    if (mpv_initialize(_mpv) < 0) {
        mpv_terminate_destroy(_mpv);
        _mpv = nullptr;
        throw StateException(QStringLiteral("The media player could not start."));
    }
    mpv_observe_property(_mpv, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(_mpv, kIdle, "core-idle", MPV_FORMAT_FLAG);
    mpv_observe_property(_mpv, kTime, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(_mpv, kDuration, "duration", MPV_FORMAT_DOUBLE);
    // Called on mpv's thread: only posts a call to the UI thread.
    mpv_set_wakeup_callback(
        _mpv,
        [](void *context) {
            auto *player = static_cast<MpvPlayer *>(context);
            QMetaObject::invokeMethod(player, [player] { player->drainEvents(); }, Qt::QueuedConnection);
        },
        this);
}

MpvPlayer::~MpvPlayer() {
    settleOpen(QStringLiteral("The media player was closed."));
    if (_mpv) {
        mpv_set_wakeup_callback(_mpv, nullptr, nullptr);
        mpv_terminate_destroy(_mpv);
    }
}

void MpvPlayer::settleOpen(std::optional<QString> failure) {
    if (!_opening) return;
    auto pending = std::move(_opening);
    _opening.reset();
    if (failure) {
        pending->done.fail(std::make_exception_ptr(StateException(*failure)));
    } else {
        pending->done.complete();
    }
}

QCoro::Task<> MpvPlayer::open(QString address) {
    settleOpen(QStringLiteral("Another item was opened."));
    auto pending = std::make_shared<Pending>();
    _opening = pending;
    const QByteArray path = address.toUtf8();
    const char *command[] = {"loadfile", path.constData(), nullptr};
    if (mpv_command(_mpv, command) < 0) {
        _opening.reset();
        throw StateException(playFailure());
    }
    co_await pending->done.future();
}

void MpvPlayer::play() {
    int flag = 0;
    mpv_set_property(_mpv, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::pause() {
    int flag = 1;
    mpv_set_property(_mpv, "pause", MPV_FORMAT_FLAG, &flag);
}

QCoro::Task<> MpvPlayer::seek(qint64 positionMs) {
    const QByteArray seconds = QByteArray::number(static_cast<double>(positionMs) / 1000.0, 'f', 3);
    const char *command[] = {"seek", seconds.constData(), "absolute", nullptr};
    mpv_command(_mpv, command);
    _positionMs = positionMs;
    Q_EMIT positionChanged(_positionMs);
    co_return;
}

QWidget *MpvPlayer::createVideoView(QWidget *parent) {
    if (!_options.video) return nullptr;
    return new MpvVideoView(this, parent);
}

void MpvPlayer::drainEvents() {
    while (_mpv) {
        mpv_event *event = mpv_wait_event(_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE) break;
        switch (event->event_id) {
        case MPV_EVENT_FILE_LOADED:
            settleOpen(std::nullopt);
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                if (_opening) {
                    settleOpen(playFailure());
                } else {
                    Q_EMIT errorOccurred(playFailure());
                }
            }
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto *property = static_cast<mpv_event_property *>(event->data);
            const bool hasValue = property->format != MPV_FORMAT_NONE && property->data;
            if (event->reply_userdata == kPause && hasValue) _paused = *static_cast<int *>(property->data) != 0;
            if (event->reply_userdata == kIdle && hasValue) _idle = *static_cast<int *>(property->data) != 0;
            if (event->reply_userdata == kTime) {
                _positionMs = hasValue ? static_cast<qint64>(*static_cast<double *>(property->data) * 1000) : 0;
                Q_EMIT positionChanged(_positionMs);
            }
            if (event->reply_userdata == kDuration) {
                _durationMs = hasValue ? static_cast<qint64>(*static_cast<double *>(property->data) * 1000) : 0;
                Q_EMIT durationChanged(_durationMs);
            }
            const bool playing = !_paused;
            if (playing != _playing) {
                _playing = playing;
                Q_EMIT playingChanged(_playing);
            }
            break;
        }
        default:
            break;
        }
    }
}

MpvVideoView::MpvVideoView(MpvPlayer *player, QWidget *parent) : QOpenGLWidget(parent), _player(player) {
    setAccessibleName(QStringLiteral("Video"));
}

MpvVideoView::~MpvVideoView() {
    makeCurrent();
    if (_render) mpv_render_context_free(_render);
    doneCurrent();
}

void MpvVideoView::initializeGL() {
    if (!_player || !_player->handle()) return;
    mpv_opengl_init_params gl{procAddress, nullptr};
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&_render, _player->handle(), params) < 0) {
        _render = nullptr;
        return;
    }
    mpv_render_context_set_update_callback(
        _render,
        [](void *context) {
            auto *view = static_cast<MpvVideoView *>(context);
            QMetaObject::invokeMethod(view, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        },
        this);
}

void MpvVideoView::paintGL() {
    if (!_render) return;
    const qreal ratio = devicePixelRatioF();
    mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()), static_cast<int>(width() * ratio),
                       static_cast<int>(height() * ratio), 0};
    int flip = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(_render, params);
}
