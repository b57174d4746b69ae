/*
 * Downloads pictures, decodes them on a worker thread to about the size they are drawn at, keeps
 * them in a least-recently-used cache and paints them. A widget turns its size into a decode box
 * and awaits load(), which answers from the cache or waits for the one fetch running for that key.
 * The key joins address and box, and the index, the running fetches, the failures and the waiters
 * are all looked up by it. A finished fetch first updates the cache, then wakes the waiters, then
 * emits its signal.
 */
#include "ui/network_image.h"

#include "core/base/async.h"
#include "ui/app_navigation.h"
#include "ui/image_loader.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

namespace sized_image {

// Rounds up to steps of 32 so that nearby sizes share a cache entry: 100 logical at ratio 1.5 is
// 150, which becomes 160. The 1e-9 stops rounding noise just above a multiple from adding a step.
// A maximum that is no multiple of 32 is returned as it is once reached.
int imagePixels(int maximum, double logical, double devicePixelRatio) {
    const int steps = static_cast<int>(std::ceil(logical * devicePixelRatio / 32.0 - 1e-9));
    return std::clamp(steps * 32, 32, std::max(32, maximum));
}

// Shrinks to fit but never enlarges; a box side of 0 or less sets no limit. A 4000x3000 source in
// 800x800 takes scale 0.2 and gives 800x600. Very thin pictures keep at least one pixel per side.
QSize fittedDecodeSize(QSize source, QSize box) {
    if (source.isEmpty()) return source;
    double scale = 1.0;
    if (box.width() > 0) scale = std::min(scale, static_cast<double>(box.width()) / source.width());
    if (box.height() > 0) scale = std::min(scale, static_cast<double>(box.height()) / source.height());
    return QSize(std::max(1, static_cast<int>(std::lround(source.width() * scale))),
                 std::max(1, static_cast<int>(std::lround(source.height() * scale))));
}

} // namespace sized_image

namespace identity_image {

// Gives differently signed addresses of one object the same key by dropping the signing
// parameters. An address without a signature, or with anything but exactly one matching algorithm
// value, is returned unchanged.
QString identityImageKey(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return address;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("X-Amz-Signature"))) return address;
    const QStringList algorithm = query.allQueryItemValues(QStringLiteral("X-Amz-Algorithm"), QUrl::FullyDecoded);
    if (algorithm != QStringList{QStringLiteral("AWS4-HMAC-SHA256")}) return address;
    static const QStringList signing{QStringLiteral("X-Amz-Algorithm"),     QStringLiteral("X-Amz-Credential"),
                                     QStringLiteral("X-Amz-Date"),          QStringLiteral("X-Amz-Expires"),
                                     QStringLiteral("X-Amz-SignedHeaders"), QStringLiteral("X-Amz-Signature"),
                                     QStringLiteral("X-Amz-Security-Token")};
    QStringList names;
    for (const auto &[name, value] : query.queryItems(QUrl::FullyEncoded)) {
        if (!signing.contains(name) && !names.contains(name)) names.append(name);
    }
    // Sorted names make the parameter order irrelevant: b=2&a=1 and a=1&b=2 give one key. Repeated
    // values of a name keep their order.
    std::sort(names.begin(), names.end());
    QUrlQuery kept;
    for (const QString &name : names) {
        for (const QString &value : query.allQueryItemValues(name, QUrl::FullyEncoded)) kept.addQueryItem(name, value);
    }
    QUrl identity = url;
    identity.setQuery(kept.isEmpty() ? QString() : kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
    if (kept.isEmpty()) identity.setQuery(QString());
    return identity.toString(QUrl::FullyEncoded);
}

} // namespace identity_image

