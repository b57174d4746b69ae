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
} // namespace image_loader
