#pragma once
// Where controls get pictures from the network. The avatar (and later every network image) asks an
// ImageLoader; the application installs one that fetches through its HTTP client and caches by
// image identity. Without a loader, controls show their fallback content.

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

class ImageLoader {
public:
    virtual ~ImageLoader() = default;
    // The picture at the address, decoded at no more than maxSide pixels per side (aspect kept).
    // Fails with an exception when it cannot be fetched or decoded.
    virtual QCoro::Task<QImage> load(QString address, int maxSide) = 0;
};

namespace image_loader {
// The loader controls use when none is given; null until the application installs one.
ImageLoader *defaultLoader();
void setDefaultLoader(ImageLoader *loader);
// An image bundled with the application, or a null image when this build does not carry it.
// Looking for a missing file first would make Qt try every image format plug-in on it, on the
// path to the first painted screen.
QImage bundledImage(const char *path);
} // namespace image_loader

// Pictures by address for lists that paint many small ones: each fetched once through the loader
// and decoded at one size, kept up to a memory budget (the least recently used go first and are
// fetched again when asked for). image() answers from memory at once and starts the fetch of a
// picture it lacks; loaded() tells when one came in. A failed fetch is not tried again.
class ImageCache : public QObject {
    Q_OBJECT
public:
    // loader: none takes the application's loader at each fetch.
    explicit ImageCache(int maxSide, ImageLoader *loader = nullptr, QObject *parent = nullptr);

    // The picture decoded at no more than maxSide pixels per side (0: the cache's own size), or a
    // null image while it is not there (yet). Each size is fetched and kept on its own.
    QImage image(const QString &address, int maxSide = 0);
    // Whether the picture's fetch or decode failed (it is not tried again).
    bool hasFailed(const QString &address) const { return _failed.contains(address); }

Q_SIGNALS:
    void loaded(const QString &address);
    void failed(const QString &address);

private:
    QCoro::Task<> fetch(ImageLoader *loader, QString address, int side, QString key);

    int _maxSide;
    ImageLoader *_loader;
    QCache<QString, QImage> _images; // cost in KiB
    QSet<QString> _fetching;
    QSet<QString> _failed;
};
