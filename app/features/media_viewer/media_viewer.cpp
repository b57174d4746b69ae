/*
 * Shows one attachment in a widget, or in a modal dialog opened by openMedia(), with paging
 * between the pictures of a gallery, download to disk and annotation. load() starts a coroutine
 * that fetches what the file's kind needs into _bytes, _code or _editor; rebuild() then brings the
 * header and transfer row in line with the members, and makeContent() picks the view. Each load
 * takes a new _generation, so a reply that arrives after a newer load has begun is dropped. A
 * download runs beside the loading with state of its own and blocks paging while it lasts. After
 * an await the coroutines must check that the viewer still exists before they touch its members.
 */
#include "features/media_viewer/media_viewer.h"

#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/files/download_target_io.h"
#include "core/files/files_client.h"
#include "core/files/media_sources.h"
#include "core/files/named_file.h"
#include "core/files/upload_queue.h"
#include "core/platform/desktop.h"
#include "core/net/api_client.h"
#include "features/media_viewer/image_annotation.h"
#include "features/media_viewer/media_playback.h"
#include "features/media_viewer/viewer_engines.h"
#include "features/media_viewer/zoom_image_view.h"
#include "ui/buttons.h"
#include "ui/file_icon.h"
#include "ui/icons.h"
#include "ui/markdown/syntax_text.h"
#include "ui/network_image.h"
#include "ui/overlay.h"
#include "ui/progress_ring.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace {

constexpr char32_t kViewerPreviousGlyph = 0xF398;
constexpr char32_t kViewerNextGlyph = 0xF1B5;
// Counted in bytes of the file, not characters: 512 * 1024, the 512 KB named by the notice in
// makeCodeView().
constexpr qsizetype kViewerCodePreviewBytes = 524288;
// Enough for a sharp picture on a large screen, bounded so a huge photo cannot exhaust memory.
constexpr int kViewerDecodeSide = 4096;

// For failures that carry no message for the user: saveBody() shows it for any exception other
// than DownloadCancelled and DownloadFailure.
QString viewerSaveFailure() {
    return QStringLiteral("The file could not be saved. Check your connection and available storage, then retry.");
}

QLabel *viewerLabel(const QString &text, int pixels, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    return label;
}

// Equal stretches above and below keep the child in the middle. Adding it to the layout makes the
// box its parent, whatever parent it was created with, so deleting the box deletes the child too.
QWidget *viewerCentred(QWidget *child, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->addStretch(1);
    layout->addWidget(child, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return box;
}

// Decides the dialog's size in openMedia(): these kinds get a bounded size, the others nearly the
// whole window.
bool viewerMediaKind(const QString &kind) {
    return kind == QLatin1String("image") || kind == QLatin1String("video") || kind == QLatin1String("audio");
}

// Shows a picture decoded off the UI thread, or the sentence when it is not a picture.
class ViewerDecodedImage final : public QWidget {
public:
    // The layout holds one item at a time: the progress ring until the decode ends, then either
    // the picture or the sentence.
    ViewerDecodedImage(QByteArray bytes, std::function<void(int)> onSwipe, bool swipes, QWidget *parent)
        : QWidget(parent), _layout(new QVBoxLayout(this)) {
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->addWidget(viewerCentred(new ProgressRing(24, 2, this), this));
        // With this widget as the context, a decode that ends after the widget has gone, for
        // example because the user paged on, does not run the callback.
        QCoro::connect(NetworkImageCache::decode(std::move(bytes), QSize(kViewerDecodeSide, kViewerDecodeSide)), this,
                       [this, onSwipe, swipes](QImage image) {
                           // takeAt() only detaches the layout item and leaves the ring alive as a
                           // child of this widget, so the widget and the item are deleted
                           // separately, the widget first because it is reached through the item.
                           QLayoutItem *item = _layout->takeAt(0);
                           delete item->widget();
                           delete item;
                           if (image.isNull()) {
                               _layout->addWidget(viewerCentred(new QLabel(QStringLiteral("This image could not be displayed."), this), this));
                               return;
                           }
                           view = new ZoomImageView(std::move(image), this);
                           view->onSwipe = onSwipe;
                           view->swipeEnabled = swipes;
                           _layout->addWidget(view);
                       });
    }
    // Null until a decode has succeeded, and it stays null when the bytes are not a picture.
    QPointer<ZoomImageView> view;

private:
    QVBoxLayout *_layout;
};

} // namespace

