/*
 * Plays media through libmpv and turns its events into finished coroutines and Qt signals. open()
 * hands mpv an address and waits on _opening, which settleOpen() finishes once drainEvents() sees
 * the file loaded or failed. openStream() first files the stream under a fresh number in Streams
 * and then opens an address with that number, for which mpv comes back on a thread of its own.
 * Pause and duration are taken from observed properties, so play() and pause() show their effect
 * when mpv reports it. MpvVideoView draws the same core's frames into a widget.
 */
#include "features/media_engines/mpv_player.h"

#include "core/base/async.h"
#include "core/base/errors.h"
#include "engine_api.h"
#include "features/media_engines/media_engines.h"

#include <QByteArray>
#include <QMetaObject>
#include <QOpenGLContext>
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <map>
#include <mutex>
#include <mpv/client.h>
#include <mpv/render_gl.h>
#include <mpv/stream_cb.h>

namespace {

// These come back as reply_userdata in property events and tell drainEvents() what changed. They
// start at 1 because 0 is what events without such a number carry.
enum PropertyId : uint64_t { kPause = 1, kIdle, kTime, kDuration };

// The protocol of the items the application reads for mpv.
constexpr char kStreamProtocol[] = "orvel-stream";

QString playFailure() { return QStringLiteral("This media could not be played."); }

// Asks the context current on the calling thread, so mpv's render context has to be created while
// the widget's context is current; without one the answer is null.
void *procAddress(void *, const char *name) {
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

} // namespace

// One open() in progress, shared by _opening and the waiting coroutine, so the completer lives on
// after settleOpen() drops its share.
struct MpvPlayer::Pending {
    async::Completer<> done;
};

// The streams this player was given, by their number in "orvel-stream://<n>". mpv opens them on
// its own threads; the player cancels them all before it stops mpv, so no read waits on the UI
// thread while the UI thread waits for mpv.
struct MpvPlayer::Streams {
    // Guards the map and the counter, which the UI thread changes while mpv's threads look streams
    // up.
    std::mutex mutex;
    std::map<int, std::shared_ptr<MediaStream>> byNumber;
    int next = 0;

    std::shared_ptr<MediaStream> find(const char *uri) {
        const QByteArray text(uri ? uri : "");
        const QByteArray prefix = QByteArray(kStreamProtocol) + "://";
        if (!text.startsWith(prefix)) return nullptr;
        bool ok = false;
        const int number = text.mid(prefix.size()).toInt(&ok);
        if (!ok) return nullptr;
        std::lock_guard lock(mutex);
        const auto found = byNumber.find(number);
        return found == byNumber.end() ? nullptr : found->second;
    }

    void cancelAll() {
        std::lock_guard lock(mutex);
        for (auto &[number, stream] : byNumber) stream->cancel();
    }
};

namespace {

// Belongs to mpv from a successful open until close_fn. Its own share of the stream lets
// openStream() empty the map while mpv still holds the old item.
struct StreamCookie {
    std::shared_ptr<MediaStream> stream;
};

MediaStream &streamOf(void *cookie) { return *static_cast<StreamCookie *>(cookie)->stream; }

// Called by mpv on its own thread to open an "orvel-stream://" address: waits for the first answer.
int openStreamCallbacks(std::shared_ptr<MediaStream> stream, mpv_stream_cb_info *info) {
    if (!stream || !stream->start()) return MPV_ERROR_LOADING_FAILED;
    info->cookie = new StreamCookie{std::move(stream)};
    info->read_fn = [](void *cookie, char *into, uint64_t bytes) -> int64_t {
        // The cap keeps a count above INT64_MAX from turning negative in the cast. The result goes
        // back unchanged, so read() has to follow mpv's convention: bytes read, 0 at the end,
        // negative on failure.
        return streamOf(cookie).read(into, static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX)));
    };
    info->seek_fn = [](void *cookie, int64_t offset) -> int64_t {
        return streamOf(cookie).seek(offset) ? offset : MPV_ERROR_GENERIC;
    };
    info->size_fn = [](void *cookie) -> int64_t {
        const int64_t size = streamOf(cookie).size();
        return size < 0 ? MPV_ERROR_UNSUPPORTED : size;
    };
    info->close_fn = [](void *cookie) { delete static_cast<StreamCookie *>(cookie); };
    // mpv may call this while read_fn is blocked on another thread, so cancel() has to work
    // alongside a running read().
    info->cancel_fn = [](void *cookie) { streamOf(cookie).cancel(); };
    return 0;
}

} // namespace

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
    // At the end mpv pauses on the last frame instead of unloading the item, so the user can still
    // seek back; the pause also reaches playingChanged.
    mpv_set_option_string(_mpv, "keep-open", "yes");
    mpv_set_option_string(_mpv, "idle", "yes");
    mpv_set_option_string(_mpv, "pause", "yes");
    // "libmpv" sends frames to the render API that MpvVideoView uses; any other output would
    // bypass the widget.
    const QByteArray video = _options.videoOutput.isEmpty() ? QByteArray(_options.video ? "libmpv" : "null")
                                                            : _options.videoOutput.toUtf8();
    mpv_set_option_string(_mpv, "vo", video.constData());
    if (!_options.video) mpv_set_option_string(_mpv, "vid", "no");
    if (!_options.audioOutput.isEmpty()) mpv_set_option_string(_mpv, "ao", _options.audioOutput.toUtf8().constData());
    // The options above have to be set before this call. A constructor that throws gets no
    // destructor run, so the handle is destroyed here.
    if (mpv_initialize(_mpv) < 0) {
        mpv_terminate_destroy(_mpv);
        _mpv = nullptr;
        throw StateException(QStringLiteral("The media player could not start."));
    }
    _streams = std::make_unique<Streams>();
    // mpv keeps the raw pointer to Streams, which therefore has to outlive the core.
    mpv_stream_cb_add_ro(_mpv, kStreamProtocol, _streams.get(), [](void *streams, char *uri, mpv_stream_cb_info *info) {
        return openStreamCallbacks(static_cast<Streams *>(streams)->find(uri), info);
    });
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

