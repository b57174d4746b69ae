// Writes a picture as the pixels a program draws, so that showing it decodes nothing:
//   raw_picture <in.png> <out.argb>
//
// The file is the width and the height (little-endian 32-bit), then the rows top to bottom, each
// pixel a premultiplied ARGB word (little-endian), as QImage::Format_ARGB32_Premultiplied holds it.

#include <QFile>
#include <QImage>
#include <QtEndian>
#include <cstdio>

int main(int argc, char *argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: raw_picture <in.png> <out.argb>\n");
        return 2;
    }
    const QImage image = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        std::fprintf(stderr, "raw_picture: %s is not a picture\n", argv[1]);
        return 1;
    }
    QByteArray out;
    out.reserve(8 + qsizetype(image.width()) * image.height() * 4);
    const auto put = [&out](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        out.append(bytes, 4);
    };
    put(quint32(image.width()));
    put(quint32(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) put(row[x]);
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        std::fprintf(stderr, "raw_picture: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