// Builds the header and the transfer row once; from then on rebuild() only changes their text,
// visibility and enabled state. The content below them is replaced as a whole.
MediaViewer::MediaViewer(Session &session, Json file, media_viewer::OpenOptions options, QWidget *parent)
    : QWidget(parent), _session(&session), _file(std::move(file)), _options(std::move(options)) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Media preview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(12, 8, 8, 8);
    _title = new QLabel(this);
    QFont titleFont = _title->font();
    titleFont.setWeight(QFont::DemiBold);
    _title->setFont(titleFont);
    _title->setTextFormat(Qt::PlainText);
    // An ignored width lets the label shrink below its text, so a long name cannot widen the
    // window; rebuild() elides the name to the space there is.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(_title, 1);
    _previous = new IconButton(kViewerPreviousGlyph, QStringLiteral("Previous image"), this);
    connect(_previous, &QAbstractButton::clicked, this, [this] { navigate(-1); });
    header->addWidget(_previous);
    _counter = viewerLabel(QString(), 12, this);
    header->addWidget(_counter);
    _next = new IconButton(kViewerNextGlyph, QStringLiteral("Next image"), this);
    connect(_next, &QAbstractButton::clicked, this, [this] { navigate(1); });
    header->addWidget(_next);
    _annotate = new IconButton(icons::kEditForm, QStringLiteral("Annotate a copy"), this);
    connect(_annotate, &QAbstractButton::clicked, this, &MediaViewer::annotate);
    header->addWidget(_annotate);
    _download = new IconButton(icons::kDownload, QStringLiteral("Download"), this);
    connect(_download, &QAbstractButton::clicked, this, &MediaViewer::save);
    header->addWidget(_download);
    _close = new IconButton(icons::kClose, QStringLiteral("Close preview"), this);
    connect(_close, &QAbstractButton::clicked, this, &MediaViewer::closeRequested);
    header->addWidget(_close);
    column->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    _transfer = new QWidget(this);
    auto *transfer = new QVBoxLayout(_transfer);
    transfer->setContentsMargins(12, 6, 12, 6);
    _bar = new QProgressBar(_transfer);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(4);
    transfer->addWidget(_bar);
    auto *transferRow = new QHBoxLayout();
    _transferText = viewerLabel(QString(), 13, _transfer);
    transferRow->addWidget(_transferText, 1);
    _transferButton = new OrvelButton(OrvelButton::Kind::Text, QString(), _transfer);
    // One button has two roles, cancel and retry, told apart by _downloading at the moment of the
    // click. rebuild() sets its label from the same flag.
    connect(_transferButton, &QAbstractButton::clicked, this, [this] {
        if (_downloading) {
            cancelDownload();
        } else {
            save();
        }
    });
    transferRow->addWidget(_transferButton);
    transfer->addLayout(transferRow);
    column->addWidget(_transfer);

    _contentHost = new QVBoxLayout();
    column->addLayout(_contentHost, 1);
    // rebuild() uses the header, the transfer row and _contentHost without null checks, so it must
    // not run before all of them exist.
    rebuild();
    load();
}

// Coroutines still waiting find their QPointer null and leave the members alone. A running
// download does not depend on the viewer, so it has to be cancelled here or it would carry on to
// the end.
MediaViewer::~MediaViewer() {
    ++_generation;
    if (_cancellation) _cancellation->cancel();
}

QString MediaViewer::kind() const { return media_viewer::fileKind(_file); }

// Copies only the pictures, in their given order, so index(), navigate() and the counter count
// pictures alone. From picture, video, picture it returns two entries, and the last one has index
// 1. A gallery that is not an array gives an empty one.
Json MediaViewer::gallery() const {
    Json images = Json::array();
    if (!_options.gallery.is_array()) return images;
    for (const Json &item : _options.gallery) {
        if (media_viewer::fileKind(item) == QLatin1String("image")) images.push_back(item);
    }
    return images;
}

// Position of the shown file among the pictures, matched by id; the first match wins. -1 means it
// is not in the gallery: navigate() then does nothing and rebuild() disables both arrows.
int MediaViewer::index() const {
    const Json images = gallery();
    const int64_t id = JsonValues(_file).number("id");
    for (size_t i = 0; i < images.size(); ++i) {
        if (JsonValues(images[i]).number("id") == id) return static_cast<int>(i);
    }
    return -1;
}

