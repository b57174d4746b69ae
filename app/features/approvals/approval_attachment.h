#pragma once
// The tile of one document of an approval request: a thumbnail for pictures, the name as a link,
// and the line that says a link could not be opened. Pictures open in a preview over the window
// that zooms and pans; other documents open in the system's application for them. Only http(s)
// links without user information are shown, fetched or handed to the system.
//
// The error line says the last attempt to open the document failed; a later attempt that
// succeeds clears it, so it never contradicts what the user just saw open.

#include "core/base/json.h"

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class OrvelButton;
class QAbstractButton;
class QLabel;
class QStackedWidget;
class Session;
class ZoomImageView;

class ApprovalAttachment : public QWidget {
    Q_OBJECT
public:
    // What opens a link outside the application; the system's unless a test puts its own.
    using UrlLauncher = std::function<bool(const QUrl &)>;
    static void setUrlLauncherForTesting(UrlLauncher launcher);

    static constexpr auto kUnopenable = "Unable to open this attachment. Refresh the request to renew its link.";

    ApprovalAttachment(Session &session, Json attachment, QWidget *parent = nullptr);

    QString name() const { return _name; }
    std::optional<QUrl> link() const { return _link; }
    QString error() const;

    // Opens the link in an external application.
    void download();
    // Shows the picture in the application's modal.
    QCoro::Task<> preview();

    // Null unless the document is a picture with a link.
    QAbstractButton *thumbnail() const { return _thumbnail; }
    OrvelButton *nameButton() const { return _nameButton; }
    QLabel *errorLabel() const { return _error; }

private:
    void setError(const QString &text);

    Session *_session;
    Json _attachment;
    QString _name;
    std::optional<QUrl> _link;
    bool _image;
    QAbstractButton *_thumbnail = nullptr;
    OrvelButton *_nameButton;
    QLabel *_error;
};

// The page the preview shows: the name in its bar with "Open original attachment", and the picture
// fitted, zoomable from half to five times and pannable; "Preview unavailable…" when it cannot be
// fetched or decoded.
class ApprovalAttachmentPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kUnavailable =
        "Preview unavailable. Open the original attachment or refresh the request to renew its link.";

    ApprovalAttachmentPreview(Session &session, QString name, QUrl link, std::function<void()> openOriginal,
                              QWidget *parent = nullptr);

    bool loading() const;
    bool unavailable() const;
    ZoomImageView *imageView() const { return _image; }
    QAbstractButton *openButton() const { return _open; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> load(Session &session, QUrl link);

    QStackedWidget *_stack;
    QLabel *_unavailable;
    ZoomImageView *_image = nullptr;
    QAbstractButton *_open;
};
