/*
 * Turns one chat attachment into a widget and loads, shows or saves its contents. AttachmentTile
 * picks a form once, builds the matching child, and sends that child's taps and expand clicks to
 * open(), which hands over to the viewer. Pictures come from an InlineImageSource, which tries a
 * plain address through the shared image cache or fetches the bytes through the session, and keeps
 * the result in that cache rather than in itself. Downloads run as a coroutine in
 * AttachmentDownload, whose changed() signal makes the card redraw its state. Both coroutines can
 * outlive the object that started them, so they hold weak pointers and test them after waiting.
 */
#include "features/media_viewer/attachment_tile.h"

#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/files/download_target_io.h"
#include "core/files/media_sources.h"
#include "features/media_viewer/media_playback.h"
#include "features/media_viewer/media_viewer.h"
#include "ui/app_navigation.h"
#include "ui/buttons.h"
#include "ui/file_icon.h"
#include "ui/icons.h"
#include "ui/network_image.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr char32_t kTileExpandGlyph = 0xF2DA;

QString tileSaveFailure() {
    return QStringLiteral("The file could not be saved. Check your connection and available storage, then retry.");
}

// A malformed link becomes nullopt, so a bad address in a message cannot throw out of a widget's
// constructor. Only FormatException is absorbed; other exceptions pass through.
std::optional<QUrl> resolvedLink(Session &session, const QString &link) {
    try {
        return api::attachmentUri(link, workspace_address::of(session));
    } catch (const FormatException &) {
        return std::nullopt;
    }
}

} // namespace

namespace attachment_tile {

// Audio or video without a media address falls past both tests to FileCard. The tile's constructor
// depends on this: it dereferences mediaUri() unchecked for a Player.
Form formOf(Session &session, const Json &attachment) {
    const QString kind = media_viewer::fileKind(attachment);
    if ((kind == QLatin1String("video") || kind == QLatin1String("audio")) && media_viewer::mediaUri(session, attachment)) {
        return Form::Player;
    }
    if (kind == QLatin1String("image")) return Form::Image;
    return Form::FileCard;
}

// The height follows from the fixed width: at the fallback ratio of 4/3, 320 / 1.333 gives 240. It
// needs only the attachment's data, so the box has its final size before any picture arrives.
QSize imageSize(const Json &attachment) {
    const double ratio = media_viewer::mediaAspectRatio(attachment, 4.0 / 3.0);
    return {kImageWidth, static_cast<int>(std::lround(kImageWidth / ratio))};
}

// For a 320-wide image, a ratio of 1.5 gives 480, while a ratio of 4 gives 1280 and is cut to
// 1200. A width of 0 gives 1.
int decodeWidth(qreal logicalWidth, qreal devicePixelRatio) {
    return std::clamp(static_cast<int>(std::lround(logicalWidth * devicePixelRatio)), 1, kMaxDecodeWidth);
}

QString unavailableText() { return QStringLiteral("Image unavailable · Tap to retry"); }

} // namespace attachment_tile

