#pragma once
// The disk side of a download: a part file in a fresh temporary folder, renamed to the sanitised
// name when done, then copied to where the user picks in the save dialog. Saves of all downloads
// queue up, so only one save dialog is open at a time. A file the user keeps inside the temporary
// folder itself (the staged file, or another name beside it) survives dispose.

#include "core/files/download.h"

#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class DiskDownloadTarget final : public DownloadTarget {
public:
    // The folder exists and the part file is open for writing (see createDownloadTarget).
    DiskDownloadTarget(QString folder, std::unique_ptr<QFile> file);
    ~DiskDownloadTarget() override;

    QCoro::Task<> write(QByteArray chunk) override;
    QCoro::Task<> reset() override;
    QCoro::Task<bool> save(QString fileName, QString mimeType) override;
    QCoro::Task<> dispose() override;
    // Closes the part file without saving it, so that others can read every byte written.
    void closeFile();

    const QString &folder() const { return _folder; }
    // The part file, or after save the file under its final name.
    QString filePath() const { return _path; }
    bool closed() const { return _closed; }

private:
    QCoro::Task<bool> exportFile(QString name);

    QString _folder;
    QString _path;
    std::unique_ptr<QFile> _file;
    bool _closed = false;
    // The resolved path of the file the user chose to keep inside this download's own folder;
    // empty when it was kept elsewhere (or not at all). dispose leaves it and its folder in place.
    QString _kept;
};

namespace download_target_io {

inline constexpr auto kPartFileName = "download.part";
inline constexpr auto kFolderPrefix = "orvel-download-";

// Creates "orvel-download-…" in the temporary folder with an empty "download.part" open in it.
// Throws std::runtime_error when the folder or the file cannot be made.
QCoro::Task<std::shared_ptr<DiskDownloadTarget>> createDownloadTarget();

// The name as saved: < > : / \ | ? * " and control characters become "_"; an empty name, "." and
// ".." become "Attachment". Nothing else changes.
QString sanitizeFileName(const QString &name);

// Asks where to keep a file (the suggested name pre-filled); none when the user dismissed the
// dialog. The default shows the system's save dialog; tests install their own.
using SaveChooser = std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)>;
void setSaveChooser(SaveChooser chooser);

} // namespace download_target_io
