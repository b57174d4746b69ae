/*
 * Plays one video or voice note inside a widget, creating the player only when play is pressed.
 * initialize() counts up _generation and spawns start(), which builds the player, opens the
 * address and begins playback; start() compares its number after each wait, so release(), setUrl()
 * or the destructor can abandon it by counting up again. A video out of sight is paused and, after
 * a delay, dropped with its position kept in _resumeMs for the next start; audio goes on playing.
 * rebuild() sets the controls from the current state.
 */
#include "features/media_viewer/media_playback.h"

#include "core/account/session.h"
#include "core/base/async.h"
#include "core/base/engine_library.h"
#include "core/base/errors.h"
#include "core/files/http_range_stream.h"
#include "ui/app_navigation.h"
#include "ui/buttons.h"
#include "ui/network_image.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr char32_t kPlaybackPlayGlyph = 0xF4A9;
constexpr char32_t kPlaybackPauseGlyph = 0xF4A8;
constexpr char32_t kPlaybackOpenGlyph = 0xF2DA; // "open", the closest outline of the set
constexpr QRgb kPlaybackSlate = 0xFF202630;

QString playbackFailedMessage() { return QStringLiteral("This media could not be played."); }

// The dark area of a video: the poster covering it, the play button in its centre, the open
// button in its top right corner, and once playing the player's surface over all of it.
class VideoStage final : public QWidget {
public:
    VideoStage(double aspectRatio, QWidget *parent) : QWidget(parent), _ratio(aspectRatio) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // A 16:9 clip asked for 400 wide is 225 high.
    int heightForWidth(int width) const override { return qRound(width / _ratio); }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

    QWidget *poster = nullptr;
    QWidget *play = nullptr;
    QWidget *open = nullptr;
    // Deleted in dropPlayer() while the stage lives on; the QPointer then turns null and place()
    // skips it.
    QPointer<QWidget> surface;

    void place() {
        const QRect area = rect();
        if (poster) poster->setGeometry(area);
        if (surface) surface->setGeometry(area);
        if (play) {
            const QSize size = play->sizeHint().expandedTo({48, 48});
            play->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
        }
        if (open) {
            const QSize size = open->sizeHint();
            // right() is the last pixel inside the area, hence the + 1: on a stage 400 wide a
            // button 30 wide lands at x = 366 and ends 4 pixels before the edge.
            open->setGeometry(area.right() - 4 - size.width() + 1, 4, size.width(), size.height());
        }
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor::fromRgba(kPlaybackSlate)); }
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    double _ratio;
};

} // namespace