// Chooses the route on construction: the shared cache when the address resolves and needs no
// headers, otherwise the session's byte fetch. A changed() emitted from here reaches nobody, since
// no one can have connected yet, so a new owner should paint once without waiting for the signal.
InlineImageSource::InlineImageSource(Session &session, Json attachment, int decodeWidth, QObject *parent)
    : QObject(parent), _session(&session), _attachment(std::move(attachment)), _decodeWidth(decodeWidth) {
    const JsonValues values(_attachment);
    // The full picture stands in only for a null thumbnail. A thumbnail link that is present but
    // malformed leaves no address, which leads to the byte fetch.
    const QString link = values.value("thumbnail_url").is_null() ? values.text("url") : values.text("thumbnail_url");
    const std::optional<QUrl> address = resolvedLink(session, link);
    // The key joins the session's prefix, the attachment's endpoint (or its url) and the decode
    // width, so the same picture decoded at 320 and at 640 takes two entries ending in #320 and
    // #640.
    _bytesKey = QStringLiteral("bytes:") + session.keyPrefix() +
                media_viewer::attachmentEndpoint(_attachment).value_or(values.text("url")) +
                QStringLiteral("#%1").arg(_decodeWidth);
    if (address && media_viewer::mediaHeaders(session, *address).isEmpty()) {
        _plainAddress = address->toString(QUrl::FullyEncoded);
        auto &cache = NetworkImageCache::instance();
        // Must be set before the signals are connected and the picture is requested, because
        // cacheReported() drops reports whose key differs from it.
        _cacheKey = NetworkImageCache::keyOf(_plainAddress, {_decodeWidth, 0}, false);
        connect(&cache, &NetworkImageCache::loaded, this, [this](const QString &key) { cacheReported(key, true); });
        connect(&cache, &NetworkImageCache::failed, this, [this](const QString &key) { cacheReported(key, false); });
        cache.retry(_plainAddress, {_decodeWidth, 0});
        cache.image(_plainAddress, {_decodeWidth, 0});
        // Covers an address that already stands as failed after the request, for which no later
        // signal need come. If the signal did come too, _plainFailed makes the second report
        // harmless.
        if (cache.state(_plainAddress, {_decodeWidth, 0}) == NetworkImageCache::State::Failed) cacheReported(_cacheKey, false);
    } else {
        startBytes();
    }
}

// The cache is shared, so reports for other pictures arrive here as well and are filtered by key.
// Success stores nothing, as image() reads the cache itself. The first failure is final for the
// plain route: with an id of 1 or more it switches to the byte fetch, without one the source
// becomes unavailable.
void InlineImageSource::cacheReported(const QString &key, bool ok) {
    if (key != _cacheKey || _plainFailed) return;
    if (!ok) {
        _plainFailed = true;
        if (JsonValues(_attachment).number("id") < 1) {
            _unavailable = true;
        } else {
            startBytes();
        }
    }
    Q_EMIT changed();
}

// Setting the flag also switches image() and state() from the plain address to the bytes, even
// before the fetch has returned anything.
void InlineImageSource::startBytes() {
    if (_bytesStarted) return;
    _bytesStarted = true;
    async::spawn(fetchBytes());
}

// A missing session, a failed fetch and undecodable bytes all end the same way, with a null image
// and therefore _bytesFailed. The source may be destroyed during either wait, so self is tested
// before a member is touched again.
QCoro::Task<> InlineImageSource::fetchBytes() {
    QPointer self(this);
    QPointer<Session> session = _session;
    QImage image;
    try {
        if (!session) throw std::runtime_error("no session");
        auto fetching = media_viewer::mediaBytes(*session, _attachment);
        const QByteArray bytes = co_await std::move(fetching);
        if (!self) co_return;
        auto decoding = NetworkImageCache::decode(bytes, {_decodeWidth, 0});
        image = co_await std::move(decoding);
    } catch (...) {
    }
    if (!self) co_return;
    _bytesFailed = image.isNull();
    _bytesReady = !_bytesFailed;
    // Stored before changed() is emitted, so that a listener repainting at once finds the picture
    // under the key.
    if (_bytesReady) NetworkImageCache::instance().put(_bytesKey, std::move(image));
    Q_EMIT changed();
}

// Acts only after a successful fetch whose picture has since left the cache. _bytesStarted has to
// be cleared or startBytes() would return at once; _bytesFailed is already false here. The source
// reads as Loading until the new fetch ends, and a fetch that failed is not repeated.
void InlineImageSource::ensure() {
    if (!_bytesReady || !NetworkImageCache::instance().cached(_bytesKey).isNull()) return;
    _bytesReady = false;
    _bytesStarted = false;
    startBytes();
}

