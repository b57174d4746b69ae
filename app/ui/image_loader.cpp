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

QImage ImageCache::image(const QString &address) {
    if (address.isEmpty()) return {};
    if (const QImage *found = _images.object(address)) return *found;
    if (_fetching.contains(address) || _failed.contains(address)) return {};
    ImageLoader *loader = _loader ? _loader : image_loader::defaultLoader();
    if (!loader) return {};
    _fetching.insert(address);
    async::spawn(fetch(QPointer(this), loader, address));
    return {};
}

QCoro::Task<> ImageCache::fetch(QPointer<ImageCache> self, ImageLoader *loader, QString address) {
    QImage picture;
    try {
        QCoro::Task<QImage> loading = loader->load(address, self->_maxSide);
        picture = co_await std::move(loading);
    } catch (...) {
    }
    if (!self) co_return;
    self->_fetching.remove(address);
    if (picture.isNull()) {
        self->_failed.insert(address);
        co_return;
    }
    const qsizetype cost = qMax<qsizetype>(1, picture.sizeInBytes() / 1024);
    self->_images.insert(address, new QImage(std::move(picture)), cost);
    Q_EMIT self->loaded(address);
}
