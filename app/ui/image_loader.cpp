/*
 * Answers picture requests from memory and fetches what is missing. A miss marks its key as in
 * flight, starts a coroutine and returns a null image at once; the coroutine clears the mark, then
 * stores the picture or records the failure, and signals which.
 */
#include "ui/image_loader.h"

#include "core/base/async.h"

#include <QFile>

namespace image_loader {

namespace {
ImageLoader *&slot() {
    static ImageLoader *loader = nullptr;
    return loader;
}
} // namespace

ImageLoader *defaultLoader() { return slot(); }
void setDefaultLoader(ImageLoader *loader) { slot() = loader; }

QImage bundledImage(const char *path) {
    const QString name = QString::fromLatin1(path);
    return QFile::exists(name) ? QImage(name) : QImage();
}

} // namespace image_loader

namespace {
// Enough for a few thousand row-sized pictures.
constexpr qsizetype kCacheBudgetKiB = 32 * 1024;
} // namespace

ImageCache::ImageCache(int maxSide, ImageLoader *loader, QObject *parent)
    : QObject(parent), _maxSide(maxSide), _loader(loader), _images(kCacheBudgetKiB) {}

QImage ImageCache::image(const QString &address, int maxSide) {
    if (address.isEmpty()) return {};
    const int side = maxSide > 0 ? maxSide : _maxSide;
    // The cache's own size uses the bare address, so with _maxSide 40 a request for 0 or 40 shares
    // one entry, while 96 gets "96|" and the address.
    const QString key = side == _maxSide ? address : QString::number(side) + QLatin1Char('|') + address;
    if (const QImage *found = _images.object(key)) return *found;
    if (_fetching.contains(key) || _failed.contains(address)) return {};
    ImageLoader *loader = _loader ? _loader : image_loader::defaultLoader();
    if (!loader) return {};
    // Marked before the fetch starts, since a load that finishes at once would remove the mark
    // first and leave it set for good.
    _fetching.insert(key);
    async::spawn(fetch(loader, address, side, key));
    return {};
}

QCoro::Task<> ImageCache::fetch(ImageLoader *loader, QString address, int side, QString key) {
    // The cache may be destroyed during the await, so no member is touched until this is checked.
    QPointer self(this);
    QImage picture;
    try {
        picture = co_await loader->load(address, side);
    } catch (...) {
    }
    if (!self) co_return;
    _fetching.remove(key);
    if (picture.isNull()) {
        _failed.insert(address);
        Q_EMIT failed(address);
        co_return;
    }
    // Whole KiB, at least 1: a 40x40 picture at 4 bytes a pixel is 6400 bytes and costs 6, while
    // one under 1024 bytes would otherwise count as nothing.
    const qsizetype cost = qMax<qsizetype>(1, picture.sizeInBytes() / 1024);
    _images.insert(key, new QImage(std::move(picture)), cost);
    Q_EMIT loaded(address);
}
