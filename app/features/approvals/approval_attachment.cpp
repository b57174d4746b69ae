/*
 * Shows one approval attachment as a tile: a name button, a thumbnail too if it is a picture with
 * a link, and an error label. A tap on a picture runs preview(), which opens a modal that loads a
 * zoomable copy; a tap on anything else runs download(), which hands the link to the desktop or to
 * an installed launcher. The modal's open button calls back into the tile's download(), so a
 * failure there is written to the tile's label. Widgets can be deleted while these coroutines
 * wait, hence the QPointer guards.
 */
#include "features/approvals/approval_attachment.h"

#include "core/account/session.h"
#include "core/approvals/approval_attachments.h"
#include "core/base/async.h"
#include "features/media_viewer/zoom_image_view.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/navigation.h"
#include "ui/network_image.h"
#include "ui/theme.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Pictures in the preview are decoded to fit this box at most; zooming in shows them larger.
constexpr QSize kPreviewBox(2048, 2048);

// One launcher for the whole process, returned by reference so that setUrlLauncherForTesting() can
// replace it. While it is empty, download() falls back to QDesktopServices.
ApprovalAttachment::UrlLauncher &launcher() {
    static ApprovalAttachment::UrlLauncher installed;
    return installed;
}

// The picture's thumbnail as a button: a tap opens the preview.
class AttachmentThumbnail : public QAbstractButton {
public:
    AttachmentThumbnail(const QUrl &link, const QString &name, QWidget *parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Preview ") + name);
        setFixedSize(96, 72);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        _picture = new SizedNetworkImage(link.toString(QUrl::FullyEncoded),
                                         {.width = 96,
                                          .height = 72,
                                          .fit = SizedNetworkImage::Fit::Cover,
                                          .maxDecode = 1600,
                                          .errorView = [this](QWidget *holder) -> QWidget * {
                                              // The broken-picture box is shorter than the thumbnail.
                                              setFixedSize(96, 48);
                                              auto *box = new QWidget(holder);
                                              auto *centre = new QVBoxLayout(box);
                                              centre->setContentsMargins(0, 0, 0, 0);
                                              centre->addWidget(new IconView(0xF2C0, 24, std::nullopt, box), 0, Qt::AlignCenter);
                                              return box;
                                          },
                                          .semanticLabel = QStringLiteral("Preview ") + name},
                                         this);
        // The picture fills the whole button, so without this it would be the widget under the
        // mouse and could keep presses from reaching the button.
        _picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(_picture);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme::of(this).color(theme::of(this).colors.primary), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }

private:
    SizedNetworkImage *_picture;
};

} // namespace

// Affects every tile at once, existing ones included, because download() looks the launcher up on
// each call. Passing an empty function restores the desktop default.
void ApprovalAttachment::setUrlLauncherForTesting(UrlLauncher replacement) { launcher() = std::move(replacement); }