// Moves without wrapping round. With three pictures and the last one shown, at is 2 and delta 1
// gives clamp(3, 0, 2) = 2, which equals at, so nothing is loaded again. The early return also
// keeps std::clamp() from getting an upper bound of -1 for an empty gallery.
void MediaViewer::navigate(int delta) {
    const Json images = gallery();
    const int at = index();
    if (_downloading || images.empty() || at < 0) return;
    const int target = std::clamp(at + delta, 0, static_cast<int>(images.size()) - 1);
    if (target == at) return;
    _file = images[static_cast<size_t>(target)];
    // The finished download belonged to the file being left; without this its status or error, and
    // a Retry button that would now save another file, would stay in view.
    _downloadError.clear();
    _downloadStatus.clear();
    _shown.reset();
    load();
}

// Starts over for the current _file; the Retry button of the error box comes here as well. The
// earlier results are cleared before rebuild(), so the new file's name never stands over the old
// file's content, and _loading makes makeContent() show the ring.
void MediaViewer::load() {
    const int generation = ++_generation;
    _loading = true;
    _loadError.clear();
    _bytes.reset();
    _code.reset();
    _editor.reset();
    _contentDirty = true;
    rebuild();
    async::spawn(loadBody(generation));
}

// Fetches by kind: bytes for pictures and PDFs, text for code, an editor description for office
// files. Audio, video and other kinds leave all three results empty. An exception from any step
// ends in _loadError.
QCoro::Task<> MediaViewer::loadBody(int generation) {
    QPointer self(this);
    QPointer<Session> session = _session;
    // self comes first because _generation cannot be read once the viewer is gone. To be asked
    // after every co_await, before any member is used.
    const auto current = [&] { return self && generation == _generation && session; };
    try {
        // Thrown rather than returned, so that the catch below turns it into a visible error and
        // the ring goes away.
        if (!session) throw ApiException(0, QStringLiteral("cancelled"), QStringLiteral("This session has ended."));
        const QString kind = media_viewer::fileKind(_file);
        const JsonValues values(_file);
        // A library document's record is completed from the server first. The reply's fields are
        // laid over the file's and win on a shared key: {id: 7, name: a} with the reply {name: b,
        // url: u} becomes {id: 7, name: b, url: u}. The branches below keep the kind worked out
        // before the merge.
        if (values.flag("library_document") && kind != QLatin1String("file")) {
            auto asking = files::download(*session, values.number("id"));
            const Json reply = co_await std::move(asking);
            if (!current()) co_return;
            Json merged = api::object(_file);
            if (reply.is_object()) {
                for (const auto &[key, value] : reply.items()) merged[key] = value;
            }
            _file = std::move(merged);
        }
        // A copy, since navigate() can replace _file while a request is under way.
        const Json file = _file;
        if (kind == QLatin1String("image") || kind == QLatin1String("pdf")) {
            auto fetching = media_viewer::mediaBytes(*session, file);
            QByteArray bytes = co_await std::move(fetching);
            if (!current()) co_return;
            _bytes = std::move(bytes);
        } else if (kind == QLatin1String("code")) {
            const JsonValues fileValues(file);
            // Library documents, mail attachments and files with an id below 1 are read whole and
            // cut here; other code files are asked for as text through their attachment endpoint.
            const bool whole = fileValues.flag("library_document") || fileValues.number("mail_message_id") != 0 ||
                               fileValues.number("id") < 1;
            if (whole) {
                auto fetching = media_viewer::mediaBytes(*session, file);
                QByteArray bytes = co_await std::move(fetching);
                if (!current()) co_return;
                // Built in the shape makeCodeView() reads, and before the bytes are moved into
                // _bytes. A file of exactly 524288 bytes is shown in full and not marked; one byte
                // more sets truncated.
                Json code{{"content", QString::fromUtf8(bytes.left(kViewerCodePreviewBytes)).toStdString()},
                          {"language", fileValues.text("code_language", QStringLiteral("text")).toStdString()},
                          {"truncated", bytes.size() > kViewerCodePreviewBytes}};
                _bytes = std::move(bytes);
                _code = std::move(code);
            } else if (const auto endpoint = media_viewer::attachmentEndpoint(file)) {
                auto asking = media_viewer::attachmentText(*session, *endpoint);
                Json reply = co_await std::move(asking);
                if (!current()) co_return;
                _code = std::move(reply);
            }
        } else if (kind == QLatin1String("office")) {
            // With no endpoint _editor stays empty, and makeContent() falls through to the plain
            // file view; the code branch above ends the same way.
            if (const auto endpoint = media_viewer::attachmentEndpoint(file)) {
                auto asking = media_viewer::attachmentEditor(*session, *endpoint);
                Json reply = co_await std::move(asking);
                if (!current()) co_return;
                _editor = std::move(reply);
            }
        }
    } catch (...) {
        if (self && generation == _generation) _loadError = api::errorText(std::current_exception());
    }
    // Leaves the session out, unlike current(), so the error for an ended session still stops the
    // ring. A superseded load must not clear _loading, which now belongs to the newer one.
    if (!self || generation != _generation) co_return;
    _loading = false;
    _contentDirty = true;
    rebuild();
}