// Worked out on each call rather than stored, so a Ready source goes back to Loading when the
// cache drops its picture.
InlineImageSource::State InlineImageSource::state() const {
    if (_unavailable || (_bytesStarted && _bytesFailed)) return State::Unavailable;
    return image().isNull() ? State::Loading : State::Ready;
}

QImage InlineImageSource::image() const {
    if (_bytesStarted) return _bytesReady ? NetworkImageCache::instance().cached(_bytesKey) : QImage();
    if (_plainAddress.isEmpty()) return {};
    // Asking again also starts a new fetch when the shared cache dropped the picture meanwhile.
    return NetworkImageCache::instance().image(_plainAddress, {_decodeWidth, 0});
}

// The painter may belong to a delegate that goes on to draw other things, so the clip and hints
// set here are undone by the closing restore().
void InlineImageSource::paint(QPainter &painter, const QRectF &rect) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(rect, 4, 4);
    painter.setClipPath(clip);
    const QImage picture = image();
    if (!picture.isNull()) {
        network_image::paintFitted(painter, rect, picture, SizedNetworkImage::Fit::Cover);
    } else {
        painter.fillRect(rect, QColor(0xEE, 0xEF, 0xF3));
        if (state() == State::Unavailable) {
            painter.setPen(QColor(0x55, 0x5B, 0x66));
            painter.drawText(rect, Qt::AlignCenter | Qt::TextWordWrap, attachment_tile::unavailableText());
        }
    }
    painter.restore();
}

InlineAttachmentImage::InlineAttachmentImage(Session &session, Json attachment, QWidget *parent)
    : QWidget(parent), _session(&session), _attachment(std::move(attachment)) {
    const QSize size = attachment_tile::imageSize(_attachment);
    setFixedSize(size);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(media_viewer::fileName(_attachment));
}

QSize InlineAttachmentImage::sizeHint() const { return attachment_tile::imageSize(_attachment); }

// Loading waits for the first show, so an image that is never shown fetches nothing. This runs on
// every show, and the unique connection keeps the slot from being attached again each time; Qt
// supports that for member functions but not for lambdas.
void InlineAttachmentImage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    ensureSource();
    if (auto *scope = AppNavigationScope::maybeOf(this)) {
        connect(scope, &AppNavigationScope::changed, this, &InlineAttachmentImage::ensureSource, Qt::UniqueConnection);
    }
}

// Can be called repeatedly: it does nothing once a source exists. Inside an inactive navigation
// scope it also does nothing, and the scope's changed() signal brings it back later. The decode
// width is fixed from the pixel ratio at this moment.
void InlineAttachmentImage::ensureSource() {
    if (_source || !_session) return;
    if (const auto *scope = AppNavigationScope::maybeOf(this); scope && !scope->active()) return;
    _source = new InlineImageSource(*_session, _attachment, attachment_tile::decodeWidth(width(), devicePixelRatioF()), this);
    connect(_source, &InlineImageSource::changed, this, qOverload<>(&QWidget::update));
    // A picture already in the cache may bring no changed() signal, so the first paint is
    // requested here.
    update();
}

// ensure() goes first because paint() is const and cannot restart a byte fetch itself.
void InlineAttachmentImage::paintEvent(QPaintEvent *) {
    if (!_source) return;
    _source->ensure();
    QPainter painter(this);
    _source->paint(painter, rect());
}

void InlineAttachmentImage::mouseReleaseEvent(QMouseEvent *event) {
    QWidget::mouseReleaseEvent(event);
    Q_EMIT tapped();
}

