#pragma once
// The progress record of one file upload: what is sent, how far it has got, in which phase it is
// and why it failed. Plain data: it notifies nobody, whoever owns it redraws after changing it. The
// upload queues build their jobs on it; an editor that uploads one file keeps one of its own.
//
//     FileUploadProgress progress(name, size);
//     progress.update(sentSoFar);          // uploading, then processing once everything is sent
//     label->setText(file_upload_progress::uploadBytes(progress.sent));

#include <QString>
#include <cstdint>

// In display order; the controls switch on it.
enum class UploadPhase : uint8_t { waiting, preparing, uploading, processing, paused, failed };

struct FileUploadProgress {
    FileUploadProgress() = default;
    FileUploadProgress(QString name, int64_t size, QString processingLabel = defaultProcessingLabel());

    // "Processing file…"
    static QString defaultProcessingLabel();

    QString name;
    int64_t size = 0;
    QString processingLabel = defaultProcessingLabel();
    int64_t sent = 0;
    UploadPhase phase = UploadPhase::preparing;
    QString error;

    // Sets sent (clamped to 0..size), then uploading while below size, processing once reached.
    // The error stays as it is.
    void update(int64_t sentBytes);
    // sent / size clamped to 0..1; 0 for an empty file.
    double fraction() const;
    // The fraction as a whole percent, rounded down: 99.9 % is 99.
    int percent() const;
};

namespace file_upload_progress {

// A byte count as short decimal text: "999 B", "1.5 KB", "123 MB", "5000 TB".
QString uploadBytes(int64_t bytes);

} // namespace file_upload_progress
