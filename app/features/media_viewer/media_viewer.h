#pragma once
// One attachment over the window: an image with zoom and paging through the other images of its
// message, the player for audio and video, a PDF, the workspace's editor page for office files,
// highlighted text for code, or the file's icon and a download button. "Download" saves a copy to
// disk from every view.
//
//     media_viewer::OpenOptions options{.gallery = attachments};
//     co_await media_viewer::openMedia(this, session, attachment, std::move(options));

#include "core/base/json.h"
#include "core/files/download.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class IconButton;
class OrvelButton;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class Session;

namespace media_viewer {

struct OpenOptions {
    Json gallery = Json::array(); // the attachments of the same message, in order
    std::optional<int64_t> conversation{};
    std::optional<int64_t> parent{};
    bool canPost = false;
};

// Shows the viewer as a window-modal dialog; completes when it closes.
QCoro::Task<> openMedia(QWidget *context, Session &session, Json file, OpenOptions options = {});

} // namespace media_viewer

class MediaViewer : public QWidget {
    Q_OBJECT
public:
    MediaViewer(Session &session, Json file, media_viewer::OpenOptions options, QWidget *parent = nullptr);
    ~MediaViewer() override;

    // Loads the shown attachment again.
    void load();
    // Steps through the images of the gallery (−1 or +1).
    void navigate(int delta);
    // Saves a copy of the shown attachment to disk.
    void save();
    void cancelDownload();
    // Draws over a copy of the shown image and sends the copy to the conversation (phones only).
    void annotate();

    const Json &file() const { return _file; }
    QString kind() const;
    // The gallery's images, and the shown one's place among them (−1 when not there).
    Json gallery() const;
    int index() const;
    bool loading() const { return _loading; }
    bool downloading() const { return _downloading; }
    QString loadError() const { return _loadError; }
    QString downloadError() const { return _downloadError; }
    QString downloadStatus() const { return _downloadStatus; }
    QString transferText() const;
    const std::optional<QByteArray> &bytes() const { return _bytes; }
    // The view of the current content (a spinner, the error, the image, the player, …).
    QWidget *content() const { return _content; }

Q_SIGNALS:
    void closeRequested();
    void stateChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> loadBody(int generation);
    QCoro::Task<> saveBody();
    QCoro::Task<> annotateBody();
    void onProgress(const DownloadProgress &progress, const DownloadCancellation &cancellation);
    void rebuild();
    void rebuildContent();
    QWidget *makeContent();
    QWidget *makeFileView();
    QWidget *makeCodeView();

    QPointer<Session> _session;
    Json _file;
    media_viewer::OpenOptions _options;

    std::optional<QByteArray> _bytes;
    std::optional<Json> _code;
    std::optional<Json> _editor;
    QString _loadError;
    bool _loading = false;
    bool _downloading = false;
    bool _choosing = false;
    std::optional<DownloadProgress> _shown;
    std::optional<DownloadCancellation> _cancellation;
    QString _downloadError;
    QString _downloadStatus;
    QElapsedTimer _stopwatch;
    int _generation = 0;
    bool _contentDirty = true;

    QLabel *_title;
    IconButton *_previous;
    QLabel *_counter;
    IconButton *_next;
    IconButton *_annotate;
    IconButton *_download;
    IconButton *_close;
    QWidget *_transfer;
    QProgressBar *_bar;
    QLabel *_transferText;
    OrvelButton *_transferButton;
    QVBoxLayout *_contentHost;
    QWidget *_content = nullptr;
};
