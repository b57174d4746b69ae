#pragma once
// One attachment of a chat message: the inline player for audio and video, a 320-wide preview for
// an image, a file card with its own download button for anything else. A tap opens the viewer.
//
// The message rows use it two ways: as a widget (AttachmentTile) for the row being hovered or
// edited, and, for rows that are only painted, through InlineImageSource, which a delegate keeps
// one of per attachment (keyed by its id, else its url) and paints into the row's rectangle:
//
//     auto *source = new InlineImageSource(session, attachment, attachment_tile::decodeWidth(320, ratio), view);
//     connect(source, &InlineImageSource::changed, view->viewport(), qOverload<>(&QWidget::update));
//     source->paint(painter, QRectF(topLeft, attachment_tile::imageSize(attachment)));

#include "core/base/json.h"
#include "core/files/download.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>

class IconButton;
class OrvelFileIcon;
class OverlayLayer;
class QLabel;
class QProgressBar;
class Session;

namespace attachment_tile {

inline constexpr int kImageWidth = 320;
inline constexpr int kAudioMaxWidth = 320;
inline constexpr int kVideoMaxWidth = 400;
inline constexpr int kCardMaxWidth = 440;
inline constexpr int kMaxDecodeWidth = 1200;

enum class Form { Player, Image, FileCard };
// The form the attachment takes (a player only when it has a streaming address).
Form formOf(Session &session, const Json &attachment);
// The image preview's size: 320 wide, the attachment's ratio (4/3 when unknown) clamped to 0.5..2.4.
QSize imageSize(const Json &attachment);
// The decode width of an image shown `logicalWidth` wide: clamped to 1 .. 1200 device pixels.
int decodeWidth(qreal logicalWidth, qreal devicePixelRatio);
// "Image unavailable · Tap to retry"
QString unavailableText();

} // namespace attachment_tile

// The picture of an image attachment as it arrives: a plain network image through the shared cache
// when its address needs no token, else (or when that fails, for an attachment with an id) its
// bytes fetched with the account's token and decoded at the width shown. One fetch per source.
class InlineImageSource : public QObject {
    Q_OBJECT
public:
    enum class State { Loading, Ready, Unavailable };

    InlineImageSource(Session &session, Json attachment, int decodeWidth, QObject *parent = nullptr);

    State state() const;
    QImage image() const;
    // Whether the bytes fallback (token-protected fetch) is in use.
    bool usesBytes() const { return _bytesStarted; }
    // Fetches the bytes again when the shared cache let their picture go (painters call it first).
    void ensure();
    // Paints the picture covering the rectangle with rounded corners, a quiet box while loading, or
    // the unavailable box.
    void paint(QPainter &painter, const QRectF &rect) const;

Q_SIGNALS:
    void changed();

private:
    void startBytes();
    QCoro::Task<> fetchBytes();
    void cacheReported(const QString &key, bool ok);

    QPointer<Session> _session;
    Json _attachment;
    int _decodeWidth;
    QString _plainAddress; // the address shown without a token, when there is one
    QString _cacheKey;
    bool _plainFailed = false;
    bool _bytesStarted = false;
    bool _bytesFailed = false;
    bool _bytesReady = false;
    // The decoded bytes live in the shared cache under this key, so that they count against its
    // bound like every other picture.
    QString _bytesKey;
    bool _unavailable = false;
};

// The image form: the source painted in its box; a tap opens the viewer.
class InlineAttachmentImage : public QWidget {
    Q_OBJECT
public:
    InlineAttachmentImage(Session &session, Json attachment, QWidget *parent = nullptr);
    InlineImageSource *source() const { return _source; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void ensureSource();

    QPointer<Session> _session;
    Json _attachment;
    InlineImageSource *_source = nullptr;
};

// The download of one attachment to disk and the offer to save it, and what a card shows of it.
// It runs on when its card leaves the screen: the outcome then reaches the user through the
// window's snack bar taken at the start. Progress reports are shown at once at the start and the
// end, otherwise at most every 100 ms.
class AttachmentDownload : public QObject {
    Q_OBJECT
public:
    AttachmentDownload(Session &session, Json attachment, QObject *parent = nullptr);

    // Whether the card is on screen now (a failure then shows only in the card); the parent
    // widget's visibility when none is set.
    void setShownCheck(std::function<bool()> shown) { _shownCheck = std::move(shown); }

    // Nothing when one already runs.
    void start(QPointer<OverlayLayer> snackBars);
    void cancel();

    bool downloading() const { return _cancellation.has_value(); }
    bool choosing() const { return _choosing; }
    bool failed() const { return _failed; }
    QString message() const { return _message; }
    // "Choose where to save your file…", the progress, or the last outcome.
    QString statusText() const;
    // The bar: full while the destination is chosen, none when the total is unknown.
    std::optional<double> fraction() const;
    // Whether the card shows its status area (a download runs or an outcome is shown).
    bool showsStatus() const { return downloading() || !_message.isEmpty(); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> run(DownloadCancellation cancellation, QPointer<OverlayLayer> snackBars);
    void onProgress(const DownloadProgress &progress);
    bool shown() const;

    QPointer<Session> _session;
    Json _attachment;
    std::function<bool()> _shownCheck;
    std::optional<DownloadCancellation> _cancellation;
    std::optional<DownloadProgress> _shown;
    bool _choosing = false;
    QString _message;
    bool _failed = false;
    QElapsedTimer _stopwatch;
};

// The card of a file: icon, name, download and expand buttons, and the download's progress or outcome.
class FileAttachmentCard : public QWidget {
    Q_OBJECT
public:
    FileAttachmentCard(Session &session, Json attachment, std::function<void()> onOpen, QWidget *parent = nullptr);
    ~FileAttachmentCard() override;

    void download();
    void cancel();
    bool downloading() const { return _download->downloading(); }
    bool choosing() const { return _download->choosing(); }
    bool failed() const { return _download->failed(); }
    QString message() const { return _download->message(); }
    QString statusText() const { return _download->statusText(); }
    IconButton *downloadButton() const { return _downloadButton; }
    IconButton *expandButton() const { return _expandButton; }
    QProgressBar *bar() const { return _bar; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuild();

    QPointer<Session> _session;
    Json _attachment;
    std::function<void()> _onOpen;
    AttachmentDownload *_download;

    IconButton *_downloadButton;
    IconButton *_expandButton;
    QWidget *_statusArea;
    QProgressBar *_bar;
    QLabel *_status;
};

class AttachmentTile : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Json gallery = Json::array();
        std::optional<int64_t> conversation{};
        std::optional<int64_t> parent{};
        bool canPost = false;
    };

    AttachmentTile(Session &session, Json attachment, Options options, QWidget *parent = nullptr);

    attachment_tile::Form form() const { return _form; }
    // The form's widget (MediaPlayback, InlineAttachmentImage or FileAttachmentCard).
    QWidget *body() const { return _body; }
    // Opens the attachment in the viewer.
    void open();

private:
    QPointer<Session> _session;
    Json _attachment;
    Options _options;
    attachment_tile::Form _form;
    QWidget *_body = nullptr;
};