// The order matters. The waiting open() is failed first, then blocked reads are cancelled so that
// terminating mpv cannot hang on them, and the wakeup callback is cleared before the core goes.
// _streams is a member and is freed after this body, when mpv no longer uses it.
MpvPlayer::~MpvPlayer() {
    settleOpen(QStringLiteral("The media player was closed."));
    if (_streams) _streams->cancelAll();
    if (_mpv) {
        mpv_set_wakeup_callback(_mpv, nullptr, nullptr);
        mpv_terminate_destroy(_mpv);
    }
}

// Ends the waiting open(), with an error if a failure is given; does nothing when none waits.
// _opening is emptied before the completer runs, so code resumed by it can start another open()
// without disturbing this one.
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
    // A negative result means that mpv refused the command itself. A file that cannot be loaded
    // shows up later, as an event.
    if (mpv_command(_mpv, command) < 0) {
        _opening.reset();
        throw StateException(playFailure());
    }
    // No member is touched after this point, since the player may be gone when the wait ends.
    co_await pending->done.future();
}

QCoro::Task<> MpvPlayer::openStream(std::shared_ptr<MediaStream> stream) {
    int number = 0;
    {
        std::lock_guard lock(_streams->mutex);
        // The item before goes: mpv has closed or is closing its stream.
        for (auto &[old, previous] : _streams->byNumber) previous->cancel();
        _streams->byNumber.clear();
        number = ++_streams->next;
        _streams->byNumber.emplace(number, std::move(stream));
    }
    auto opening = open(QStringLiteral("%1://%2").arg(QLatin1String(kStreamProtocol)).arg(number));
    co_await std::move(opening);
}

void MpvPlayer::play() {
    int flag = 0;
    mpv_set_property(_mpv, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::pause() {
    int flag = 1;
    mpv_set_property(_mpv, "pause", MPV_FORMAT_FLAG, &flag);
}

// Sends seconds with three decimals, so 1500 becomes "1.500". The new position is announced at
// once, without waiting for mpv's next report, and the task does not wait for the seek to finish.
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

// Runs on the UI thread after a wakeup. One wakeup can stand for several events, so it reads until
// the queue is empty; the zero timeout keeps it from blocking. An event's data is valid until the
// next mpv_wait_event().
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
            // Other reasons are passed over, among them the stop mpv reports for an item replaced
            // by a new one. An error goes to the waiting open() if there is one, otherwise out as
            // a signal.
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
            // A property that is unavailable, such as the time with no file loaded, comes without
            // a value; time and duration then fall to 0. Otherwise seconds become whole
            // milliseconds, cut off: 12.3456 gives 12345.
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

// Freeing the render context releases OpenGL objects, so the widget's context has to be current.
// mpv also wants this done before the player's core is terminated.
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
    // mpv may call this from any thread and forbids render calls inside it, so it just queues a
    // repaint on the widget's thread.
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
    // mpv wants the size in device pixels: a 640 by 360 widget at ratio 1.5 is drawn as 960 by
    // 540. The target is the widget's own framebuffer, not number 0, and the flip accounts for
    // OpenGL's origin at the bottom left.
    const qreal ratio = devicePixelRatioF();
    mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()), static_cast<int>(width() * ratio),
                       static_cast<int>(height() * ratio), 0};
    int flip = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(_render, params);
}

namespace media_engines {

void installPlayer() {
    media_playback::setPlayerFactory(
        [](bool video) -> std::unique_ptr<MediaPlayer> { return std::make_unique<MpvPlayer>(MpvPlayer::Options{.video = video}); });
}

} // namespace media_engines

extern "C" ORVEL_EXPORT void orvel_install_player() { media_engines::installPlayer(); }