void InlineAttachmentImage::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The download is built from the member _attachment, as the parameter has been moved from by then.
// That relies on _attachment being declared before _download in the class.
FileAttachmentCard::FileAttachmentCard(Session &session, Json attachment, std::function<void()> onOpen, QWidget *parent)
    : QWidget(parent), _session(&session), _attachment(std::move(attachment)), _onOpen(std::move(onOpen)),
      _download(new AttachmentDownload(session, _attachment, this)) {
    connect(_download, &AttachmentDownload::changed, this, &FileAttachmentCard::rebuild);
    setMaximumWidth(attachment_tile::kCardMaxWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    const JsonValues values(_attachment);
    const QString name = media_viewer::fileName(_attachment);
    setAccessibleName(name);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);
    auto *row = new QHBoxLayout();
    row->setSpacing(0);
    row->addWidget(new OrvelFileIcon(name, values.text("mime_type", values.text("mime")), 24, this));
    row->addSpacing(8);
    auto *label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(name);
    // Room for two lines of text plus 2 pixels: a line spacing of 17 gives 36. Longer names are
    // cut off.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    row->addWidget(label, 1);
    row->addSpacing(4);
    const int side = theme::desktopLayout(this) ? 30 : 40;
    _downloadButton = new IconButton(icons::kDownload, QStringLiteral("Download ") + name, this);
    _downloadButton->setFixedSize(side, side);
    // One button serves both actions; rebuild() swaps its glyph and tooltip to match.
    connect(_downloadButton, &QAbstractButton::clicked, this, [this] {
        if (downloading()) {
            cancel();
        } else {
            download();
        }
    });
    row->addWidget(_downloadButton);
    _expandButton = new IconButton(kTileExpandGlyph, QStringLiteral("Expand ") + name, this);
    _expandButton->setIconSize(16);
    _expandButton->setFixedSize(side, side);
    connect(_expandButton, &QAbstractButton::clicked, this, [this] {
        if (_onOpen) _onOpen();
    });
    row->addWidget(_expandButton);
    column->addLayout(row);

    _statusArea = new QWidget(this);
    auto *status = new QVBoxLayout(_statusArea);
    status->setContentsMargins(0, 6, 0, 0);
    status->setSpacing(4);
    _bar = new QProgressBar(_statusArea);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(4);
    status->addWidget(_bar);
    _status = new QLabel(_statusArea);
    QFont small = _status->font();
    small.setPixelSize(12);
    _status->setFont(small);
    _status->setWordWrap(true);
    status->addWidget(_status);
    column->addWidget(_statusArea);
    // Needs every child widget above to exist, and hides the status area until there is something
    // to show.
    rebuild();
}

FileAttachmentCard::~FileAttachmentCard() = default;

void FileAttachmentCard::download() {
    if (!downloading()) _download->start(OverlayLayer::of(this));
}

void FileAttachmentCard::cancel() { _download->cancel(); }

AttachmentDownload::AttachmentDownload(Session &session, Json attachment, QObject *parent)
    : QObject(parent), _session(&session), _attachment(std::move(attachment)) {}

QString AttachmentDownload::statusText() const {
    if (downloading()) {
        return _choosing ? QStringLiteral("Choose where to save your file…") : media_viewer::downloadProgressLabel(_shown);
    }
    return _message;
}

// Without a known total the result is empty, which rebuild() turns into a busy bar.
std::optional<double> AttachmentDownload::fraction() const {
    if (_choosing) return 1.0;
    return _shown ? _shown->fraction() : std::nullopt;
}

// A parent that is not a widget counts as not shown, so a failure then goes to the snack bar
// instead of going unseen.
bool AttachmentDownload::shown() const {
    if (_shownCheck) return _shownCheck();
    const auto *widget = qobject_cast<const QWidget *>(parent());
    return widget && widget->isVisible();
}

// An engaged _cancellation is what marks a download as running, so it is set before changed()
// makes the card ask downloading(). run() receives its own copy because the member goes away with
// this object, while the download carries on.
void AttachmentDownload::start(QPointer<OverlayLayer> snackBars) {
    if (downloading() || !_session) return;
    DownloadCancellation cancellation;
    _stopwatch.restart();
    _cancellation = cancellation;
    _shown = DownloadProgress{0, std::nullopt};
    _choosing = false;
    _message.clear();
    _failed = false;
    Q_EMIT changed();
    async::spawn(run(cancellation, snackBars));
}

