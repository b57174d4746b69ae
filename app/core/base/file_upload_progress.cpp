/*
 * Keeps the numbers of an upload within range and words byte counts for display. update sets the
 * sent count and the phase together; fraction and percent derive from sent and size on each call.
 */
#include "core/base/file_upload_progress.h"

#include <algorithm>
#include <array>
#include <cmath>

FileUploadProgress::FileUploadProgress(QString name, int64_t size, QString processingLabel)
    : name(std::move(name)), size(size), processingLabel(std::move(processingLabel)) {}

QString FileUploadProgress::defaultProcessingLabel() { return QStringLiteral("Processing file…"); }

void FileUploadProgress::update(int64_t sentBytes) {
    // std::clamp needs its upper bound not below the lower, so a negative size counts as 0.
    sent = std::clamp<int64_t>(sentBytes, 0, std::max<int64_t>(size, 0));
    // An empty file goes straight to processing, as 0 is not below 0.
    phase = sent < size ? UploadPhase::uploading : UploadPhase::processing;
}

double FileUploadProgress::fraction() const {
    if (size < 1) return 0;
    return std::clamp(static_cast<double>(sent) / static_cast<double>(size), 0.0, 1.0);
}

int FileUploadProgress::percent() const {
    // Whole numbers first, so that a fraction just under 1 can never round up to 100.
    if (size < 1) return 0;
    const int64_t clamped = std::clamp<int64_t>(sent, 0, size);
    // The wider type keeps the product with 100 from overflowing.
    return static_cast<int>(static_cast<__int128>(clamped) * 100 / size);
}

namespace file_upload_progress {

QString uploadBytes(int64_t bytes) {
    if (bytes < 1000) return QStringLiteral("%1 B").arg(std::max<int64_t>(bytes, 0));
    static constexpr std::array kUnits{"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000;
    size_t unit = 0;
    while (value >= 1000 && unit + 1 < kUnits.size()) {
        value /= 1000;
        ++unit;
    }
    // One decimal below 100, none from there on: 1500 bytes give "1.5", 2000 give "2.0", cut to
    // "2".
    QString number = QString::number(value, 'f', value < 100 ? 1 : 0);
    if (number.endsWith(QLatin1String(".0"))) number.chop(2);
    return number + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

} // namespace file_upload_progress
