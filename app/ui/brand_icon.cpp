#include "ui/brand_icon.h"

#include <QResource>
#include <QtEndian>

namespace brand_icon {

QImage image() {
    static const QImage icon = [] {
        const QResource raw(QString::fromLatin1(kResource));
        if (!raw.isValid() || raw.compressionAlgorithm() != QResource::NoCompression || raw.size() < 8) return QImage();
        const uchar *bytes = raw.data();
        const quint32 width = qFromLittleEndian<quint32>(bytes);
        const quint32 height = qFromLittleEndian<quint32>(bytes + 4);
        if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
            raw.size() != 8 + qint64(width) * qint64(height) * 4) {
            return QImage();
        }
        // Copied out of the mapped resource: a resource's bytes need not be aligned to the words a
        // QImage reads, and the copy is a few dozen kilobytes.
        QImage pixels(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < pixels.height(); ++y) {
            const uchar *row = bytes + 8 + qsizetype(y) * width * 4;
            auto *out = reinterpret_cast<quint32 *>(pixels.scanLine(y));
            for (quint32 x = 0; x < width; ++x) out[x] = qFromLittleEndian<quint32>(row + x * 4);
        }
        return pixels;
    }();
    return icon;
}

} // namespace brand_icon