// Only raises the request. downloading() stays true until run() has wound up and cleared
// _cancellation, and run() does not check the request again once the save has begun.
void AttachmentDownload::cancel() {
    if (_cancellation) _cancellation->cancel();
}

// Reports inside the 100 ms window are dropped, not delayed. For example, 0 bytes shows at once,
// the next report also does because the shown count is still 0, one arriving 40 ms later is
// skipped, and the one where received equals the total is shown regardless. Reports after a cancel
// are ignored.
void AttachmentDownload::onProgress(const DownloadProgress &progress) {
    if (!_cancellation || _cancellation->cancelled()) return;
    const bool immediate = progress.received == 0 || !_shown || _shown->received == 0 ||
                           (progress.total && progress.received == *progress.total);
    if (!immediate && _stopwatch.elapsed() < 100) return;
    _stopwatch.restart();
    _shown = progress;
    Q_EMIT changed();
}

// Whatever is needed after the first wait is copied into locals, since the owner may be gone by
// then. Each outcome is reduced to message and failed, which are written back only if the owner
// still exists. Losing or closing the session counts as a cancel, not as a failure.
QCoro::Task<> AttachmentDownload::run(DownloadCancellation cancellation, QPointer<OverlayLayer> snackBars) {
    QPointer self(this);
    QPointer<Session> session = _session;
    const Json attachment = _attachment;
    const QString name = media_viewer::fileName(attachment);
    std::shared_ptr<DiskDownloadTarget> target;
    QString message;
    bool failed = false;
    try {
        auto creating = download_target_io::createDownloadTarget();
        target = co_await std::move(creating);
        if (!session) throw DownloadCancelled();
        download::ProgressCallback progress = [self](const DownloadProgress &report) {
            if (self) self->onProgress(report);
        };
        auto downloading = media_viewer::downloadMedia(*session, attachment, target, cancellation, std::move(progress));
        co_await std::move(downloading);
        // The last look at the cancel request, made before the user is asked where to save.
        cancellation.check();
        if (!session || session->isClosed()) throw DownloadCancelled();
        if (self) {
            _choosing = true;
            Q_EMIT changed();
        }
        auto saving = target->save(name, media_viewer::saveMimeType(attachment));
        const bool kept = co_await std::move(saving);
        // Declining the destination is an ordinary outcome: failed stays false and no snack bar
        // appears.
        message = kept ? QStringLiteral("Download saved.") : QStringLiteral("Save cancelled.");
        if (kept && snackBars) snackBars->showSnackBar(name + QStringLiteral(" saved."));
    } catch (const DownloadCancelled &) {
        message = QStringLiteral("Download cancelled.");
    } catch (const DownloadFailure &error) {
        failed = true;
        message = error.message();
    } catch (...) {
        failed = true;
        message = tileSaveFailure();
    }
    // A card on screen shows its own failure, so the snack bar is used only when the card is gone
    // or hidden. A successful save is announced there in either case.
    if (failed && (!self || !self->shown()) && snackBars) snackBars->showSnackBar(name + QStringLiteral(": ") + message);
    // Stands outside the handlers because C++ does not allow co_await in a catch block. It comes
    // before the test of self so that the target is disposed of even when the owner is gone; it is
    // null if creating it failed.
    if (target) co_await target->dispose();
    if (!self) co_return;
    _message = message;
    _failed = failed;
    _choosing = false;
    // From here downloading() is false and start() works again, which is why it follows the
    // disposal and the storing of the outcome.
    _cancellation.reset();
    Q_EMIT changed();
}

