/*
 * Turns the picture into tightly packed grey bytes, lets zbar scan them for QR codes alone and
 * collects the texts. The list is empty when nothing is found or the scan fails.
 */
#include "qr_reader.h"

#include <QByteArray>
#include <zbar.h>

namespace testing_support {

QStringList readQrCodes(const QImage &picture) {
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    // QImage pads its lines to four bytes, while zbar expects none: at width 21 a line takes 24
    // bytes, and copying the 3 extra would slant the picture.
    for (int y = 0; y < gray.height(); ++y) pixels.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());
    zbar::zbar_image_scanner_t *scanner = zbar::zbar_image_scanner_create();
    // ZBAR_NONE addresses every symbology, so all are switched off before QR is switched on.
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // The bytes as encoded (UTF-8), not zbar's guess at a legacy character set.
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
    zbar::zbar_image_t *image = zbar::zbar_image_create();
    zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image, unsigned(gray.width()), unsigned(gray.height()));
    // With no cleanup handler the bytes still belong to pixels, which must outlive the image.
    zbar::zbar_image_set_data(image, pixels.constData(), (unsigned long)pixels.size(), nullptr);
    QStringList texts;
    if (zbar::zbar_scan_image(scanner, image) > 0) {
        for (const zbar::zbar_symbol_t *symbol = zbar::zbar_image_first_symbol(image); symbol;
             symbol = zbar::zbar_symbol_next(symbol)) {
            texts << QString::fromUtf8(zbar::zbar_symbol_get_data(symbol), int(zbar::zbar_symbol_get_data_length(symbol)));
        }
    }
    zbar::zbar_image_destroy(image);
    zbar::zbar_image_scanner_destroy(scanner);
    return texts;
}

} // namespace testing_support
