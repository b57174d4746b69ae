#pragma once
// Where controls get pictures from the network. The avatar (and later every network image) asks an
// ImageLoader; the application installs one that fetches through its HTTP client and caches by
// image identity. Without a loader, controls show their fallback content.

#include <QImage>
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
