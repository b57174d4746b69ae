#pragma once
// Reads QR codes off a picture as a phone's camera would (zbar), so a test checks that what the
// client draws really scans, not only that it looks like a code.

#include <QImage>
#include <QStringList>

namespace testing_support {

// The texts of every QR code found in the picture, as the bytes encoded (UTF-8).
QStringList readQrCodes(const QImage &picture);

} // namespace testing_support
