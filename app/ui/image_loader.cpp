#include <QFile>
#include "ui/image_loader.h"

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
