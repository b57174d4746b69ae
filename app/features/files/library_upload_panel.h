#pragma once
// The floating card over the file library that shows the account's library uploads: a summary
// title, one row per upload with its progress and its pause, resume, retry, remove or dismiss
// control, a collapse control and a hide control (the uploads go on). A new upload always brings
// the card back, expanded. With no upload in the queue the card is not shown at all.
//
// Rows are widgets kept per upload id and updated in place on every change of the queue.

#include "core/files/library_uploads.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QSet>

class IconButton;
class OrvelButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace library_upload_panel {

// "Uploaded", "Failed", "42%", "Processing", "Queued", "Preparing", "Paused", "Pausing…".
QString status(const LibraryUpload &upload);
// "Uploading 2 files", "1 upload needs attention", "3 uploads paused", "2 files uploaded".
QString title(const QList<LibraryUploads::Upload> &uploads);

} // namespace library_upload_panel

class LibraryUploadPanel : public QFrame {
    Q_OBJECT
public:
    explicit LibraryUploadPanel(LibraryUploads *uploads, QWidget *parent = nullptr);
    ~LibraryUploadPanel() override;

    void setUploads(LibraryUploads *uploads);
    bool collapsed() const { return _collapsed; }
    bool hiddenByUser() const { return _hidden; }
    void setCollapsed(bool collapsed);
    void setHiddenByUser(bool hidden);
    QString titleText() const;
    // The row widget of an upload, or null.
    QWidget *row(const QString &uploadId) const { return _rows.value(uploadId); }

Q_SIGNALS:
    // The card's size changed; its owner places it again.
    void placementChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void changed();
    void refresh();
    QWidget *makeRow(const LibraryUploads::Upload &upload);
    void updateRow(QWidget *row, const LibraryUploads::Upload &upload);
    void act(QCoro::Task<> action);

    QPointer<LibraryUploads> _uploads;
    QMetaObject::Connection _connection;
    bool _collapsed = false;
    bool _hidden = false;
    QSet<QString> _known;
    QHash<QString, QWidget *> _rows;
    // What each row shows now, so that a progress report redraws only the row it concerns.
    QHash<QString, QString> _shownStates;

    QWidget *_shown;
    QLabel *_title;
    IconButton *_collapse;
    IconButton *_hide;
    QScrollArea *_scroll;
    QVBoxLayout *_list;
    OrvelButton *_reopen;
};