namespace media_playback {

namespace {
EngineSlot<PlayerFactory> &factorySlot() {
    static EngineSlot<PlayerFactory> slot;
    return slot;
}
} // namespace

void setPlayerFactory(PlayerFactory factory) { factorySlot().install(std::move(factory)); }
void setPlayerLoader(std::function<void()> loader) { factorySlot().setLoader(std::move(loader)); }
const PlayerFactory &playerFactory() { return factorySlot().get(); }

QString time(qint64 ms) {
    // Whole seconds, cut and not rounded, and negative times count as 0: 125900 ms gives 2:05.
    // Minutes run past 59, so an hour reads 60:00.
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace media_playback

MediaPlayback::MediaPlayback(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _readsThroughAccount(_options.session),
      _releaseTimer(new QTimer(this)) {
    _releaseTimer->setSingleShot(true);
    connect(_releaseTimer, &QTimer::timeout, this, &MediaPlayback::release);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (_options.isAudio) {
        auto *bar = new QFrame(this);
        bar->setObjectName(QStringLiteral("audioBar"));
        bar->setFrameShape(QFrame::NoFrame);
        const QColor border = theme::of(this).outline();
        bar->setStyleSheet(QStringLiteral("#audioBar { border: 1px solid %1; border-radius: 4px; }").arg(border.name(QColor::HexArgb)));
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(4, 0, 4, 0);
        _playButton = new IconButton(kPlaybackPlayGlyph, QStringLiteral("Play voice note"), bar);
        connect(_playButton, &QAbstractButton::clicked, this, &MediaPlayback::initialize);
        row->addWidget(_playButton);
        _nameLabel = new QLabel(bar);
        QFont small = _nameLabel->font();
        small.setPixelSize(12);
        _nameLabel->setFont(small);
        _nameLabel->setText(fontMetrics().elidedText(_options.name, Qt::ElideRight, 220));
        _nameLabel->setToolTip(_options.name);
        row->addWidget(_nameLabel, 1);
        _slider = new QSlider(Qt::Horizontal, bar);
        _slider->setAccessibleName(QStringLiteral("Position"));
        // sliderMoved comes only from the user's dragging, so the setValue() in showPosition()
        // does not cause a seek.
        connect(_slider, &QSlider::sliderMoved, this, [this](int value) {
            if (_player) async::spawn(_player->seek(value));
        });
        row->addWidget(_slider, 1);
        _timeLabel = new QLabel(bar);
        QFont tiny = _timeLabel->font();
        tiny.setPixelSize(10);
        _timeLabel->setFont(tiny);
        row->addWidget(_timeLabel);
        if (_options.onOpen) {
            _openButton = new IconButton(kPlaybackOpenGlyph, QStringLiteral("Open media"), bar);
            _openButton->setIconSize(14);
            connect(_openButton, &QAbstractButton::clicked, this, [this] { _options.onOpen(); });
            row->addWidget(_openButton);
        }
        column->addWidget(bar);
    } else {
        auto *stage = new VideoStage(_options.aspectRatio, this);
        _stage = stage;
        if (_options.thumbnail) {
            _poster = new SizedNetworkImage(*_options.thumbnail,
                                            {.fit = SizedNetworkImage::Fit::Cover, .maxDecode = 800,
                                             .errorView = [](QWidget *parent) { return new QWidget(parent); }},
                                            stage);
            stage->poster = _poster;
        }
        _playButton = new IconButton(kPlaybackPlayGlyph, QStringLiteral("Play video"), stage);
        _playButton->setIconSize(32);
        _playButton->setColor(QColor(Qt::white));
        connect(_playButton, &QAbstractButton::clicked, this, &MediaPlayback::initialize);
        stage->play = _playButton;
        if (_options.onOpen) {
            _openButton = new IconButton(kPlaybackOpenGlyph, QStringLiteral("Open media"), stage);
            _openButton->setIconSize(18);
            _openButton->setColor(QColor(Qt::white));
            connect(_openButton, &QAbstractButton::clicked, this, [this] { _options.onOpen(); });
            stage->open = _openButton;
        }
        column->addWidget(stage);
    }
    _notice = new Notice(QString(), {}, QMargins(), this);
    column->addWidget(_notice);

    // In sight: the page is shown and the application is in front (as last reported; a window that
    // was never activated counts as in front).
    _watch = new VisibilityWatch(this);
    connect(_watch, &VisibilityWatch::visibilityChanged, this, [this](bool) { setPageVisible(_watch->visible() && _appActive); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        _appActive = state == Qt::ApplicationActive;
        setPageVisible(_appActive && _watch->visible());
    });
    rebuild();
}

MediaPlayback::~MediaPlayback() {
    // Counted up before the player goes: cancelling the stream may wake a start() that is still
    // waiting, and it must find itself out of date.
    ++_generation;
    _releaseTimer->stop();
    dropPlayer();
}

int MediaPlayback::heightForWidth(int width) const {
    // The notice takes room only while it has text; the 4 is the column's spacing between it and
    // the stage.
    const int notice = _notice && !_notice->message().isEmpty() ? _notice->sizeHint().height() + 4 : 0;
    return qRound(width / _options.aspectRatio) + notice;
}

QSize MediaPlayback::sizeHint() const {
    if (_options.isAudio) return QWidget::sizeHint().expandedTo({320, 40});
    return {400, heightForWidth(400)};
}

void MediaPlayback::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (_stage) static_cast<VideoStage *>(_stage)->place();
}

bool MediaPlayback::releasePending() const { return _releaseTimer->isActive(); }

void MediaPlayback::initialize() {
    // Asked before _player, because start() sets the player well before it has opened the media; a
    // press in between must not toggle it.
    if (_initializing) return;
    if (_player) {
        _player->toggle();
        return;
    }
    _initializing = true;
    const int generation = ++_generation;
    _error.clear();
    rebuild();
    async::spawn(start(generation));
}

QCoro::Task<> MediaPlayback::start(int generation) {
    // The widget can be destroyed during a wait, so each check asks self first and reads
    // _generation only when the widget is still there.
    QPointer self(this);
    try {
        const auto &factory = media_playback::playerFactory();
        if (!factory) throw StateException(QStringLiteral("Media playback is not available on this device."));
        _player = factory(!_options.isAudio);
        if (!_player) throw StateException(QStringLiteral("Media playback is not available on this device."));
        MediaPlayer *player = _player.get();
        if (_stage) {
            _videoView = player->createVideoView(_stage);
            static_cast<VideoStage *>(_stage)->surface = _videoView;
            if (_videoView) _videoView->show();
        }
        connect(player, &MediaPlayer::errorOccurred, this, [this] {
            _error = playbackFailedMessage();
            rebuild();
        });
        // Connected before opening, so a duration or position reported during it already reaches
        // the controls.
        connect(player, &MediaPlayer::playingChanged, this, &MediaPlayback::rebuild);
        connect(player, &MediaPlayer::positionChanged, this, &MediaPlayback::showPosition);
        connect(player, &MediaPlayer::durationChanged, this, &MediaPlayback::showPosition);
        rebuild();

        if (_options.headers.isEmpty()) {
            auto opening = player->open(_options.url);
            co_await std::move(opening);
        } else {
            // The token stays with our own client: the player reads through it.
            _stream = _readsThroughAccount
                          ? http_range_stream::open(_options.session.data(), QUrl(_options.url), _options.headers)
                          : http_range_stream::open(*this, QUrl(_options.url), _options.headers);
            // The stream is also kept in _stream, so dropPlayer() can cancel a read still in
            // progress.
            auto opening = player->openStream(_stream);
            co_await std::move(opening);
        }
        // After a release or a new address the raw player pointer may be dangling, so this must
        // come before its next use.
        if (!self || generation != _generation) co_return;
        // Set by release(): a video dropped at 42000 ms picks up there.
        if (_resumeMs > 0) {
            auto seeking = player->seek(_resumeMs);
            co_await std::move(seeking);
            if (!self || generation != _generation) co_return;
        }
        // A video that went out of sight while opening is not started; audio starts regardless.
        if (_visible || _options.isAudio) player->play();
    } catch (...) {
        if (self && generation == _generation) _error = api::errorText(std::current_exception());
    }
    // An outdated run leaves _initializing alone: it may by now belong to a newer start(), and
    // whoever counted up has already dealt with it.
    if (!self || generation != _generation) co_return;
    _initializing = false;
    rebuild();
}

void MediaPlayback::dropPlayer() {
    // Ends any read the player's threads wait on before the player stops them.
    if (_stream) _stream->cancel();
    // The surface goes while the player that made it still exists.
    if (_videoView) delete _videoView;
    if (_player) {
        // Cuts the signals first, so that the player's last state changes do not run rebuild() on
        // a half-destroyed player.
        _player->disconnect(this);
        _player.reset();
    }
    _stream.reset();
}

void MediaPlayback::release() {
    // Repeats the conditions because memoryPressure() may already have dropped the player while
    // the timer was still running.
    if (!_player || _visible || _options.isAudio) return;
    // Has to be read before dropPlayer(), which takes the position away with the player.
    _resumeMs = _player->positionMs();
    ++_generation;
    dropPlayer();
    // A start() cut off by the count above returns without clearing this, and the play button
    // would stay disabled.
    _initializing = false;
    rebuild();
}

void MediaPlayback::setPageVisible(bool visible) {
    if (_visible == visible) return;
    _visible = visible;
    updateVisibility();
}

void MediaPlayback::updateVisibility() {
    // Coming back in time cancels the release and keeps the player, but does not resume playback;
    // going out of sight pauses at once and starts the wait afresh.
    _releaseTimer->stop();
    if (_visible || _options.isAudio) return;
    if (_player) _player->pause();
    _releaseTimer->start(_options.releaseAfter);
}

void MediaPlayback::memoryPressure() {
    // Drops a hidden video without waiting for the timer, which then finds no player and does
    // nothing.
    if (!_visible && !_options.isAudio) release();
}

void MediaPlayback::setUrl(QString url, download::Headers headers) {
    // The same address and headers leave a running player undisturbed.
    if (url == _options.url && headers == _options.headers) return;
    _options.url = std::move(url);
    _options.headers = std::move(headers);
    ++_generation;
    _resumeMs = 0;
    _initializing = false;
    dropPlayer();
    _error.clear();
    rebuild();
}

void MediaPlayback::showPosition() {
    if (!_slider || !_player) return;
    // At least 1, so that the slider has a range and clamp() has valid bounds while the duration
    // is still 0 or less.
    const qint64 duration = std::max<qint64>(1, _player->durationMs());
    const qint64 position = std::clamp<qint64>(_player->positionMs(), 0, duration);
    _slider->setMaximum(static_cast<int>(duration));
    // While the user holds the handle, playback must not pull it away.
    if (!_slider->isSliderDown()) _slider->setValue(static_cast<int>(position));
    _timeLabel->setText(media_playback::time(_player->positionMs()) + QStringLiteral(" / ") +
                        media_playback::time(_player->durationMs()));
}

// Derives everything anew from the player, the surface, _initializing and _error, so it can follow
// any change of them. Audio swaps the name for the slider and time once a player exists; video
// hides poster and play button once there is a surface.
void MediaPlayback::rebuild() {
    _notice->setMessage(_error);
    if (_options.isAudio) {
        const bool hasPlayer = _player != nullptr;
        _nameLabel->setVisible(!hasPlayer);
        _slider->setVisible(hasPlayer);
        _timeLabel->setVisible(hasPlayer);
        if (!hasPlayer) {
            _playButton->setGlyph(kPlaybackPlayGlyph);
            _playButton->setToolTip(QStringLiteral("Play voice note"));
            _playButton->setAccessibleName(QStringLiteral("Play voice note"));
            _playButton->setEnabled(!_initializing);
        } else {
            const bool playing = _player->playing();
            const QString tip = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
            _playButton->setGlyph(playing ? kPlaybackPauseGlyph : kPlaybackPlayGlyph);
            _playButton->setToolTip(tip);
            _playButton->setAccessibleName(tip);
            _playButton->setEnabled(true);
            showPosition();
        }
    } else {
        const bool surface = _videoView != nullptr;
        _playButton->setVisible(!surface);
        _playButton->setEnabled(!_initializing);
        if (_poster) _poster->setVisible(!surface);
        // A surface is created after this button and would otherwise lie on top of it.
        if (_openButton) _openButton->raise();
        static_cast<VideoStage *>(_stage)->place();
    }
    // The notice may have appeared or gone, which changes heightForWidth().
    updateGeometry();
    Q_EMIT contentChanged();
}