// Does nothing while a download runs, so there is one set of transfer state at a time. The
// cancellation is made anew for each attempt, because one already cancelled would stop the retry,
// and before the spawn, because saveBody() dereferences it at once.
void MediaViewer::save() {
    if (_downloading || !_session) return;
    _cancellation = DownloadCancellation();
    _stopwatch.restart();
    _downloading = true;
    _choosing = false;
    _downloadError.clear();
    _downloadStatus.clear();
    _shown = DownloadProgress{0, std::nullopt};
    rebuild();
    async::spawn(saveBody());
}

// Only asks for the stop. _downloading stays true, and the Cancel button in view, until saveBody()
// has noticed, disposed of the target and reset the flags.
void MediaViewer::cancelDownload() {
    if (_cancellation) _cancellation->cancel();
}

// Redraws at most every 100 ms, but shows a zero report, the first bytes and the completed total
// at once. With 200 of 1000 bytes shown, a report of 400 after 30 ms is skipped, while 1000 is
// drawn immediately. Reports that arrive after a cancel are ignored.
void MediaViewer::onProgress(const DownloadProgress &progress, const DownloadCancellation &cancellation) {
    if (cancellation.cancelled()) return;
    const bool immediate = progress.received == 0 || !_shown || _shown->received == 0 ||
                           (progress.total && progress.received == *progress.total);
    if (!immediate && _stopwatch.elapsed() < 100) return;
    _stopwatch.restart();
    _shown = progress;
    rebuild();
}

// Downloads into a target first and asks where to save only when the download is complete. The
// session, file and cancellation are taken as locals at the start, so the download can go on
// without the viewer and is not affected if a load replaces _file.
QCoro::Task<> MediaViewer::saveBody() {
    QPointer self(this);
    QPointer<Session> session = _session;
    const DownloadCancellation cancellation = *_cancellation;
    const Json file = _file;
    std::shared_ptr<DiskDownloadTarget> target;
    try {
        auto creating = download_target_io::createDownloadTarget();
        target = co_await std::move(creating);
        cancellation.check();
        if (!session) throw DownloadCancelled();
        // Holds a QPointer and the cancellation of this attempt, because a report can come after
        // the viewer has gone or the user has cancelled.
        download::ProgressCallback progress = [self, cancellation](const DownloadProgress &report) {
            if (self) self->onProgress(report, cancellation);
        };
        auto downloading = media_viewer::downloadMedia(*session, file, target, cancellation, std::move(progress));
        co_await std::move(downloading);
        // The last time the cancellation is looked at. From here _choosing hides the Cancel
        // button, and backing out is up to the save step, which reports it by returning false.
        cancellation.check();
        if (self) {
            _choosing = true;
            rebuild();
            auto saving = target->save(media_viewer::fileName(file), media_viewer::saveMimeType(file));
            const bool kept = co_await std::move(saving);
            if (self) _downloadStatus = kept ? QStringLiteral("Download saved.") : QStringLiteral("Save cancelled.");
        }
    } catch (const DownloadCancelled &) {
        // A cancel is a status, not an error: the row keeps its text, but the Retry button appears
        // for _downloadError alone.
        if (self) _downloadStatus = QStringLiteral("Download cancelled.");
    } catch (const DownloadFailure &failure) {
        if (self) _downloadError = failure.message();
    } catch (...) {
        if (self) _downloadError = viewerSaveFailure();
    }
    // Reached after success, cancel and failure, and also when the viewer is gone, so a target
    // that was created is disposed of in each case. It stands after the handlers because C++ does
    // not allow co_await inside a catch block.
    if (target) co_await target->dispose();
    if (!self) co_return;
    _downloading = false;
    _choosing = false;
    rebuild();
}