// Derives the card's changing parts from the download's current state, so it can run at any time
// and in any order of signals.
void FileAttachmentCard::rebuild() {
    const QString name = media_viewer::fileName(_attachment);
    const bool busy = downloading();
    const bool choosing = _download->choosing();
    _downloadButton->setGlyph(busy ? icons::kClose : icons::kDownload);
    _downloadButton->setIconSize(busy ? 17 : 0);
    const QString tip = (busy ? QStringLiteral("Cancel download ") : QStringLiteral("Download ")) + name;
    _downloadButton->setToolTip(tip);
    _downloadButton->setAccessibleName(tip);
    _downloadButton->setEnabled(!choosing);
    _statusArea->setVisible(_download->showsStatus());
    _bar->setVisible(busy);
    if (busy) {
        const auto fraction = _download->fraction();
        // A range of 0 to 0 makes QProgressBar show a moving busy indicator. With a known total
        // the scale is 1000 steps, so a fraction of 0.25 sets 250.
        _bar->setRange(0, fraction ? 1000 : 0);
        if (fraction) _bar->setValue(static_cast<int>(*fraction * 1000));
    }
    _status->setText(statusText());
    QPalette palette = _status->palette();
    const auto &look = theme::of(this);
    palette.setColor(QPalette::WindowText, failed() && !busy ? look.color(look.colors.error) : look.color(look.colors.onSurface));
    _status->setPalette(palette);
}

void FileAttachmentCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::of(this).outline(), 1));
    // A 1-pixel pen is centred on its path, so the half-pixel inset puts the outline on whole
    // pixels inside the widget: at a width of 200 it runs from 0.5 to 199.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

// An enabled button takes left clicks on itself, so its action does not also open the viewer.
void FileAttachmentCard::mouseReleaseEvent(QMouseEvent *event) {
    QWidget::mouseReleaseEvent(event);
    if (_onOpen) _onOpen();
}

// _form is computed from the member _attachment, which must stay declared before it. The form is
// not worked out again later.
AttachmentTile::AttachmentTile(Session &session, Json attachment, Options options, QWidget *parent)
    : QWidget(parent), _session(&session), _attachment(std::move(attachment)), _options(std::move(options)),
      _form(attachment_tile::formOf(session, _attachment)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    const QString kind = media_viewer::fileKind(_attachment);
    if (_form == attachment_tile::Form::Player) {
        const QUrl address = *media_viewer::mediaUri(session, _attachment);
        const bool audio = kind == QLatin1String("audio");
        std::optional<QString> thumbnail;
        // A poster link that does not resolve leaves the player without a thumbnail rather than
        // failing the tile.
        if (const auto poster = resolvedLink(session, JsonValues(_attachment).text("thumbnail_url"))) {
            thumbnail = poster->toString(QUrl::FullyEncoded);
        }
        auto *player = new MediaPlayback({.url = address.toString(QUrl::FullyEncoded),
                                          .name = media_viewer::fileName(_attachment),
                                          .isAudio = audio,
                                          .onOpen = [this] { open(); },
                                          .headers = media_viewer::mediaHeaders(session, address),
                                          .thumbnail = thumbnail,
                                          .aspectRatio = media_viewer::mediaAspectRatio(_attachment, 16.0 / 9.0),
                                          .session = &session},
                                         this);
        player->setMaximumWidth(audio ? attachment_tile::kAudioMaxWidth : attachment_tile::kVideoMaxWidth);
        _body = player;
    } else if (_form == attachment_tile::Form::Image) {
        auto *image = new InlineAttachmentImage(session, _attachment, this);
        connect(image, &InlineAttachmentImage::tapped, this, &AttachmentTile::open);
        _body = image;
    } else {
        _body = new FileAttachmentCard(session, _attachment, [this] { open(); }, this);
    }
    // The left alignment keeps the body at its own width instead of stretching it across the row.
    column->addWidget(_body, 0, Qt::AlignLeft);
}

// Does nothing once the session is gone, as the tile holds it only weakly.
void AttachmentTile::open() {
    if (!_session) return;
    async::spawn(media_viewer::openMedia(this, *_session, _attachment,
                                         {.gallery = _options.gallery,
                                          .conversation = _options.conversation,
                                          .parent = _options.parent,
                                          .canPost = _options.canPost}));
}