namespace {

QImage decodeImageNow(const QByteArray &bytes, QSize box) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // This is the size before the orientation is applied. A stored 4000x3000 picture with a
    // quarter turn and a 400x300 box decodes to 300x400 and needs the second fit below to reach
    // 225x300.
    const QSize source = reader.size();
    if (source.isValid()) {
        const QSize target = sized_image::fittedDecodeSize(source, box);
        if (target != source) reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    // Formats that cannot scale while decoding are scaled afterwards.
    const QSize target = sized_image::fittedDecodeSize(image.size(), box);
    if (target != image.size()) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

// Created on first use and not deleted, so it outlives static objects that may still use it at
// exit.
NetworkImageCache &NetworkImageCache::instance() {
    static auto *cache = new NetworkImageCache();
    return *cache;
}

NetworkImageCache::NetworkImageCache(QObject *parent) : QObject(parent) {}
NetworkImageCache::~NetworkImageCache() = default;

void NetworkImageCache::configure(int maxEntries, qint64 maxBytes) {
    _maxEntries = std::max(1, maxEntries);
    _maxBytes = std::max<qint64>(1, maxBytes);
    trim();
}

// After a null manager the next fetch falls back to one the cache owns.
void NetworkImageCache::setNetwork(QNetworkAccessManager *network) { _network = network; }

QString NetworkImageCache::keyOf(const QString &address, QSize box, bool identity) {
    const QString base = identity ? identity_image::identityImageKey(address) : address;
    return base + QStringLiteral("#%1x%2").arg(box.width()).arg(box.height());
}

// Answers at once: a hit is returned, a miss starts a fetch and returns a null image. A key that
// is being fetched or has failed starts nothing, so repeated calls from painting cost no extra
// requests.
QImage NetworkImageCache::image(const QString &address, QSize box, bool identity) {
    const QString key = keyOf(address, box, identity);
    if (const auto found = _index.constFind(key); found != _index.cend()) {
        // Splicing moves the node to the front without invalidating the iterators held in _index.
        _entries.splice(_entries.begin(), _entries, *found);
        return (*found)->image;
    }
    if (address.isEmpty() || _fetching.contains(key) || _failed.contains(key)) return {};
    _fetching.insert(key, 0);
    // The fetch needs the full address, since the key may have lost its signature.
    async::spawn(fetch(key, address, box));
    return {};
}

// Starts nothing, and reports Loading for a key that was never requested too.
NetworkImageCache::State NetworkImageCache::state(const QString &address, QSize box, bool identity) const {
    const QString key = keyOf(address, box, identity);
    if (_index.contains(key)) return State::Ready;
    return _failed.contains(key) ? State::Failed : State::Loading;
}

void NetworkImageCache::retry(const QString &address, QSize box, bool identity) {
    _failed.remove(keyOf(address, box, identity));
}

QCoro::Task<QImage> NetworkImageCache::load(QString address, QSize box, bool identity) {
    QPointer self(this);
    const QString key = keyOf(address, box, identity);
    // An earlier failure would make image() decline to fetch, so asking here counts as a retry.
    _failed.remove(key);
    QImage now = image(address, box, identity);
    if (!now.isNull()) co_return now;
    if (address.isEmpty()) throw std::runtime_error("No picture address.");
    // Wait for the fetch under way (started above or earlier) to report.
    async::Completer<bool> reported;
    _waiters[key].append(reported);
    const bool ok = co_await reported.future();
    if (!self) throw std::runtime_error("The image cache is gone.");
    if (!ok) throw std::runtime_error("The picture could not be loaded.");
    // Another insert may have trimmed the entry between its arrival and this resumption, so it is
    // looked up afresh.
    const auto found = _index.constFind(key);
    if (found == _index.cend()) throw std::runtime_error("The picture was dropped from memory.");
    // A copy: QCoro moves from the value given to co_return, which would empty the cached picture.
    QImage picture = (*found)->image;
    co_return picture;
}

QCoro::Task<> NetworkImageCache::fetch(QString key, QString address, QSize box) {
    QPointer self(this);
    if (!_network) {
        if (!_ownNetwork) _ownNetwork = new QNetworkAccessManager(this);
        _network = _ownNetwork;
    }
    QNetworkRequest request{QUrl(address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30'000);
    QNetworkReply *reply = _network->get(request);
    co_await reply;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Anything but an error-free 200 leaves the bytes empty, which leads to the same failure path
    // as undecodable data.
    const QByteArray bytes = reply->error() == QNetworkReply::NoError && status == 200 ? reply->readAll() : QByteArray();
    reply->deleteLater();
    QImage decoded;
    if (!bytes.isEmpty()) {
        auto decoding = decode(bytes, box);
        decoded = co_await std::move(decoding);
    }
    if (!self) co_return;
    // Cleared for both outcomes; a key left here would block later fetches in image().
    _fetching.remove(key);
    if (decoded.isNull()) {
        // Not kept: the next one who asks after retry() fetches again (a newly signed address).
        _failed.insert(key);
        // put() may have stored a picture during the fetch; state() checks the index first and
        // would report Ready despite the failure.
        evict(key);
        // take() empties the list before anyone is woken, so a waiter that calls load() again
        // registers in a new one.
        for (auto &waiter : _waiters.take(key)) waiter.complete(false);
        Q_EMIT failed(key);
        co_return;
    }
    // Must precede the waiters, because load() reads the picture from the index when it resumes.
    insert(key, std::move(decoded));
    for (auto &waiter : _waiters.take(key)) waiter.complete(true);
    Q_EMIT loaded(key);
}

// The worker gets its own bytes and box and touches no member of the cache.
QCoro::Task<QImage> NetworkImageCache::decode(QByteArray bytes, QSize box) {
    auto future = QtConcurrent::run(decodeImageNow, std::move(bytes), box);
    co_return co_await std::move(future);
}

void NetworkImageCache::insert(const QString &key, QImage image) {
    // Removes an older picture under the key first, so its bytes are not counted twice.
    evict(key);
    const qint64 cost = std::max<qint64>(1, image.sizeInBytes());
    _entries.push_front({key, std::move(image), cost});
    _index.insert(key, _entries.begin());
    _bytes += cost;
    trim();
    // Taken after trimming, so the brief excess during an insert does not count. With a budget of
    // 100 and 60 held, adding 50 reaches 110, drops the 60 and leaves the peak at 60.
    _peakBytes = std::max(_peakBytes, _bytes);
}

// The key must have the form keyOf() builds for image() to find the picture. A null image is
// ignored.
void NetworkImageCache::put(const QString &key, QImage image) {
    if (image.isNull()) return;
    _failed.remove(key);
    insert(key, std::move(image));
    Q_EMIT loaded(key);
}

// Unlike image(), a miss starts no fetch; a hit still counts as a use.
QImage NetworkImageCache::cached(const QString &key) {
    const auto found = _index.constFind(key);
    if (found == _index.cend()) return {};
    _entries.splice(_entries.begin(), _entries, *found);
    return (*found)->image;
}

void NetworkImageCache::trim() {
    // The newest entry stays even when it alone is over the budget.
    while (_entries.size() > 1 && (_bytes > _maxBytes || static_cast<int>(_entries.size()) > _maxEntries)) {
        const Entry &last = _entries.back();
        // The reference points into the list, so its cost and key are used before pop_back()
        // destroys the node.
        _bytes -= last.cost;
        _index.remove(last.key);
        _entries.pop_back();
    }
}

void NetworkImageCache::evict(const QString &key) {
    const auto found = _index.find(key);
    if (found == _index.end()) return;
    _bytes -= (*found)->cost;
    // The index entry holds the list iterator, so the list node goes first.
    _entries.erase(*found);
    _index.erase(found);
}

// Running fetches and their waiters are left alone, so their pictures still arrive afterwards.
void NetworkImageCache::clear() {
    _entries.clear();
    _index.clear();
    _failed.clear();
    _bytes = 0;
}

SizedNetworkImage::SizedNetworkImage(QString address, Options options, QWidget *parent)
    : QWidget(parent), _address(std::move(address)), _options(std::move(options)) {
    // An infinite or absent side is left to the layout. Loading waits until the widget is shown.
    if (_options.width && std::isfinite(*_options.width)) setFixedWidth(qCeil(*_options.width));
    if (_options.height && std::isfinite(*_options.height)) setFixedHeight(qCeil(*_options.height));
    setAccessibleName(_options.semanticLabel);
}

QSize SizedNetworkImage::sizeHint() const {
    const int w = _options.width ? qCeil(*_options.width) : 320;
    const int h = _options.height ? qCeil(*_options.height) : 240;
    return {w, h};
}

QSize SizedNetworkImage::decodeBox() const {
    const QScreen *shown = screen();
    const QSize screenSize = shown ? shown->size() : QSize(800, 800);
    // Picks a side's logical length: the finite option, else the laid-out size, else the screen
    // side up to 800. A laid-out 300 at ratio 2 is 600, hence 608 if maxDecode allows it.
    const auto logical = [](std::optional<qreal> given, int laidOut, int screenSide) -> double {
        if (given && std::isfinite(*given)) return *given;
        if (laidOut > 0) return laidOut;
        return std::min(screenSide, 800);
    };
    const double ratio = devicePixelRatioF();
    return {sized_image::imagePixels(_options.maxDecode, logical(_options.width, width(), screenSize.width()), ratio),
            sized_image::imagePixels(_options.maxDecode, logical(_options.height, height(), screenSize.height()), ratio)};
}

// Without an enclosing scope the page counts as active.
bool SizedNetworkImage::pageActive() const {
    const AppNavigationScope *scope = AppNavigationScope::maybeOf(this);
    return !scope || scope->active();
}

void SizedNetworkImage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Connects once. If no scope is found the flag stays false and the next show looks again; the
    // signal lets a widget shown on an inactive page load once that page becomes active.
    if (!_watching) {
        if (AppNavigationScope *scope = AppNavigationScope::maybeOf(this)) {
            _watching = true;
            connect(scope, &AppNavigationScope::changed, this, &SizedNetworkImage::startLoading);
        }
    }
    startLoading();
}

void SizedNetworkImage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (_errorView) _errorView->setGeometry(rect());
    if (isVisible()) startLoading();
}

void SizedNetworkImage::startLoading() {
    if (!pageActive() || _address.isEmpty()) return;
    const QSize box = decodeBox();
    // Show, resize and scope changes all arrive here, and an unchanged box ends the call. At ratio
    // 1, growing from 300 to 310 stays at 320 and loads nothing. The box stays recorded after a
    // failure as well.
    if (box == _loadedBox) return;
    _loadedBox = box;
    async::spawn(loadInto(box));
}

QCoro::Task<> SizedNetworkImage::loadInto(QSize box) {
    QPointer self(this);
    QImage picture;
    try {
        auto loading = NetworkImageCache::instance().load(_address, box, _options.identity);
        picture = co_await std::move(loading);
    } catch (...) {
    }
    // A newer box may have been requested meanwhile; its own load will report, so this result is
    // dropped.
    if (!self || _loadedBox != box) co_return;
    if (picture.isNull()) {
        // The error view is made once and reused; a picture from an earlier box is kept
        // underneath.
        if (!_errorView && _options.errorView) {
            _errorView = _options.errorView(this);
            if (_errorView) {
                _errorView->setGeometry(rect());
                _errorView->show();
            }
        }
    } else {
        if (_errorView) {
            _errorView->deleteLater();
            _errorView = nullptr;
        }
        _image = std::move(picture);
    }
    update();
    Q_EMIT imageChanged();
}

void SizedNetworkImage::paintEvent(QPaintEvent *) {
    if (_image.isNull() || !pageActive()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    network_image::paintFitted(painter, rect(), _image, _options.fit);
}

namespace network_image {

// Cover takes the larger scale and fills the rectangle, otherwise the smaller one shows the whole
// picture. A 200x100 image in 100x100 is drawn at 200x100 with 50 cut from each side, or at 100x50
// with 25 free above and below.
void paintFitted(QPainter &painter, const QRectF &rect, const QImage &image, SizedNetworkImage::Fit fit) {
    if (image.isNull() || rect.isEmpty()) return;
    const QSizeF source = image.size();
    const double scale = fit == SizedNetworkImage::Fit::Cover
                             ? std::max(rect.width() / source.width(), rect.height() / source.height())
                             : std::min(rect.width() / source.width(), rect.height() / source.height());
    const QSizeF drawn = source * scale;
    const QRectF target(rect.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
    painter.save();
    // Intersecting keeps a clip the caller has already set.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawImage(target, image);
    painter.restore();
}

namespace {
class NetworkCacheLoader final : public ImageLoader {
public:
    // Uses a square box, so maxSide limits the longer side: 4000x3000 with 256 gives 256x192.
    // Identity keys let newly signed addresses reuse the entry.
    QCoro::Task<QImage> load(QString address, int maxSide) override {
        return NetworkImageCache::instance().load(std::move(address), QSize(maxSide, maxSide), true);
    }
};
} // namespace

void installAsDefaultLoader() {
    // Static because the loader is registered by pointer and must outlive this call.
    static NetworkCacheLoader loader;
    image_loader::setDefaultLoader(&loader);
}

} // namespace network_image