QString MediaViewer::transferText() const {
    if (_downloading) {
        return _choosing ? QStringLiteral("Choose where to save your file…") : media_viewer::downloadProgressLabel(_shown);
    }
    return _downloadError.isEmpty() ? _downloadStatus : _downloadError;
}

// Derives the header and transfer row from the members and can be called after any change of
// state, as each progress report does. The content is remade only when _contentDirty is set,
// otherwise a download would restart playback or reset the zoom at every report.
void MediaViewer::rebuild() {
    const QString name = media_viewer::fileName(_file);
    // Elided to the label's present width but never to less than 80 pixels; the tooltip carries
    // the full name.
    _title->setText(_title->fontMetrics().elidedText(name, Qt::ElideRight, std::max(80, _title->width())));
    _title->setToolTip(name);
    const bool image = kind() == QLatin1String("image");
    const int count = static_cast<int>(gallery().size());
    const int at = index();
    const bool pager = image && count >= 2;
    _previous->setVisible(pager);
    _counter->setVisible(pager);
    _next->setVisible(pager);
    // For the first of three pictures at is 0: the counter reads 1/3, Previous is off and Next is
    // on. At 2 it reads 3/3 and Next is off.
    _previous->setEnabled(at >= 1);
    _next->setEnabled(at >= 0 && at < count - 1);
    _counter->setText(QString::number(at + 1) + QStringLiteral("/") + QString::number(count));
    _download->setEnabled(!_downloading);
    // Phones only: the desktop offers no annotation.
    _annotate->setVisible(!desktop::isDesktop() && _options.canPost && _bytes && image);

    const bool transfer = _downloading || !_downloadError.isEmpty() || !_downloadStatus.isEmpty();
    _transfer->setVisible(transfer);
    _bar->setVisible(_downloading);
    if (_downloading) {
        // Without a known fraction the range becomes 0 to 0, which QProgressBar shows as a busy
        // bar. Otherwise the bar counts thousandths, so 0.25 sets 250. While the user chooses a
        // place the bar stands full.
        const auto fraction = _choosing ? std::optional<double>(1.0) : (_shown ? _shown->fraction() : std::nullopt);
        _bar->setRange(0, fraction ? 1000 : 0);
        if (fraction) _bar->setValue(static_cast<int>(*fraction * 1000));
    }
    _transferText->setText(transferText());
    QPalette palette = _transferText->palette();
    palette.setColor(QPalette::WindowText, !_downloading && !_downloadError.isEmpty()
                                               ? QColor::fromRgba(theme::of(this).colors.error)
                                               : theme::of(this).color(theme::of(this).colors.onSurface));
    _transferText->setPalette(palette);
    if (_downloading) {
        _transferButton->setText(QStringLiteral("Cancel download"));
        _transferButton->setVisible(!_choosing);
    } else {
        _transferButton->setText(QStringLiteral("Retry download"));
        _transferButton->setVisible(!_downloadError.isEmpty());
    }
    if (_contentDirty) rebuildContent();
    Q_EMIT stateChanged();
}

// Swaps the whole content widget for a new one. Called through rebuild(), so code that wants new
// content sets _contentDirty first.
void MediaViewer::rebuildContent() {
    _contentDirty = false;
    if (_content) {
        _contentHost->removeWidget(_content);
        // Not a plain delete: the call can come from a signal of a widget inside the old content,
        // such as the Retry button or a swipe that pages on, and that widget must survive until
        // its handler has returned.
        _content->deleteLater();
    }
    _content = makeContent();
    const QString kind = this->kind();
    const int padding = kind == QLatin1String("pdf") || kind == QLatin1String("office") ? 0 : 12;
    _contentHost->setContentsMargins(padding, padding, padding, padding);
    _contentHost->addWidget(_content, 1);
}