// The later initialisers read the member _attachment, since the parameter has been moved from.
// Members initialise in declaration order, so the header must keep _attachment ahead of _name,
// _link and _image.
ApprovalAttachment::ApprovalAttachment(Session &session, Json attachment, QWidget *parent)
    : QWidget(parent), _session(&session), _attachment(std::move(attachment)), _name(approval_attachments::name(_attachment)),
      _link(approval_attachments::link(session, _attachment)), _image(approval_attachments::isImage(_attachment)) {
    setObjectName(QStringLiteral("approvalAttachment"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // A picture without a link gets no thumbnail, only the name button, which is disabled below.
    if (_image && _link) {
        _thumbnail = new AttachmentThumbnail(*_link, _name, this);
        column->addWidget(_thumbnail, 0, Qt::AlignLeft);
        connect(_thumbnail, &QAbstractButton::clicked, this, [this] { async::spawn(preview()); });
    }
    _nameButton = new OrvelButton(OrvelButton::Kind::Text, _name, this);
    _nameButton->setGlyph(0xF203, 14);
    _nameButton->setPadding(QMarginsF(0, 0, 0, 0));
    _nameButton->setAccessibleName(_name.isEmpty() ? QStringLiteral("Attachment") : _name);
    // Evaluated once, at construction. A session that closes later leaves the button enabled,
    // which is why download() checks again.
    _nameButton->setEnabled(_link && !session.isClosed());
    column->addWidget(_nameButton, 0, Qt::AlignLeft);
    connect(_nameButton, &QAbstractButton::clicked, this, [this] {
        if (_image) {
            async::spawn(preview());
        } else {
            download();
        }
    });
    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("attachmentError"));
    // Keeps QLabel from guessing the format and rendering markup in the text.
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    theme::styleLabel(_error, [](const theme::Theme &theme) {
        return theme.text.bodySmall.withSize(12).withColor(theme.color(theme.colors.error));
    });
    _error->hide();
    column->addWidget(_error);
}

QString ApprovalAttachment::error() const { return _error->text(); }

// Empty text also hides the label, so a successful open clears the message of an earlier failure.
void ApprovalAttachment::setError(const QString &text) {
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

// Returns silently without a link or with a closed session, leaving the current error as it is.
// Otherwise a launcher that returns false and one that throws end the same way, with the
// kUnopenable message.
void ApprovalAttachment::download() {
    if (!_link || _session->isClosed()) return;
    bool opened = false;
    try {
        opened = launcher() ? launcher()(*_link) : QDesktopServices::openUrl(*_link);
    } catch (...) {
        opened = false;
    }
    setError(opened ? QString() : QString::fromLatin1(kUnopenable));
}

QCoro::Task<> ApprovalAttachment::preview() {
    if (!_link) co_return;
    QPointer<ApprovalAttachment> tile(this);
    Session *session = _session;
    const QString name = _name;
    const QUrl link = *_link;
    // Captures copies rather than this, so neither the builder nor the button callback depends on
    // the tile being alive. Once the tile is deleted the callback does nothing. The session is
    // held as a plain pointer and has to outlive the modal.
    const std::function<QWidget *()> builder = [session, name, link, tile]() -> QWidget * {
        return new ApprovalAttachmentPreview(*session, name, link, [tile] {
            if (tile) tile->download();
        });
    };
    navigation::ModalOptions size{.width = 900, .height = 680};
    co_await navigation::showOrvelModalAny(this, builder, size);
}

ApprovalAttachmentPreview::ApprovalAttachmentPreview(Session &session, QString name, QUrl link, std::function<void()> openOriginal,
                                                     QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("approvalAttachmentPreview"));
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *open = new IconButton(0xF2DA, QStringLiteral("Open original attachment"), this);
    open->setIconSize(18);
    _open = open;
    connect(_open, &QAbstractButton::clicked, this, [openOriginal = std::move(openOriginal)] {
        if (openOriginal) openOriginal();
    });
    column->addWidget(navigation::orvelPageBar(this, name, {.actions = {_open}}));
    _stack = new QStackedWidget(this);
    // The busy line must be added first: a QStackedWidget shows its first page by default, and
    // loading() recognises that page by index 0.
    _stack->addWidget(busyLine(_stack));
    _unavailable = new QLabel(QString::fromLatin1(kUnavailable), _stack);
    _unavailable->setObjectName(QStringLiteral("previewUnavailable"));
    _unavailable->setWordWrap(true);
    _unavailable->setAlignment(Qt::AlignCenter);
    _unavailable->setContentsMargins(24, 24, 24, 24);
    _stack->addWidget(_unavailable);
    column->addWidget(_stack, 1);
    // Has to stay last. A QCoro task starts running at the call, so load() may touch _stack and
    // _unavailable before the constructor returns.
    async::spawn(load(session, std::move(link)));
}

bool ApprovalAttachmentPreview::loading() const { return _stack->currentIndex() == 0; }

bool ApprovalAttachmentPreview::unavailable() const { return _stack->currentWidget() == _unavailable; }

// Takes the link by value because the coroutine continues after the constructor's argument is
// gone; the session is only a reference and must stay alive until the load ends.
QCoro::Task<> ApprovalAttachmentPreview::load(Session &session, QUrl link) {
    QPointer self(this);
    const QImage picture = co_await approval_attachments::previewImage(session, std::move(link), kPreviewBox);
    // Closing the modal during the load deletes this widget, and after that no member may be
    // touched.
    if (!self) co_return;
    if (picture.isNull()) {
        _stack->setCurrentWidget(_unavailable);
        co_return;
    }
    // Created only for a decoded picture, so keyPressEvent() has to test _image before zooming.
    _image = new ZoomImageView(picture, _stack);
    _image->minScale = 0.5;
    _image->maxScale = 5.0;
    _stack->addWidget(_image);
    _stack->setCurrentWidget(_image);
}

void ApprovalAttachmentPreview::keyPressEvent(QKeyEvent *event) {
    // The picture zooms from the keyboard too: + and - by steps, 0 back to fitted.
    if (_image && _stack->currentWidget() == _image) {
        // Key_Equal is accepted because plus shares its key on many layouts and needs Shift there.
        if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) {
            _image->zoomBy(1.25);
            return;
        }
        if (event->key() == Qt::Key_Minus) {
            // The inverse of the step in: 1.25 × 0.8 = 1, so a factor of 2.0 goes to 2.5 and back
            // to 2.0.
            _image->zoomBy(0.8);
            return;
        }
        if (event->key() == Qt::Key_0) {
            _image->resetZoom();
            return;
        }
    }
    // Other keys, and all keys while no picture is showing, go to the base class, which ignores
    // those it does not use so that the parent can handle them.
    QWidget::keyPressEvent(event);
}
