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

} // namespace image_loader