// The order matters: loading comes before an error, and an error before any view. After that each
// kind needs its data, and some a session or an installed engine as well; where one is missing the
// tests fall through to makeFileView(), as for a PDF without a view factory.
QWidget *MediaViewer::makeContent() {
    if (_loading) return viewerCentred(new ProgressRing(24, 2, this), this);
    if (!_loadError.isEmpty()) {
        auto *box = new QWidget(this);
        auto *column = new QVBoxLayout(box);
        column->addStretch(1);
        auto *text = new QLabel(_loadError, box);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        auto *retry = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Retry"), box);
        connect(retry, &QAbstractButton::clicked, this, &MediaViewer::load);
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return box;
    }
    const QString kind = this->kind();
    if (kind == QLatin1String("image") && _bytes) {
        const bool swipes = gallery().size() >= 2;
        return new ViewerDecodedImage(*_bytes, [this](int delta) { navigate(delta); }, swipes, this);
    }
    if ((kind == QLatin1String("audio") || kind == QLatin1String("video")) && _session) {
        // loadBody() fetches no bytes for audio and video; the playback widget gets the address
        // and its headers and reads the media itself.
        if (const auto address = media_viewer::mediaUri(*_session, _file)) {
            return new MediaPlayback({.url = address->toString(),
                                      .name = media_viewer::fileName(_file),
                                      .isAudio = kind == QLatin1String("audio"),
                                      .headers = media_viewer::mediaHeaders(*_session, *address),
                                      .aspectRatio = media_viewer::mediaAspectRatio(_file, 16.0 / 9.0),
                                      .session = _session},
                                     this);
        }
    }
    if (kind == QLatin1String("pdf") && _bytes && viewer_engines::pdfViewFactory()) {
        try {
            return viewer_engines::pdfViewFactory()(*_bytes, media_viewer::fileName(_file), this);
        } catch (...) {
            // Recursion of one step: with _loadError set, the second call returns the error box
            // near the top. An exception whose text came out empty would not stop there.
            _loadError = api::errorText(std::current_exception());
            return makeContent();
        }
    }
    if (_code) return makeCodeView();
    if (_editor && _session && viewer_engines::editorViewFactory()) {
        // Stays empty when the editor's address cannot be parsed, and the file view is shown
        // instead of an error.
        std::optional<QUrl> address;
        try {
            address = api::attachmentUri(JsonValues(*_editor).text("editor_url"), workspace_address::of(*_session));
        } catch (const FormatException &) {
        }
        if (address) {
            QPointer self(this);
            viewer_engines::EditorHooks hooks{
                .onLoadError =
                    [self] {
                        if (!self) return;
                        // _editor keeps its value, but makeContent() looks at _loadError first, so
                        // the error box replaces the editor until Retry runs load(), which clears
                        // both.
                        self->_loadError =
                            QStringLiteral("The document preview could not be loaded. Retry or download a copy above.");
                        self->_contentDirty = true;
                        self->rebuild();
                    },
                .onDownloadBlocked =
                    [self] {
                        if (auto *layer = self ? OverlayLayer::of(self) : nullptr) {
                            layer->showSnackBar(QStringLiteral("Use Download in this preview to save a copy."));
                        }
                    }};
            return viewer_engines::editorViewFactory()(*address, std::move(hooks), this);
        }
    }
    return makeFileView();
}

// Needs _code to be set. Both ways of loading code end here, so the text cut in loadBody() and the
// server's reply are read through the same keys: content, language and truncated.
QWidget *MediaViewer::makeCodeView() {
    const JsonValues code(*_code);
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout();
    row->addWidget(viewerLabel(code.text("language", QStringLiteral("Text")), 12, box));
    row->addStretch(1);
    if (code.flag("truncated")) row->addWidget(viewerLabel(QStringLiteral("Preview limited to 512 KB"), 11, box));
    auto *copy = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Copy"), box);
    copy->setGlyph(icons::kCopy, 14);
    // The button keeps its own copy of the text, so it does not depend on _code, which load()
    // resets. For a truncated file it copies the shown part only.
    const QString content = code.text("content");
    connect(copy, &QAbstractButton::clicked, this, [content] { QGuiApplication::clipboard()->setText(content); });
    row->addWidget(copy);
    column->addLayout(row);
    auto *text = new SyntaxText(box);
    text->setCode(content, code.text("language", QStringLiteral("text")));
    column->addWidget(text, 1);
    return box;
}

QWidget *MediaViewer::makeFileView() {
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    const JsonValues values(_file);
    const QString name = media_viewer::fileName(_file);
    auto *icon = new OrvelFileIcon(name, values.text("mime_type", values.text("mime")), 42, box);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *label = new QLabel(name, box);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label);
    column->addSpacing(8);
    auto *unavailable = new QLabel(QStringLiteral("Preview unavailable for this file type."), box);
    unavailable->setAlignment(Qt::AlignCenter);
    column->addWidget(unavailable);
    column->addSpacing(16);
    auto *download = new OrvelButton(OrvelButton::Kind::Filled, QStringLiteral("Download file"), box);
    download->setGlyph(icons::kDownload, 18);
    download->setEnabled(!_downloading);
    connect(download, &QAbstractButton::clicked, this, &MediaViewer::save);
    // Starting or ending a download does not remake the content, so the button follows
    // stateChanged itself. The button is the connection's context: the viewer outlives it, and the
    // connection must end with it.
    connect(this, &MediaViewer::stateChanged, download, [this, download] { download->setEnabled(!_downloading); });
    column->addWidget(download, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

// annotateBody() dereferences both the bytes and the conversation, so it must not start without
// them.
void MediaViewer::annotate() {
    if (!_bytes || !_options.conversation) return;
    async::spawn(annotateBody());
}

// Uploads the drawn-on picture as a new file to the conversation and then asks to close the
// viewer. Nothing is uploaded when no copy comes back, or when the viewer or the session has gone
// in the meantime.
QCoro::Task<> MediaViewer::annotateBody() {
    QPointer self(this);
    QPointer<Session> session = _session;
    auto drawing = ImageAnnotation::annotate(this, *_bytes);
    const std::optional<QByteArray> copy = co_await std::move(drawing);
    if (!self || !copy || !session) co_return;
    // Matches the last dot and what follows it, so photo.final.jpg becomes Annotated
    // photo.final.png; a name without a dot only gains the prefix and the new ending.
    static const QRegularExpression extension(QStringLiteral("\\.[^.]+$"));
    const QString name =
        QStringLiteral("Annotated ") + media_viewer::fileName(_file).remove(extension) + QStringLiteral(".png");
    try {
        auto adding = UploadQueue::of(*session).add({NamedFile::fromData(*copy, name)}, *_options.conversation, _options.parent);
        co_await std::move(adding);
        if (self) Q_EMIT closeRequested();
    } catch (...) {
        if (!self) co_return;
        // Takes the place of the picture. Retry then loads the file again; it does not repeat the
        // upload.
        _loadError = api::errorText(std::current_exception());
        _contentDirty = true;
        rebuild();
    }
}

// The arrows page only when a picture is shown; for other kinds they go to QWidget, whose default
// is to ignore the key and so pass it to the parent.
void MediaViewer::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        return;
    }
    if (kind() == QLatin1String("image") && event->key() == Qt::Key_Left) {
        navigate(-1);
        return;
    }
    if (kind() == QLatin1String("image") && event->key() == Qt::Key_Right) {
        navigate(1);
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace media_viewer {

// Completes when the dialog has closed, not when it has opened. The viewer is a child of the
// dialog, which deletes itself on closing, so nothing here may use either of them after the wait.
QCoro::Task<> openMedia(QWidget *context, Session &session, Json file, OpenOptions options) {
    QWidget *window = context ? context->window() : nullptr;
    QPointer<QDialog> dialog = new QDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(fileName(file));
    // Read here because the file is moved into the viewer on the next line.
    const bool media = viewerMediaKind(fileKind(file));
    auto *viewer = new MediaViewer(session, std::move(file), std::move(options), dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(viewer);
    QObject::connect(viewer, &MediaViewer::closeRequested, dialog, &QDialog::reject);
    const QSize area = window ? window->size() : QSize(1280, 860);
    const int inset = media ? (theme::desktopLayout(context) ? 28 : 12) : 12;
    const QSize available = area - QSize(2 * inset, 2 * inset);
    // Media gets at most 1100 x 760: a 1600 x 1000 window in desktop layout leaves 1544 x 944, so
    // the dialog is 1100 x 760, while a 1000 x 700 window gives 944 x 644. Other kinds fill what
    // is left but get at least 320 x 240, even if the window is smaller.
    dialog->resize(media ? QSize(1100, 760).boundedTo(available) : available.expandedTo({320, 240}));
    dialog->open();
    viewer->setFocus();
    // Ends when the dialog closes, and also when it goes with its window (the window closed, the
    // page that opened it was destroyed): waiting for a signal of a deleted dialog never ends.
    async::Completer<> closed;
    QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), [closed]() mutable { closed.complete(); });
    // An ordinary close sends finished and later destroyed, so complete() can be called twice for
    // one dialog.
    QObject::connect(dialog.data(), &QObject::destroyed, [closed]() mutable { closed.complete(); });
    auto waiting = closed.future();
    co_await std::move(waiting);
}

} // namespace media_viewer
